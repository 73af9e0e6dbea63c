/*
 * Tests the three second-opinion judges (EUC against Shift JIS, unmarked UTF-16 and UTF-7) on
 * small byte samples, where an expected ecUnknown means the judge must leave the rules' answer
 * alone. SecondOpinion is then tested for which judge it consults, given the code and rule that
 * ended detection. GuessFileEncoding is run over the shipped test texts, and the cost tables are
 * checked. Each failure message carries the judge's Reason, so a wrong code shows what the judge
 * saw.
 */
#include "SecondOpinion.h"

#include "EncodingGuess.h"
#include "TempDir.h"
#include "tables/SecondOpinionTables.h"

#include <algorithm>
#include <filesystem>
#include <gtest/gtest.h>
#include <string_view>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;

// Copies each char as one byte, so the ASCII samples reach the judges unchanged.
Bytes FromText(std::string_view text) {
    return Bytes(text.begin(), text.end());
}

// Splits each UTF-16 code unit into two bytes with no byte order mark, as the unmarked-UTF-16
// judge needs; 'あ' (0x3042) gives 42 30 by default and 30 42 when bigEndian is set. An emoji is
// already two surrogate units in the u16string, so it becomes four bytes.
Bytes Utf16(std::u16string_view text, bool bigEndian = false) {
    Bytes bytes;
    for (const char16_t unit : text) {
        const std::uint8_t low = unit & 0xFF;
        const std::uint8_t high = unit >> 8;
        bytes.insert(bytes.end(), bigEndian ? std::initializer_list{high, low}
                                            : std::initializer_list{low, high});
    }
    return bytes;
}

// One sample for one judge: name labels the failure, bytes is the whole sample and expected is the
// code the judge must return.
struct TCase {
    const char* name;
    Bytes bytes;
    TEncodingCode expected; // ecUnknown: left alone
};

// Every case here is text that the byte scan leaves undecided, or one it decides as Shift
// JIS that the judge must not take for EUC either.
TEST(SecondOpinion, EucOrShiftJis) {
    // Every byte of a Shift JIS half-width katakana (A1–DF) also falls in the EUC two-byte range
    // (A1–FE), so B6 C0 reads as one EUC character too; that overlap is what these cases probe.
    const TCase cases[] = {
        {"EUC kana and kanji, 田中さん", {0xC5, 0xC4, 0xC3, 0xE6, 0xA4, 0xB5, 0xA4, 0xF3}, ecEuc},
        {"EUC, 設定ファイル",
         {0xC0, 0xDF, 0xC4, 0xEA, 0xA5, 0xD5, 0xA5, 0xA1, 0xA5, 0xA4, 0xA5, 0xEB},
         ecEuc},
        {"EUC kanji line, 第一章", {0xC2, 0xE8, 0xB0, 0xEC, 0xBE, 0xCF, '\n'}, ecEuc},
        {"EUC fields, 価格 TAB 在庫",
         {0xB2, 0xC1, 0xB3, 0xCA, '\t', 0xBA, 0xDF, 0xB8, 0xCB},
         ecEuc},
        {"EUC hiragana, ひらがな", {0xA4, 0xD2, 0xA4, 0xE9, 0xA4, 0xAC, 0xA4, 0xCA}, ecEuc},
        {"EUC with half-width kana of its own, 8E B6 8E C0",
         {0xBF, 0xB7, 0xA4, 0xB7, 0xA4, 0xA4, 0x8E, 0xB6, 0x8E, 0xC0},
         ecEuc},
        {"Shift JIS half-width katakana, ｶﾀｶﾅ ﾃﾞｰﾀ",
         {0xB6, 0xC0, 0xB6, 0xC5, ' ', 0xC3, 0xDE, 0xB0, 0xC0},
         ecUnknown},
        {"Shift JIS half-width line, ﾃﾞｰﾀ CR LF", {0xC3, 0xDE, 0xB0, 0xC0, '\r', '\n'}, ecUnknown},
        {"Shift JIS half-width name, ﾔﾏﾀﾞ,ﾀﾛｳ",
         {0xD4, 0xCF, 0xC0, 0xDE, ',', 0xC0, 0xDB, 0xB3, '\n'},
         ecUnknown},
        {"Shift JIS, ｺﾝﾋﾟｭｰﾀ", {0xBA, 0xDD, 0xCB, 0xDF, 0xAD, 0xB0, 0xC0}, ecUnknown},
        {"two bytes are too few to overrule", {0xBB, 0xB2}, ecUnknown},
        {"Latin-1 signs, © ® 2024", {0xA9, 0xAE, ' ', '2', '0', '2', '4', '\n'}, ecUnknown},
        {"ASCII", FromText("plain text\n"), ecUnknown},
        {"empty", {}, ecUnknown},
    };
    for (const auto& c : cases) {
        // The judge is called directly, so no rules answer takes part here.
        const TSecondOpinion opinion = JudgeEucOrShiftJis(c.bytes);
        EXPECT_EQ(opinion.Code, c.expected) << c.name << ": " << opinion.Reason;
    }
}

TEST(SecondOpinion, UnmarkedUtf16) {
    // Big-endian text must come back as ecUnicodeReversed, not ecUnicode.
    const TCase cases[] = {
        {"little-endian Japanese with an emoji",
         Utf16(u"日本語のテキストに絵文字がひとつ入っています😀。\r\n"), ecUnicode},
        {"little-endian with a no-break space and an accent",
         Utf16(u"カフェ\u00A0(café) の メニューは、いつもの通りです。\n"), ecUnicode},
        {"big-endian Japanese with a snowman",
         Utf16(u"ファイル a.txt は雪\u2603のように白い紙です\n", true), ecUnicodeReversed},
        {"an odd last byte is passed over",
         [] {
             // Appending one byte makes the length odd; the judge must still read the full units
             // before it.
             Bytes bytes = Utf16(u"日本語のテキストに絵文字がひとつ入っています😀。\r\n");
             bytes.push_back('x');
             return bytes;
         }(),
         ecUnicode},
        {"one emoji in three units is no small share", Utf16(u"😀\n"), ecUnknown},
        {"Shift JIS holds no zero byte", {0x93, 0xFA, 0x96, 0x7B, 0x8C, 0xEA, '\n'}, ecUnknown},
        {"Latin-1", {'c', 'a', 'f', 0xE9, ' ', 'n', 'o', 0xEB, 'l', '\n'}, ecUnknown},
        {"ASCII padded with zero bytes",
         {'l', 'i', 'n', 'e', ' ', 'o', 'n', 'e', '\n', 0, 0, 0, 0, 0, 0, 0},
         ecUnknown},
        {"UTF-32LE", {'a', 0, 0, 0, 'b', 0, 0, 0, '\n', 0, 0, 0}, ecUnknown},
        {"zero bytes alone", Bytes(64, 0), ecUnknown},
        // Every unit but the emoji has a code, and yet no zero byte stands beside ASCII.
        {"Japanese without ASCII", Utf16(u"一あいうえおかきくけこさしすせそ一😀"), ecUnknown},
    };
    for (const auto& c : cases) {
        const TSecondOpinion opinion = JudgeUnmarkedUtf16(c.bytes);
        EXPECT_EQ(opinion.Code, c.expected) << c.name << ": " << opinion.Reason;
    }
}

// Cases cover runs closed by '-' or by a space, "+-" for a plain plus, and a run cut off by the
// end of the sample; a lone '+' that starts no run and a high byte both keep the answer unknown.
TEST(SecondOpinion, Utf7) {
    const TCase cases[] = {
        {"runs of Japanese with and without '-'",
         FromText("+ZeVnLIqeMGcwWQ- and +MKswvzCrMMo abc\n"), ecUtf7},
        {"the plus sign as +- beside a run", FromText("1 +- 1: +Tspl5TBv-\n"), ecUtf7},
        {"a run cut off by the sample's end", FromText("x +ZeVnLIqeMG"), ecUtf7},
        {"one character is too little to go by", FromText("+Tso-\n"), ecUnknown},
        {"runs of ASCII letters", FromText("+AGEAYgBj- +AGQAZQ-\n"), ecUnknown},
        {"C++ and a+b", FromText("C++ makes a+b\n"), ecUnknown},
        {"a plus sign that opens no run among runs", FromText("+ZeVnLIqe- 1+1\n"), ecUnknown},
        {"an address", FromText("user+tag@example.com, user+abc@example.com\n"), ecUnknown},
        {"bits left over at a run's end", FromText("+ZeVnLIqe- +MEJ-\n"), ecUnknown},
        {"8-bit bytes", {'+', 'Z', 'e', 'V', 'n', 'L', 'I', 'q', 'e', '-', 0xE9}, ecUnknown},
        {"ASCII without runs", FromText("plain text\n"), ecUnknown},
    };
    for (const auto& c : cases) {
        const TSecondOpinion opinion = JudgeUtf7(c.bytes);
        EXPECT_EQ(opinion.Code, c.expected) << c.name << ": " << opinion.Reason;
    }
}

// Which opinion is asked depends on how the rules ended, and a decided answer stays.
TEST(SecondOpinion, AskedOnlyWhereTheRulesFellBack) {
    // These samples are declared before cases, because each case holds only a reference to them.
    const Bytes euc = {0xC5, 0xC4, 0xC3, 0xE6, 0xA4, 0xB5, 0xA4, 0xF3};
    const Bytes utf7 = FromText("+ZeVnLIqeMGcwWQ-\n");
    const Bytes utf16 = Utf16(u"日本語のテキストに絵文字がひとつ入っています😀。\r\n");
    using enum TDetectionRule;
    struct {
        const char* name;
        // The rules' code and the rule that produced it; together they decide which judge, if any,
        // is asked.
        TRulesAnswer rules;
        const Bytes& bytes;
        TEncodingCode expected;
    } const cases[] = {
        {"undecided Shift JIS, EUC text", {ecShiftJis, UndecidedEucSjis}, euc, ecEuc},
        {"decided Shift JIS stays", {ecShiftJis, ByteScan}, euc, ecUnknown},
        {"7-bit fallback, UTF-7 text", {ecAscii, NoneFound}, utf7, ecUtf7},
        {"the UTF-7 opinion is not asked for Shift JIS",
         {ecShiftJis, UndecidedEucSjis},
         utf7,
         ecUnknown},
        {"the EUC opinion is not asked for ASCII", {ecAscii, NoneFound}, euc, ecUnknown},
        {"the byte scan's decided answer, UTF-16 text", {ecShiftJis, ByteScan}, utf16, ecUnicode},
        {"the byte scan's ASCII, UTF-16 text", {ecAscii, NoneFound}, utf16, ecUnicode},
        {"an escape's answer stays", {ecJis, Escape}, utf16, ecUnknown},
        {"the UTF-8 test's answer stays", {ecUtf8, Utf8Test}, utf16, ecUnknown},
        {"the probe's answer stays", {ecUnicode, Utf16Probe}, utf16, ecUnknown},
    };
    // Only Code is compared; Reason is checked in the next test.
    for (const auto& c : cases)
        EXPECT_EQ(SecondOpinion(c.rules, c.bytes).Code, c.expected) << c.name;
}

TEST(SecondOpinion, ReasonSaysWhatWasSeen) {
    const Bytes utf16 = Utf16(u"日本語のテキストに絵文字がひとつ入っています😀。\r\n");
    // The 27 units are 23 characters, the emoji's two surrogate units, CR and LF.
    EXPECT_EQ(JudgeUnmarkedUtf16(utf16).Reason,
              "UTF-16 little-endian text, 2 of 27 units without a JIS code");
    // "ZeVnLIqe" is 8 base64 characters, so 48 bits or 3 units; "AD0" is 18 bits, one unit with 2
    // bits over, giving 4 units in all.
    EXPECT_EQ(JudgeUtf7(FromText("+ZeVnLIqe- +AD0-")).Reason,
              "+...- runs decode to Japanese text (3 of 4 units)");
    // These four bytes form two valid EUC pairs, yet the judge must keep Shift JIS and say so in
    // Reason.
    const TSecondOpinion kept =
        JudgeEucOrShiftJis(std::vector<std::uint8_t>{0xB6, 0xC0, 0xB6, 0xC5});
    EXPECT_EQ(kept.Code, ecUnknown);
    EXPECT_NE(kept.Reason.find("reads as Shift JIS"), std::string::npos) << kept.Reason;
}

// The shipped test texts: what the rules decide stays, and every set is read as its name says,
// UTF-7 included.
TEST(SecondOpinion, ShippedTextsAnsweredAsNamed) {
    // Filenames are matched by substring, and find_if takes the first entry that matches, so if a
    // name holds two keys, the earlier entry in this array decides.
    const std::pair<const char*, TEncodingCode> named[] = {
        {"EUC", ecEuc},        {"SJS", ecShiftJis},    {"New JIS", ecJis},
        {"Old JIS", ecOldJis}, {"NEC JIS", ecNecJis},  {"UTF-7", ecUtf7},
        {"UTF-8", ecUtf8},     {"Unicode", ecUnicode}, {"test data", ecUnicode},
    };
    int files = 0;
    for (const auto& entry : std::filesystem::directory_iterator(TEST_TEXTS_DIR)) {
        const std::string name = entry.path().filename().string();
        const TEncodingGuess guess = GuessFileEncoding(Wide(entry.path()));
        // Whatever the rules decided must survive the second opinion unchanged.
        if (guess.Decided) {
            EXPECT_EQ(guess.Code, guess.RulesCode) << name;
        }
        const auto it = std::find_if(std::begin(named), std::end(named), [&](const auto& n) {
            return name.find(n.first) != std::string::npos;
        });
        // ASSERT ends the test on a file that matches no key, rather than comparing against the
        // end iterator.
        ASSERT_NE(it, std::end(named)) << name;
        EXPECT_EQ(guess.Code, it->second) << name << ": " << guess.Reason;
        ++files;
    }
    // This count pins the set of shipped texts, so adding or removing a file means changing it.
    EXPECT_EQ(files, 36);
}

// The tables' defining facts: what manual pages are made of.
TEST(SecondOpinionTables, HoldWhatJapaneseTextIsMadeOf) {
    // Row and cell of a JIS code each start at 0x21: for 0x244E the row index is 0x24−0x21 = 3 and
    // the cell index is 0x4E−0x21 = 45. A byte outside 0x21–0x7E would index outside the table.
    const auto cost = [](int code) {
        return JisCharCost[static_cast<std::size_t>((code >> 8) - 0x21)]
                          [static_cast<std::size_t>((code & 0xFF) - 0x21)];
    };
    for (int row = 0x29; row <= 0x2F; ++row) // rows JIS X 0208 leaves empty
        for (int cell = 0x21; cell <= 0x7E; ++cell)
            EXPECT_EQ(cost(row << 8 | cell), 255) << std::hex << (row << 8 | cell);
    EXPECT_LT(cost(0x244E), cost(0x4F21)); // の before 弌, the first level-2 kanji
    EXPECT_LT(cost(0x2422), cost(0x3021)); // あ before 亜
    EXPECT_LT(cost(0x2422), 255);
    // A kana byte maps to index byte−0xA0, so 0xB6 becomes 22, and 0 stands for no byte at all,
    // giving index 0.
    const auto pair = [](std::uint8_t before, std::uint8_t after) {
        return KanaPairCost[before == 0 ? 0 : before - 0xA0u][after == 0 ? 0 : after - 0xA0u];
    };
    EXPECT_LT(pair(0xB6, 0xDE), pair(0xB1, 0xDE)); // ｶﾞ, where ｱﾞ is no kana
    EXPECT_LT(pair(0xCA, 0xDF), pair(0xB6, 0xDF)); // ﾊﾟ, where ｶﾟ is none
    EXPECT_LT(pair(0, 0xB1), pair(0, 0xDE));       // a word starts with ｱ, never with ﾞ
}

} // namespace
