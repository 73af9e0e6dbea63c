// UTF-16 in both byte orders, one unit per code; surrogates are mapped one by one.

#include "CodecState.h"

namespace {

// An odd last byte meets EndOfStream as its partner, and the -1 stays in the arithmetic:
// little-endian gives a negative unit that maps to itself (0xFF00 + b once cut to 16 bits).
template <bool BigEndian> void DecodeUtf16Step(TDecoderState& s) {
    s.FSecondByte = s.ReadNextByte();
    const std::int32_t unit =
        BigEndian ? 256 * s.FCurrentByte + s.FSecondByte : s.FCurrentByte + 256 * s.FSecondByte;
    s.WriteCode(s.MapUnit(unit), 2);
}

} // namespace

void DecodeUtf16Le(TDecoderState& state) {
    RunDecoder(state, DecodeUtf16Step<false>);
}
void DecodeUtf16Be(TDecoderState& state) {
    RunDecoder(state, DecodeUtf16Step<true>);
}

void EncodeUtf16Le(TEncoderState& state) {
    RunEncoder(state, [](TEncoderState& s) { s.WriteCode(s.CurrentUnit(), 2); });
}

void EncodeUtf16Be(TEncoderState& state) {
    RunEncoder(state, [](TEncoderState& s) {
        const std::int32_t unit = s.CurrentUnit();
        s.WriteCode(unit >> 8, 1);
        s.WriteCode(unit & 0xFF, 1);
    });
}
