/*
 * Holds the window's English texts, each encoding's default file extension and a formatter that
 * fills in those texts. FormatText supplies the "%s" and "%N:s" substitution every text relies on.
 * DecimalText and a local hex writer turn numbers into arguments for it. LossQuestionText combines
 * these to build the overwrite question from a TLossReport.
 */
#include "FormTexts.h"

#include "Utils.h"

#include <algorithm>

// Designated initialisers must follow the member order of TTrelvanLanguage, or the code does not
// compile.
const TTrelvanLanguage FormTexts{
    .FormCaption = "Trelvan",
    .MessageCaption = u"Trelvan",
    .DetectedText = u"File %s seems to be %s-encoded.",
    .AsciiNote = u"Note that ASCII usually means unknown file encoding.",
    .NoTestData = u"No test data found (it should be in \"Test texts\" directory).",
    .TestFailed = u"Test on file %s has failed.\nCalculated %d, expected %d.\nContinue testing?",
    .TestsRun = u"%d tests run.",
    .SelectFile = "Select a file to process",
    .LoadedFile = "Loaded %s",
    .ProcessedFile = "Processed %s into %s (%s-encoded)",
    .DetectHint = "Tell the encoding of a file",
    .AllFilesFilter = u"All files (*.*)",
    .DragHint = u"You can drag and drop files here as well...",
    .SourceLabel = u"source encoding...",
    .DestLabel = u"...destination encoding",
    .ButtonFormat = u"%s -> %s",
    .OpenHint = "Open a file to convert",
    .PreviewHint = "Show the first lines as the source encoding reads them (F3)",
    .LossQuestion =
        u"%s cannot be written in %s. The first is %s at line %s, column %s. Save anyway?",
    .OneCharacter = u"1 character",
    .Characters = u"%s characters",
    .CodePointText = u"U+%s",
    .MalformedText = u"the bytes %s",
};

// The entries run parallel to EncodingList; several encodings share "txt", "utf", "sjs" or "euc".
const std::array<std::u16string, 12> EncodingExtensions{
    u"txt", u"euc", u"sjs", u"jis", u"old", u"nec", u"txt", u"txt", u"utf", u"utf", u"sjs", u"euc"};

int EncodingListIndex(TEncodingCode code) {
    const auto found = std::find(EncodingList.begin(), EncodingList.end(), code);
    return found == EncodingList.end() ? -1 : static_cast<int>(found - EncodingList.begin());
}

std::u16string FormatText(std::u16string_view format, std::span<const std::u16string_view> args) {
    auto isDigit = [](char16_t c) { return c >= u'0' && c <= u'9'; };
    std::u16string result;
    result.reserve(format.size());
    std::size_t next = 0;
    std::size_t i = 0;
    while (i < format.size()) {
        const char16_t c = format[i++];
        // A '%' at the very end of the format is copied as plain text.
        if (c != u'%' || i == format.size()) {
            result += c;
            continue;
        }
        if (format[i] == u'%') {
            result += u'%';
            ++i;
            continue;
        }
        // %[index:][-][width][.precision]type
        const std::size_t start = i;
        std::size_t number = 0;
        bool hasNumber = false;
        while (i < format.size() && isDigit(format[i])) {
            number = number * 10 + (format[i++] - u'0');
            hasNumber = true;
        }
        if (hasNumber && i < format.size() && format[i] == u':') {
            next = number;
            ++i;
        } else {
            // Digits not followed by ':' are a width, so the scan rewinds to read them again as
            // one.
            i = start;
        }
        if (i < format.size() && format[i] == u'-')
            ++i;
        while (i < format.size() && (isDigit(format[i]) || format[i] == u'.'))
            ++i;
        // An unfinished conversion at the end is copied literally, from its '%' onwards.
        if (i == format.size()) {
            result.append(format.substr(start - 1));
            break;
        }
        ++i; // the type letter: every argument is already text
        // Example: "%1:s %s" with the arguments a, b, c gives "b c", because next moves to 1 and
        // then to 2.
        if (next < args.size())
            result.append(args[next]);
        ++next;
    }
    return result;
}

std::u16string DecimalText(long long value) {
    const std::string digits = std::to_string(value);
    // The digits and the minus sign are ASCII, so each char widens to one char16_t unchanged.
    return {digits.begin(), digits.end()};
}

namespace {

std::u16string HexText(unsigned value, int digits) {
    std::u16string text;
    // The loop pads to at least `digits` places but never drops digits: 0x41 with 4 gives "0041",
    // and 0x1F600 gives "1F600".
    for (; digits > 0 || value != 0; --digits, value >>= 4)
        text.insert(text.begin(), u"0123456789ABCDEF"[value & 0xF]);
    return text;
}

} // namespace

std::u16string LossQuestionText(TEncodingCode to, const TLossReport& loss) {
    const std::u16string count =
        loss.Count == 1
            ? FormTexts.OneCharacter
            : FormatText(FormTexts.Characters, {DecimalText(static_cast<long long>(loss.Count))});
    std::u16string first;
    // A negative CodePoint means the input was malformed, so the offending bytes are listed
    // instead, for example "82 A0".
    if (loss.CodePoint >= 0) {
        first = FormatText(FormTexts.CodePointText,
                           {HexText(static_cast<unsigned>(loss.CodePoint), 4)});
    } else {
        std::u16string bytes;
        for (const std::uint8_t b : loss.SourceBytes) {
            if (!bytes.empty())
                bytes += u' ';
            bytes += HexText(b, 2);
        }
        first = FormatText(FormTexts.MalformedText, {bytes});
    }
    // The arguments follow the order of LossQuestion's five "%s": the count, the target encoding's
    // name, the first lost item, the line and the column.
    return FormatText(FormTexts.LossQuestion, {count, EncodingName(to), first,
                                               DecimalText(static_cast<long long>(loss.Line)),
                                               DecimalText(static_cast<long long>(loss.Column))});
}

std::u16string TestTextsDir() {
    return FileDirectoryPart(ProgramParameter(0)) + u"Test texts/";
}
