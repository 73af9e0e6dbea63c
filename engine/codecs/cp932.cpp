// Shift JIS (Windows): CP932 as glibc reads and writes it, through the Windows codes.

#include "CodecState.h"
#include "WindowsMapping.h"
#include "tables/WindowsTables.h"

namespace {

constexpr bool IsCp932LeadByte(std::int32_t b) {
    return (b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC);
}

// What glibc refuses becomes U+FFFD. A lead takes its second byte along only where that is
// no ASCII, so that a broken pair never swallows a line break or a letter.
void DecodeCp932Step(TDecoderState& s, const std::uint16_t* pairs) {
    const std::int32_t b = s.FCurrentByte;
    std::int32_t code = WindowsReplacementCode;
    if (b < 0x80) {
        code = b;
    } else if (IsHalfwidthKanaByte(b)) {
        code = WindowsKanaBase | b;
    } else if (IsCp932LeadByte(b)) {
        s.FSecondByte = s.ReadNextByte();
        if (s.FSecondByte >= 0x40 && pairs[b | s.FSecondByte << 8] != 0)
            code = pairs[b | s.FSecondByte << 8];
        else if (s.FSecondByte != EndOfStream && s.FSecondByte < 0x80)
            s.StepBack();
    }
    s.WriteCode(code, 2);
}

// The pairs whose code is the Shift JIS arithmetic's: the full rows of JIS X 0208, kanji,
// punctuation, hiragana and katakana (the tests hold every accepted pair to the table).
struct TCp932Lanes {
    TRELVAN_PAIR_LANES({
        TSjisLanes::Pairs(pairs, codes, converted);
        const TL lead = pairs & 0xFF;
        const TL trail = pairs >> 8;
        const auto kanji = ((lead >= 0x89) & (lead <= 0x97)) | ((lead >= 0x99) & (lead <= 0x9F)) |
                           ((lead >= 0xE0) & (lead <= 0xE9)) | ((lead == 0x88) & (trail >= 0x9F)) |
                           ((lead == 0x98) & ((trail <= 0x72) | (trail >= 0x9F))) |
                           ((lead == 0xEA) & (trail <= 0xA4));
        const auto punctuation = (lead == 0x81) & (trail <= 0x9E);
        const auto hiragana = (lead == 0x82) & (trail >= 0x9F) & (trail <= 0xF1);
        const auto katakana = (lead == 0x83) & (trail <= 0x96);
        converted &= kanji | punctuation | hiragana | katakana;
    })
};

// ASCII sixteen at a time, common pairs eight at a time, other pairs one by one; kana and
// everything glibc refuses go to the step.
void DecodeCp932Run(TDecoderState& s, std::size_t end, const std::uint16_t* pairs) {
    DecodeTablePairsRun<IsCp932LeadByte, TCp932Lanes>(s, end, pairs);
}

std::uint32_t Cp932Bytes(std::int32_t code, std::int32_t) {
    return Cp932EncodeTable()[static_cast<std::uint16_t>(code)];
}

} // namespace

void DecodeCp932(TDecoderState& state) {
    const std::uint16_t* const pairs = Cp932PairTable();
    RunDecoderRuns<1>(
        state, [pairs](TDecoderState& s, std::size_t end) { DecodeCp932Run(s, end, pairs); },
        [pairs](TDecoderState& s) { DecodeCp932Step(s, pairs); });
}
void EncodeCp932(TEncoderState& state) {
    RunRuleEncoder<2, false, false, false, Cp932Bytes>(state, TFusedTarget::Cp932);
}
