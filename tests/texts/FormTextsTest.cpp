/*
 * Checks the two text builders the window uses. FormatText fills %s and %d markers from an
 * argument list in one left-to-right pass. LossQuestionText turns a loss report into the question
 * asked before saving.
 */
#include "FormTexts.h"

#include <gtest/gtest.h>

// Tracing the index case: the first %s takes argument 0, the second %s argument 1, %1:s argument 1
// again, and the next %s moves on to argument 2, "rest". %% gives one '%', a marker with no
// argument left gives nothing, and a lone '%' at the end stays.
TEST(FormatText, FillsInOnePass) {
    const struct {
        std::u16string format;
        std::vector<std::u16string> args;
        std::u16string expected;
    } cases[] = {
        {u"Loaded %s", {u"report.txt"}, u"Loaded report.txt"},
        // Inserted text is not scanned again.
        {u"Processed %s into %s (%s-encoded)",
         {u"50%1 %s.txt", u"%d%%.sjs", u"Shift JIS"},
         u"Processed 50%1 %s.txt into %d%%.sjs (Shift JIS-encoded)"},
        // An index takes that argument and moves the next plain one past it.
        {u"%s (*.%s)|*.%1:s|%s", {u"EUC", u"euc", u"rest"}, u"EUC (*.euc)|*.euc|rest"},
        {u"%d tests run.", {u"23"}, u"23 tests run."},
        {u"100%% of %s", {u"x"}, u"100% of x"},
        {u"%s and %s", {u"one"}, u"one and "},
        {u"ends in %", {}, u"ends in %"},
    };
    for (const auto& c : cases) {
        std::vector<std::u16string_view> views(c.args.begin(), c.args.end());
        std::u16string result;
        // FormatText takes a braced list, so each argument count in the table needs its own call.
        // The default branch fails the test if a case with another count is added.
        switch (views.size()) {
        case 0: result = FormatText(c.format, {}); break;
        case 1: result = FormatText(c.format, {views[0]}); break;
        case 3: result = FormatText(c.format, {views[0], views[1], views[2]}); break;
        default: FAIL() << "no case with " << views.size() << " arguments";
        }
        EXPECT_EQ(result, c.expected) << std::string(c.format.begin(), c.format.end());
    }
}

TEST(LossQuestionText, NamesTheCountTheEncodingAndTheFirstLoss) {
    const struct {
        std::uint64_t count;
        std::int32_t codePoint;
        std::vector<std::uint8_t> sourceBytes;
        TEncodingCode to;
        std::u16string expected;
    } cases[] = {
        {12,
         0x301C,
         {0xE3, 0x80, 0x9C},
         ecShiftJis,
         u"12 characters cannot be written in Shift JIS. The first is U+301C at line 3, "
         u"column 5. Save anyway?"},
        {1,
         0xE9,
         {0xC3, 0xA9},
         ecEuc,
         u"1 character cannot be written in EUC. The first is U+00E9 at line 3, column 5. "
         u"Save anyway?"},
        // Beyond the BMP the code point takes as many digits as it needs.
        {2,
         0x1F600,
         {0xF0, 0x9F, 0x98, 0x80},
         ecJis,
         u"2 characters cannot be written in JIS. The first is U+1F600 at line 3, column 5. "
         u"Save anyway?"},
        // Malformed input has no code point: its bytes stand for it.
        {1,
         -1,
         {0x87, 0x40},
         ecUtf8,
         u"1 character cannot be written in UTF-8. The first is the bytes 87 40 at line 3, "
         u"column 5. Save anyway?"},
    };
    // Line and column stay at 3 and 5, while count, code point and bytes vary. A count of 1 takes
    // the singular "character". The code point is upper-case hex of at least four digits. A code
    // point of -1 lists the source bytes in hex instead.
    for (const auto& c : cases) {
        TLossReport loss;
        loss.Count = c.count;
        loss.Line = 3;
        loss.Column = 5;
        loss.CodePoint = c.codePoint;
        loss.SourceBytes = c.sourceBytes;
        const std::u16string text = LossQuestionText(c.to, loss);
        EXPECT_EQ(text, c.expected) << std::string(text.begin(), text.end());
    }
}
