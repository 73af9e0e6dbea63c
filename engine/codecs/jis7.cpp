// 7-bit JIS (ISO-2022-JP and its older and NEC forms): escapes switch two-byte mode.

#include "CodecState.h"

namespace {

// One decoder for all three: ESC $ x and ESC K enter two-byte mode, any other escape
// leaves it. A line break always leaves it too.
void DecodeJisStep(TDecoderState& s) {
    const std::int32_t b = s.FCurrentByte;
    if (b == 0x1B) {
        s.FSecondByte = s.ReadNextByte();
        if (s.FSecondByte == 0x24 || s.FSecondByte == 0x28)
            s.ReadNextByte(); // the final byte, whatever it is
        s.FModeFlag = s.FSecondByte == 0x4B || s.FSecondByte == 0x24;
    } else if (b == 0x0A || b == 0x0D) {
        s.FModeFlag = false;
        s.WriteCode(b, 2);
    } else if (s.FModeFlag) {
        // Pairs are copied unchecked; a cut-off one is 0xFFFF.
        s.FSecondByte = s.ReadNextByte();
        s.WriteCode((b << 8) | s.FSecondByte, 2);
    } else {
        s.WriteCode(b, 2);
    }
}

// No escape back is written after the last code.
void EncodeJisStep(TEncoderState& s) {
    const std::int32_t c = s.FCurrentCode;
    if (c == 0x0A || c == 0x0D) {
        WriteKanjiOut(s);
        s.WriteCode(c, 1);
    } else if (IsDoubleByteCode(c)) {
        WriteKanjiIn(s);
        s.WriteCode(c >> 8, 1);
        s.WriteCode(c & 0xFF, 1);
    } else {
        WriteKanjiOut(s);
        s.WriteCode(c, 1);
    }
}

} // namespace

void DecodeJis(TDecoderState& state) {
    RunDecoder(state, DecodeJisStep);
}
void EncodeJis(TEncoderState& state) {
    RunEncoder(state, EncodeJisStep);
}
