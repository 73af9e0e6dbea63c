// Shift JIS; its encoder also writes ASCII and every code that has no encoder of its own.

#include "CodecState.h"

namespace {

// Bytes that are no character of Shift JIS; read as single bytes all the same.
constexpr bool IsSjisStrayByte(std::int32_t b) {
    return b == 0x80 || b == 0xA0 || b >= 0xF0;
}

void DecodeSjisStep(TDecoderState& s) {
    const std::int32_t b = s.FCurrentByte;
    if (IsSjisLeadByte(b)) {
        s.FSecondByte = s.ReadNextByte();
        if (IsSjisTrailByte(s.FSecondByte)) {
            std::int32_t row = b;
            std::int32_t cell = s.FSecondByte;
            SjisToJis(row, cell);
            s.WriteCode((row << 8) | cell, 2);
            if (s.FSecondByte == 0x7F) [[unlikely]]
                s.NoteLost(MeaningOf((row << 8) | cell));
        } else {
            // Kept unconverted, both bytes consumed; a cut-off pair is 0xFFFF.
            s.WriteCode((b << 8) | s.FSecondByte, 2);
            s.NoteLost(-1);
        }
    } else if (IsHalfwidthKanaByte(b)) {
        std::int32_t lead = b;
        std::int32_t trail = 0;
        FoldHalfwidthKana<true>(s, lead, trail);
        s.WriteCode((lead << 8) | trail, 2);
    } else {
        s.WriteCode(b, 2);
        if (IsSjisStrayByte(b)) [[unlikely]]
            s.NoteLost(MeaningOf(b));
    }
}

// SjisToJis split in two adds: the lead gives twice its row pair, the trail its cell and,
// below 0x9F, the odd row before it. 0 marks a byte that is no trail.
constexpr std::array<std::int32_t, 256> SjisLeadRows = [] {
    std::array<std::int32_t, 256> rows{};
    for (std::int32_t b = 0; b < 256; ++b)
        if (IsSjisLeadByte(b))
            rows[static_cast<std::size_t>(b)] = 2 * (b - (b < 0xA0 ? 0x70 : 0xB0)) << 8;
    return rows;
}();
constexpr std::array<std::int32_t, 256> SjisTrailCells = [] {
    std::array<std::int32_t, 256> cells{};
    for (std::int32_t b = 0; b < 256; ++b) {
        if (!IsSjisTrailByte(b))
            continue;
        std::int32_t row = 0x81; // any lead: the cell and the row step do not depend on it
        std::int32_t cell = b;
        SjisToJis(row, cell);
        cells[static_cast<std::size_t>(b)] = cell - (b < 0x9F ? 0x100 : 0);
    }
    return cells;
}();

// A half-width kana, which may take the next byte as its mark, and a stray byte go to the step.
constexpr std::array<TByteKind, 256> SjisKinds = [] {
    std::array<TByteKind, 256> kinds{};
    for (std::int32_t b = 0; b < 256; ++b)
        kinds[static_cast<std::size_t>(b)] = IsSjisLeadByte(b) ? TByteKind::Lead
                                             : IsHalfwidthKanaByte(b) || IsSjisStrayByte(b)
                                                 ? TByteKind::Step
                                                 : TByteKind::Single;
    return kinds;
}();

void DecodeSjisRun(TDecoderState& s, std::size_t end) {
    DecodePairsRun<TSjisLanes>(
        s, end, [](std::uint32_t b) { return SjisKinds[b]; },
        [](std::uint32_t lead, std::uint32_t trail) {
            // A lead without a trail goes to the step.
            const std::int32_t cell = SjisTrailCells[trail];
            return cell != 0 && trail != 0x7F
                       ? static_cast<std::uint32_t>(SjisLeadRows[lead] + cell)
                       : NotAPair;
        });
}

// JisToSjis in two small tables, so that a code costs two loads and no branch: the lead
// byte of each row, and the trail of each cell by the row's parity. A trail above 0xFF
// carries into the lead, as JisToSjis's "or" does.
constexpr std::array<std::uint16_t, 256> SjisLeads = [] {
    std::array<std::uint16_t, 256> leads{};
    for (std::int32_t row = 0; row < 256; ++row)
        leads[static_cast<std::size_t>(row)] =
            static_cast<std::uint16_t>(((row + 1) >> 1) + (row < 0x5F ? 0x70 : 0xB0));
    return leads;
}();
constexpr std::array<std::uint16_t, 512> SjisTrails = [] {
    std::array<std::uint16_t, 512> trails{};
    for (std::int32_t cell = 0; cell < 256; ++cell) {
        trails[static_cast<std::size_t>(cell)] = static_cast<std::uint16_t>(cell + 0x7E);
        trails[static_cast<std::size_t>(0x100 + cell)] =
            static_cast<std::uint16_t>(cell + (cell <= 0x5F ? 0x1F : 0x20));
    }
    return trails;
}();

// Both forms computed and one picked by a mask, not a branch: whole texts mix single and
// double bytes unpredictably. A code-page letter's single byte reads back as a lead, a kana
// or no character: lost.
constexpr std::uint32_t SjisBytes(std::int32_t code, std::int32_t) {
    const auto c = static_cast<std::uint32_t>(code);
    const std::uint32_t trail = SjisTrails[(c & 0x1FF)];
    const std::uint32_t lead = SjisLeads[c >> 8 & 0xFF] | trail >> 8;
    const std::uint32_t twoBytes = 0u - static_cast<std::uint32_t>(IsDoubleByteCode(code));
    const std::uint32_t single = PackedBytes(1, c) | ((c & 0x80) != 0 ? LostBytes : 0);
    const std::uint32_t mark = 0u - static_cast<std::uint32_t>(IsByteOrderMark(code));
    return ((PackedBytes(2, lead, trail) & twoBytes) | (single & ~twoBytes)) & ~mark;
}

// ASCII writes as Shift JIS does; its reader takes every byte alone, and none above 0x7F.
constexpr std::uint32_t AsciiBytes(std::int32_t code, std::int32_t unit) {
    const std::uint32_t bytes = SjisBytes(code, unit);
    return bytes | (code > 0x7F && bytes != 0 ? LostBytes : 0);
}

} // namespace

void DecodeSjis(TDecoderState& state) {
    RunDecoderRuns<1>(state, DecodeSjisRun, DecodeSjisStep);
}
void EncodeSjis(TEncoderState& state) {
    RunRuleEncoder<2, false, false, true, SjisBytes>(state, TFusedTarget::ShiftJis);
}
void EncodeAscii(TEncoderState& state) {
    RunRuleEncoder<2, false, false, false, AsciiBytes>(state, TFusedTarget::Ascii);
}
