#include "FormTexts.h"

#include <gtest/gtest.h>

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
        switch (views.size()) {
        case 0: result = FormatText(c.format, {}); break;
        case 1: result = FormatText(c.format, {views[0]}); break;
        case 3: result = FormatText(c.format, {views[0], views[1], views[2]}); break;
        default: FAIL() << "no case with " << views.size() << " arguments";
        }
        EXPECT_EQ(result, c.expected) << std::string(c.format.begin(), c.format.end());
    }
}
