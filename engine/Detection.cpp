#include "Detection.h"

#include <algorithm>
#include <vector>

#include "FileStreamW.h"
#include "JisMapping.h"

namespace {

// Reads bytes through a large buffer, from a file stream or from memory; NextByte and
// NextUnit return EndOfStream once everything is read.
class TByteReader {
public:
    explicit TByteReader(std::span<const std::uint8_t> bytes) : FData(bytes.data()), FSize(bytes.size()) {}
    explicit TByteReader(TFileStreamW& stream)
        : FStream(&stream), FRemaining(std::max<std::int64_t>(stream.Size() - stream.Position(), 0)),
          FBuffer(static_cast<std::size_t>(std::min<std::int64_t>(FRemaining, BlockSize))) {}

    std::int32_t NextByte() {
        if (FPos == FSize && !Refill())
            return EndOfStream;
        return FData[FPos++];
    }

    // Two bytes low first; a last single byte is a unit with a high byte of 0.
    std::int32_t NextUnit() {
        const std::int32_t low = NextByte();
        if (low == EndOfStream)
            return EndOfStream;
        const std::int32_t high = NextByte();
        return high == EndOfStream ? low : low | high << 8;
    }

private:
    static constexpr std::int64_t BlockSize = 1 << 16;

    bool Refill() {
        if (FStream == nullptr || FRemaining == 0)
            return false;
        const auto n = static_cast<std::size_t>(std::min<std::int64_t>(FRemaining, BlockSize));
        FStream->ReadBuffer(FBuffer.data(), static_cast<std::int64_t>(n));
        FRemaining -= static_cast<std::int64_t>(n);
        FData = FBuffer.data();
        FSize = n;
        FPos = 0;
        return true;
    }

    TFileStreamW* FStream = nullptr;
    std::int64_t FRemaining = 0;
    std::vector<std::uint8_t> FBuffer;
    const std::uint8_t* FData = nullptr;
    std::size_t FSize = 0;
    std::size_t FPos = 0;
};

bool InRange(std::int32_t b, std::int32_t low, std::int32_t high) { return b >= low && b <= high; }

TEncodingCode DetectUtf16(TByteReader& reader) {
    std::int32_t unit = reader.NextUnit();
    if (unit == 0xFEFF)
        return ecUnicode;
    if (unit == 0xFFFE)
        return ecUnicodeReversed;
    bool allHigh = true;
    for (; unit != EndOfStream; unit = reader.NextUnit()) {
        if (UnicodeToJis(unit, 0) == 0)
            return 0;
        if ((unit & 0x8080) != 0x8080)
            allHigh = false;
    }
    // Double-byte EUC or Shift JIS read in pairs has every byte high: not UTF-16.
    return allHigh ? 0 : ecUnicode;
}

bool IsUtf8Text(TByteReader& reader) {
    bool seen = false;
    for (std::int32_t b = reader.NextByte(); b != EndOfStream; b = reader.NextByte()) {
        int count;
        if ((b & 0x80) == 0)
            count = 0;
        else if ((b & 0xE0) == 0xC0)
            count = 1;
        else if ((b & 0xF0) == 0xE0)
            count = 2;
        else if ((b & 0xF8) == 0xF0)
            count = 3;
        else
            return false;
        if (count > 0)
            seen = true;
        for (; count > 0; --count) {
            const std::int32_t c = reader.NextByte();
            if (c == EndOfStream || (c & 0xC0) != 0x80)
                return false;
        }
    }
    return seen;
}

TEncodingCode ScanBytes(TByteReader& reader) {
    bool undecided = false; // EUC-or-Shift-JIS text seen: Shift JIS unless something decides
    for (;;) {
        const std::int32_t b = reader.NextByte();
        if (b == EndOfStream)
            return undecided ? ecShiftJis : ecAscii;
        if (b == 0x1B) {
            const std::int32_t c = reader.NextByte();
            if (c == '$') {
                const std::int32_t d = reader.NextByte();
                if (d == 'B')
                    return ecJis;
                if (d == '@')
                    return ecOldJis;
            } else if (c == 'K') {
                return ecNecJis;
            }
        } else if (b == 0x8E) {
            const std::int32_t c = reader.NextByte();
            if (InRange(c, 0xA1, 0xDF))
                undecided = true;
            else if (InRange(c, 0x40, 0x7E) || InRange(c, 0x80, 0xA0) || InRange(c, 0xE0, 0xFC))
                return ecShiftJis;
        } else if (InRange(b, 0x81, 0x9F)) {
            return ecShiftJis;
        } else if (InRange(b, 0xA1, 0xDF)) {
            std::int32_t c = reader.NextByte();
            if (InRange(c, 0xF0, 0xFE))
                return ecEuc;
            if (InRange(c, 0xA1, 0xDF)) {
                undecided = true;
            } else if (InRange(c, 0xE0, 0xEF)) {
                undecided = true;
                // Trail scan: follow the run of high bytes until one decides or a low one ends it.
                for (;;) {
                    if (InRange(c, 0x81, 0x8D) || InRange(c, 0x8F, 0x9F))
                        return ecShiftJis;
                    if (InRange(c, 0xFD, 0xFE))
                        return ecEuc;
                    c = reader.NextByte();
                    if (c == EndOfStream || c < 0x40)
                        break;
                }
            } else if (c <= 0x9F) { // the end of the stream too
                return ecShiftJis;
            }
        } else if (InRange(b, 0xE0, 0xEF)) {
            const std::int32_t c = reader.NextByte();
            if (InRange(c, 0x40, 0x7E) || InRange(c, 0x80, 0xA0))
                return ecShiftJis;
            if (InRange(c, 0xFD, 0xFE))
                return ecEuc;
            if (InRange(c, 0xA1, 0xFC))
                undecided = true;
        } else if (InRange(b, 0xF0, 0xFE)) {
            return ecEuc;
        }
    }
}

template <class MakeReader> TEncodingCode Detect(MakeReader makeReader) {
    {
        TByteReader reader = makeReader();
        if (const TEncodingCode code = DetectUtf16(reader); code != 0)
            return code;
    }
    {
        TByteReader reader = makeReader();
        if (IsUtf8Text(reader))
            return ecUtf8;
    }
    TByteReader reader = makeReader();
    return ScanBytes(reader);
}

} // namespace

TEncodingCode DetectUtf16(TFileStreamW& stream) {
    TByteReader reader(stream);
    return DetectUtf16(reader);
}

bool IsUtf8Text(TFileStreamW& stream) {
    TByteReader reader(stream);
    return IsUtf8Text(reader);
}

TEncodingCode DetectStreamEncoding(TFileStreamW& stream) {
    return Detect([&stream] {
        stream.SetPosition(0);
        return TByteReader(stream);
    });
}

TEncodingCode DetectBytesEncoding(std::span<const std::uint8_t> bytes) {
    return Detect([bytes] { return TByteReader(bytes); });
}

TEncodingCode DetectFileEncoding(const std::u16string& fileName) {
    TFileStreamW stream(fileName, 0);
    return DetectStreamEncoding(stream);
}
