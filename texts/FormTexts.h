#pragma once
// The window's texts, the encodings it offers and the small formatter that fills them in.
// Plain C++ so that the self-test and trelvan-cli share them without Qt.

#include "EncodingCodes.h"
#include "StreamConversion.h"

#include <array>
#include <initializer_list>
#include <span>
#include <string>
#include <string_view>

// 8-bit texts are in the locale's narrow charset (UTF-8); wide texts are UTF-16.
struct TTrelvanLanguage {
    std::string FormCaption;
    std::u16string MessageCaption;
    std::u16string DetectedText;
    std::u16string AsciiNote;
    std::u16string NoTestData;
    std::u16string TestFailed;
    std::u16string TestsRun;
    std::string SelectFile;
    std::string LoadedFile;
    std::string ProcessedFile;
    std::string DetectHint;
    std::u16string AllFilesFilter;
    std::u16string DragHint;
    std::u16string SourceLabel;
    std::u16string DestLabel;
    std::u16string ButtonFormat;
    std::string OpenHint;
    std::string PreviewHint;
    // Asked before a conversion that loses characters replaces its destination.
    std::u16string LossQuestion;
    std::u16string OneCharacter;
    std::u16string Characters;
    std::u16string CodePointText;
    std::u16string MalformedText;
};

extern const TTrelvanLanguage FormTexts;

// The encodings offered to the user, in the order of the dialogs' filter (not alphabetical).
// The Windows variants come last, so that the ten keep their places in the filter.
inline constexpr std::array<TEncodingCode, 12> EncodingList{
    ecAscii,  ecEuc,    ecShiftJis,        ecJis,
    ecOldJis, ecNecJis, ecUnicode,         ecUnicodeReversed,
    ecUtf7,   ecUtf8,   ecShiftJisWindows, ecEucWindows};
// Default file extension of each entry of EncodingList, without the dot.
extern const std::array<std::u16string, 12> EncodingExtensions;

// Position of code in EncodingList, or -1.
int EncodingListIndex(TEncodingCode code);

// One pass over format: "%s" and "%d" insert the next argument, "%N:s" inserts argument N
// (from 0) and makes the next plain one take N + 1, "%%" is a percent sign. Inserted text is
// never scanned again, so file names holding '%' come out as they are. A missing argument
// inserts nothing.
std::u16string FormatText(std::u16string_view format, std::span<const std::u16string_view> args);
inline std::u16string FormatText(std::u16string_view format,
                                 std::initializer_list<std::u16string_view> args) {
    return FormatText(format, std::span(args.begin(), args.size()));
}
std::u16string DecimalText(long long value);

// LossQuestion filled in for a conversion into to that lost loss.Count > 0 characters.
std::u16string LossQuestionText(TEncodingCode to, const TLossReport& loss);

// The directory of the running executable followed by "Test texts/"; not tested for existence.
std::u16string TestTextsDir();
