#include "CodeMaps.h"

#include "EncodingCodes.h"
#include "JisMapping.h"
#include "Pages.h"

#include <bitset>
#include <mutex>

namespace {

constexpr std::size_t Rows = 256;
constexpr std::size_t RowSize = 256;

// In static storage, its pages populated in one go on first use: faulting them in one by one
// costs a process more than computing the tables. Units and the fused tables write only the
// rows that hold a code with a meaning.
std::mutex guard;
constinit TCodeMaps maps{};
constinit std::uint16_t builtFor = 0; // the code page, 0 before the first build
// Rows of Codes with an entry other than LostCode; every other row is LostCode throughout,
// its units 0.
std::bitset<Rows> rowsInUse;
std::bitset<Rows> unitRowsWritten;

struct TFusedTable {
    std::array<std::uint32_t, 0x10000> Entries;
    std::uint32_t Empty;
    std::uint16_t BuiltFor;
    std::bitset<Rows> Written;
};
constinit std::array<TFusedTable, static_cast<std::size_t>(TFusedTarget::Count)> fusedTables{};

// UnicodeToJis's answer for a unit without a code, where the replacement would hide whether
// the unit has a code of its own (U+25A0 does: the replacement itself).
constexpr std::int32_t NoCode = -2;

void BuildCodeMaps() {
    for (std::int32_t unit = 0; unit <= 0xFFFF; ++unit) {
        // As MapUnitToJis counts: every value up to 0x7E is itself; above, a unit without a
        // code, or with the code 0 (the gaps of the Greek rows), is lost.
        std::int32_t code = unit;
        bool lost = false;
        if (unit > 0x7E) {
            code = UnicodeToJis(unit, NoCode);
            lost = code == NoCode || code == 0;
            if (code == NoCode)
                code = JisReplacementCode;
        }
        maps.UnitCodes[static_cast<std::size_t>(unit)] =
            static_cast<std::uint32_t>(code) | (lost ? LostCode : 0);
    }
    rowsInUse.reset();
    for (std::int32_t code = 0; code <= 0xFFFF; ++code) {
        // JisToUnicode gives 0..0xFFFF; the way back is the unit's entry above.
        const std::int32_t unit = JisToUnicode(code);
        const std::uint32_t back = maps.UnitCodes[static_cast<std::size_t>(unit)];
        const bool lost = code != 0 && (unit == 0 || (back & LostCode) != 0);
        const std::uint32_t entry = (back & 0xFFFF) | (lost ? LostCode : 0);
        maps.Codes[static_cast<std::size_t>(code)] = entry;
        if (entry != LostCode)
            rowsInUse.set(static_cast<std::size_t>(code) / RowSize);
    }
    for (std::size_t row = 0; row < Rows; ++row) {
        if (!rowsInUse[row] && !unitRowsWritten[row])
            continue; // all 0 already
        unitRowsWritten.set(row);
        for (std::size_t code = row * RowSize; code < (row + 1) * RowSize; ++code)
            maps.Units[code] = static_cast<std::uint16_t>(
                JisToUnicode(static_cast<std::int32_t>(maps.Codes[code] & 0xFFFF)));
    }
}

void EnsureCodeMaps() {
    if (builtFor != CurrentCodePage()) {
        if (builtFor == 0)
            PopulatePages(&maps, sizeof maps);
        BuildCodeMaps();
        builtFor = CurrentCodePage();
    }
}

void BuildFusedTable(TFusedTable& table, TFusedRule rule) {
    // A code without a meaning becomes 0 on the way, its unit 0, and is lost.
    table.Empty = rule(0, 0) | LostBytes;
    for (std::size_t row = 0; row < Rows; ++row) {
        if (!rowsInUse[row] && !table.Written[row])
            continue;
        table.Written.set(row);
        for (std::size_t code = row * RowSize; code < (row + 1) * RowSize; ++code) {
            const std::uint32_t entry = maps.Codes[code];
            const std::uint32_t bytes =
                rule(static_cast<std::int32_t>(entry & 0xFFFF), maps.Units[code]) |
                ((entry & LostCode) != 0 ? LostBytes : 0);
            table.Entries[code] = bytes ^ table.Empty;
        }
    }
    table.BuiltFor = builtFor;
}

} // namespace

const TCodeMaps& CurrentCodeMaps() {
    const std::scoped_lock lock(guard);
    EnsureCodeMaps();
    return maps;
}

TFusedBytes FusedBytes(const std::uint32_t* codeMap, TFusedTarget target, TFusedRule rule) {
    const std::scoped_lock lock(guard);
    if (codeMap != maps.Codes.data())
        return {};
    EnsureCodeMaps();
    TFusedTable& table = fusedTables[static_cast<std::size_t>(target)];
    if (table.BuiltFor != builtFor) {
        if (table.BuiltFor == 0)
            PopulatePages(&table, sizeof table);
        BuildFusedTable(table, rule);
    }
    return {table.Entries.data(), table.Empty};
}
