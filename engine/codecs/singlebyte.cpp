// Pass-through: one byte, one code; ASCII and the codes without a codec of their own.
// Written back by the Shift JIS step (sjis.cpp).

#include "CodecState.h"

namespace {

// Bytes above 0x7F are no ASCII; the run leaves them to the step, which notes them.
void DecodeSingleBytesRun(TDecoderState& s, std::size_t end) {
    const std::uint8_t* const in = s.FInput + s.FPosition;
    std::uint8_t* const out = s.FCursor;
    const std::size_t count = end - s.FPosition;
    std::uint8_t seen = 0;
    for (std::size_t i = 0; i < count; ++i) {
        StoreCode(out + 2 * i, in[i]);
        seen |= in[i];
    }
    std::size_t taken = count;
    if ((seen & 0x80) != 0) [[unlikely]]
        taken = static_cast<std::size_t>(
            std::find_if(in, in + count, [](std::uint8_t b) { return b >= 0x80; }) - in);
    s.FPosition += taken;
    s.FCursor = out + 2 * taken;
}

void DecodeSingleByteStep(TDecoderState& s) {
    s.WriteCode(s.FCurrentByte, 2);
    if (s.FCurrentByte >= 0x80)
        s.NoteLost(MeaningOf(s.FCurrentByte));
}

} // namespace

void DecodeSingleBytes(TDecoderState& state) {
    RunDecoderRuns<0>(state, DecodeSingleBytesRun, DecodeSingleByteStep);
}
