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

void EncodeSjisStep(TEncoderState& s) {
    const std::int32_t c = s.FCurrentCode;
    if (IsDoubleByteCode(c)) {
        const std::int32_t pair = JisToSjis(c);
        s.WriteCode(pair >> 8, 1);
        s.WriteCode(pair, 1);
    } else {
        s.WriteCode(c, 1);
    }
}

} // namespace

void DecodeSjis(TDecoderState& state) {
    RunDecoder(state, DecodeSjisStep);
}
void EncodeSjis(TEncoderState& state) {
    RunEncoder(state, EncodeSjisStep);
}
