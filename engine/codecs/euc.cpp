// EUC-JP: JIS X 0208 with both top bits set, half-width kana behind 0x8E.

#include "CodecState.h"

namespace {

void DecodeEucStep(TDecoderState& s) {
    const std::int32_t b = s.FCurrentByte;
    if (IsEucLeadByte(b)) {
        // The second byte is not checked; EndOfStream (all bits set) gives 0x7F7F.
        s.FSecondByte = s.ReadNextByte();
        const std::int32_t code = ((b << 8) | s.FSecondByte) & 0x7F7F;
        s.WriteCode(code, 2);
        if (!IsEucLeadByte(s.FSecondByte))
            s.NoteLost(MeaningOf(code));
    } else if (b == 0x8E) {
        s.FSecondByte = s.ReadNextByte();
        if (IsHalfwidthKanaByte(s.FSecondByte)) {
            std::int32_t lead = s.FSecondByte;
            std::int32_t trail = 0;
            FoldHalfwidthKana<false>(s, lead, trail);
            s.WriteCode((lead << 8) | trail, 2);
        } else {
            // Any other byte after 0x8E is dropped together with it.
            s.NoteLost(-1, false);
        }
    } else {
        // ASCII, 0x80..0xA0 and 0xFF; 0x8F (JIS X 0212) too, its pair then read as usual.
        s.WriteCode(b, 2);
        if (b >= 0x80)
            s.NoteLost(MeaningOf(b));
    }
}

// Pairs of two lead bytes.
struct TEucLanes {
    TRELVAN_PAIR_LANES({
        const TL lead = pairs & 0xFF;
        const TL trail = pairs >> 8;
        codes = (pairs << 8 | pairs >> 8) & 0x7F7F;
        converted = (lead >= 0xA1) & (lead <= 0xFE) & (trail >= 0xA1) & (trail <= 0xFE);
    })
};

// ASCII and pairs; 0x8E, a kana with a look-ahead of two bytes, and the bytes that are no
// character of EUC go to the step.
void DecodeEucRun(TDecoderState& s, std::size_t end) {
    DecodePairsRun<TEucLanes>(
        s, end,
        [](std::uint32_t b) {
            return IsEucLeadByte(static_cast<std::int32_t>(b)) ? TByteKind::Lead
                   : b < 0x80                                  ? TByteKind::Single
                                                               : TByteKind::Step;
        },
        [](std::uint32_t lead, std::uint32_t trail) {
            return IsEucLeadByte(static_cast<std::int32_t>(trail)) ? (lead << 8 | trail) & 0x7F7F
                                                                   : NotAPair;
        });
}

// All forms computed and one picked by masks, not branches: whole texts mix single and
// double bytes unpredictably.
constexpr std::uint32_t EucBytes(std::int32_t code, std::int32_t) {
    const auto c = static_cast<std::uint32_t>(code);
    const std::uint32_t twoBytes = 0u - static_cast<std::uint32_t>(IsDoubleByteCode(code));
    // Code-page characters have no place in EUC; they go out behind 0x8E with the low
    // seven bits and do not come back when read.
    const std::uint32_t codePage = 0u - ((c >> 7) & 1);
    const std::uint32_t single = (PackedBytes(2, 0x8E, c & 0x7F) & codePage) |
                                 (PackedBytes(1, c) & ~codePage) | (LostBytes & codePage);
    const std::uint32_t mark = 0u - static_cast<std::uint32_t>(IsByteOrderMark(code));
    return ((PackedBytes(2, c >> 8 | 0x80, c | 0x80) & twoBytes) | (single & ~twoBytes)) & ~mark;
}

} // namespace

void DecodeEuc(TDecoderState& state) {
    RunDecoderRuns<1>(state, DecodeEucRun, DecodeEucStep);
}
void EncodeEuc(TEncoderState& state) {
    RunRuleEncoder<2, false, false, false, EucBytes>(state, TFusedTarget::Euc);
}
