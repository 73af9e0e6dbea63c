// UTF-16 in both byte orders, one unit per code; surrogates are mapped one by one.

#include "CodecState.h"

namespace {

// An odd last byte meets EndOfStream as its partner, and the -1 stays in the arithmetic:
// little-endian gives a negative unit that maps to itself (0xFF00 + b once cut to 16 bits).
template <bool BigEndian> void DecodeUtf16Step(TDecoderState& s) {
    s.FSecondByte = s.ReadNextByte();
    const std::int32_t unit =
        BigEndian ? 256 * s.FCurrentByte + s.FSecondByte : s.FCurrentByte + 256 * s.FSecondByte;
    bool lost = false;
    s.WriteCode(s.MapUnit(unit, lost), 2);
    if (lost || s.FSecondByte == EndOfStream)
        s.NoteLost(s.FSecondByte == EndOfStream ? -1 : unit);
}

// Whole units only: the step takes the odd last byte. Map(unit) is the decoder's unit -> code
// mapping, LostCode set where the unit is lost; a run that had one is looked at again.
template <bool BigEndian, class Map>
void DecodeUtf16RunWith(TDecoderState& s, std::size_t end, Map map) {
    const std::uint8_t* const in = s.FInput;
    auto unitAt = [in](std::size_t pos) {
        const std::uint32_t pair = LoadLe16(in + pos);
        return BigEndian ? (pair >> 8 | pair << 8) & 0xFFFF : pair;
    };
    const std::size_t first = s.FPosition;
    std::size_t pos = first;
    std::uint8_t* out = s.FCursor;
    std::uint32_t seen = 0;
    for (; pos < end; pos += 2, out += 2) {
        const std::uint32_t entry = map(unitAt(pos));
        seen |= entry;
        StoreCode(out, entry);
    }
    if ((seen & LostCode) != 0) [[unlikely]] {
        for (std::size_t p = first; p < pos; p += 2)
            if ((map(unitAt(p)) & LostCode) != 0)
                s.NoteLostAt(p, p + 2, s.FCursor + (p - first) + 2,
                             static_cast<std::int32_t>(unitAt(p)));
    }
    s.FPosition = pos;
    s.FCursor = out;
}

template <bool BigEndian> void DecodeUtf16Run(TDecoderState& s, std::size_t end) {
    if (const std::uint32_t* const codes = s.FUnitCodes; codes != nullptr) {
        DecodeUtf16RunWith<BigEndian>(s, end, [codes](std::uint32_t unit) { return codes[unit]; });
    } else {
        DecodeUtf16RunWith<BigEndian>(s, end, [](std::uint32_t unit) {
            bool lost = false;
            const std::int32_t code = MapUnitToJis(static_cast<std::int32_t>(unit), lost);
            return static_cast<std::uint32_t>(code) | (lost ? LostCode : 0);
        });
    }
}

constexpr std::uint32_t Utf16LeBytes(std::int32_t, std::int32_t unit) {
    const auto u = static_cast<std::uint32_t>(unit);
    return PackedBytes(2, u, u >> 8);
}
constexpr std::uint32_t Utf16BeBytes(std::int32_t, std::int32_t unit) {
    const auto u = static_cast<std::uint32_t>(unit);
    return PackedBytes(2, u >> 8, u);
}

} // namespace

void DecodeUtf16Le(TDecoderState& state) {
    RunDecoderRuns<1>(state, DecodeUtf16Run<false>, DecodeUtf16Step<false>);
}
void DecodeUtf16Be(TDecoderState& state) {
    RunDecoderRuns<1>(state, DecodeUtf16Run<true>, DecodeUtf16Step<true>);
}

void EncodeUtf16Le(TEncoderState& state) {
    RunRuleEncoder<2, true, true, false, Utf16LeBytes>(state, TFusedTarget::Utf16Le);
}
void EncodeUtf16Be(TEncoderState& state) {
    RunRuleEncoder<2, true, true, false, Utf16BeBytes>(state, TFusedTarget::Utf16Be);
}
