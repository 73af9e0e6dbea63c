#include "CodeMaps.h"

#include "EncodingCodes.h"
#include "JisMapping.h"
#include "Pages.h"
#include "StreamConversion.h"
#include "WindowsMapping.h"
#include "tables/EmbeddedTables.h"
#include "tables/WindowsTables.h"

#include <bitset>
#include <mutex>
#include <optional>

namespace {

constexpr std::size_t Rows = 256;
constexpr std::size_t RowSize = 256;

struct TFusedTable {
    std::array<std::uint32_t, 0x10000> Entries;
    std::uint32_t Empty;
    std::uint32_t BuiltFor;
    std::bitset<Rows> Written; // the rows holding other than zeros
};

// The maps a set builds or copies out.
struct TMapStorage {
    std::array<std::uint32_t, 0x10000> Codes;
    std::array<std::uint16_t, 0x10000> Units;
    std::array<std::uint32_t, 0x10000> UnitCodes;
};

// One set of maps for each pair of mappings a conversion reads and writes by.
struct TMapSet {
    TCodeMaps Maps; // of Storage, or of embedded tables in place
    TMapStorage Storage;
    std::uint32_t BuiltFor; // Source() of the build, 0 before the first
    // The entry of every code without a meaning.
    std::uint32_t NoMeaning;
    std::array<TFusedTable, static_cast<std::size_t>(TFusedTarget::Count)> Fused;
};

// In static storage, its pages populated in one go before it is written: faulting them in one
// by one costs a process more than writing them. Index: Windows reading side * 2 + Windows
// writing side.
std::mutex guard;
constinit std::array<TMapSet, 4> sets{};
bool useEmbedded = true;

// The maps of the ten encodings among themselves, and of the Windows variants with Unicode
// or each other, are embedded whole and used in place: such a conversion touches only the
// pages it reads. Between the Windows variants and the other encodings they are copied out
// on first use (640 KiB a set), which keeps the program 600 KB smaller each.
constexpr bool MapsInPlace(std::size_t set) {
    return set == 0 || set == 3;
}

// The tables conversions use at the embedded code page come in with the program
// (tools/gen_code_tables); any other code page builds them here.
std::optional<TEmbeddedTable> Embedded(std::size_t set, TEmbeddedPart part,
                                       std::size_t offset = 0) {
    if (!useEmbedded || EmbeddedCodePage() != CurrentCodePage())
        return std::nullopt;
    return FindEmbeddedTable(EmbeddedKey(set, part, offset));
}

// What the tables are built from now: the code page, and whether the embedded tables.
std::uint32_t Source() {
    return CurrentCodePage() | (Embedded(0, TEmbeddedPart::Codes) ? 1u << 16 : 0);
}

// An embedded map in place, or copied into storage.
template <class T>
std::span<const T> TakeMap(const TEmbeddedTable& table, std::array<T, 0x10000>& storage) {
    if (const void* whole = table.Whole())
        return {static_cast<const T*>(whole), storage.size()};
    PopulatePages(storage.data(), sizeof storage);
    for (std::size_t row = 0; row < Rows; ++row)
        table.CopyRow(row, storage.data());
    return storage;
}

bool TakeEmbeddedMaps(TMapSet& set, std::size_t index) {
    const auto codes = Embedded(index, TEmbeddedPart::Codes);
    const auto units = Embedded(index, TEmbeddedPart::Units);
    const auto unitCodes = Embedded(index, TEmbeddedPart::UnitCodes);
    if (!codes || !units || !unitCodes)
        return false;
    set.Maps = {TakeMap(*codes, set.Storage.Codes), TakeMap(*units, set.Storage.Units),
                TakeMap(*unitCodes, set.Storage.UnitCodes)};
    set.NoMeaning = codes->Extra();
    return true;
}

// The rows of zeros (codes without a meaning) stay as static storage has them, untouched,
// unless a build for another code page wrote them.
bool TakeEmbeddedFused(TFusedTable& table, std::size_t index, TFusedTarget target) {
    const auto embedded = Embedded(index, TEmbeddedPart::Fused, static_cast<std::size_t>(target));
    if (!embedded)
        return false;
    const auto copied = [&](std::size_t row) {
        return !embedded->RowIsZero(row) || table.Written[row];
    };
    // Each run of rows to write, populated first.
    for (std::size_t row = 0; row < Rows;) {
        if (!copied(row)) {
            ++row;
            continue;
        }
        std::size_t end = row + 1;
        while (end < Rows && copied(end))
            ++end;
        PopulatePages(&table.Entries[row * RowSize], (end - row) * RowSize * sizeof(std::uint32_t));
        for (; row < end; ++row)
            embedded->CopyRow(row, table.Entries.data());
    }
    for (std::size_t row = 0; row < Rows; ++row)
        table.Written[row] = !embedded->RowIsZero(row);
    table.Empty = embedded->Extra();
    return true;
}

// A unit's answer for a unit without a code, where the replacement would hide whether the
// unit has a code of its own (U+25A0 does: the replacement itself).
constexpr std::int32_t NoCode = -2;

// Units and codes 0..0xFFFF only. The ten encodings' mapping is read from its indexes
// directly: a build asks it some 200,000 times, and a small file's conversion waits for that.
struct TMapping {
    bool Windows;
    const std::uint16_t* Codes = JisIndex().data();
    const std::uint16_t* Units = UnitIndex().data();
    std::int32_t UnitToCode(std::int32_t unit) const {
        if (Windows)
            return WindowsUnicodeToJis(unit, NoCode);
        const std::uint16_t entry = Codes[unit];
        return entry != 0 ? entry - 1 : NoCode;
    }
    std::int32_t CodeToUnit(std::int32_t code) const {
        return Windows ? WindowsJisToUnicode(code) : Units[code];
    }
    std::int32_t Replacement() const {
        return Windows ? WindowsReplacementCode : JisReplacementCode;
    }
};

void BuildCodeMaps(TMapSet& set, TMapping reading, TMapping writing) {
    TMapStorage& maps = set.Storage;
    PopulatePages(&maps, sizeof maps);
    // The units of a Unicode source are read by the writing side's mapping. As MapUnitToJis
    // has it: every value up to 0x7E is itself; above, a unit whose code does not give it
    // back (none, or 0 for the gaps of the Greek rows) is lost.
    for (std::int32_t unit = 0; unit <= 0xFFFF; ++unit) {
        std::int32_t code = unit;
        bool lost = false;
        if (unit > 0x7E) {
            code = writing.UnitToCode(unit);
            if (code == NoCode)
                code = writing.Replacement();
            lost = writing.CodeToUnit(code) != unit;
        }
        maps.UnitCodes[static_cast<std::size_t>(unit)] =
            static_cast<std::uint32_t>(code) | (lost ? LostCode : 0);
    }
    // The text carries each code's unit, U+FFFD for a code without a meaning; a code is lost
    // where the way back does not give that meaning. What a Windows variant could not read
    // arrives as U+FFFD and is lost whatever it becomes.
    for (std::int32_t code = 0; code <= 0xFFFF; ++code) {
        const std::int32_t unit = reading.CodeToUnit(code);
        const std::int32_t text = unit != 0 || code == 0 ? unit : 0xFFFD;
        std::int32_t back = text <= 0x7E ? text : writing.UnitToCode(text);
        if (back == NoCode)
            back = writing.Replacement();
        const bool lost = code != 0 && (unit == 0 || writing.CodeToUnit(back) != text ||
                                        (reading.Windows && code == WindowsReplacementCode));
        const std::uint32_t entry = static_cast<std::uint32_t>(back) | (lost ? LostCode : 0);
        maps.Codes[static_cast<std::size_t>(code)] = entry;
        if (unit == 0 && code != 0)
            set.NoMeaning = entry;
    }
    for (std::size_t code = 0; code < maps.Units.size(); ++code)
        maps.Units[code] = static_cast<std::uint16_t>(
            writing.CodeToUnit(static_cast<std::int32_t>(maps.Codes[code] & 0xFFFF)));
}

TMapSet& EnsureCodeMaps(std::size_t index) {
    TMapSet& set = sets[index];
    if (const std::uint32_t source = Source(); set.BuiltFor != source) {
        if (!TakeEmbeddedMaps(set, index)) {
            BuildCodeMaps(set, {index >= 2}, {index % 2 == 1});
            set.Maps = {set.Storage.Codes, set.Storage.Units, set.Storage.UnitCodes};
        }
        set.BuiltFor = source;
    }
    return set;
}

void BuildFusedTable(const TMapSet& set, TFusedTable& table, TFusedRule rule) {
    // A code without a meaning becomes the replacement on the way, and is lost.
    const std::int32_t replacement = static_cast<std::int32_t>(set.NoMeaning & 0xFFFF);
    table.Empty =
        rule(replacement, set.Maps.Units[static_cast<std::size_t>(replacement)]) | LostBytes;
    for (std::size_t row = 0; row < Rows; ++row) {
        const auto first = set.Maps.Codes.begin() + static_cast<std::ptrdiff_t>(row * RowSize);
        if (!table.Written[row] && std::all_of(first, first + RowSize, [&set](std::uint32_t entry) {
                return entry == set.NoMeaning;
            }))
            continue;
        table.Written.set(row);
        for (std::size_t code = row * RowSize; code < (row + 1) * RowSize; ++code) {
            const std::uint32_t entry = set.Maps.Codes[code];
            const std::uint32_t bytes =
                rule(static_cast<std::int32_t>(entry & 0xFFFF), set.Maps.Units[code]) |
                ((entry & LostCode) != 0 ? LostBytes : 0);
            table.Entries[code] = bytes ^ table.Empty;
        }
    }
}

bool IsUnicodeEncoding(TEncodingCode code) {
    return code == ecUnicode || code == ecUnicodeReversed || code == ecUtf7 || code == ecUtf8 ||
           code == 14;
}

} // namespace

const TCodeMaps& CurrentCodeMaps() {
    const std::scoped_lock lock(guard);
    return EnsureCodeMaps(0).Maps;
}

const TCodeMaps& CodeMapsFor(TEncodingCode from, TEncodingCode to) {
    const bool reading =
        IsWindowsEncoding(from) || (IsUnicodeEncoding(from) && IsWindowsEncoding(to));
    const bool writing =
        IsWindowsEncoding(to) || (IsUnicodeEncoding(to) && IsWindowsEncoding(from));
    const std::scoped_lock lock(guard);
    return EnsureCodeMaps((reading ? 2 : 0) + (writing ? 1 : 0)).Maps;
}

TFusedBytes FusedBytes(const std::uint32_t* codeMap, TFusedTarget target, TFusedRule rule) {
    const std::scoped_lock lock(guard);
    for (std::size_t index = 0; index < sets.size(); ++index) {
        if (codeMap != sets[index].Maps.Codes.data())
            continue;
        TMapSet& set = EnsureCodeMaps(index);
        TFusedTable& table = set.Fused[static_cast<std::size_t>(target)];
        if (table.BuiltFor != set.BuiltFor) {
            if (!TakeEmbeddedFused(table, index, target)) {
                PopulatePages(&table, sizeof table);
                BuildFusedTable(set, table, rule);
            }
            table.BuiltFor = set.BuiltFor;
        }
        return {table.Entries.data(), table.Empty};
    }
    return {};
}

void UseEmbeddedCodeTables(bool use) {
    const std::scoped_lock lock(guard);
    useEmbedded = use;
}

std::vector<std::uint8_t> CodeTablesBlob() {
    // The conversions of each set, one for each fused table a conversion from the set's
    // reading side uses: running them builds just those tables.
    struct TSetUse {
        TEncodingCode From;
        std::vector<TEncodingCode> To;
    };
    const std::array<TSetUse, 4> uses{{
        {ecShiftJis, {ecUnicode, ecUnicodeReversed, ecUtf8, ecShiftJis, ecEuc, ecAscii}},
        {ecShiftJis, {ecShiftJisWindows, ecEucWindows}},
        {ecShiftJisWindows, {ecShiftJis, ecEuc, ecAscii}},
        {ecShiftJisWindows,
         {ecShiftJisWindows, ecEucWindows, ecUnicode, ecUnicodeReversed, ecUtf8}},
    }};
    const std::uint8_t letter = 'A';
    TJISCBytes out;
    for (const TSetUse& use : uses)
        for (const TEncodingCode to : use.To)
            ConvertBytes({&letter, 1}, use.From, to, out);

    TEmbeddedBlobWriter blob(CurrentCodePage());
    const std::scoped_lock lock(guard);
    for (std::size_t index = 0; index < sets.size(); ++index) {
        const TMapSet& set = sets[index];
        const TCodeMaps& maps = set.Maps;
        const bool whole = MapsInPlace(index);
        blob.Add(EmbeddedKey(index, TEmbeddedPart::Codes), set.NoMeaning, maps.Codes.data(), 4,
                 whole);
        blob.Add(EmbeddedKey(index, TEmbeddedPart::Units), 0, maps.Units.data(), 2, whole);
        blob.Add(EmbeddedKey(index, TEmbeddedPart::UnitCodes), 0, maps.UnitCodes.data(), 4, whole);
        for (std::size_t target = 0; target < set.Fused.size(); ++target)
            if (set.Fused[target].BuiltFor == set.BuiltFor)
                blob.Add(EmbeddedKey(index, TEmbeddedPart::Fused, target), set.Fused[target].Empty,
                         set.Fused[target].Entries.data(), 4, false);
    }
    // The decoders and detection look pairs up in place.
    blob.Add(EmbeddedKey(0, TEmbeddedPart::Cp932Pairs), 0, Cp932PairTable(), 2, true);
    blob.Add(EmbeddedKey(0, TEmbeddedPart::EucMsPairs), 0, EucMsPairTable(), 2, true);
    return blob.Blob();
}
