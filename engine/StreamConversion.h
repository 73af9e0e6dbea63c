#pragma once
// A file conversion in one pass and constant memory: source bytes -> JIS codes -> the codes
// the text would carry -> destination bytes, block by block, with the same bytes as reading
// the whole file into text and writing the text out.

#include "EncodingCodes.h"

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

class TFileStreamW;
class TReplacementFile;

class TByteSource {
public:
    virtual ~TByteSource() = default;
    // Up to count bytes into buffer; 0 only at the end of the input.
    virtual std::size_t Read(std::uint8_t* buffer, std::size_t count) = 0;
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

struct TStreamConversionResult {
    // Characters that had no code on the way and came out as something else: units of a
    // UTF-16, UTF-8 or UTF-7 source without a JIS code, and codes without a Unicode meaning.
    std::uint64_t UnmappedCharacters = 0;
    // Of those, how many at least the Windows variant of a Shift JIS or EUC destination would
    // have carried.
    std::uint64_t KeptByWindowsVariant = 0;
};

inline constexpr std::size_t DefaultStreamBlockSize = 1 << 17;

// Reads source to its end. With from 11 a leading FF FE is skipped, as ConvertFileToUnicode
// does. blockSize is how much is asked of the source at a time (at least 1).
TStreamConversionResult ConvertStream(TByteSource& source, TEncodingCode from, TByteSink& sink,
                                      TEncodingCode to,
                                      std::size_t blockSize = DefaultStreamBlockSize);

// The file form: source opened as ConvertFileToUnicode opens it, destination replaced as
// ConvertUnicodeToFile replaces it, only once the whole source is converted; so a file can
// be converted onto itself, and on any error the destination keeps its content. A source
// that changed meanwhile raises ESourceChanged and replaces nothing.
TStreamConversionResult ConvertFile(const std::u16string& source, TEncodingCode from,
                                    const std::u16string& destination, TEncodingCode to);
