/*
 * Turns the detection rules' answer into the guess that the programs show. The rules' code and a
 * reason for people come first, and answers from the two fall-back rules are marked undecided.
 * Where the rules ask for it, a second opinion may replace the code. Last, Shift JIS or EUC
 * becomes its Windows variant when the input holds a character only that variant defines. Each
 * step that adds something appends to the reason.
 */
#include "EncodingGuess.h"

#include "Detection.h"
#include "FileStreamW.h"
#include "InputBlocks.h"
#include "SecondOpinion.h"
#include "WindowsVariant.h"

namespace {

// NoneFound breaks out of the switch to share the text after it, which any value outside the enum
// also gets.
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
void RefineWindowsVariant(TEncodingGuess& guess, TInputBlocks& input) {
    const TEncodingCode variant = WindowsVariantOf(guess.Code, input);
    if (variant != guess.Code) {
        guess.Code = variant;
        guess.Reason +=
            "; a character only " +
            std::string(variant == ecShiftJisWindows ? "Shift JIS (Windows)" : "EUC (Windows)") +
            " defines";
    }
}

} // namespace

TEncodingGuess RefineGuess(const TRulesAnswer& rules, TInputBlocks& input) {
    TEncodingGuess guess;
    guess.Code = rules.Code;
    guess.RulesCode = rules.Code;
    guess.Decided =
        rules.Rule != TDetectionRule::UndecidedEucSjis && rules.Rule != TDetectionRule::NoneFound;
    guess.Reason = RuleReason(rules.Rule);
    if (AsksSecondOpinion(rules)) {
        // An opinion without a code keeps the rules' code but may still add its reason.
        const TSecondOpinion opinion = SecondOpinion(rules, ReadOpinionSample(input));
        if (opinion.Code != ecUnknown)
            guess.Code = opinion.Code;
        if (!opinion.Reason.empty())
            guess.Reason += "; second opinion: " + opinion.Reason;
    }
    // Runs after the second opinion, so it refines whichever code that step left.
    RefineWindowsVariant(guess, input);
    return guess;
}

TEncodingGuess GuessFileEncoding(const std::u16string& fileName) {
    TFileStreamW stream(fileName, 0);
    TInputBlocks input(stream);
    return RefineGuess(DetectRules(input), input);
}

TEncodingGuess GuessBytesEncoding(std::span<const std::uint8_t> bytes) {
    TInputBlocks input(bytes, bytes.size());
    return RefineGuess(DetectRules(input), input);
}
