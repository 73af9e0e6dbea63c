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

// The pairs at the start of the sixteen from in whose code is the Shift JIS arithmetic's, as
// codes in out; returns how many (up to 8). Those are the full rows of JIS X 0208: kanji,
// punctuation, hiragana and katakana (the tests hold every accepted pair to the table).
std::size_t Cp932PairLanes(const std::uint8_t* in, std::uint8_t* out) {
    const auto pairs = LoadVector<TLanes>(in);
    const TLanes lead = pairs & 0xFF;
    const TLanes trail = pairs >> 8;
    const TLaneMask anyTrail = (trail >= 0x40) & (trail <= 0xFC) & (trail != 0x7F);
    const TLaneMask kanji = ((lead >= 0x89) & (lead <= 0x97)) | ((lead >= 0x99) & (lead <= 0x9F)) |
                            ((lead >= 0xE0) & (lead <= 0xE9)) | ((lead == 0x88) & (trail >= 0x9F)) |
                            ((lead == 0x98) & ((trail <= 0x72) | (trail >= 0x9F))) |
                            ((lead == 0xEA) & (trail <= 0xA4));
    const TLaneMask punctuation = (lead == 0x81) & (trail <= 0x9E);
    const TLaneMask hiragana = (lead == 0x82) & (trail >= 0x9F) & (trail <= 0xF1);
    const TLaneMask katakana = (lead == 0x83) & (trail <= 0x96);
    const std::size_t count = LeadingLanes((kanji | punctuation | hiragana | katakana) & anyTrail);
    if (count > 0)
        StoreVector(out, SjisLaneCodes(lead, trail));
    return count;
}

// ASCII sixteen at a time, common pairs eight at a time, other pairs one by one; kana and
// everything glibc refuses go to the step.
void DecodeCp932Run(TDecoderState& s, std::size_t end, const std::uint16_t* pairs) {
    DecodeTablePairsRun<IsCp932LeadByte>(s, end, pairs, Cp932PairLanes);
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
