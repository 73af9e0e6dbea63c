#include "EncodingGuess.h"

#include "Detection.h"
#include "FileStreamW.h"
#include "SecondOpinion.h"
#include "StreamConversion.h"
#include "WindowsVariant.h"

namespace {

const char* RuleReason(TDetectionRule rule) {
    switch (rule) {
    case TDetectionRule::Utf16Probe: return "UTF-16 units";
    case TDetectionRule::Utf8Test: return "valid UTF-8 sequences";
    case TDetectionRule::Escape: return "JIS escape sequence";
    case TDetectionRule::ByteScan: return "byte scan";
    case TDetectionRule::UndecidedEucSjis: return "could not tell from EUC";
    case TDetectionRule::NoneFound: break;
    }
    return "no byte told the encoding";
}

// Shift JIS or EUC with a character only the Windows variant defines is that variant.
void RefineWindowsVariant(TEncodingGuess& guess, const TInputRereader& reread) {
    if (guess.Code != ecShiftJis && guess.Code != ecEuc)
        return;
    const std::unique_ptr<TByteSource> input = reread();
    const TEncodingCode variant = WindowsVariantOf(guess.Code, *input);
    if (variant != guess.Code) {
        guess.Code = variant;
        guess.Reason +=
            "; a character only " +
            std::string(variant == ecShiftJisWindows ? "Shift JIS (Windows)" : "EUC (Windows)") +
            " defines";
    }
}

} // namespace

TEncodingGuess RefineGuess(const TRulesAnswer& rules, const TInputRereader& reread) {
    TEncodingGuess guess;
    guess.Code = rules.Code;
    guess.RulesCode = rules.Code;
    guess.Decided =
        rules.Rule != TDetectionRule::UndecidedEucSjis && rules.Rule != TDetectionRule::NoneFound;
    guess.Reason = RuleReason(rules.Rule);
    if (AsksSecondOpinion(rules)) {
        const TSecondOpinion opinion = SecondOpinion(rules, ReadOpinionSample(*reread()));
        if (opinion.Code != ecUnknown)
            guess.Code = opinion.Code;
        if (!opinion.Reason.empty())
            guess.Reason += "; second opinion: " + opinion.Reason;
    }
    RefineWindowsVariant(guess, reread);
    return guess;
}

TEncodingGuess GuessFileEncoding(const std::u16string& fileName) {
    TFileStreamW stream(fileName, 0);
    const TRulesAnswer rules = DetectStreamRules(stream);
    return RefineGuess(rules, [&stream]() -> std::unique_ptr<TByteSource> {
        stream.SetPosition(0);
        return std::make_unique<TFileStreamSource>(stream);
    });
}

TEncodingGuess GuessBytesEncoding(std::span<const std::uint8_t> bytes) {
    return RefineGuess(DetectBytesRules(bytes), [bytes]() -> std::unique_ptr<TByteSource> {
        return std::make_unique<TSpanSource>(bytes);
    });
}
