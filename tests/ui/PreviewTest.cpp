// The preview's text is cut where no character is split, and marks what will not come through.

#include "Preview.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes Repeated(const Bytes& line, std::size_t times) {
    Bytes bytes;
    for (std::size_t i = 0; i < times; ++i)
        bytes.insert(bytes.end(), line.begin(), line.end());
    return bytes;
}

} // namespace

TEST(MakePreview, ACutHeadEndsAtItsLastLineFeed) {
    const struct {
        const char* what;
        Bytes head;
        bool whole;
        TEncodingCode source;
        std::u16string text;
    } cases[] = {
        // "テ\nテ" and the lead byte of a third, cut off by the read.
        {"Shift JIS cut", {0x83, 0x65, 0x0A, 0x83, 0x65, 0x83}, false, ecShiftJis, u"\u30C6\n"},
        {"Shift JIS whole", {0x83, 0x65, 0x0A, 0x83, 0x65}, true, ecShiftJis, u"\u30C6\n\u30C6"},
        // In UTF-16 a line feed is a whole unit: 0x0A as a high byte is none.
        {"UTF-16LE cut", {0xFF, 0xFE, 'a', 0, 0x0A, 0, 0x0A, 0x30, 'b'}, false, ecUnicode, u"a\n"},
        {"UTF-16BE cut", {0, 'a', 0, 0x0A, 0x30, 0x0A, 0}, false, ecUnicodeReversed, u"a\n"},
        // One long line: only its last, perhaps split, character goes.
        {"no line feed", {'a', 'b', 0x83}, false, ecShiftJis, u"ab"},
        {"CR LF and CR", {'a', '\r', '\n', 'b', '\r', 'c'}, true, ecAscii, u"a\nb\nc"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(MakePreview(c.head, c.whole, c.source, ecUnicode).Text, c.text) << c.what;
}

TEST(MakePreview, KeepsTheFirstLinesOnly) {
    const TPreviewText preview =
        MakePreview(Repeated({'x', '\n'}, PreviewLineLimit + 5), true, ecAscii, ecAscii);
    EXPECT_EQ(preview.Text.size(), 2 * PreviewLineLimit);
    EXPECT_TRUE(preview.Lost.empty());
}

TEST(MakePreview, MarksWhatTheDestinationDoesNotGiveBack) {
    // "a", U+00E9 (é) and "テ" in UTF-8, then bytes UTF-8 cannot read.
    const Bytes utf8{'a', 0xC3, 0xA9, 0xE3, 0x83, 0x86, 0xFF};
    const struct {
        TEncodingCode destination;
        std::vector<std::size_t> lost;
    } cases[] = {
        {ecUnicode, {3}},     // only the unreadable byte
        {ecShiftJis, {1, 3}}, // é has no Shift JIS code
        // ASCII writes é as its code-page byte and reads it back; テ becomes two such bytes.
        {ecAscii, {2, 3}},
    };
    for (const auto& c : cases) {
        const TPreviewText preview = MakePreview(utf8, true, ecUtf8, c.destination);
        EXPECT_EQ(preview.Text, u"a\u00E9\u30C6\u25A0") << c.destination;
        EXPECT_EQ(preview.Lost, c.lost) << c.destination;
    }
}
