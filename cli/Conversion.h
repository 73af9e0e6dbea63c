#pragma once
// One conversion as the window makes it, from an input named on the command line to a file
// or standard output, streamed in constant memory, with the changes to line breaks and
// byte-order marks that a terminal user asks for.

#include "EncodingCodes.h"
#include "EncodingGuess.h"
#include "FileStreamW.h"
#include "StreamConversion.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

enum class TLineBreaks { Keep, Lf, CrLf, Cr };
// Drop removes a mark the source starts with; Write does that too and writes the
// destination's own.
enum class TByteOrderMark { Keep, Write, Drop };

struct TTextChanges {
    TLineBreaks LineBreaks = TLineBreaks::Keep;
    TByteOrderMark Mark = TByteOrderMark::Keep;
    bool Any() const { return LineBreaks != TLineBreaks::Keep || Mark != TByteOrderMark::Keep; }
};

// UTF-8 and the two UTF-16 orders.
bool HasByteOrderMark(TEncodingCode code);

// ConvertStream with the changes made on the way.
TStreamConversionResult ConvertText(TByteSource& source, TEncodingCode from, TByteSink& sink,
                                    TEncodingCode to, const TTextChanges& changes);

// An input named on the command line: a regular file, or a stream read once (standard input
// "-", a FIFO, a process substitution). Devices, directories and the like are refused when
// read, with the file layer's reason.
class TInput {
public:
    // Without streams, a FIFO is refused as a device is: a file converted onto itself.
    explicit TInput(std::string name, bool streams = true);
    ~TInput();
    TInput(const TInput&) = delete;
    TInput& operator=(const TInput&) = delete;

    const std::string& Name() const { return FName; }
    // A stream is first copied into an unnamed temporary file, so that memory stays the same
    // for any size and the conversion can read it again.
    TEncodingGuess Guess();
    // Once, from the start.
    TByteSource& Source();
    // The descriptor the source reads, -1 for a stream: a replacement of the same file must
    // not lock it again.
    int Handle() const;
    // What the file layer opens; empty for a stream.
    const std::u16string& Path() const { return FPath; }

private:
    void Spool();

    std::string FName;
    int FStream = -1;    // a stream not yet spooled
    bool FOwned = false; // FStream was opened here
    int FSpool = -1;
    std::u16string FPath; // what TFileStreamW opens
    std::optional<TFileStreamW> FFile;
    std::unique_ptr<TByteSource> FSource;
};

struct TConversionResult {
    TEncodingCode Source = ecUnknown; // the encoding read, detected when none was given
    TLossReport Loss;
    std::uint64_t KeptByWindowsVariant = 0;
};

// Detects the input's encoding when from is empty. output "-" is standard output; any other
// is replaced only once the new content is complete. File errors come as TFileError.
// A conversion that lost characters where none may be lost: the destination was left as it
// was; the message is LossLine's.
struct TLossRefused : std::runtime_error {
    TLossRefused(const std::string& line, std::string reason)
        : std::runtime_error(line), Reason(std::move(reason)) {}
    std::string Reason; // the line without the input's name
};

// The warning for an input that lost characters: how many, and the first one, where it was
// and what it became, then where the Windows variant of to would keep keptByVariant of them;
// LossReason is the same without the input's name.
std::string LossLine(std::string_view input, TEncodingCode to, const TLossReport& loss,
                     std::uint64_t keptByVariant);
std::string LossReason(TEncodingCode to, const TLossReport& loss, std::uint64_t keptByVariant);
// "; use Shift JIS (Windows) to keep them" where its Windows variant keeps keptByVariant of
// the lost characters, else nothing.
std::string WindowsVariantHint(TEncodingCode to, std::uint64_t lost, std::uint64_t keptByVariant);

// refuseLoss: any loss is an error (TLossRefused) and a destination file is not replaced.
TConversionResult ConvertWithCount(std::string_view input, std::optional<TEncodingCode> from,
                                   std::string_view output, TEncodingCode to,
                                   const TTextChanges& changes = {}, bool refuseLoss = false);
