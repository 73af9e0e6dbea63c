#include "Detection.h"

#include "ByteLanes.h"
#include "FileStreamW.h"
#include "InputBlocks.h"
#include "JisMapping.h"

#include <algorithm>
#include <array>
#include <cstring>

namespace {

// Reads an input from its start a block at a time (NextBlock) or a byte at a time (NextByte);
// both give nothing more once everything is read.
class TByteReader {
public:
    explicit TByteReader(TInputBlocks& input) : FInput(input) { FInput.Rewind(); }

    std::int32_t NextByte() {
        if (FBlock.empty() && (FBlock = FInput.Next()).empty())
            return EndOfStream;
        const std::uint8_t b = FBlock.front();
        FBlock = FBlock.subspan(1);
        return b;
    }

    // Past 7-bit bytes other than ESC, sixteen at a time: the byte scan passes over them.
    void SkipSevenBit() {
        while (FBlock.size() >= 16 &&
               !Any((Load16(FBlock.data()) >= 0x80) | (Load16(FBlock.data()) == 0x1B)))
            FBlock = FBlock.subspan(16);
    }

    // The unread rest of the current block, or the next block; empty at the end.
    std::span<const std::uint8_t> NextBlock() {
        const std::span<const std::uint8_t> block = FBlock.empty() ? FInput.Next() : FBlock;
        FBlock = {};
        return block;
    }

private:
    TInputBlocks& FInput;
    std::span<const std::uint8_t> FBlock;
};

bool InRange(std::int32_t b, std::int32_t low, std::int32_t high) {
    return b >= low && b <= high;
}

// What the UTF-16 probe made of a part of the input: a mark at its start, a unit without a
// code, or units that all have one (whether every byte was high, and whether there were any).
struct TUnitsAnswer {
    TEncodingCode Mark = 0;
    bool Uncoded = false;
    bool AllHigh = true;
    bool Any = false;
};

// The units from the reader's start; a mark is looked for only at the input's start.
TUnitsAnswer ProbeUtf16(TByteReader& reader, bool atStart) {
    const std::uint8_t* const coded = CodedUnits().data();
    bool first = atStart;
    bool any = false;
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
                    return {.Mark = ecUnicode};
                if (unit == 0xFFFE)
                    return {.Mark = ecUnicodeReversed};
            }
            any = true;
            if (!coded[unit])
                return {.Uncoded = true};
            allHigh = allHigh && (unit & 0x8080) == 0x8080;
        }
        if (first && end - p >= 2) {
            first = false;
            const std::uint32_t unit = p[0] | p[1] << 8;
            if (unit == 0xFEFF)
                return {.Mark = ecUnicode};
            if (unit == 0xFFFE)
                return {.Mark = ecUnicodeReversed};
        }
        any = any || end - p >= 2;
        // Whole units: gather the "has a code" and "both bytes high" answers without
        // branching on them, and look at them once per run of units. Each of the eight units
        // of a sixteen-byte step answers into a chain of its own, one load and one AND, so
        // that no unit waits for the one before it.
        while (end - p >= 2) {
            const std::ptrdiff_t run = std::min<std::ptrdiff_t>((end - p) & ~1, 512);
            const std::uint8_t* const wholeStop = p + (run & ~15);
            const std::uint8_t* const stop = p + run;
            std::array<std::uint8_t, 8> codedAt;
            codedAt.fill(1);
            TBytes16 high = ~TBytes16{};
            for (; p != wholeStop; p += 16) {
                high &= Load16(p);
                for (std::size_t i = 0; i < 8; ++i)
                    codedAt[i] &= coded[p[2 * i] | p[2 * i + 1] << 8];
            }
            for (; p != stop; p += 2) {
                codedAt[0] &= coded[p[0] | p[1] << 8];
                high &= TBytes16{} + static_cast<std::uint8_t>(p[0] & p[1]);
            }
            if (std::find(codedAt.begin(), codedAt.end(), 0) != codedAt.end())
                return {.Uncoded = true};
            allHigh = allHigh && !Any((high & 0x80) == 0);
        }
        if (p != end)
            low = *p;
    }
    if (low != EndOfStream) {
        // A last single byte is a unit of its own, its high byte 0.
        if (!coded[low])
            return {.Uncoded = true};
        return {.AllHigh = false, .Any = true};
    }
    return {.AllHigh = allHigh, .Any = any};
}

// Double-byte EUC or Shift JIS read in pairs has every byte high: not UTF-16.
TEncodingCode Utf16Answer(const TUnitsAnswer& units) {
    if (units.Mark != 0)
        return units.Mark;
    return units.Uncoded || !units.Any || units.AllHigh ? 0 : ecUnicode;
}

TEncodingCode DetectUtf16(TByteReader& reader) {
    return Utf16Answer(ProbeUtf16(reader, true));
}

TEncodingCode DetectUtf16(TInputBlocks& input) {
    const std::uint64_t size = input.PartsSize();
    if (size == 0) {
        TByteReader reader(input);
        return DetectUtf16(reader);
    }
    // Cut between two units; the second part has no mark to look for.
    const auto [first, second] = ScanInParts(
        input, size / 2 & ~std::uint64_t{1},
        [](TInputBlocks& part, bool atStart) {
            TByteReader reader(part);
            return ProbeUtf16(reader, atStart);
        },
        [](const TUnitsAnswer& units) { return units.Mark != 0 || units.Uncoded; });
    if (first.Mark != 0 || first.Uncoded)
        return Utf16Answer(first);
    return Utf16Answer({.Mark = 0,
                        .Uncoded = second.Uncoded,
                        .AllHigh = first.AllHigh && second.AllHigh,
                        .Any = true});
}

// Thirty-two bytes at a time, from a sequence boundary with three bytes before it to look
// back on: a byte must be a continuation byte (10) exactly when a lead byte 110, 1110 or 11110
// stands one, two or three bytes before it and expects that many, and no byte may be
// 11111xxx. Leads before the boundary expect nothing more. Answers whether any byte was
// wrong (bit 0) and any was a lead (bit 1). With AVX2 a step is one register wide.
TRELVAN_AVX2_CLONES unsigned Utf8Lanes(const std::uint8_t* p, std::size_t chunks) {
    // Signed compares only, one step each and one load of each vector: continuation bytes are
    // the signed bytes below -64; with the top bit flipped, a byte of at least 0xC0, 0xE0 or
    // 0xF0 is one above 0x3F, 0x5F or 0x6F. The largest byte tells both 11111xxx and whether a
    // lead was there.
    const TMask32 continuationBelow = TMask32{} - 64;
    const TMask32 lead2Above = TMask32{} + 0x3F;
    const TMask32 lead3Above = TMask32{} + 0x5F;
    const TMask32 lead4Above = TMask32{} + 0x6F;
    TMask32 wrong{};
    TBytes32 largest{};
    for (; chunks > 0; --chunks, p += 32) {
        TBytes32 b, b1, b2, b3;
        std::memcpy(&b, p, 32);
        std::memcpy(&b1, p - 1, 32);
        std::memcpy(&b2, p - 2, 32);
        std::memcpy(&b3, p - 3, 32);
        const TMask32 continuation = reinterpret_cast<TMask32>(b) < continuationBelow;
        const TMask32 expected = (reinterpret_cast<TMask32>(b1 ^ 0x80) > lead2Above) |
                                 (reinterpret_cast<TMask32>(b2 ^ 0x80) > lead3Above) |
                                 (reinterpret_cast<TMask32>(b3 ^ 0x80) > lead4Above);
        wrong |= continuation ^ expected;
        largest = largest > b ? largest : b;
    }
    std::uint64_t w[4];
    std::memcpy(w, &wrong, sizeof w);
    std::uint8_t top = 0;
    for (int i = 0; i < 32; ++i)
        top = std::max(top, largest[i]);
    return ((w[0] | w[1] | w[2] | w[3]) != 0 || top >= 0xF8 ? 1u : 0u) | (top >= 0xC0 ? 2u : 0u);
}

// The chunks from p on, as many as there are, and the continuation bytes still due after them.
bool Utf8Chunks(const std::uint8_t*& p, const std::uint8_t* end, bool& seen, int& needed) {
    const auto chunks = static_cast<std::size_t>(end - p) / 32;
    const unsigned found = Utf8Lanes(p, chunks);
    p += chunks * 32;
    if (found & 1)
        return false;
    seen = seen || (found & 2) != 0;
    // A lead among the last three bytes may expect more than the chunks hold.
    needed = 0;
    for (int back = 1; back <= 3; ++back) {
        const std::uint8_t lead = p[-back];
        const int count = lead >= 0xF0 ? 3 : lead >= 0xE0 ? 2 : lead >= 0xC0 ? 1 : 0;
        needed = std::max(needed, count - back + 1);
    }
    return true;
}

// Past the 7-bit bytes from p on, 32 at a time: none of them expects a byte after it.
const std::uint8_t* SkipAscii(const std::uint8_t* p, const std::uint8_t* end) {
    for (; end - p >= 32; p += 32) {
        if (Any((Load16(p) | Load16(p + 16)) >= 0x80))
            break;
    }
    return p;
}

// Whether a part of the input holds whole valid sequences only, and whether it holds any.
struct TSequencesAnswer {
    bool Valid = true;
    bool Seen = false;
};

TSequencesAnswer Utf8Sequences(TByteReader& reader) {
    bool seen = false;
    int needed = 0; // continuation bytes still due, also across blocks
    for (std::span<const std::uint8_t> block = reader.NextBlock(); !block.empty();
         block = reader.NextBlock()) {
        const std::uint8_t* p = block.data();
        const std::uint8_t* const end = p + block.size();
        while (p != end) {
            if (needed > 0) {
                if ((*p++ & 0xC0) != 0x80)
                    return {.Valid = false};
                --needed;
                continue;
            }
            if (const std::uint8_t* const ascii = SkipAscii(p, end); ascii != p) {
                p = ascii;
                continue;
            }
            if (end - p >= 32 && p - block.data() >= 3) {
                if (!Utf8Chunks(p, end, seen, needed))
                    return {.Valid = false};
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
                return {.Valid = false};
            seen = true;
        }
    }
    // The end of the stream in the middle of a sequence.
    return {.Valid = needed == 0, .Seen = seen};
}

bool IsUtf8Text(TByteReader& reader) {
    const TSequencesAnswer answer = Utf8Sequences(reader);
    return answer.Valid && answer.Seen;
}

bool IsUtf8Text(TInputBlocks& input) {
    const std::uint64_t size = input.PartsSize();
    if (size == 0) {
        TByteReader reader(input);
        return IsUtf8Text(reader);
    }
    // Cut before a byte that is not a continuation byte, so that no sequence is cut: the
    // first part must end between sequences. Four continuation bytes in a row are wrong.
    std::array<std::uint8_t, 4> near{};
    std::uint64_t split = size / 2;
    const std::size_t count = input.ReadAt(split, near);
    const auto lead = std::find_if(near.begin(), near.begin() + static_cast<std::ptrdiff_t>(count),
                                   [](std::uint8_t b) { return (b & 0xC0) != 0x80; });
    if (lead == near.end())
        return false;
    split += static_cast<std::uint64_t>(lead - near.begin());
    const auto [first, second] = ScanInParts(
        input, split,
        [](TInputBlocks& part, bool) {
            TByteReader reader(part);
            return Utf8Sequences(reader);
        },
        [](const TSequencesAnswer& answer) { return !answer.Valid; });
    return first.Valid && second.Valid && (first.Seen || second.Seen);
}

TRulesAnswer ScanBytes(TByteReader& reader) {
    bool undecided = false; // EUC-or-Shift-JIS text seen: Shift JIS unless something decides
    for (;;) {
        reader.SkipSevenBit();
        const std::int32_t b = reader.NextByte();
        if (b == EndOfStream)
            return undecided ? TRulesAnswer{ecShiftJis, TDetectionRule::UndecidedEucSjis}
                             : TRulesAnswer{ecAscii, TDetectionRule::NoneFound};
        if (b == 0x1B) {
            const std::int32_t c = reader.NextByte();
            if (c == '$') {
                const std::int32_t d = reader.NextByte();
                if (d == 'B')
                    return {ecJis, TDetectionRule::Escape};
                if (d == '@')
                    return {ecOldJis, TDetectionRule::Escape};
            } else if (c == 'K') {
                return {ecNecJis, TDetectionRule::Escape};
            }
        } else if (b == 0x8E) {
            const std::int32_t c = reader.NextByte();
            if (InRange(c, 0xA1, 0xDF))
                undecided = true;
            else if (InRange(c, 0x40, 0x7E) || InRange(c, 0x80, 0xA0) || InRange(c, 0xE0, 0xFC))
                return {ecShiftJis, TDetectionRule::ByteScan};
        } else if (InRange(b, 0x81, 0x9F)) {
            return {ecShiftJis, TDetectionRule::ByteScan};
        } else if (InRange(b, 0xA1, 0xDF)) {
            std::int32_t c = reader.NextByte();
            if (InRange(c, 0xF0, 0xFE))
                return {ecEuc, TDetectionRule::ByteScan};
            if (InRange(c, 0xA1, 0xDF)) {
                undecided = true;
            } else if (InRange(c, 0xE0, 0xEF)) {
                undecided = true;
                // Trail scan: follow the run of high bytes until one decides or a low one ends it.
                for (;;) {
                    if (InRange(c, 0x81, 0x8D) || InRange(c, 0x8F, 0x9F))
                        return {ecShiftJis, TDetectionRule::ByteScan};
                    if (InRange(c, 0xFD, 0xFE))
                        return {ecEuc, TDetectionRule::ByteScan};
                    c = reader.NextByte();
                    if (c == EndOfStream || c < 0x40)
                        break;
                }
            } else if (c <= 0x9F) { // the end of the stream too
                return {ecShiftJis, TDetectionRule::ByteScan};
            }
        } else if (InRange(b, 0xE0, 0xEF)) {
            const std::int32_t c = reader.NextByte();
            if (InRange(c, 0x40, 0x7E) || InRange(c, 0x80, 0xA0))
                return {ecShiftJis, TDetectionRule::ByteScan};
            if (InRange(c, 0xFD, 0xFE))
                return {ecEuc, TDetectionRule::ByteScan};
            if (InRange(c, 0xA1, 0xFC))
                undecided = true;
        } else if (InRange(b, 0xF0, 0xFE)) {
            return {ecEuc, TDetectionRule::ByteScan};
        }
    }
}

} // namespace

TRulesAnswer DetectRules(TInputBlocks& input) {
    if (const TEncodingCode code = DetectUtf16(input))
        return {code, TDetectionRule::Utf16Probe};
    if (IsUtf8Text(input))
        return {ecUtf8, TDetectionRule::Utf8Test};
    TByteReader reader(input);
    return ScanBytes(reader);
}

TEncodingCode DetectUtf16(TFileStreamW& stream) {
    TInputBlocks input(stream);
    TByteReader reader(input);
    return DetectUtf16(reader);
}

bool IsUtf8Text(TFileStreamW& stream) {
    TInputBlocks input(stream);
    TByteReader reader(input);
    return IsUtf8Text(reader);
}

TRulesAnswer DetectStreamRules(TFileStreamW& stream) {
    stream.SetPosition(0);
    TInputBlocks input(stream);
    return DetectRules(input);
}

TRulesAnswer DetectBytesRules(std::span<const std::uint8_t> bytes, std::size_t blockSize) {
    TInputBlocks input(bytes, blockSize);
    return DetectRules(input);
}

TEncodingCode DetectStreamEncoding(TFileStreamW& stream) {
    return DetectStreamRules(stream).Code;
}

TEncodingCode DetectBytesEncoding(std::span<const std::uint8_t> bytes, std::size_t blockSize) {
    return DetectBytesRules(bytes, blockSize).Code;
}

TEncodingCode DetectFileEncoding(const std::u16string& fileName) {
    TFileStreamW stream(fileName, 0);
    return DetectStreamEncoding(stream);
}
