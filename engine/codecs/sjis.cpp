// Shift JIS; its encoder also writes every code that has no encoder of its own.

#include "CodecState.h"

namespace {

void DecodeSjisStep(TDecoderState& s) {
    const std::int32_t b = s.FCurrentByte;
    if (IsSjisLeadByte(b)) {
        s.FSecondByte = s.ReadNextByte();
        if (IsSjisTrailByte(s.FSecondByte)) {
            std::int32_t row = b;
            std::int32_t cell = s.FSecondByte;
            SjisToJis(row, cell);
            s.WriteCode((row << 8) | cell, 2);
        } else {
            // Kept unconverted, both bytes consumed; a cut-off pair is 0xFFFF.
            s.WriteCode((b << 8) | s.FSecondByte, 2);
        }
    } else if (IsHalfwidthKanaByte(b)) {
        std::int32_t lead = b;
        std::int32_t trail = 0;
        FoldHalfwidthKana<true>(s, lead, trail);
        s.WriteCode((lead << 8) | trail, 2);
    } else {
        s.WriteCode(b, 2);
    }
}

// What the step writes for every code, built once from the arithmetic.
const TByteTable& SjisBytes() {
    static const auto table = MakeByteTable([](std::int32_t c) -> std::uint32_t {
        if (!IsDoubleByteCode(c))
            return 1u << 24 | (c & 0xFF);
        const std::int32_t pair = JisToSjis(c);
        return 2u << 24 | (pair & 0xFF) << 8 | ((pair >> 8) & 0xFF);
    });
    return *table;
}

} // namespace

void DecodeSjis(TDecoderState& state) {
    RunDecoder(state, DecodeSjisStep);
}
void EncodeSjis(TEncoderState& state) {
    const TByteTable& table = SjisBytes();
    RunEncoder(state, [&table](TEncoderState& s) { WriteTableBytes(s, table); });
}
