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

const TByteTable& Utf8Bytes() {
    static const auto table = MakeByteTable([](std::int32_t u) -> std::uint32_t {
        if ((u & 0xFF80) == 0)
            return 1u << 24 | u;
        if ((u & 0xF800) == 0)
            return 2u << 24 | (0x80 | (u & 0x3F)) << 8 | (0xC0 | (u >> 6));
        return 3u << 24 | (0x80 | (u & 0x3F)) << 16 | (0x80 | ((u >> 6) & 0x3F)) << 8 |
               (0xE0 | (u >> 12));
    });
    return *table;
}

void EncodeUtf8Step(TEncoderState& s, const TByteTable& table) {
    const std::uint32_t bytes = table[static_cast<std::uint16_t>(s.CurrentUnit())];
    std::memcpy(s.FCursor, &bytes, 4); // MakeRoom left room for a whole step
    s.FCursor += bytes >> 24;
}

} // namespace

void DecodeUtf8(TDecoderState& state) {
    RunDecoder(state, DecodeUtf8Step);
}
void EncodeUtf8(TEncoderState& state) {
    const auto& table = Utf8Bytes();
    RunEncoder(state, [&table](TEncoderState& s) { EncodeUtf8Step(s, table); });
}
