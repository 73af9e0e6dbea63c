#include "Detection.h"

#include "FileStreamW.h"
#include "JisMapping.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <mutex>
#include <vector>

namespace {

// Reads bytes through a large buffer, from a file stream or from memory, a block at a time
// (NextBlock) or a byte at a time (NextByte); both give nothing more once everything is read.
class TByteReader {
public:
    TByteReader(std::span<const std::uint8_t> bytes, std::size_t blockSize)
        : FMemory(bytes), FBlockSize(std::max<std::size_t>(blockSize, 1)) {}
    explicit TByteReader(TFileStreamW& stream)
        : FStream(&stream),
          FRemaining(std::max<std::int64_t>(stream.Size() - stream.Position(), 0)),
          FBuffer(static_cast<std::size_t>(std::min<std::int64_t>(FRemaining, FileBlockSize))) {}

    std::int32_t NextByte() {
        if (FPos == FSize && !Refill())
            return EndOfStream;
        return FData[FPos++];
    }

    // The unread rest of the current block, or the next block; empty at the end.
    std::span<const std::uint8_t> NextBlock() {
        if (FPos == FSize && !Refill())
            return {};
        const std::span<const std::uint8_t> block(FData + FPos, FSize - FPos);
        FPos = FSize;
        return block;
    }

private:
    static constexpr std::int64_t FileBlockSize = 1 << 18;

    bool Refill() {
        if (FStream == nullptr) {
            if (FMemory.empty())
                return false;
            FSize = std::min(FBlockSize, FMemory.size());
            FData = FMemory.data();
            FMemory = FMemory.subspan(FSize);
            FPos = 0;
            return true;
        }
        if (FRemaining == 0)
            return false;
        const auto n = static_cast<std::size_t>(std::min<std::int64_t>(FRemaining, FileBlockSize));
        FStream->ReadBuffer(FBuffer.data(), static_cast<std::int64_t>(n));
        FRemaining -= static_cast<std::int64_t>(n);
        FData = FBuffer.data();
        FSize = n;
        FPos = 0;
        return true;
    }

    std::span<const std::uint8_t> FMemory;
    std::size_t FBlockSize = 0;
    TFileStreamW* FStream = nullptr;
    std::int64_t FRemaining = 0;
    std::vector<std::uint8_t> FBuffer;
    const std::uint8_t* FData = nullptr;
    std::size_t FSize = 0;
    std::size_t FPos = 0;
};

// One bit per UTF-16 unit: whether UnicodeToJis knows a code for it (not 0). Built per code
// page, so that the probe tests a unit without a call.
class TCodedUnits {
public:
    static const TCodedUnits& Current() {
        static std::mutex guard;
        static TCodedUnits units;
        const std::scoped_lock lock(guard);
        if (!units.FBuilt || units.FCodePage != CurrentCodePage()) {
            units.FBits.fill(0);
            for (std::int32_t unit = 0; unit <= 0xFFFF; ++unit)
                if (UnicodeToJis(unit, 0) != 0)
                    units.FBits[static_cast<std::size_t>(unit) >> 6] |= std::uint64_t{1}
                                                                        << (unit & 63);
            units.FCodePage = CurrentCodePage();
            units.FBuilt = true;
        }
        return units;
    }
    bool Has(std::uint32_t unit) const { return (FBits[unit >> 6] >> (unit & 63)) & 1; }

private:
    std::array<std::uint64_t, 0x10000 / 64> FBits{};
    std::uint16_t FCodePage = 0;
    bool FBuilt = false;
};

bool InRange(std::int32_t b, std::int32_t low, std::int32_t high) {
    return b >= low && b <= high;
}

TEncodingCode DetectUtf16(TByteReader& reader) {
    const TCodedUnits& coded = TCodedUnits::Current();
    bool first = true;
    bool allHigh = true;
    std::int32_t low = EndOfStream; // the first byte of a unit split between two blocks
    for (std::span<const std::uint8_t> block = reader.NextBlock(); !block.empty();
         block = reader.NextBlock()) {
        const std::uint8_t* p = block.data();
        const std::uint8_t* const end = p + block.size();
        if (low != EndOfStream) {
            const std::uint32_t unit = static_cast<std::uint32_t>(low) | *p++ << 8;
            low = EndOfStream;
            if (first) {
                first = false;
                if (unit == 0xFEFF)
                    return ecUnicode;
                if (unit == 0xFFFE)
                    return ecUnicodeReversed;
            }
            if (!coded.Has(unit))
                return 0;
            allHigh = allHigh && (unit & 0x8080) == 0x8080;
        }
        if (first && end - p >= 2) {
            first = false;
            const std::uint32_t unit = p[0] | p[1] << 8;
            if (unit == 0xFEFF)
                return ecUnicode;
            if (unit == 0xFFFE)
                return ecUnicodeReversed;
        }
        // Whole units: gather the "has a code" and "both bytes high" answers without
        // branching on them, and look at them once per run of units.
        while (end - p >= 2) {
            const std::uint8_t* const stop = p + std::min<std::ptrdiff_t>((end - p) & ~1, 512);
            bool allCoded = true;
            bool high = true;
            for (; p != stop; p += 2) {
                const std::uint32_t unit = p[0] | p[1] << 8;
                allCoded &= coded.Has(unit);
                high &= (unit & 0x8080) == 0x8080;
            }
            if (!allCoded)
                return 0;
            allHigh = allHigh && high;
        }
        if (p != end)
            low = *p;
    }
    if (low != EndOfStream) {
        // A last single byte is a unit of its own, its high byte 0.
        first = false;
        if (!coded.Has(static_cast<std::uint32_t>(low)))
            return 0;
        allHigh = false;
    }
    if (first)
        return 0; // empty
    // Double-byte EUC or Shift JIS read in pairs has every byte high: not UTF-16.
    return allHigh ? 0 : ecUnicode;
}

// Eight bytes at a time, as masks of their top bits: a lead byte 110, 1110 or 11110 expects
// one, two or three continuation bytes (10) after it, and the text is well formed exactly
// when the expected continuation bytes are the continuation bytes there are. Expectations
// that run past the word come in as carry; false as soon as a word disagrees or holds a
// byte 11111xxx. Stops with fewer than eight bytes left and returns the continuation bytes
// still due.
bool Utf8Words(const std::uint8_t*& p, const std::uint8_t* end, bool& seen, int& needed) {
    constexpr std::uint64_t High = 0x8080808080808080u;
    std::uint64_t carry = 0;
    for (; end - p >= 8; p += 8) {
        std::uint64_t w;
        std::memcpy(&w, p, 8);
        const std::uint64_t hi = w & High;
        if ((hi | carry) == 0)
            continue;
        const std::uint64_t b6 = (w << 1) & High;
        const std::uint64_t b5 = (w << 2) & High;
        const std::uint64_t b4 = (w << 3) & High;
        const std::uint64_t b3 = (w << 4) & High;
        const std::uint64_t continuation = hi & ~b6;
        const std::uint64_t lead = hi & b6;
        const std::uint64_t lead3 = lead & b5;
        const std::uint64_t lead4 = lead3 & b4;
        if ((lead4 & b3) != 0 ||
            ((lead << 8) | (lead3 << 16) | (lead4 << 24) | carry) != continuation)
            return false;
        seen = seen || lead != 0;
        carry = (lead >> 56) | (lead3 >> 48) | (lead4 >> 40);
    }
    // What is due is one run from the next byte on.
    needed = std::popcount(carry);
    return true;
}

bool IsUtf8Text(TByteReader& reader) {
    bool seen = false;
    int needed = 0; // continuation bytes still due, also across blocks
    for (std::span<const std::uint8_t> block = reader.NextBlock(); !block.empty();
         block = reader.NextBlock()) {
        const std::uint8_t* p = block.data();
        const std::uint8_t* const end = p + block.size();
        while (p != end) {
            if (needed > 0) {
                if ((*p++ & 0xC0) != 0x80)
                    return false;
                --needed;
                continue;
            }
            if (end - p >= 8) {
                if (!Utf8Words(p, end, seen, needed))
                    return false;
                continue;
            }
            const std::uint8_t b = *p++;
            if ((b & 0x80) == 0)
                continue;
            if ((b & 0xE0) == 0xC0)
                needed = 1;
            else if ((b & 0xF0) == 0xE0)
                needed = 2;
            else if ((b & 0xF8) == 0xF0)
                needed = 3;
            else
                return false;
            seen = true;
        }
    }
    // The end of the stream in the middle of a sequence.
    return seen && needed == 0;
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

TEncodingCode DetectBytesEncoding(std::span<const std::uint8_t> bytes, std::size_t blockSize) {
    return Detect([bytes, blockSize] { return TByteReader(bytes, blockSize); });
}

TEncodingCode DetectFileEncoding(const std::u16string& fileName) {
    TFileStreamW stream(fileName, 0);
    return DetectStreamEncoding(stream);
}
