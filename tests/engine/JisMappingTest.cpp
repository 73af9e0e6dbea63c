/*
 * Tests the two-way mapping between Unicode units and JIS codes against its tables and against a
 * reference search written here. LiteralUnicodeToJis restates the mapping as an ordered chain of
 * checks that ends in linear table searches. IndexEqualsFirstMatchSearchForEveryUnit requires
 * UnicodeToJis to agree with that chain for every 16-bit unit, a few out-of-range values, each
 * code page from 1250 to 1258 and two fall-back values. The selected code page is global state.
 * Tests that change it rely on the fixture's TearDown to put back 1257, which the start-up values
 * and the first unit test both expect.
 */
#include "JisMapping.h"

#include "EncodingCodes.h"
#include "tables/JisTables.h"

#include <cstdint>
#include <gtest/gtest.h>
#include <optional>
#include <set>
#include <vector>

namespace {

// Runs before main, in practice ahead of the engine's own start-up code: the mapping must
// already answer for code page 1257.
const std::int32_t earlyKanji = UnicodeToJis(0x4E9C, JisReplacementCode);
const std::int32_t earlyNoCode = UnicodeToJis(0x301C, JisReplacementCode);
// JisToUnicode(0x97) reads the code page table, not the JIS tables, so this also shows that the
// 1257 table is in place before main: the start-up test expects U+2014.
const std::int32_t earlyByte = JisToUnicode(0x97);
const std::uint16_t earlyCodePage = CurrentCodePage();

// Marks an expected result as "the fall-back value passed in".
constexpr std::nullopt_t FallBack = std::nullopt;

// Every expectation is checked with both values. A case whose answer is a real 0 differs from a
// FallBack case only under the non-zero replacement code. A FallBack case shows that the argument
// is returned, not a constant, only because the two runs give different answers.
const std::int32_t fallBacks[] = {JisReplacementCode, 0};

// The JIS code of the first entry of the JIS tables that holds the unit, or -1.
std::int32_t SearchJisTables(std::int32_t unit) {
    // KanjiTable holds rows from 0x30 upward at 94 cells each, so index i sits at row 0x30 + i/94,
    // cell 0x21 + i%94. For example, i = 0 gives 0x3021, i = 94 gives 0x3121 and i = 6397 gives
    // 0x7426.
    for (int i = 0; i < 6398; ++i)
        if (KanjiTable[i] == unit)
            return (0x30 + i / 94) * 256 + 0x21 + i % 94;
    // NonKanjiTable packs row 0x21 into entries 0..93, row 0x22 into 94..187 and 0x2821 onward
    // into 188..219. For example, i = 94 gives 0x2221 and i = 219 gives 0x2840.
    for (int i = 0; i < 220; ++i)
        if (NonKanjiTable[i] == unit)
            return i < 94 ? 0x2121 + i : i < 188 ? 0x2221 + (i - 94) : 0x2821 + (i - 188);
    return -1;
}

// The search does not depend on the code page: run it once per unit for all the runs below.
std::int32_t FirstMatchInJisTables(std::int32_t unit) {
    // The vector is built once, on the first call, by searching every 16-bit unit. That is about
    // 65536 × 6618 comparisons, which the index test would otherwise repeat for each code page and
    // each fall-back.
    static const std::vector<std::int32_t> found = [] {
        std::vector<std::int32_t> codes(0x10000);
        for (std::int32_t u = 0; u <= 0xFFFF; ++u)
            codes[static_cast<std::size_t>(u)] = SearchJisTables(u);
        return codes;
    }();
    // Negatives and units beyond 16 bits skip the cache and are searched directly; only a handful
    // of such values are tested.
    return unit >= 0 && unit <= 0xFFFF ? found[static_cast<std::size_t>(unit)]
                                       : SearchJisTables(unit);
}

// The mapping as a plain search: the first matching step answers, and the tables are
// searched linearly from entry 0.
std::int32_t LiteralUnicodeToJis(std::int32_t unit, std::int32_t fallBack, int codePage) {
    // Negative units also take this branch and answer for themselves, so -1 and INT32_MIN map to
    // themselves.
    if (unit <= 0x7E)
        return unit;
    // Hiragana is mapped by offset: 3104 is 0xC20, so 0x3041 becomes 0x2421 and 0x3093 becomes
    // 0x2473. Katakana below uses 2944 (0xB80) and takes 0x30A1 to 0x2521.
    if (unit >= 0x3041 && unit <= 0x3093)
        return unit - 3104;
    if (unit >= 0x30A1 && unit <= 0x30F6)
        return unit - 2944;
    // Skipped under 1253, so that Greek reaches that code page's bytes. 0x0391 + 8848 (0x2290)
    // gives 0x2621. After the gap at U+03A2 the offset drops by one, so 0x03A3 lands on 0x2632,
    // right after 0x2631. Units inside the span that are not letters answer 0, not the fall-back.
    if (codePage != 1253 && unit >= 0x0391 && unit <= 0x03C9) {
        if (unit <= 0x03A1 || (unit >= 0x03B1 && unit <= 0x03C1))
            return unit + 8848;
        if ((unit >= 0x03A3 && unit <= 0x03A9) || unit >= 0x03C3)
            return unit + 8847;
        return 0;
    }
    // Skipped under 1251 for the same reason. U+0401 takes 0x2727, between U+0415 (+8977, giving
    // 0x2726) and U+0416 (+8978, giving 0x2728). The small letters split the same way around
    // 0x2757.
    if (codePage != 1251) {
        if (unit == 0x0401)
            return 0x2727;
        if (unit >= 0x0410 && unit <= 0x0415)
            return unit + 8977;
        if (unit >= 0x0416 && unit <= 0x042F)
            return unit + 8978;
        if (unit >= 0x0430 && unit <= 0x0435)
            return unit + 8993;
        if (unit == 0x0451)
            return 0x2757;
        if (unit >= 0x0436 && unit <= 0x044F)
            return unit + 8994;
    }
    // The JIS tables are searched before the code page. A unit held by both, such as U+2018 under
    // 1257, gets its JIS code 0x2146 and not a byte.
    if (const std::int32_t code = FirstMatchInJisTables(unit); code >= 0)
        return code;
    // codePage must lie in 1250..1258 for this index. The answer is the first of the 128 bytes
    // that holds the unit, so a value that several bytes share maps to the lowest of them.
    const auto& table = CodePageTables[codePage - 1250];
    for (int i = 0; i < 128; ++i)
        if (table[i] == unit)
            return 0x80 + i;
    // Reached only after row 0x21 was searched, so full-width units held there keep that code:
    // 0xFF1A gives 0x2127. 0xFF10 falls through to 0xFF10 - 56288 (0xDBE0), which is 0x2330.
    if (unit >= 0xFF10 && unit <= 0xFF5A)
        return unit - 56288;
    if (unit == 0xFEFF || unit == 0xFFFE)
        return unit;
    return fallBack;
}

// The code of the first of the first `count` entries of a table that holds the unit.
template <typename Table>
std::int32_t FirstCodeIn(const Table& table, std::int32_t unit, std::int32_t firstCode, int count) {
    // Gives -1 when none of the first count entries holds the unit. The round-trip test uses it to
    // find the code that the first-match order prefers.
    for (int i = 0; i < count; ++i)
        if (table[i] == unit)
            return firstCode + i;
    return -1;
}

// Restores the start-up selection whatever a test selected.
class JisMapping : public ::testing::Test {
protected:
    // UnicodeToJisWith1257 asserts 1257 on entry, so whatever a test selects is undone here.
    // Google Test runs TearDown even after a failed assertion.
    void TearDown() override { SelectCodePage(1257); }
};

struct UnitCase {
    std::int32_t unit;
    std::optional<std::int32_t> expected; // FallBack: whatever fall-back value was given
};

// Runs every case once per fall-back value, with FallBack replaced by the value passed. The
// message names the unit, the fall-back and the selected code page, so a single failure can be
// reproduced.
void ExpectUnits(std::initializer_list<UnitCase> cases) {
    for (const auto& c : cases)
        for (std::int32_t fallBack : fallBacks)
            EXPECT_EQ(UnicodeToJis(c.unit, fallBack), c.expected.value_or(fallBack))
                << std::hex << "unit 0x" << c.unit << " fall-back 0x" << fallBack << " code page "
                << std::dec << CurrentCodePage();
}

} // namespace

// The four values were taken during static initialisation, before any fixture could select a page,
// so they show the state the mapping sets up by itself.
TEST(JisMappingStartUp, AnswersFor1257FromStaticInitialisers) {
    EXPECT_EQ(earlyCodePage, 1257);
    EXPECT_EQ(earlyKanji, 0x3021);
    EXPECT_EQ(earlyNoCode, JisReplacementCode);
    EXPECT_EQ(earlyByte, 0x2014);
}

TEST_F(JisMapping, UnicodeToJisWith1257) {
    // An ASSERT rather than an EXPECT, because every case below depends on 1257 and another
    // selection would bury the cause under unrelated failures.
    ASSERT_EQ(CurrentCodePage(), 1257);
    ExpectUnits({
        // Everything up to 0x7E, negatives too, answers for itself.
        {0x0000, 0},
        {0x0041, 0x41},
        {0x005C, 0x5C},
        {0x007E, 0x7E},
        {0x007F, FallBack},
        {-1, -1},
        {INT32_MIN, INT32_MIN},
        // Units beyond 16 bits match nothing.
        {0x10000, FallBack},
        {0x1FEFF, FallBack},
        {0x14E9C, FallBack},
        {INT32_MAX, FallBack},
        // Kana by arithmetic; the kana punctuation comes from row 0x21.
        {0x3041, 0x2421},
        {0x3093, 0x2473},
        {0x3094, FallBack},
        {0x30A1, 0x2521},
        {0x30F6, 0x2576},
        {0x30F7, FallBack},
        {0x30FB, 0x2126},
        {0x30FC, 0x213C},
        // Greek, with 0 (not the fall-back) between the letters.
        {0x0391, 0x2621},
        {0x03A1, 0x2631},
        {0x03A2, 0},
        {0x03A3, 0x2632},
        {0x03A9, 0x2638},
        {0x03AA, 0},
        {0x03B0, 0},
        {0x03B1, 0x2641},
        {0x03C2, 0},
        {0x03C3, 0x2652},
        {0x03C9, 0x2658},
        {0x0390, FallBack},
        {0x03CA, FallBack},
        // Cyrillic.
        {0x0400, FallBack},
        {0x0401, 0x2727},
        {0x0410, 0x2721},
        {0x0415, 0x2726},
        {0x0416, 0x2728},
        {0x042F, 0x2741},
        {0x0430, 0x2751},
        {0x0436, 0x2758},
        {0x044F, 0x2771},
        {0x0450, FallBack},
        {0x0451, 0x2757},
        // Kanji.
        {0x4E9C, 0x3021},
        {0x51DC, 0x7425},
        {0x7199, 0x7426},
        // Full width: the row 0x21 punctuation wins over the computed span.
        {0xFF10, 0x2330},
        {0xFF5A, 0x237A},
        {0xFF1A, 0x2127},
        {0xFF3C, 0x235C},
        {0xFF5E, 0x2141},
        {0xFF5B, 0x2150},
        // Variant characters the tables do not hold.
        {0x301C, FallBack},
        {0x2225, FallBack},
        {0xFF0D, FallBack},
        {0xFFE0, FallBack},
        {0xFFE1, FallBack},
        {0xFFE2, FallBack},
        {0x2015, 0x213D},
        {0x2212, 0x215D},
        {0x00A2, 0x2171},
        {0x00AC, 0x224C},
        {0x25A0, 0x2223},
        {0x2223, FallBack},
        // Code page 1257: a JIS code wins over the single byte.
        {0x2014, 0x97},
        {0x00E4, 0xE4},
        {0x2018, 0x2146},
        {0xC23B, 0x80},
        // Byte-order marks.
        {0xFEFF, 0xFEFF},
        {0xFFFE, 0xFFFE},
        {0xFFFF, FallBack},
        // No code at all.
        {0xD800, FallBack},
        {0xDFFF, FallBack},
        {0xE000, FallBack},
        {0xF8FF, FallBack},
        {0xFF61, FallBack},
        {0xFF9F, FallBack},
    });
}

// Codes without a meaning give 0, including empty table cells such as 0x222F and 0x4F54 and
// anything beyond 16 bits. Negative codes pass through unchanged, as negative units do in
// UnicodeToJis.
TEST_F(JisMapping, JisToUnicodeWith1257) {
    const struct {
        std::int32_t code;
        std::int32_t unit;
    } cases[] = {
        {0x0000, 0},        {0x0041, 0x41},   {0x007E, 0x7E},   {0x007F, 0},      {-1, -1},
        {-0x2121, -0x2121}, {0x0080, 0xC23B}, {0x0097, 0x2014}, {0x00E4, 0xE4},   {0x00FF, 0x02D9},
        {0x0100, 0},        {0x2120, 0},      {0x2121, 0x3000}, {0x2140, 0x5C},   {0x2141, 0xFF5E},
        {0x217F, 0},        {0x2223, 0x25A0}, {0x222F, 0},      {0x227E, 0x25EF}, {0x2321, 0},
        {0x232F, 0},        {0x2330, 0xFF10}, {0x233A, 0xFF1A}, {0x235C, 0xFF3C}, {0x2360, 0xFF40},
        {0x237A, 0xFF5A},   {0x237B, 0},      {0x2421, 0x3041}, {0x2473, 0x3093}, {0x2474, 0},
        {0x2521, 0x30A1},   {0x2576, 0x30F6}, {0x2577, 0},      {0x2621, 0x0391}, {0x2631, 0x03A1},
        {0x2632, 0x03A3},   {0x2638, 0x03A9}, {0x2639, 0},      {0x2640, 0},      {0x2641, 0x03B1},
        {0x2651, 0x03C1},   {0x2652, 0x03C3}, {0x2658, 0x03C9}, {0x2659, 0},      {0x2720, 0},
        {0x2721, 0x0410},   {0x2726, 0x0415}, {0x2727, 0x0401}, {0x2728, 0x0416}, {0x2741, 0x042F},
        {0x2742, 0},        {0x2750, 0},      {0x2751, 0x0430}, {0x2756, 0x0435}, {0x2757, 0x0451},
        {0x2758, 0x0436},   {0x2771, 0x044F}, {0x2772, 0},      {0x2821, 0x2500}, {0x2840, 0x2542},
        {0x2841, 0},        {0x2921, 0},      {0x2F7E, 0},      {0x3020, 0},      {0x3021, 0x4E9C},
        {0x307F, 0},        {0x30A1, 0},      {0x4F54, 0},      {0x4F7E, 0},      {0x7426, 0x7199},
        {0x7427, 0},        {0x7521, 0},      {0xFEFE, 0},      {0xFEFF, 0xFEFF}, {0xFFFE, 0xFFFE},
        {0xFFFF, 0},        {0x10000, 0},     {0x13021, 0},     {0x1FEFF, 0},     {INT32_MAX, 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(JisToUnicode(c.code), c.unit) << std::hex << "code 0x" << c.code;
}

// Only the codes outside the listed ranges are checked here, and each must give 0. Codes inside
// the ranges may still give 0 for empty cells, which the table tests cover.
TEST_F(JisMapping, JisToUnicodeAnswersOnlyInsideItsRanges) {
    const struct {
        int first;
        int last;
    } ranges[] = {{0x0001, 0x007E}, {0x0080, 0x00FF}, {0x2121, 0x217E}, {0x2221, 0x227E},
                  {0x2330, 0x237A}, {0x2421, 0x2473}, {0x2521, 0x2576}, {0x2621, 0x2658},
                  {0x2721, 0x2771}, {0x2821, 0x2840}, {0x3021, 0x7426}, {0xFEFF, 0xFEFF},
                  {0xFFFE, 0xFFFE}};
    for (std::int32_t code = 0; code <= 0xFFFF; ++code) {
        bool inside = false;
        for (const auto& r : ranges)
            inside = inside || (code >= r.first && code <= r.last);
        if (!inside) {
            EXPECT_EQ(JisToUnicode(code), 0) << std::hex << "code 0x" << code;
        }
    }
}

// Arguments outside 1250..1258 select 1252, whatever their size. The selected table must then be
// the one that CurrentCodePageTable returns and that JisToUnicode reads for bytes 0x80..0xFF.
TEST_F(JisMapping, SelectCodePageFallsBackTo1252) {
    const struct {
        std::uint16_t argument;
        std::uint16_t selected;
    } cases[] = {{0, 1252},    {1249, 1252}, {1250, 1250}, {1251, 1251}, {1253, 1253},
                 {1257, 1257}, {1258, 1258}, {1259, 1252}, {65535, 1252}};
    for (const auto& c : cases) {
        SelectCodePage(c.argument);
        EXPECT_EQ(CurrentCodePage(), c.selected) << c.argument;
        EXPECT_EQ(CurrentCodePageTable(), CodePageTables[c.selected - 1250u]) << c.argument;
        // An ASSERT, so that a wrong table stops at its first byte instead of reporting all 128.
        for (std::int32_t byte = 0x80; byte <= 0xFF; ++byte)
            ASSERT_EQ(JisToUnicode(byte), CodePageTables[c.selected - 1250u][byte - 0x80u])
                << c.argument << " byte " << byte;
    }
}

// Under 1253 the Greek arithmetic is skipped. Letters become that page's bytes, and the gap U+03A2
// gives the fall-back instead of 0. Decoding is unaffected: JIS 0x2641 and byte 0xE1 both still
// give U+03B1.
TEST_F(JisMapping, GreekAndCyrillicBecomeSingleBytesOnlyUnderTheirCodePages) {
    SelectCodePage(1253);
    ExpectUnits({{0x0391, 0xC1},
                 {0x03A2, FallBack},
                 {0x03B1, 0xE1},
                 {0x03C2, 0xF2},
                 {0x0386, 0xA2},
                 {0x0410, 0x2721},
                 {0xC23B, 0x80}});
    EXPECT_EQ(JisToUnicode(0x2641), 0x03B1);
    EXPECT_EQ(JisToUnicode(0x00E1), 0x03B1);

    // Under 1251 only the Cyrillic branch is skipped. Greek keeps its JIS codes, and the gap
    // U+03C2 still answers 0.
    SelectCodePage(1251);
    ExpectUnits({{0x0410, 0xC0},
                 {0x0401, 0xA8},
                 {0x0451, 0xB8},
                 {0x0400, FallBack},
                 {0x03B1, 0x2641},
                 {0x03C2, 0}});
    EXPECT_EQ(JisToUnicode(0x2721), 0x0410);

    // Back on 1257, both groups use their JIS codes again, which shows that selecting another page
    // leaves nothing behind.
    SelectCodePage(1257);
    ExpectUnits({{0x03B1, 0x2641}, {0x0410, 0x2721}, {0xC23B, 0x80}});
}

// The index must answer exactly what the first-match search answers, for every unit under
// every code page, and tell a code from the fall-back value.
TEST_F(JisMapping, IndexEqualsFirstMatchSearchForEveryUnit) {
    // Negatives and units beyond 16 bits cover the negative branch and the uncached search path.
    const std::int32_t outside[] = {INT32_MIN, -0x10000, -1, 0x10000, 0x1FEFF, 0x2FFFE, INT32_MAX};
    for (int codePage = 1250; codePage <= 1258; ++codePage) {
        SelectCodePage(static_cast<std::uint16_t>(codePage));
        int mismatches = 0;
        auto check = [&](std::int32_t unit) {
            for (std::int32_t fallBack : fallBacks) {
                const std::int32_t expected = LiteralUnicodeToJis(unit, fallBack, codePage);
                const std::int32_t actual = UnicodeToJis(unit, fallBack);
                // Every mismatch is counted, but only the first ten per code page are reported, so
                // a systematic error stays readable.
                if (actual != expected && ++mismatches <= 10)
                    ADD_FAILURE() << "code page " << codePage << std::hex << " unit 0x" << unit
                                  << " fall-back 0x" << fallBack << ": 0x" << actual
                                  << ", first match gives 0x" << expected;
            }
        };
        for (std::int32_t unit = 0; unit <= 0xFFFF; ++unit)
            check(unit);
        for (std::int32_t unit : outside)
            check(unit);
        EXPECT_EQ(mismatches, 0) << "code page " << codePage;
    }
}

// The probe's byte per unit says what UnicodeToJis says: a code other than 0 or not.
TEST_F(JisMapping, CodedUnitsAgreeWithUnicodeToJisForEveryUnit) {
    for (int codePage = 1250; codePage <= 1258; ++codePage) {
        SelectCodePage(static_cast<std::uint16_t>(codePage));
        // CodedUnits is read again after each selection, because which units have a code depends
        // on the page. A unit counts as coded only when UnicodeToJis with fall-back 0 gives
        // non-zero, so unit 0 and the Greek gaps count as uncoded.
        const auto& coded = CodedUnits();
        int mismatches = 0;
        for (std::int32_t unit = 0; unit <= 0xFFFF; ++unit) {
            const int expected = UnicodeToJis(unit, 0) != 0 ? 1 : 0;
            if (coded[static_cast<std::size_t>(unit)] != expected && ++mismatches <= 10)
                ADD_FAILURE() << "code page " << codePage << std::hex << " unit 0x" << unit;
        }
        EXPECT_EQ(mismatches, 0) << "code page " << codePage;
    }
}

// Every code with a meaning beyond the single bytes comes back from its unit, but for the
// listed exceptions, which come back as stated.
TEST_F(JisMapping, RoundTripOfTheDoubleByteCodes) {
    // 1253 and 1251 are included because there Greek and Cyrillic leave their JIS codes for single
    // bytes. Codes from 0x100 up leave out the single bytes, which RoundTripOfTheSingleBytesOf1257
    // covers.
    for (std::uint16_t codePage : {1257, 1253, 1251}) {
        SelectCodePage(codePage);
        for (std::int32_t code = 0x100; code <= 0xFFFF; ++code) {
            const std::int32_t unit = JisToUnicode(code);
            if (unit == 0)
                continue;
            const std::int32_t back = UnicodeToJis(unit, JisReplacementCode);
            std::int32_t expected = code;
            // U+005C, from 0x2140, is at most 0x7E and therefore answers for itself.
            if (code == 0x2140)
                expected = 0x5C;
            else if ((code >= 0x233A && code <= 0x2340) || code == 0x235B ||
                     (code >= 0x235D && code <= 0x2360))
                expected = FirstCodeIn(NonKanjiTable, unit, 0x2121, 94);
            else if ((codePage == 1253 && code >= 0x2621 && code <= 0x2658) ||
                     (codePage == 1251 && code >= 0x2721 && code <= 0x2771))
                expected = FirstCodeIn(CodePageTables[codePage - 1250u], unit, 0x80, 128);
            EXPECT_EQ(back, expected) << codePage << std::hex << " code 0x" << code;
            // Even where the code differs, it must still decode to the same unit.
            EXPECT_EQ(JisToUnicode(back), unit) << codePage << std::hex << " code 0x" << code;
        }
    }
}

// Each byte of 1257 is decoded and encoded again. A unit that also has a JIS code must come back
// as a double-byte code that decodes to the same unit.
TEST_F(JisMapping, RoundTripOfTheSingleBytesOf1257) {
    // Values that also have a JIS code, which wins.
    const std::set<std::int32_t> withJisCode = {
        0x2026, 0x2020, 0x2021, 0x2030, 0x00A8, 0x2018, 0x2019, 0x201C, 0x201D, 0x00A2,
        0x00A3, 0x00A7, 0x00AC, 0x00B0, 0x00B1, 0x00B4, 0x00B6, 0x00D7, 0x00F7};
    std::set<std::int32_t> seenWithJisCode;
    for (std::int32_t code = 0x80; code <= 0xFF; ++code) {
        const std::int32_t unit = JisToUnicode(code);
        const std::int32_t back = UnicodeToJis(unit, JisReplacementCode);
        if (withJisCode.count(unit)) {
            seenWithJisCode.insert(unit);
            EXPECT_GE(back, 0x2121) << std::hex << "code 0x" << code;
            EXPECT_EQ(JisToUnicode(back), unit) << std::hex << "code 0x" << code;
        } else {
            // All other units return their own byte. The exception is 0xC23B, which several bytes
            // hold: it returns 0x80, the first of them.
            EXPECT_EQ(back, unit == 0xC23B ? 0x80 : code) << std::hex << "code 0x" << code;
        }
    }
    // Each listed unit must really occur among the bytes, so the set cannot hold entries that no
    // longer apply.
    EXPECT_EQ(seenWithJisCode, withJisCode);
}
