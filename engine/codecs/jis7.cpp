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

// In two-byte mode: the pairs at the start of the sixteen from in whose first byte is no
// escape and no line break, as codes in out; returns how many (up to 8).
std::size_t JisPairLanes(const std::uint8_t* in, std::uint8_t* out) {
    const auto pairs = LoadVector<TLanes>(in);
    const TLanes first = pairs & 0xFF;
    const std::size_t count = LeadingLanes((first != 0x1B) & (first != 0x0A) & (first != 0x0D));
    if (count > 0)
        StoreVector(out, pairs << 8 | pairs >> 8);
    return count;
}

// Everything but escapes, which go to the step. In two-byte mode a line break ends the mode
// and any other byte leads a pair, its partner taken untested.
void DecodeJisRun(TDecoderState& s, std::size_t end) {
    const std::uint8_t* const in = s.FInput;
    std::size_t pos = s.FPosition;
    std::uint8_t* out = s.FCursor;
    bool twoBytes = s.FModeFlag;
    while (pos < end) {
        const std::uint32_t pair = LoadLe16(in + pos);
        const std::uint32_t b = pair & 0xFF;
        if (b == 0x1B)
            break;
        const bool lineBreak = b == 0x0A || b == 0x0D;
        if (LaneRuns && end - pos >= 2 * LaneCount && (twoBytes || (pair >> 8) != 0x1B)) {
            // The first byte is no escape, so a window takes one step at least.
            std::size_t n = 0;
            if (twoBytes && !lineBreak) {
                n = JisPairLanes(in + pos, out);
                pos += 2 * n;
            } else if (!twoBytes) {
                const auto bytes = LoadVector<TBytes16>(in + pos);
                n = WidenLeading(bytes, bytes != 0x1B, out);
                pos += n;
            }
            if (n > 0) {
                out += 2 * n;
                continue;
            }
        }
        if (twoBytes && !lineBreak) {
            StoreCode(out, b << 8 | pair >> 8);
            pos += 2;
        } else {
            twoBytes = false;
            StoreCode(out, b);
            pos += 1;
        }
        out += 2;
    }
    s.FModeFlag = twoBytes;
    s.FPosition = pos;
    s.FCursor = out;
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
    RunDecoderRuns<1>(state, DecodeJisRun, DecodeJisStep);
}
void EncodeJis(TEncoderState& state) {
    RunEncoder(state, EncodeJisStep);
}
