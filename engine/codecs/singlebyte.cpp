// Pass-through: one byte, one code. Written back by the Shift JIS step (sjis.cpp).

#include "CodecState.h"

void DecodeSingleBytes(TDecoderState& state) {
    RunDecoder(state, [](TDecoderState& s) { s.WriteCode(s.FCurrentByte, 2); });
}
