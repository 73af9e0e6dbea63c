/*
 * Maps UTF-16 units to JIS code-stream values and back for the selected single-byte code page,
 * answering each direction by one lookup in a 64K table. BuildIndexes fills the Jis table by
 * writing every mapping source from lowest to highest priority, so later writes win. It fills the
 * Unicode table by running JisToUnicodeByArithmetic over every code, and derives Coded from Jis.
 * The 1257 set is built while compiling; SelectCodePage rebuilds selectedIndexes for any other
 * page and repoints currentIndexes, which every accessor and lookup reads.
 */
#include "JisMapping.h"

#include "tables/JisTables.h"

#include <array>
#include <cstddef>

namespace {

constexpr std::uint16_t StartUpCodePage = 1257;
constexpr std::uint16_t DefaultCodePage = 1252;
constexpr std::uint16_t FirstCodePage = 1250;
constexpr std::uint16_t LastCodePage = 1258;

constexpr const TCodePageTable& TableOf(std::uint16_t codePage) {
    // The caller keeps codePage within 1250..1258; 1257, for example, reads table 7.
    return CodePageTables[codePage - FirstCodePage];
}

// Both mappings answered ahead for every 16-bit value. Jis: the first-match search of
// UnicodeToJis, as code + 1, 0 for "no code". Unicode: JisToUnicode, measured some 5x faster
// than the arithmetic on kanji-kana text. Coded: Jis told in a byte, for the UTF-16 probe.
struct TIndexes {
    std::array<std::uint16_t, 0x10000> Jis;
    std::array<std::uint16_t, 0x10000> Unicode;
    std::array<std::uint8_t, 0x10000> Coded;
};

// Greek: every unit U+0391..U+03C9 has an answer, 0 for the gaps between the letters.
constexpr std::int32_t GreekCode(std::int32_t unit) {
    // Example: U+0391 gives 0x2621, and U+03A3, past the gap at U+03A2, gives 0x03A3 - 0x0392 +
    // 0x2621 = 0x2632, which JisToUnicodeByArithmetic's 0x0392 branch maps back. A gap's 0 is
    // stored as 1, so UnicodeToJis answers 0 for it rather than fallBack.
    if (unit <= 0x03A1)
        return unit - 0x0391 + 0x2621;
    if (unit == 0x03A2)
        return 0;
    if (unit <= 0x03A9)
        return unit - 0x0392 + 0x2621;
    if (unit <= 0x03B0)
        return 0;
    if (unit <= 0x03C1)
        return unit - 0x0391 + 0x2621;
    if (unit == 0x03C2)
        return 0;
    return unit - 0x0392 + 0x2621;
}

// Cyrillic, or -1 for a unit left to the tables.
constexpr std::int32_t CyrillicCode(std::int32_t unit) {
    // Ё sits between Е and Ж in row 0x27, so U+0416 starts at 0x2728 after Ё took 0x2727.
    if (unit == 0x0401)
        return 0x2727;
    if (unit == 0x0451)
        return 0x2757;
    if (unit >= 0x0410 && unit <= 0x0415)
        return unit - 0x0410 + 0x2721;
    if (unit >= 0x0416 && unit <= 0x042F)
        return unit - 0x0416 + 0x2728;
    if (unit >= 0x0430 && unit <= 0x0435)
        return unit - 0x0430 + 0x2751;
    if (unit >= 0x0436 && unit <= 0x044F)
        return unit - 0x0436 + 0x2758;
    return -1;
}

// Entries 0..93 fill row 0x21, 94..187 row 0x22, and the rest row 0x28; entry 100 gives 0x2221 + 6
// = 0x2227.
constexpr std::int32_t NonKanjiCode(std::size_t entry) {
    const auto i = static_cast<std::int32_t>(entry);
    if (i < 94)
        return 0x2121 + i;
    if (i < 188)
        return 0x2221 + (i - 94);
    return 0x2821 + (i - 188);
}

// Codes 0..0x7E map to themselves, 0x80..0xFF through the code page's table, and 0x7F to 0.
constexpr std::int32_t JisToUnicodeByArithmetic(const TCodePageTable& codePageTable,
                                                std::int32_t code) {
    if (code <= 0x7E)
        return code;
    if (code <= 0xFF)
        return code >= 0x80 ? codePageTable[static_cast<std::size_t>(code - 0x80)] : 0;
    const std::int32_t high = code >> 8;
    const std::int32_t low = code & 0xFF;
    const bool inRow = low >= 0x21 && low <= 0x7E;
    if (high >= 0x30) {
        if (high <= 0x74 && inRow) {
            // Kanji rows start at 0x30 with 94 cells each: 0x3122 is entry 94 + 1 = 95.
            const auto entry = static_cast<std::size_t>((high - 0x30) * 94 + (low - 0x21));
            return entry < KanjiTable.size() ? KanjiTable[entry] : 0;
        }
        // Outside the kanji grid, only the two byte-order marks pass through unchanged.
        return code == 0xFEFF || code == 0xFFFE ? code : 0;
    }
    switch (high) {
    case 0x21: return inRow ? NonKanjiTable[static_cast<std::size_t>(low - 0x21)] : 0;
    case 0x22: return inRow ? NonKanjiTable[static_cast<std::size_t>(94 + low - 0x21)] : 0;
    case 0x23:
        // The whole span, also the cells JIS leaves unassigned.
        return low >= 0x30 && low <= 0x7A ? code - 0x2330 + 0xFF10 : 0;
    case 0x24: return low >= 0x21 && low <= 0x73 ? code - 0x2421 + 0x3041 : 0;
    case 0x25: return low >= 0x21 && low <= 0x76 ? code - 0x2521 + 0x30A1 : 0;
    case 0x26:
        if ((low >= 0x21 && low <= 0x31) || (low >= 0x41 && low <= 0x51))
            return code - 0x2621 + 0x0391;
        if ((low >= 0x32 && low <= 0x38) || (low >= 0x52 && low <= 0x58))
            return code - 0x2621 + 0x0392;
        return 0;
    case 0x27:
        if (low >= 0x21 && low <= 0x26)
            return code - 0x2721 + 0x0410;
        if (low == 0x27)
            return 0x0401;
        if (low >= 0x28 && low <= 0x41)
            return code - 0x2722 + 0x0410;
        if (low >= 0x51 && low <= 0x56)
            return code - 0x2751 + 0x0430;
        if (low == 0x57)
            return 0x0451;
        if (low >= 0x58 && low <= 0x71)
            return code - 0x2752 + 0x0430;
        return 0;
    case 0x28:
        return low >= 0x21 && low <= 0x40
                   ? NonKanjiTable[static_cast<std::size_t>(188 + low - 0x21)]
                   : 0;
    default: return 0;
    }
}

constexpr void BuildIndexes(TIndexes& indexes, std::uint16_t codePage) {
    indexes.Jis.fill(0);
    auto set = [&](std::int32_t unit, std::int32_t code) {
        // Stored as code + 1 so that 0 can mean "no code" while code 0 stays representable.
        indexes.Jis[static_cast<std::size_t>(unit)] = static_cast<std::uint16_t>(code + 1);
    };
    const TCodePageTable& codePageTable = TableOf(codePage);
    // Lowest priority first, every table backwards: what the first-match search would meet
    // first is written last.
    set(0xFEFF, 0xFEFF);
    set(0xFFFE, 0xFFFE);
    for (std::int32_t unit = 0xFF10; unit <= 0xFF5A; ++unit)
        set(unit, unit - 0xFF10 + 0x2330);
    // Backwards, so a unit listed twice ends with its lowest index, the one a first-match search
    // would find.
    for (std::size_t i = codePageTable.size(); i-- > 0;)
        set(codePageTable[i], 0x80 + static_cast<std::int32_t>(i));
    for (std::size_t i = NonKanjiTable.size(); i-- > 0;)
        set(NonKanjiTable[i], NonKanjiCode(i));
    for (std::size_t i = KanjiTable.size(); i-- > 0;) {
        const auto entry = static_cast<std::int32_t>(i);
        set(KanjiTable[i], (0x30 + entry / 94) << 8 | (0x21 + entry % 94));
    }
    // For 1251 and 1253 the Cyrillic or Greek units keep whatever the tables wrote earlier, such
    // as the code page's single-byte codes, instead of row 0x27 or 0x26.
    if (codePage != 1251) {
        for (std::int32_t unit = 0x0401; unit <= 0x0451; ++unit)
            if (const std::int32_t code = CyrillicCode(unit); code >= 0)
                set(unit, code);
    }
    if (codePage != 1253) {
        for (std::int32_t unit = 0x0391; unit <= 0x03C9; ++unit)
            set(unit, GreekCode(unit));
    }
    for (std::int32_t unit = 0x30A1; unit <= 0x30F6; ++unit)
        set(unit, unit - 0x30A1 + 0x2521);
    for (std::int32_t unit = 0x3041; unit <= 0x3093; ++unit)
        set(unit, unit - 0x3041 + 0x2421);
    // ASCII is written last and so outranks every table.
    for (std::int32_t unit = 0; unit <= 0x7E; ++unit)
        set(unit, unit);
    // Every one of the 65536 codes is answered here, so JisToUnicode never runs the arithmetic.
    for (std::int32_t code = 0; code <= 0xFFFF; ++code)
        indexes.Unicode[static_cast<std::size_t>(code)] =
            static_cast<std::uint16_t>(JisToUnicodeByArithmetic(codePageTable, code));
    for (std::size_t unit = 0; unit <= 0xFFFF; ++unit)
        indexes.Coded[unit] = indexes.Jis[unit] > 1 ? 1 : 0;
}

// The start-up selection's indexes, computed while compiling: read-only data that a process
// maps in as it reads them. Any other code page builds its own into selectedIndexes.
constexpr TIndexes StartUpIndexes = [] {
    TIndexes indexes{};
    BuildIndexes(indexes, StartUpCodePage);
    return indexes;
}();
TIndexes selectedIndexes;

// Set while compiling, so lookups made before any SelectCodePage read the start-up indexes.
constinit std::uint16_t currentCodePage = StartUpCodePage;
constinit const TIndexes* currentIndexes = &StartUpIndexes;

} // namespace

void SelectCodePage(std::uint16_t codePage) {
    currentCodePage =
        codePage >= FirstCodePage && codePage <= LastCodePage ? codePage : DefaultCodePage;
    if (currentCodePage == StartUpCodePage) {
        currentIndexes = &StartUpIndexes;
    } else {
        // Any page but 1257, even the one already selected, rebuilds all three tables in place;
        // references taken earlier from the accessors see the new contents.
        BuildIndexes(selectedIndexes, currentCodePage);
        currentIndexes = &selectedIndexes;
    }
}

std::uint16_t CurrentCodePage() {
    return currentCodePage;
}

const TCodePageTable& CurrentCodePageTable() {
    return TableOf(currentCodePage);
}

const std::array<std::uint16_t, 0x10000>& JisIndex() {
    return currentIndexes->Jis;
}

const std::array<std::uint8_t, 0x10000>& CodedUnits() {
    return currentIndexes->Coded;
}

const std::array<std::uint16_t, 0x10000>& UnitIndex() {
    return currentIndexes->Unicode;
}

std::int32_t UnicodeToJis(std::int32_t unit, std::int32_t fallBack) {
    // The unsigned cast sends negatives past 0xFFFF too: -1 comes back as -1, while 0x10000 gets
    // fallBack.
    if (static_cast<std::uint32_t>(unit) > 0xFFFF)
        return unit < 0 ? unit : fallBack;
    const std::uint16_t entry = currentIndexes->Jis[static_cast<std::size_t>(unit)];
    return entry != 0 ? entry - 1 : fallBack;
}

std::int32_t JisToUnicode(std::int32_t code) {
    if (static_cast<std::uint32_t>(code) > 0xFFFF)
        return code < 0 ? code : 0;
    return currentIndexes->Unicode[static_cast<std::size_t>(code)];
}
