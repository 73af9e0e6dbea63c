// EUC (Windows): eucJP-ms as glibc reads and writes it, through the Windows codes.

#include "CodecState.h"
#include "WindowsMapping.h"
#include "tables/WindowsTables.h"

namespace {

constexpr bool IsEucMsByte(std::int32_t b) {
    return b >= 0xA1 && b <= 0xFE;
}

// What glibc refuses becomes U+FFFD; the bytes after a broken lead are read again unless
// they are in the lead's own range, so that no line break is swallowed.
void DecodeEucMsStep(TDecoderState& s, const std::uint16_t* pairs) {
    const std::int32_t b = s.FCurrentByte;
    std::int32_t code = WindowsReplacementCode;
    if (b < 0xA0) {
        if (b < 0x80 || (b != 0x8E && b != 0x8F)) {
            code = b; // ASCII and the C1 controls
        } else {
            const std::int32_t second = s.ReadNextByte();
            if (b == 0x8E && IsHalfwidthKanaByte(second)) {
                code = WindowsKanaBase | second;
            } else if (b == 0x8F && IsEucMsByte(second)) {
                const std::int32_t third = s.ReadNextByte();
                if (IsEucMsByte(third)) {
                    const std::uint16_t triple = EucMsTripleCodes[static_cast<std::size_t>(
                        (second - 0xA1) * 94 + (third - 0xA1))];
                    if (triple != 0)
                        code = triple;
                } else if (third != EndOfStream) {
                    s.StepBack();
                }
            } else if (second != EndOfStream) {
                s.StepBack();
            }
        }
    } else if (IsEucMsByte(b)) {
        s.FSecondByte = s.ReadNextByte();
        if (IsEucMsByte(s.FSecondByte)) {
            if (const std::uint16_t pair = pairs[b | s.FSecondByte << 8]; pair != 0)
                code = pair;
        } else if (s.FSecondByte != EndOfStream) {
            s.StepBack();
        }
    }
    s.WriteCode(code, 2);
}

// The pairs whose code is the pair without its top bits: the full rows of JIS X 0208, kanji,
// punctuation, hiragana and katakana (the tests hold every accepted pair to the table).
struct TEucMsLanes {
    TRELVAN_PAIR_LANES({
        const TL lead = pairs & 0xFF;
        const TL trail = pairs >> 8;
        const auto kanji = ((lead >= 0xB0) & (lead <= 0xCE)) | ((lead >= 0xD0) & (lead <= 0xF3)) |
                           ((lead == 0xCF) & (trail <= 0xD3)) | ((lead == 0xF4) & (trail <= 0xA6));
        const auto kana = ((lead == 0xA4) & (trail <= 0xF3)) | ((lead == 0xA5) & (trail <= 0xF6));
        codes = (pairs << 8 | pairs >> 8) & 0x7F7F;
        converted = (kanji | (lead == 0xA1) | kana) & (trail >= 0xA1) & (trail <= 0xFE);
    })
};

// ASCII sixteen at a time, common pairs eight at a time, other pairs one by one; kana and
// everything glibc refuses go to the step.
void DecodeEucMsRun(TDecoderState& s, std::size_t end, const std::uint16_t* pairs) {
    DecodeTablePairsRun<IsEucMsByte, TEucMsLanes>(s, end, pairs);
}

std::uint32_t EucMsBytes(std::int32_t code, std::int32_t) {
    return EucMsEncodeTable()[static_cast<std::uint16_t>(code)];
}

} // namespace

void DecodeEucMs(TDecoderState& state) {
    const std::uint16_t* const pairs = EucMsPairTable();
    RunDecoderRuns<2>(
        state, [pairs](TDecoderState& s, std::size_t end) { DecodeEucMsRun(s, end, pairs); },
        [pairs](TDecoderState& s) { DecodeEucMsStep(s, pairs); });
}
void EncodeEucMs(TEncoderState& state) {
    RunRuleEncoder<3, false, false, false, EucMsBytes>(state, TFusedTarget::EucMs);
}
