// UTF-16 in both byte orders, one unit per code; surrogates are mapped one by one.

#include "CodecState.h"

namespace {

// An odd last byte meets EndOfStream as its partner, and the -1 stays in the arithmetic:
// little-endian gives a negative unit that maps to itself (0xFF00 + b once cut to 16 bits).
template <bool BigEndian> void DecodeUtf16Step(TDecoderState& s) {
    s.FSecondByte = s.ReadNextByte();
    const std::int32_t unit =
        BigEndian ? 256 * s.FCurrentByte + s.FSecondByte : s.FCurrentByte + 256 * s.FSecondByte;
    s.WriteCode(s.MapUnit(unit), 2);
}

// Whole units only: the step takes the odd last byte.
template <bool BigEndian, class Map>
void DecodeUtf16RunWith(TDecoderState& s, std::size_t end, Map map) {
    const std::uint8_t* const in = s.FInput;
    std::size_t pos = s.FPosition;
    std::uint8_t* out = s.FCursor;
    for (; pos < end; pos += 2, out += 2) {
        const std::uint32_t pair = LoadLe16(in + pos);
        const std::uint32_t unit = BigEndian ? (pair >> 8 | pair << 8) & 0xFFFF : pair;
        StoreCode(out, map(unit));
    }
    s.FPosition = pos;
    s.FCursor = out;
}

template <bool BigEndian> void DecodeUtf16Run(TDecoderState& s, std::size_t end) {
    std::uint64_t unmapped = 0;
    if (const std::uint32_t* const codes = s.FUnitCodes; codes != nullptr) {
        DecodeUtf16RunWith<BigEndian>(s, end, [codes, &unmapped](std::uint32_t unit) {
            const std::uint32_t entry = codes[unit];
            unmapped += entry >> 16;
            return entry & 0xFFFF;
        });
    } else {
        DecodeUtf16RunWith<BigEndian>(s, end, [&unmapped](std::uint32_t unit) {
            return static_cast<std::uint32_t>(
                MapUnitToJis(static_cast<std::int32_t>(unit), unmapped));
        });
    }
    s.FUnmapped += unmapped;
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
    RunRuleEncoder<2, true, true, Utf16LeBytes>(state, TFusedTarget::Utf16Le);
}
void EncodeUtf16Be(TEncoderState& state) {
    RunRuleEncoder<2, true, true, Utf16BeBytes>(state, TFusedTarget::Utf16Be);
}
