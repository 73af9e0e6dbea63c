#include "JisMapping.h"

#include "tables/JisTables.h"

#include <array>
#include <cstddef>

namespace {

constexpr std::uint16_t StartUpCodePage = 1257;
constexpr std::uint16_t DefaultCodePage = 1252;
constexpr std::uint16_t FirstCodePage = 1250;
constexpr std::uint16_t LastCodePage = 1258;

const TCodePageTable& TableOf(std::uint16_t codePage) {
    return CodePageTables[codePage - FirstCodePage];
}

// Constant-initialised, so the start-up selection holds before any dynamic initialiser runs.
// The tables are constant, so pointing at the selected one serves as well as a copy.
constinit std::uint16_t currentCodePage = StartUpCodePage;
constinit const TCodePageTable* currentTable = &CodePageTables[StartUpCodePage - FirstCodePage];

// Both mappings answered ahead for every 16-bit value, for the selected code page (selected
// once: nine copies would cost 2 MB for nothing), and rebuilt by SelectCodePage. An entry
// holds result + 1 (no result is 0xFFFF), so that storage still zero-initialised reads as
// "not built yet" and never as wrong answers, whichever static initialiser calls first.
// jisIndex: the first-match search of UnicodeToJis, 0 also for "no code".
// unicodeIndex: JisToUnicode, measured some 5x faster than the arithmetic on kanji-kana text.
std::array<std::uint16_t, 0x10000> jisIndex;
std::array<std::uint16_t, 0x10000> unicodeIndex;
constinit bool indexesBuilt = false;

// Greek: every unit U+0391..U+03C9 has an answer, 0 for the gaps between the letters.
constexpr std::int32_t GreekCode(std::int32_t unit) {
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

constexpr std::int32_t NonKanjiCode(std::size_t entry) {
    const auto i = static_cast<std::int32_t>(entry);
    if (i < 94)
        return 0x2121 + i;
    if (i < 188)
        return 0x2221 + (i - 94);
    return 0x2821 + (i - 188);
}

std::int32_t JisToUnicodeByArithmetic(std::int32_t code) {
    if (code <= 0x7E)
        return code;
    if (code <= 0xFF)
        return code >= 0x80 ? (*currentTable)[static_cast<std::size_t>(code - 0x80)] : 0;
    const std::int32_t high = code >> 8;
    const std::int32_t low = code & 0xFF;
    const bool inRow = low >= 0x21 && low <= 0x7E;
    if (high >= 0x30) {
        if (high <= 0x74 && inRow) {
            const auto entry = static_cast<std::size_t>((high - 0x30) * 94 + (low - 0x21));
            return entry < KanjiTable.size() ? KanjiTable[entry] : 0;
        }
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

void BuildIndexes() {
    auto set = [](std::int32_t unit, std::int32_t code) {
        jisIndex[static_cast<std::size_t>(unit)] = static_cast<std::uint16_t>(code + 1);
    };
    jisIndex.fill(0);
    // Lowest priority first, every table backwards: what the first-match search would meet
    // first is written last.
    set(0xFEFF, 0xFEFF);
    set(0xFFFE, 0xFFFE);
    for (std::int32_t unit = 0xFF10; unit <= 0xFF5A; ++unit)
        set(unit, unit - 0xFF10 + 0x2330);
    for (std::size_t i = currentTable->size(); i-- > 0;)
        set((*currentTable)[i], 0x80 + static_cast<std::int32_t>(i));
    for (std::size_t i = NonKanjiTable.size(); i-- > 0;)
        set(NonKanjiTable[i], NonKanjiCode(i));
    for (std::size_t i = KanjiTable.size(); i-- > 0;) {
        const auto entry = static_cast<std::int32_t>(i);
        set(KanjiTable[i], (0x30 + entry / 94) << 8 | (0x21 + entry % 94));
    }
    if (currentCodePage != 1251) {
        for (std::int32_t unit = 0x0401; unit <= 0x0451; ++unit)
            if (const std::int32_t code = CyrillicCode(unit); code >= 0)
                set(unit, code);
    }
    if (currentCodePage != 1253) {
        for (std::int32_t unit = 0x0391; unit <= 0x03C9; ++unit)
            set(unit, GreekCode(unit));
    }
    for (std::int32_t unit = 0x30A1; unit <= 0x30F6; ++unit)
        set(unit, unit - 0x30A1 + 0x2521);
    for (std::int32_t unit = 0x3041; unit <= 0x3093; ++unit)
        set(unit, unit - 0x3041 + 0x2421);
    for (std::int32_t unit = 0; unit <= 0x7E; ++unit)
        set(unit, unit);
    for (std::int32_t code = 0; code <= 0xFFFF; ++code)
        unicodeIndex[static_cast<std::size_t>(code)] =
            static_cast<std::uint16_t>(JisToUnicodeByArithmetic(code) + 1);
    indexesBuilt = true;
}

// The engine's start-up selection. The state is already 1257 from the start; this builds the
// indexes before main. A conversion run from an earlier static initialiser builds it itself.
[[maybe_unused]] const bool startUpSelection = (SelectCodePage(StartUpCodePage), true);

} // namespace

void SelectCodePage(std::uint16_t codePage) {
    currentCodePage =
        codePage >= FirstCodePage && codePage <= LastCodePage ? codePage : DefaultCodePage;
    currentTable = &TableOf(currentCodePage);
    BuildIndexes();
}

std::uint16_t CurrentCodePage() {
    return currentCodePage;
}

const TCodePageTable& CurrentCodePageTable() {
    return *currentTable;
}

std::int32_t UnicodeToJis(std::int32_t unit, std::int32_t fallBack) {
    if (static_cast<std::uint32_t>(unit) > 0xFFFF)
        return unit < 0 ? unit : fallBack;
    const std::uint16_t entry = jisIndex[static_cast<std::size_t>(unit)];
    if (entry != 0)
        return entry - 1;
    if (!indexesBuilt) {
        BuildIndexes();
        return UnicodeToJis(unit, fallBack);
    }
    return fallBack;
}

std::int32_t JisToUnicode(std::int32_t code) {
    if (static_cast<std::uint32_t>(code) > 0xFFFF)
        return code < 0 ? code : 0;
    std::uint16_t entry = unicodeIndex[static_cast<std::size_t>(code)];
    if (entry == 0) [[unlikely]] {
        BuildIndexes();
        entry = unicodeIndex[static_cast<std::size_t>(code)];
    }
    return entry - 1;
}
