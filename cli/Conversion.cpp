/*
 * Runs one conversion from an input named on the command line to standard output or to a file that
 * is replaced only at the end. TInput decides how the input is read: by path through the file
 * layer, or through a descriptor for standard input and FIFOs. A stream is spooled into a
 * temporary file before its encoding is guessed, so that it can be read a second time.
 * ConvertWithCount picks the source encoding, then ConvertText wraps the source in
 * TMarkSkippingSource and the sink in TLineBreakSink as the changes ask, and calls ConvertStream.
 * Losses are counted during the run; a refused loss throws before Commit.
 */
#include "Conversion.h"

#include "EncodingCodes.h"
#include "FileStreamW.h"
#include "ReplaceFile.h"
#include "Terminal.h"
#include "Utils.h"

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

// Encodings without a mark get an empty view, so no mark is skipped on input and none is written
// on output.
std::string_view MarkOf(TEncodingCode code) {
    switch (code) {
    case ecUtf8: return "\xEF\xBB\xBF";
    case ecUnicode: return "\xFF\xFE";
    case ecUnicodeReversed: return "\xFE\xFF";
    // The mark alone in a run of its own; a mark that shares its run with text stays.
    case ecUtf7: return "+/v8-";
    default: return {};
    }
}

// Reads a descriptor to its end; name is how errors call it.
class TDescriptorSource : public TByteSource {
public:
    TDescriptorSource(int fd, std::string_view name) : FFd(fd), FName(name) {}
    // Retries only a read interrupted by a signal. A return of 0 is the end of input, as
    // ConvertStream expects; any other error becomes a TFileError naming the input.
    std::size_t Read(std::uint8_t* buffer, std::size_t count) override {
        for (;;) {
            const ssize_t n = ::read(FFd, buffer, count);
            if (n >= 0)
                return static_cast<std::size_t>(n);
            if (errno != EINTR)
                throw TFileError(FName, std::strerror(errno));
        }
    }

private:
    int FFd;
    std::string FName;
};

// Passes the source on without the mark it may start with.
class TMarkSkippingSource : public TByteSource {
public:
    TMarkSkippingSource(TByteSource& source, std::string_view mark)
        : FSource(source), FMark(mark) {}
    // The first call reads up to the mark's length into FHeld. It loops because a source may
    // return fewer bytes than asked. If the held bytes equal the mark they are dropped; otherwise
    // they are handed out before anything else, over several calls if count is small. Example: a
    // 3-byte mark and input "abcd" hold "abc"; Read(buf, 2) gives "ab", the next call gives "c",
    // and later calls read straight from the source. FHeld is 8 bytes, and the longest mark MarkOf
    // returns is 5.
    std::size_t Read(std::uint8_t* buffer, std::size_t count) override {
        if (!FChecked) {
            FChecked = true;
            while (FHeldSize < FMark.size()) {
                const std::size_t n =
                    FSource.Read(FHeld.data() + FHeldSize, FMark.size() - FHeldSize);
                if (n == 0)
                    break;
                FHeldSize += n;
            }
            if (!FMark.empty() &&
                std::string_view(reinterpret_cast<const char*>(FHeld.data()), FHeldSize) == FMark)
                FHeldSize = 0;
        }
        if (FHeldSize > FHeldTaken) {
            const std::size_t n = std::min(count, FHeldSize - FHeldTaken);
            std::memcpy(buffer, FHeld.data() + FHeldTaken, n);
            FHeldTaken += n;
            return n;
        }
        return FSource.Read(buffer, count);
    }
    // Still counts a mark that will be skipped, so the figure can be a few bytes high.
    std::optional<std::uint64_t> Remaining() const override { return FSource.Remaining(); }

private:
    TByteSource& FSource;
    std::string_view FMark;
    std::array<std::uint8_t, 8> FHeld{};
    std::size_t FHeldSize = 0, FHeldTaken = 0;
    bool FChecked = false;
};

// Writes every line break (CR LF, CR, LF) as the one asked for. Line breaks are the bytes
// 0x0D and 0x0A in every 8-bit destination and in UTF-7, and those units in UTF-16.
class TLineBreakSink : public TByteSink {
public:
    // FBreak is the chosen break written in destination units. For UTF-16 a zero byte goes after
    // each character in low-first order and before it otherwise. Example: CrLf to
    // ecUnicodeReversed gives 00 0D 00 0A.
    TLineBreakSink(TByteSink& sink, TEncodingCode to, TLineBreaks breaks)
        : FSink(sink), FUnit(to == ecUnicode || to == ecUnicodeReversed ? 2 : 1),
          FLowFirst(to != ecUnicodeReversed) {
        const std::string_view chars = breaks == TLineBreaks::CrLf ? "\r\n"
                                       : breaks == TLineBreaks::Cr ? "\r"
                                                                   : "\n";
        for (const char c : chars) {
            if (FUnit == 2 && !FLowFirst)
                FBreak.push_back(0);
            FBreak.push_back(static_cast<std::uint8_t>(c));
            if (FUnit == 2 && FLowFirst)
                FBreak.push_back(0);
        }
    }

    // Each call rebuilds FOut from this block and hands it to the sink in one Write. A UTF-16 unit
    // whose first byte ended the previous block is completed here with this block's first byte.
    void Write(const std::uint8_t* bytes, std::size_t count) override {
        FOut.clear();
        std::size_t i = 0;
        if (FPartialSize == 1 && count > 0) {
            // A unit split between two blocks.
            FPartial[1] = bytes[0];
            FPartialSize = 0;
            const unsigned unit = Value(FPartial.data());
            if (unit == '\n' || unit == '\r')
                Break(unit);
            else
                Plain(FPartial.data(), FPartial.data() + 2);
            i = 1;
        }
        // Runs without a line break are copied whole.
        std::size_t run = i;
        // Stops once fewer than FUnit bytes remain, so in UTF-16 a trailing odd byte is left for
        // the next block. Example: 5 bytes give units at 0 and 2, and byte 4 is held.
        for (; i + FUnit <= count; i += FUnit) {
            const unsigned unit = Value(bytes + i);
            if (unit != '\n' && unit != '\r')
                continue;
            Plain(bytes + run, bytes + i);
            Break(unit);
            run = i + FUnit;
        }
        // Flushes the text after the last break, up to but not including a held byte.
        Plain(bytes + run, bytes + i);
        if (i < count) {
            FPartial[0] = bytes[i];
            FPartialSize = 1;
        }
        FSink.Write(FOut.data(), FOut.size());
    }
    // An odd byte at the end of a UTF-16 destination goes out as it is.
    void Finish() {
        if (FPartialSize > 0)
            FSink.Write(FPartial.data(), FPartialSize);
    }

private:
    // Builds the unit's number in the destination's byte order, so that it can be compared with
    // '\n' and '\r'.
    unsigned Value(const std::uint8_t* unit) const {
        return FUnit == 1 ? unit[0] : FLowFirst ? unit[0] | unit[1] << 8 : unit[1] | unit[0] << 8;
    }
    void Plain(const std::uint8_t* begin, const std::uint8_t* end) {
        if (begin == end)
            return;
        FOut.insert(FOut.end(), begin, end);
        FAfterCr = false;
    }
    // FAfterCr survives across blocks, so a CR LF split between two Writes still gives one break.
    // Example: CR LF LF gives two breaks, because the first LF clears the flag.
    void Break(unsigned unit) {
        // The LF of a CR LF was written with its CR.
        if (!(unit == '\n' && FAfterCr))
            FOut.insert(FOut.end(), FBreak.begin(), FBreak.end());
        FAfterCr = unit == '\r';
    }

    TByteSink& FSink;
    std::size_t FUnit;
    bool FLowFirst;
    std::vector<std::uint8_t> FBreak, FOut;
    std::array<std::uint8_t, 2> FPartial{};
    std::size_t FPartialSize = 0; // 1 where a UTF-16 unit is split between blocks
    bool FAfterCr = false;
};

// Hands each block, as it comes, to WriteStandardOutput.
class TStandardOutputSink : public TByteSink {
public:
    void Write(const std::uint8_t* bytes, std::size_t count) override {
        WriteStandardOutput(std::span(bytes, count));
    }
};

// Uses TMPDIR when it is set and not empty, otherwise /tmp.
std::string TemporaryDirectory() {
    const char* dir = std::getenv("TMPDIR");
    return dir != nullptr && *dir != '\0' ? dir : "/tmp";
}

} // namespace

// UTF-7 is not counted here, though MarkOf gives it a mark.
bool HasByteOrderMark(TEncodingCode code) {
    return code == ecUtf8 || code == ecUnicode || code == ecUnicodeReversed;
}

// The mark goes straight to sink before any converted byte, so it never passes through the
// line-break sink and always comes first. For a destination without a mark, Write adds nothing.
TStreamConversionResult ConvertText(TByteSource& source, TEncodingCode from, TByteSink& sink,
                                    TEncodingCode to, const TTextChanges& changes) {
    std::optional<TMarkSkippingSource> unmarked;
    TByteSource* input = &source;
    // A UTF-16 little-endian reading skips its mark by itself.
    if (changes.Mark != TByteOrderMark::Keep && from != ecUnicode)
        input = &unmarked.emplace(source, MarkOf(from));
    if (changes.Mark == TByteOrderMark::Write) {
        const std::string_view mark = MarkOf(to);
        sink.Write(reinterpret_cast<const std::uint8_t*>(mark.data()), mark.size());
    }
    // Without line-break changes no wrapper is built, so no Finish is needed.
    if (changes.LineBreaks == TLineBreaks::Keep)
        return ConvertStream(*input, from, sink, to);
    TLineBreakSink lines(sink, to, changes.LineBreaks);
    const TStreamConversionResult result = ConvertStream(*input, from, lines, to);
    lines.Finish();
    return result;
}

// A "-" input reads descriptor 0. A FIFO is opened, owned, and read through its descriptor only
// when streams is true; otherwise it stays a path for the file layer.
TInput::TInput(std::string name, bool streams) : FName(std::move(name)) {
    if (FName == "-") {
        FStream = STDIN_FILENO;
        // Standard input from a file at its start is that file.
        struct stat st {};
        // Only at offset 0: a redirected file that was already partly read keeps being read as a
        // stream, from where it stands.
        if (::fstat(STDIN_FILENO, &st) == 0 && S_ISREG(st.st_mode) &&
            ::lseek(STDIN_FILENO, 0, SEEK_CUR) == 0) {
            FStream = -1;
            FPath = u"/proc/self/fd/0";
        }
        return;
    }
    FPath = FileNameToWide(FName);
    struct stat st {};
    if (streams && ::stat(FName.c_str(), &st) == 0 && S_ISFIFO(st.st_mode)) {
        // A FIFO or a process substitution: waits for its writer, as any reader does.
        FStream = ::open(FName.c_str(), O_RDONLY | O_CLOEXEC);
        if (FStream < 0)
            throw TFileError(FName, std::strerror(errno));
        FOwned = true;
        FPath.clear();
    }
}

// The source and file are released before the descriptors they may read from are closed.
TInput::~TInput() {
    FSource.reset();
    FFile.reset();
    if (FOwned)
        ::close(FStream);
    if (FSpool >= 0)
        ::close(FSpool);
}

// O_TMPFILE creates an unnamed file in dir. The mkostemp fallback covers file systems that reject
// it, and the immediate unlink leaves no name behind.
void TInput::Spool() {
    const std::string dir = TemporaryDirectory();
    FSpool = ::open(dir.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    if (FSpool < 0 && (errno == EOPNOTSUPP || errno == EISDIR || errno == EINVAL)) {
        // A file system without unnamed files: a named one, unlinked at once.
        std::string pattern = dir + "/trelvan-XXXXXX";
        FSpool = ::mkostemp(pattern.data(), O_CLOEXEC);
        if (FSpool >= 0)
            ::unlink(pattern.c_str());
    }
    const auto fail = [&](int err) {
        throw TFileError(FName, "cannot keep it in a temporary file in " + dir + ": " +
                                    std::strerror(err));
    };
    if (FSpool < 0)
        fail(errno);
    TDescriptorSource stream(FStream, FName);
    std::vector<std::uint8_t> block(1 << 16);
    // Copies the stream in 64 KiB blocks. Short writes are resumed from done and interrupted ones
    // retried; a write that returns 0 is reported as EIO.
    for (std::size_t n; (n = stream.Read(block.data(), block.size())) > 0;) {
        for (std::size_t done = 0; done < n;) {
            const ssize_t w = ::write(FSpool, block.data() + done, n - done);
            if (w < 0 && errno == EINTR)
                continue;
            if (w <= 0)
                fail(w < 0 ? errno : EIO);
            done += static_cast<std::size_t>(w);
        }
    }
    // Afterwards FStream is -1, so Source and Guess read the spool through its /proc path.
    if (FOwned)
        ::close(FStream);
    FOwned = false;
    FStream = -1;
    const std::string path = "/proc/self/fd/" + std::to_string(FSpool);
    FPath = FileNameToWide(path);
}

// Spools first, because GuessFileEncoding reads by path. The file layer's errors are renamed to
// the input's name.
TEncodingGuess TInput::Guess() {
    if (FStream >= 0)
        Spool();
    try {
        return GuessFileEncoding(FPath);
    } catch (const EFileStreamError& error) {
        throw TFileError(FName, FileErrorReason(error));
    }
}

// A stream not yet spooled (from was given, so Guess never ran) is read through its descriptor,
// once. Otherwise the path is opened through TFileStreamW.
TByteSource& TInput::Source() {
    if (FStream >= 0) {
        FSource = std::make_unique<TDescriptorSource>(FStream, FName);
    } else {
        FFile.emplace(FPath, 0);
        FSource = std::make_unique<TFileStreamSource>(*FFile);
    }
    return *FSource;
}

// -1 until Source has opened a file; a stream read directly stays -1.
int TInput::Handle() const {
    return FFile ? FFile->Handle() : -1;
}

// For any to other than ecShiftJis, the EUC Windows variant is named. Example: lost 5 and kept 2
// gives "; use NAME to keep 2 of them"; kept equal to lost gives "to keep them", or "to keep it"
// for 1.
std::string WindowsVariantHint(TEncodingCode to, std::uint64_t lost, std::uint64_t keptByVariant) {
    if (keptByVariant == 0)
        return "";
    const std::string variant =
        ToUtf8(EncodingName(to == ecShiftJis ? ecShiftJisWindows : ecEucWindows));
    if (keptByVariant == lost)
        return "; use " + variant + (lost == 1 ? " to keep it" : " to keep them");
    return "; use " + variant + " to keep " + std::to_string(keptByVariant) + " of them";
}

std::string LossReason(TEncodingCode to, const TLossReport& loss, std::uint64_t keptByVariant) {
    // %0*X pads to at least digits places in upper case: 0x41 with 4 gives "0041", and 0x1F600
    // gives "1F600".
    auto hex = [](std::int32_t value, int digits) {
        char text[16];
        std::snprintf(text, sizeof text, "%0*X", digits, static_cast<unsigned>(value));
        return std::string(text);
    };
    auto bytes = [&hex](const std::vector<std::uint8_t>& list) {
        std::string text;
        for (const std::uint8_t b : list) {
            if (!text.empty())
                text += ' ';
            text += hex(b, 2);
        }
        return text;
    };
    std::string line = std::to_string(loss.Count) +
                       (loss.Count == 1 ? " character" : " characters") +
                       " could not be carried into " + ToUtf8(EncodingName(to)) + "; the first, ";
    // A negative CodePoint marks malformed input, shown as its source bytes, for example "82 A0".
    line += loss.CodePoint >= 0 ? "U+" + hex(loss.CodePoint, 4)
                                : "malformed input " + bytes(loss.SourceBytes);
    line += " at line " + std::to_string(loss.Line) + ", column " + std::to_string(loss.Column);
    if (loss.Became < 0)
        line += ", was dropped";
    else if (loss.Became == 0x25A0 && loss.CodePoint != 0x25A0)
        line += ", became a black square";
    else if (!loss.Written.empty())
        line += ", was written as " + bytes(loss.Written) + ", which reads as something else";
    else
        line += ", became U+" + hex(loss.Became, 4);
    return line + WindowsVariantHint(to, loss.Count, keptByVariant);
}

std::string LossLine(std::string_view input, TEncodingCode to, const TLossReport& loss,
                     std::uint64_t keptByVariant) {
    return PrintableName(input) + ": " + LossReason(to, loss, keptByVariant);
}

// Streams are allowed only when the input is not also the output.
TConversionResult ConvertWithCount(std::string_view inputName, std::optional<TEncodingCode> from,
                                   std::string_view output, TEncodingCode to,
                                   const TTextChanges& changes, bool refuseLoss) {
    TInput input(std::string(inputName), inputName != output);
    TConversionResult result;
    // Guessing happens outside the try, because Guess already throws TFileError.
    result.Source = from ? *from : input.Guess().Code;
    try {
        TByteSource& source = input.Source();
        // Refused, nothing is committed: a destination file keeps its content.
        const auto convert = [&](TByteSink& sink) {
            const TStreamConversionResult counted =
                ConvertText(source, result.Source, sink, to, changes);
            result.Loss = counted.Loss;
            result.KeptByWindowsVariant = counted.KeptByWindowsVariant;
            if (refuseLoss && result.Loss.Count > 0)
                throw TLossRefused(
                    LossLine(inputName, to, result.Loss, result.KeptByWindowsVariant),
                    LossReason(to, result.Loss, result.KeptByWindowsVariant));
        };
        if (output == "-") {
            TStandardOutputSink sink;
            convert(sink);
        } else {
            // Onto itself, the source's own lock guards the destination until the rename.
            TReplacementFile file(FileNameToWide(output), input.Handle());
            if (input.Handle() >= 0)
                file.WatchSource(input.Handle(), input.Path());
            TReplacementSink sink(file);
            convert(sink);
            file.Commit();
        }
    } catch (const EFileStreamError& error) {
        // The replacement's errors name the destination, the source's anything else.
        const bool destination = output != "-" && error.FileName() == FileNameToWide(output);
        throw TFileError(destination ? output : inputName, FileErrorReason(error));
    }
    return result;
}
