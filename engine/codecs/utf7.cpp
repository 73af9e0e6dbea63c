// UTF-7 (RFC 2152), with a smaller direct set and every run closed by '-'.

#include "CodecState.h"

namespace {

// A run ends well only with fewer than six bits left, all zero; a '+' must open one.
bool RunEndsBadly(const TDecoderState& s) {
    return s.FJustOpened || s.FBitCount >= 6 ||
           (s.FBitAccumulator & ((1u << s.FBitCount) - 1)) != 0;
}

void DecodeUtf7Step(TDecoderState& s) {
    const std::int32_t b = s.FCurrentByte;
    if (!s.FModeFlag) {
        if (b == Utf7ShiftChar) {
            s.FModeFlag = true;
            s.FJustOpened = true;
            s.FBitCount = 0; // drops what an earlier run left over
        } else {
            s.WriteCode(b, 2); // bytes 0x80..0xFF too, but they are no UTF-7
            if (b >= 0x80)
                s.NoteLost(MeaningOf(b));
        }
    } else if (b < 0x80 && Base64DecodeTable[static_cast<std::size_t>(b)] >= 0) {
        s.PutBits(static_cast<std::uint32_t>(Base64DecodeTable[static_cast<std::size_t>(b)]), 6);
        s.FJustOpened = false;
        if (s.FBitCount >= 16) {
            const auto unit = static_cast<std::int32_t>(s.TakeBits(16));
            bool lost = false;
            s.WriteCode(s.MapUnit(unit, lost), 2);
            if (lost)
                s.NoteLost(unit);
        }
    } else {
        // Pending bits are dropped unchecked.
        s.FModeFlag = false;
        if (b == Utf7EndChar && s.FJustOpened) {
            s.WriteCode(Utf7ShiftChar, 2); // "+-"
            return;
        }
        if (RunEndsBadly(s))
            s.NoteLost(-1, false);
        if (b != Utf7EndChar) {
            s.WriteCode(b, 2);
            if (b >= 0x80)
                s.NoteLost(MeaningOf(b));
        }
    }
}

void FlushRun(TEncoderState& s) {
    if (s.FBitCount > 0)
        s.PutBits(0, 6); // fills the last sextet with zero bits
    while (s.FBitCount >= 6)
        s.WriteCode(Base64Alphabet[s.TakeBits(6)], 1);
    s.WriteCode(Utf7EndChar, 1);
    s.FShiftFlag = false;
}

bool EncodeUtf7Step(TEncoderState& s) {
    const std::int32_t u = s.CurrentUnit();
    const bool needsEncoding = u >= 0x7F || Utf7EncodeTable[static_cast<std::size_t>(u)] == 1;
    if (needsEncoding && !s.FShiftFlag) {
        s.WriteCode(Utf7ShiftChar, 1);
        if (u == Utf7ShiftChar) {
            s.WriteCode(Utf7EndChar, 1); // "+-", no run opened
            return false;
        }
        s.FBitCount = 0;
        s.FShiftFlag = true;
    }
    if (s.FShiftFlag) {
        if (needsEncoding) {
            s.PutBits(static_cast<std::uint32_t>(u), 16);
            while (s.FBitCount >= 6)
                s.WriteCode(Base64Alphabet[s.TakeBits(6)], 1);
        } else {
            FlushRun(s);
        }
    }
    if (!needsEncoding)
        s.WriteCode(u, 1);
    return false; // a UTF-7 reader gives every unit back
}

} // namespace

void DecodeUtf7(TDecoderState& state) {
    RunDecoder(state, DecodeUtf7Step);
    // At the very end of the input, a run still open ends there.
    if (state.FReserve == 0 && state.FModeFlag && RunEndsBadly(state)) {
        state.FModeFlag = false;
        state.NoteLost(-1, false);
    }
}
void EncodeUtf7(TEncoderState& state) {
    RunEncoder(state, EncodeUtf7Step);
}

void FinishUtf7(TEncoderState& state) {
    if (!state.FShiftFlag)
        return;
    state.MakeRoom();
    FlushRun(state);
}
