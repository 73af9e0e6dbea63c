/*
 * Builds the Windows variants' mapping tables and caches each one in a function-local static on
 * first use. One shared index maps codes to UTF-16 units and back. Pair tables map two bytes to a
 * code: an embedded copy is used where one is found, and otherwise the table is built. Encode
 * tables map a code to packed bytes: single bytes come first, then the forms the variant's
 * callback adds, then the overrides, which win.
 */
#include "WindowsMapping.h"

#include "CodeMaps.h"
#include "tables/EmbeddedTables.h"
#include "tables/WindowsTables.h"

#include <array>
#include <memory>

namespace {

// Index i in a 94-cell table is row 0x21 + i / 94, cell 0x21 + i % 94: i = 95 gives 0x2222.
constexpr std::int32_t RowsAndCells = 94;

// The two 65,536-entry arrays take 256 KiB together, so the index is held through make_unique.
struct TIndexes {
    std::array<std::uint16_t, 0x10000> Units{};
    // Storing code + 1 lets code 0 (NUL) be stored while 0 still means no code.
    std::array<std::uint16_t, 0x10000> Codes{}; // code + 1, 0 for none
};

// A later set overwrites an earlier one, so where two codes give one unit, Codes keeps the last
// code set.
const TIndexes& Indexes() {
    static const auto indexes = [] {
        auto built = std::make_unique<TIndexes>();
        auto set = [&built](std::int32_t code, std::int32_t unit) {
            built->Units[static_cast<std::size_t>(code)] = static_cast<std::uint16_t>(unit);
            built->Codes[static_cast<std::size_t>(unit)] = static_cast<std::uint16_t>(code + 1);
        };
        // Bytes 0x00..0x9F map to themselves, except 0x8E and 0x8F, which stay unmapped.
        for (std::int32_t code = 0; code < 0xA0; ++code)
            if (code < 0x80 || (code != 0x8E && code != 0x8F))
                set(code, code);
        for (std::size_t i = 0; i < WindowsJisUnits.size(); ++i)
            if (WindowsJisUnits[i] != 0)
                set(static_cast<std::int32_t>((0x21 + i / RowsAndCells) << 8 |
                                              (0x21 + i % RowsAndCells)),
                    WindowsJisUnits[i]);
        for (std::size_t i = 0; i < WindowsSupplementUnits.size(); ++i)
            set(WindowsSupplementBase + static_cast<std::int32_t>(i), WindowsSupplementUnits[i]);
        // The user-defined codes map in order onto the private-use area from U+E000.
        for (std::int32_t i = 0; i < WindowsPrivateUnits; ++i)
            set(WindowsPrivateBase + i, 0xE000 + i);
        // Kana byte 0xA1 gives U+FF61 and 0xDF gives U+FF9F.
        for (std::int32_t b = 0xA1; b <= 0xDF; ++b)
            set(WindowsKanaBase | b, 0xFF61 + b - 0xA1);
        return built;
    }();
    return *indexes;
}

using TPairTable = std::array<std::uint16_t, 0x10000>;
using TEncodeTable = std::array<std::uint32_t, 0x10000>;

std::size_t PairIndex(std::int32_t first, std::int32_t second) {
    // The first byte is the low half: 0x81 0x40 gives index 0x4081.
    return static_cast<std::size_t>(first | second << 8);
}

std::int32_t Cp932Lead(std::size_t row) {
    // Rows 0..0x1E take leads 0x81..0x9F, and later rows jump to 0xE0, so row 0x1F gets 0xE0. This
    // passes over the single-byte range 0xA0..0xDF.
    return static_cast<std::int32_t>(row < 0x1F ? 0x81 + row : 0xE0 + row - 0x1F);
}

// Reading order: single bytes, then pairs, then triples; the first form of a code is what
// the encoder writes for it, unless glibc writes another (the overrides).
template <std::size_t N>
std::unique_ptr<TEncodeTable> EncodeTable(std::uint32_t replacement,
                                          const std::array<TWindowsOverride, N>& overrides,
                                          auto addForms) {
    auto table = std::make_unique<TEncodeTable>();
    // Every entry starts flagged LostBytes, so add fills only untouched entries and a code's first
    // form is the one kept.
    table->fill(replacement | LostBytes);
    auto add = [&table](std::int32_t code, std::uint32_t bytes) {
        std::uint32_t& entry = (*table)[static_cast<std::size_t>(code)];
        if ((entry & LostBytes) != 0)
            entry = bytes;
    };
    for (std::int32_t b = 0; b < 0x80; ++b)
        add(b, PackedBytes(1, static_cast<std::uint32_t>(b)));
    addForms(add);
    for (const TWindowsOverride& entry : overrides)
        (*table)[entry.Code] = entry.Bytes;
    return table;
}

// The embedded table of part, used in place; else the one build makes (once: each table
// has a build of its own).
const std::uint16_t* PairTable(TEmbeddedPart part, auto build) {
    // The embedded table is used only when it is found and has a whole block; otherwise the build
    // runs.
    if (const std::optional<TEmbeddedTable> table = FindEmbeddedTable(EmbeddedKey(0, part));
        table && table->Whole() != nullptr)
        return static_cast<const std::uint16_t*>(table->Whole());
    static const auto built = [build] {
        auto entries = std::make_unique<TPairTable>();
        build(*entries);
        return entries;
    }();
    return built->data();
}

} // namespace

std::int32_t WindowsJisToUnicode(std::int32_t code) {
    // The unsigned cast turns negatives into large values, so they also return 0 with any code
    // above 0xFFFF.
    if (static_cast<std::uint32_t>(code) > 0xFFFF)
        return 0;
    return Indexes().Units[static_cast<std::size_t>(code)];
}

std::int32_t WindowsUnicodeToJis(std::int32_t unit, std::int32_t fallBack) {
    if (static_cast<std::uint32_t>(unit) > 0xFFFF)
        return fallBack;
    const std::uint16_t entry = Indexes().Codes[static_cast<std::size_t>(unit)];
    // Subtracting 1 undoes the +1 offset.
    return entry != 0 ? entry - 1 : fallBack;
}

const std::uint16_t* Cp932PairTable() {
    // The pointer is static, so the embedded lookup or build happens on the first call only.
    static const std::uint16_t* const table =
        PairTable(TEmbeddedPart::Cp932Pairs, [](TPairTable& built) {
            for (std::size_t i = 0; i < Cp932PairCodes.size(); ++i)
                built[PairIndex(Cp932Lead(i / Cp932Trails),
                                static_cast<std::int32_t>(0x40 + i % Cp932Trails))] =
                    Cp932PairCodes[i];
        });
    return table;
}

const std::uint16_t* EucMsPairTable() {
    static const std::uint16_t* const table =
        PairTable(TEmbeddedPart::EucMsPairs, [](TPairTable& built) {
            for (std::size_t i = 0; i < EucMsPairCodes.size(); ++i)
                built[PairIndex(static_cast<std::int32_t>(0xA1 + i / RowsAndCells),
                                static_cast<std::int32_t>(0xA1 + i % RowsAndCells))] =
                    EucMsPairCodes[i];
        });
    return table;
}

const std::uint32_t* Cp932EncodeTable() {
    static const auto table = EncodeTable(PackedBytes(2, 0x81, 0xA1), Cp932Overrides, [](auto add) {
        for (std::int32_t b = 0xA1; b <= 0xDF; ++b)
            add(WindowsKanaBase | b, PackedBytes(1, static_cast<std::uint32_t>(b)));
        for (std::size_t i = 0; i < Cp932PairCodes.size(); ++i)
            if (Cp932PairCodes[i] != 0)
                add(Cp932PairCodes[i],
                    PackedBytes(2, static_cast<std::uint32_t>(Cp932Lead(i / Cp932Trails)),
                                static_cast<std::uint32_t>(0x40 + i % Cp932Trails)));
    });
    return table->data();
}

const std::uint32_t* EucMsEncodeTable() {
    static const auto table = EncodeTable(PackedBytes(2, 0xA2, 0xA3), EucMsOverrides, [](auto add) {
        // EUC writes 0x80..0x9F as single bytes, except 0x8E and 0x8F, which start longer forms.
        for (std::int32_t b = 0x80; b < 0xA0; ++b)
            if (b != 0x8E && b != 0x8F)
                add(b, PackedBytes(1, static_cast<std::uint32_t>(b)));
        for (std::int32_t b = 0xA1; b <= 0xDF; ++b)
            add(WindowsKanaBase | b, PackedBytes(2, 0x8E, static_cast<std::uint32_t>(b)));
        for (std::size_t i = 0; i < EucMsPairCodes.size(); ++i)
            if (EucMsPairCodes[i] != 0)
                add(EucMsPairCodes[i],
                    PackedBytes(2, static_cast<std::uint32_t>(0xA1 + i / RowsAndCells),
                                static_cast<std::uint32_t>(0xA1 + i % RowsAndCells)));
        // Triples are 0x8F followed by the row and cell bytes, each from 0xA1.
        for (std::size_t i = 0; i < EucMsTripleCodes.size(); ++i)
            if (EucMsTripleCodes[i] != 0)
                add(EucMsTripleCodes[i],
                    PackedBytes(3, 0x8F, static_cast<std::uint32_t>(0xA1 + i / RowsAndCells),
                                static_cast<std::uint32_t>(0xA1 + i % RowsAndCells)));
    });
    return table->data();
}
