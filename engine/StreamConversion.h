#pragma once
// A file conversion in one pass and constant memory: source bytes -> JIS codes -> the codes
// the text would carry -> destination bytes, block by block, with the same bytes as reading
// the whole file into text and writing the text out.

#include "EncodingCodes.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

class TFileStreamW;
class TReplacementFile;

class TByteSource {
public:
    virtual ~TByteSource() = default;
    // Up to count bytes into buffer; 0 only at the end of the input.
    virtual std::size_t Read(std::uint8_t* buffer, std::size_t count) = 0;
    // How many bytes are still to come, where the source knows: a conversion then reads in
    // blocks no larger than needed, and a small file costs no large buffers.
    virtual std::optional<std::uint64_t> Remaining() const { return std::nullopt; }
};

class TByteSink {
public:
    virtual ~TByteSink() = default;
    // All count bytes, or an exception.
    virtual void Write(const std::uint8_t* bytes, std::size_t count) = 0;
};

// Bytes already in memory.
class TSpanSource : public TByteSource {
public:
    explicit TSpanSource(std::span<const std::uint8_t> bytes) : FBytes(bytes) {}
    std::size_t Read(std::uint8_t* buffer, std::size_t count) override;
    std::optional<std::uint64_t> Remaining() const override { return FBytes.size(); }

private:
    std::span<const std::uint8_t> FBytes;
};

// A file stream from its position to its end, as the whole-file read takes it: at least the
// size it had when this was made (a file that shrinks meanwhile raises the stream's read
// error), and on past it for a file that holds more than it reports.
class TFileStreamSource : public TByteSource {
public:
    explicit TFileStreamSource(TFileStreamW& stream);
    std::size_t Read(std::uint8_t* buffer, std::size_t count) override;
    // Unknown where the file reports nothing: it may still hold more.
    std::optional<std::uint64_t> Remaining() const override;

private:
    TFileStreamW& FStream;
    std::int64_t FRemaining;
};

class TReplacementSink : public TByteSink {
public:
    explicit TReplacementSink(TReplacementFile& file) : FFile(file) {}
    void Write(const std::uint8_t* bytes, std::size_t count) override;

private:
    TReplacementFile& FFile;
};

// The characters a conversion lost: those that the destination's own decoder, reading what
// was written, would not give back as the source's decoder read them. That takes in
// malformed source input, characters without a code, codes without a Unicode meaning and
// codes the destination writes as bytes its decoder reads as something else; each lost
// character counts once. The rest describes the first of them, where Count > 0.
struct TLossReport {
    std::uint64_t Count = 0;
    // In the source, from 1; a line ends at U+000A, a column is a character.
    std::uint64_t Line = 0;
    std::uint64_t Column = 0;
    // Where its bytes start in the source, and the bytes the decoder took for it.
    std::uint64_t Offset = 0;
    std::vector<std::uint8_t> SourceBytes;
    // The code point as the source read it; -1 where it read none (malformed input).
    std::int32_t CodePoint = -1;
    // The character the destination was given in its place (U+25A0 for the black square,
    // the character itself where the destination's bytes cannot carry it), -1 for nothing.
    std::int32_t Became = -1;
    // The destination's bytes for it, where they are what loses it.
    std::vector<std::uint8_t> Written;
};

struct TStreamConversionResult {
    TLossReport Loss;
    // Of the lost characters, how many at least the Windows variant of a Shift JIS or EUC
    // destination would have carried.
    std::uint64_t KeptByWindowsVariant = 0;
    // ConvertFile only: the destination was replaced.
    bool Replaced = false;
};

inline constexpr std::size_t DefaultStreamBlockSize = 1 << 17;

// Reads source to its end. With from 11 a leading FF FE is skipped, as ConvertFileToUnicode
// does. blockSize is how much is asked of the source at a time (at least 1), less where the
// source holds less.
TStreamConversionResult ConvertStream(TByteSource& source, TEncodingCode from, TByteSink& sink,
                                      TEncodingCode to,
                                      std::size_t blockSize = DefaultStreamBlockSize);

// In memory: out gets what ConvertStream would write.
TStreamConversionResult ConvertBytes(std::span<const std::uint8_t> bytes, TEncodingCode from,
                                     TEncodingCode to, TJISCBytes& out);

// Asked once the whole source is converted, before the destination is replaced: false leaves
// the destination untouched.
using TReplaceQuestion = std::function<bool(const TStreamConversionResult&)>;

// The file form: source opened as ConvertFileToUnicode opens it, destination replaced as
// ConvertUnicodeToFile replaces it, only once the whole source is converted (and replace, if
// given, agrees); so a file can be converted onto itself, and on any error the destination
// keeps its content. A source that changed meanwhile raises ESourceChanged and replaces
// nothing.
TStreamConversionResult ConvertFile(const std::u16string& source, TEncodingCode from,
                                    const std::u16string& destination, TEncodingCode to,
                                    const TReplaceQuestion& replace = {});
