// Pass-through: one byte, one code. Written back by the Shift JIS step (sjis.cpp).

#include "CodecState.h"

namespace {

void DecodeSingleBytesRun(TDecoderState& s, std::size_t end) {
    const std::uint8_t* const in = s.FInput + s.FPosition;
    std::uint8_t* const out = s.FCursor;
    const std::size_t count = end - s.FPosition;
    for (std::size_t i = 0; i < count; ++i)
        StoreCode(out + 2 * i, in[i]);
    s.FPosition = end;
    s.FCursor = out + 2 * count;
}

} // namespace

void DecodeSingleBytes(TDecoderState& state) {
    RunDecoderRuns<0>(state, DecodeSingleBytesRun,
                      [](TDecoderState& s) { s.WriteCode(s.FCurrentByte, 2); });
}
