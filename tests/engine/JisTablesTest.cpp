/*
 * Checks the shape of the JIS and code-page tables directly: which cells are empty, that no
 * non-zero value appears twice, and fixed values at the ends of each region and at chosen cells.
 * Small helpers turn a JIS code, or a code page and a byte, into an index with the same layout the
 * mapping relies on. They use bounds-checked access, so a wrong layout throws instead of reading
 * past a table.
 */
#include "tables/JisTables.h"

#include <cstdint>
#include <gtest/gtest.h>
#include <map>
#include <set>
#include <vector>

namespace {

// For example, 0x3121 gives (0x31 - 0x30) × 94 + 0 = 94.
std::uint16_t KanjiAt(int code) {
    return KanjiTable.at(
        static_cast<std::size_t>(((code >> 8) - 0x30) * 94 + (code & 0xFF) - 0x21));
}

// Entry of a code of rows 0x21, 0x22 or of 0x2821..0x2840.
std::uint16_t NonKanjiAt(int code) {
    const int cell = (code & 0xFF) - 0x21;
    // Any row other than 0x21 and 0x22 is taken as the 0x2821 region, so 0x2840 gives 188 + 0x1F =
    // 219.
    const int first = (code >> 8) == 0x21 ? 0 : (code >> 8) == 0x22 ? 94 : 188;
    return NonKanjiTable.at(static_cast<std::size_t>(first + cell));
}

std::uint16_t CodePageAt(int codePage, int byte) {
    return CodePageTables.at(static_cast<std::size_t>(codePage - 1250))
        .at(static_cast<std::size_t>(byte - 0x80));
}

// Both ends are included; the result is empty when first exceeds last.
std::vector<int> Span(int first, int last) {
    std::vector<int> codes;
    for (int code = first; code <= last; ++code)
        codes.push_back(code);
    return codes;
}

} // namespace

TEST(JisTables, KanjiCellsAreEmptyExactlyAt4F54To4F7E) {
    std::vector<int> empty;
    for (std::size_t i = 0; i < KanjiTable.size(); ++i)
        if (KanjiTable[i] == 0)
            empty.push_back(static_cast<int>((0x30 + i / 94) << 8 | (0x21 + i % 94)));
    EXPECT_EQ(empty, Span(0x4F54, 0x4F7E));
    // Row 0x4F from 0x54 to 0x7E is 43 cells, so the table holds 6355 filled cells.
    EXPECT_EQ(KanjiTable.size() - empty.size(), 6355u);
}

TEST(JisTables, NonKanjiCellsAreEmptyExactlyAtTheUnassignedCellsOfRow22) {
    std::vector<int> expected;
    for (const auto& [first, last] : {std::pair{0x222F, 0x2239},
                                      {0x2242, 0x2249},
                                      {0x2251, 0x225B},
                                      {0x226B, 0x2271},
                                      {0x227A, 0x227D}})
        for (int code : Span(first, last))
            expected.push_back(code);
    // 11 + 8 + 11 + 7 + 4 = 41 unassigned cells.
    ASSERT_EQ(expected.size(), 41u);

    std::vector<int> empty;
    std::vector<int> codes = Span(0x2121, 0x217E);
    for (int code : Span(0x2221, 0x227E))
        codes.push_back(code);
    for (int code : Span(0x2821, 0x2840))
        codes.push_back(code);
    // The 94 + 94 + 32 = 220 codes must cover the table exactly, so that every entry is checked.
    ASSERT_EQ(codes.size(), NonKanjiTable.size());
    for (int code : codes)
        if (NonKanjiAt(code) == 0)
            empty.push_back(code);
    EXPECT_EQ(empty, expected);
}

// Zero entries mark empty cells and are skipped. With no duplicates, a unit matches at most one
// cell, so no entry shadows another in the mapping's search. 6355 + 220 - 41 = 6534 distinct
// values confirms that every filled cell was recorded.
TEST(JisTables, NoValueTwiceAcrossKanjiAndNonKanji) {
    std::map<std::uint16_t, int> seen;
    auto record = [&](std::uint16_t value, const char* table, std::size_t index) {
        if (value == 0)
            return;
        const auto [it, inserted] = seen.emplace(value, 0);
        EXPECT_TRUE(inserted) << "U+" << std::hex << value << " again in " << table << " entry "
                              << std::dec << index;
    };
    for (std::size_t i = 0; i < KanjiTable.size(); ++i)
        record(KanjiTable[i], "KanjiTable", i);
    for (std::size_t i = 0; i < NonKanjiTable.size(); ++i)
        record(NonKanjiTable[i], "NonKanjiTable", i);
    EXPECT_EQ(seen.size(), 6355u + 220u - 41u);
}

TEST(JisTables, AnchorAndVariantCells) {
    const struct {
        int code;
        std::uint16_t value;
    } cases[] = {
        // Variant cells: the values the engine has chosen where published mappings differ.
        {0x213D, 0x2015},
        {0x2140, 0x005C},
        {0x2141, 0xFF5E},
        {0x2142, 0x2016},
        {0x215D, 0x2212},
        {0x2171, 0x00A2},
        {0x2172, 0x00A3},
        {0x224C, 0x00AC},
        // Anchors at the ends of each table and region.
        {0x2121, 0x3000},
        {0x217E, 0x25C7},
        {0x2221, 0x25C6},
        {0x2223, 0x25A0},
        {0x227E, 0x25EF},
        {0x2821, 0x2500},
        {0x2840, 0x2542},
        {0x3021, 0x4E9C},
        {0x307E, 0x852D},
        {0x3121, 0x9662},
        {0x4F53, 0x8155},
        {0x5021, 0x5F0C},
        {0x7421, 0x582F},
        {0x7425, 0x51DC},
        {0x7426, 0x7199},
    };
    for (const auto& c : cases) {
        // Codes from 0x3021 up are kanji cells; anything lower is read from the non-kanji table.
        const std::uint16_t actual = c.code >= 0x3021 ? KanjiAt(c.code) : NonKanjiAt(c.code);
        EXPECT_EQ(actual, c.value) << std::hex << "JIS 0x" << c.code;
    }
}

// Besides the exact set of bytes holding 0xC23B per page, no byte of any table may hold 0. A 0
// from JisToUnicode for a byte therefore never comes from an empty cell.
TEST(JisTables, CodePageBytesWithoutACharacterHoldC23B) {
    const std::map<int, std::set<int>> expected = {
        {1250, {0x80, 0x81, 0x83, 0x88, 0x90, 0x98, 0xAC}},
        {1251, {0x88, 0x98}},
        {1252, {0x80, 0x81, 0x8D, 0x8E, 0x8F, 0x90, 0x9D, 0x9E}},
        {1253,
         {0x80, 0x81, 0x88, 0x8A, 0x8C, 0x8D, 0x8E, 0x8F, 0x90, 0x98, 0x9A, 0x9C, 0x9D, 0x9E, 0x9F,
          0xAA, 0xD2, 0xFF}},
        {1254, {0x80, 0x81, 0x8D, 0x8E, 0x8F, 0x90, 0x9D, 0x9E}},
        {1255, {0x80, 0x81, 0x8A, 0x8C, 0x8D, 0x8E, 0x8F, 0x90, 0x9A, 0x9C,
                0x9D, 0x9E, 0x9F, 0xA1, 0xAA, 0xB8, 0xBA, 0xBF, 0xD7, 0xD8,
                0xD9, 0xDA, 0xDB, 0xDC, 0xDD, 0xDE, 0xDF, 0xFB, 0xFC, 0xFF}},
        {1256, {0x80, 0x8A, 0x8F, 0x98, 0x9A, 0x9F, 0xAA, 0xC0, 0xFF}},
        {1257, {0x80, 0x81, 0x83, 0x88, 0x8A, 0x8C, 0x90, 0x98, 0x9A, 0x9C, 0x9F, 0xA1, 0xA5}},
        {1258, {0x80, 0x81, 0x8A, 0x8D, 0x8E, 0x8F, 0x90, 0x9A, 0x9D, 0x9E}},
    };
    for (const auto& [codePage, bytes] : expected) {
        std::set<int> actual;
        for (int byte = 0x80; byte <= 0xFF; ++byte) {
            if (CodePageAt(codePage, byte) == 0xC23B)
                actual.insert(byte);
            EXPECT_NE(CodePageAt(codePage, byte), 0) << codePage << " byte " << byte;
        }
        EXPECT_EQ(actual, bytes) << "code page " << codePage;
    }
}

TEST(JisTables, CodePageAnchorsAndOverrides) {
    const struct {
        int codePage;
        int byte;
        std::uint16_t value;
    } cases[] = {
        {1255, 0xCA, 0x05BA}, {1258, 0xCC, 0x0340}, {1258, 0xEC, 0x0341}, // our overrides
        {1250, 0x8A, 0x0160}, {1250, 0xFF, 0x02D9}, {1251, 0x80, 0x0402}, {1251, 0xC0, 0x0410},
        {1251, 0xFF, 0x044F}, {1252, 0x82, 0x201A}, {1252, 0x9F, 0x0178}, {1252, 0xFF, 0x00FF},
        {1253, 0xC1, 0x0391}, {1253, 0xE1, 0x03B1}, {1253, 0xF2, 0x03C2}, {1254, 0xD0, 0x011E},
        {1254, 0xFD, 0x0131}, {1255, 0xE0, 0x05D0}, {1255, 0xFA, 0x05EA}, {1256, 0x81, 0x067E},
        {1256, 0xC7, 0x0627}, {1257, 0x97, 0x2014}, {1257, 0xE4, 0x00E4}, {1257, 0xFF, 0x02D9},
        {1258, 0xD2, 0x0309}, {1258, 0xFE, 0x20AB},
    };
    for (const auto& c : cases)
        EXPECT_EQ(CodePageAt(c.codePage, c.byte), c.value)
            << c.codePage << std::hex << " byte 0x" << c.byte;
}
