// 7-bit JIS (ISO-2022-JP and its older and NEC forms): escapes switch two-byte mode.

#include "CodecState.h"

namespace {

constexpr bool IsJisByte(std::int32_t b) {
    return b >= 0x21 && b <= 0x7E;
}

// One decoder for all three: ESC $ x and ESC K enter two-byte mode, any other escape
// leaves it. A line break always leaves it too. Escapes other than the six the three
// variants write, pairs outside 0x21..0x7E and bytes above 0x7F are noted as lost.
void DecodeJisStep(TDecoderState& s) {
    const std::int32_t b = s.FCurrentByte;
    if (b == 0x1B) {
        s.FSecondByte = s.ReadNextByte();
        bool known = s.FSecondByte == 0x4B || s.FSecondByte == 0x48; // ESC K, ESC H
        if (s.FSecondByte == 0x24 || s.FSecondByte == 0x28) {
            const std::int32_t final = s.ReadNextByte();                    // whatever it is
            known = s.FSecondByte == 0x24 ? final == 0x40 || final == 0x42  // ESC $ @, ESC $ B
                                          : final == 0x42 || final == 0x4A; // ESC ( B, ESC ( J
        }
        s.FModeFlag = s.FSecondByte == 0x4B || s.FSecondByte == 0x24;
        if (!known)
            s.NoteLost(-1, false);
    } else if (b == 0x0A || b == 0x0D) {
        s.FModeFlag = false;
        s.WriteCode(b, 2);
    } else if (s.FModeFlag) {
        // Pairs are copied unchecked; a cut-off one is 0xFFFF.
        s.FSecondByte = s.ReadNextByte();
        s.WriteCode((b << 8) | s.FSecondByte, 2);
        if (!IsJisByte(b) || !IsJisByte(s.FSecondByte))
            s.NoteLost(MeaningOf(((b << 8) | s.FSecondByte) & 0xFFFF));
    } else {
        s.WriteCode(b, 2);
        if (b >= 0x80)
            s.NoteLost(MeaningOf(b));
    }
}

// In two-byte mode: the pairs at the start of the sixteen from in whose bytes are both
// 0x21..0x7E, as codes in out; returns how many (up to 8).
std::size_t JisPairLanes(const std::uint8_t* in, std::uint8_t* out) {
    const auto pairs = LoadVector<TLanes>(in);
    const TLanes first = pairs & 0xFF;
    const TLanes second = pairs >> 8;
    const std::size_t count =
        LeadingLanes((first >= 0x21) & (first <= 0x7E) & (second >= 0x21) & (second <= 0x7E));
    if (count > 0)
        StoreVector(out, pairs << 8 | pairs >> 8);
    return count;
}

// Everything but escapes and what is no character of 7-bit JIS, which go to the step. In
// two-byte mode a line break ends the mode and any other byte leads a pair.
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
                n = WidenLeading(bytes, (bytes != 0x1B) & (bytes < 0x80), out);
                pos += n;
            }
            if (n > 0) {
                out += 2 * n;
                continue;
            }
        }
        if (twoBytes && !lineBreak) {
            if (!IsJisByte(static_cast<std::int32_t>(b)) ||
                !IsJisByte(static_cast<std::int32_t>(pair >> 8)))
                break;
            StoreCode(out, b << 8 | pair >> 8);
            pos += 2;
        } else {
            if (b >= 0x80)
                break;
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

// What a 7-bit JIS reader makes of the bytes the step for code wrote from start on, in the
// encoder's read-back state; true where it does not read them as code alone. Only run while
// the reader is out of step with the writer: from a raw escape on, until both agree again.
bool ReadBackJis(TEncoderState& s, bool wasTwoBytes, const std::uint8_t* start, std::int32_t code) {
    if (!s.FDesync) {
        s.FReadStep = 0;
        s.FReadTwoBytes = wasTwoBytes;
    }
    bool right = s.FReadStep == 0;
    int emitted = 0;
    std::int32_t first = -1;
    auto emit = [&](std::int32_t read) { right = right && ++emitted == 1 && read == code; };
    for (const std::uint8_t* p = start; p != s.FCursor; ++p) {
        const std::int32_t b = *p;
        switch (s.FReadStep) {
        case 0:
            if (b == 0x1B) {
                s.FReadStep = 1;
            } else if (b == 0x0A || b == 0x0D) {
                s.FReadTwoBytes = false;
                emit(b);
            } else if (s.FReadTwoBytes) {
                first = b;
                s.FReadStep = 3;
            } else {
                emit(b);
            }
            break;
        case 1:
            if (b == 0x24 || b == 0x28) {
                s.FReadNextTwoBytes = b == 0x24;
                s.FReadStep = 2;
            } else {
                s.FReadTwoBytes = b == 0x4B;
                s.FReadStep = 0;
            }
            break;
        case 2:
            s.FReadTwoBytes = s.FReadNextTwoBytes;
            s.FReadStep = 0;
            break;
        default:
            emit(first < 0 ? -1 : (first << 8 | b));
            s.FReadStep = 0;
            break;
        }
    }
    s.FDesync = s.FReadStep != 0 || s.FReadTwoBytes != s.FShiftFlag;
    return !right || emitted != 1 || s.FReadStep != 0;
}

// No escape back is written after the last code. A code-page letter has no 7-bit byte and a
// raw escape runs into what follows: both are lost.
bool EncodeJisStep(TEncoderState& s) {
    const std::int32_t c = s.FCurrentCode;
    if (IsByteOrderMark(c))
        return false;
    const bool wasTwoBytes = s.FShiftFlag;
    const std::uint8_t* const start = s.FCursor;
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
    const bool codePage = c >= 0x80 && !IsDoubleByteCode(c);
    if (c == 0x1B || s.FDesync) [[unlikely]]
        return ReadBackJis(s, wasTwoBytes, start, c) || codePage;
    return codePage;
}

} // namespace

void DecodeJis(TDecoderState& state) {
    RunDecoderRuns<1>(state, DecodeJisRun, DecodeJisStep);
}
void EncodeJis(TEncoderState& state) {
    RunEncoder(state, EncodeJisStep);
}
