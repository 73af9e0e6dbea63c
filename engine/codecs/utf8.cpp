// UTF-8 up to three bytes per unit; four-byte sequences become the replacement code.

#include "CodecState.h"

namespace {

// Continuation bytes are not checked, only their low six bits count; a missing one is
// EndOfStream and gives six one-bits (a lone 0xC3 at the end is U+00FF).
void DecodeUtf8Step(TDecoderState& s) {
    const std::int32_t b = s.FCurrentByte;
    std::int32_t unit;
    if ((b & 0xE0) == 0xC0) {
        s.FSecondByte = s.ReadNextByte();
        unit = ((b & 0x1F) << 6) | (s.FSecondByte & 0x3F);
    } else if ((b & 0xF0) == 0xE0) {
        s.FSecondByte = s.ReadNextByte();
        const std::int32_t third = s.ReadNextByte();
        unit = ((b & 0x0F) << 12) | ((s.FSecondByte & 0x3F) << 6) | (third & 0x3F);
    } else if ((b & 0xF8) == 0xF0) {
        s.ReadNextByte();
        s.ReadNextByte();
        s.ReadNextByte();
        unit = JisReplacementCode; // U+2223, which has no code of its own
    } else {
        unit = b; // ASCII, and stray bytes taken as U+0080..U+00FF
    }
    s.WriteCode(s.MapUnit(unit), 2);
}

// ASCII, two- and three-byte sequences; 0x7F, stray bytes and four-byte sequences go to the
// step. Map is the decoder's unit -> code mapping with the lost count.
template <class Map> void DecodeUtf8RunWith(TDecoderState& s, std::size_t end, Map map) {
    const std::uint8_t* const in = s.FInput;
    std::size_t pos = s.FPosition;
    std::uint8_t* out = s.FCursor;
    while (pos < end) {
        std::uint32_t w = LoadLe32(in + pos); // LookAhead 3: all four are input
        if ((w & 0xF0) == 0xE0) {
            // Three-byte sequences, the bulk of Japanese text, in a loop of their own.
            do {
                StoreCode(out, map((w & 0x0F) << 12 | (w >> 2 & 0x0FC0) | (w >> 16 & 0x3F)));
                pos += 3;
                out += 2;
            } while (pos < end && ((w = LoadLe32(in + pos)) & 0xF0) == 0xE0);
            continue;
        }
        const std::uint32_t b = w & 0xFF;
        std::uint32_t code;
        if (b < 0x7F) {
            // Every unit up to 0x7E is its own code; a window pays from two of them on.
            if (WidenSingleBytes<0x7F>(in, pos, end, out, w & 0xFFFF))
                continue;
            code = b;
            pos += 1;
        } else if ((b & 0xE0) == 0xC0) {
            code = map((w & 0x1F) << 6 | (w >> 8 & 0x3F));
            pos += 2;
        } else {
            break;
        }
        StoreCode(out, code);
        out += 2;
    }
    s.FPosition = pos;
    s.FCursor = out;
}

void DecodeUtf8Run(TDecoderState& s, std::size_t end) {
    std::uint64_t unmapped = 0;
    if (const std::uint32_t* const codes = s.FUnitCodes; codes != nullptr) {
        DecodeUtf8RunWith(s, end, [codes, &unmapped](std::uint32_t unit) {
            const std::uint32_t entry = codes[unit];
            unmapped += entry >> 16;
            return entry & 0xFFFF;
        });
    } else {
        DecodeUtf8RunWith(s, end, [&unmapped](std::uint32_t unit) {
            return static_cast<std::uint32_t>(
                MapUnitToJis(static_cast<std::int32_t>(unit), unmapped));
        });
    }
    s.FUnmapped += unmapped;
}

constexpr std::uint32_t Utf8Bytes(std::int32_t, std::int32_t unit) {
    const auto u = static_cast<std::uint32_t>(unit) & 0xFFFF;
    if ((u & 0xFF80) == 0)
        return PackedBytes(1, u);
    if ((u & 0xF800) == 0)
        return PackedBytes(2, 0xC0 | u >> 6, 0x80 | (u & 0x3F));
    return PackedBytes(3, 0xE0 | u >> 12, 0x80 | (u >> 6 & 0x3F), 0x80 | (u & 0x3F));
}

} // namespace

void DecodeUtf8(TDecoderState& state) {
    RunDecoderRuns<3>(state, DecodeUtf8Run, DecodeUtf8Step);
}
void EncodeUtf8(TEncoderState& state) {
    RunRuleEncoder<3, false, true, Utf8Bytes>(state, TFusedTarget::Utf8);
}
