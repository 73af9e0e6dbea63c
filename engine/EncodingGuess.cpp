#include "EncodingGuess.h"

#include "Detection.h"
#include "FileStreamW.h"
#include "StreamConversion.h"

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

} // namespace

TEncodingGuess RefineGuess(const TRulesAnswer& rules, const TInputRereader& /*reread*/) {
    TEncodingGuess guess;
    guess.Code = rules.Code;
    guess.RulesCode = rules.Code;
    guess.Decided =
        rules.Rule != TDetectionRule::UndecidedEucSjis && rules.Rule != TDetectionRule::NoneFound;
    guess.Reason = RuleReason(rules.Rule);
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
