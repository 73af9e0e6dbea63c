#pragma once
// Tables of 65,536 entries computed while building (tools/gen_code_tables) and linked in as
// read-only data, so that a process does not compute them at start-up. A table is used in
// place where it is stored whole; the others are stored as 256 rows of 256 entries, each row
// kept once for all tables of its entry size, and copied out on first use.

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <vector>

// The blob, where a program links it in (the trelvan_code_tables objects); else empty, and
// every table is built at run time, as in the generator itself.
std::span<const std::uint8_t> EmbeddedTableBytes();

// The code page the embedded tables that depend on one were built for, 0 without a blob.
std::uint32_t EmbeddedCodePage();

// What a table is: the map set it belongs to (CodeMaps.cpp) and its part there, or a table of
// its own.
enum class TEmbeddedPart : std::uint32_t {
    Codes,
    Units,
    UnitCodes,
    Fused, // + TFusedTarget
    Cp932Pairs = 0x40,
    EucMsPairs,
};
constexpr std::uint32_t EmbeddedKey(std::size_t set, TEmbeddedPart part, std::size_t offset = 0) {
    return static_cast<std::uint32_t>(set << 8 | (static_cast<std::size_t>(part) + offset));
}

class TEmbeddedTable {
public:
    static constexpr std::size_t RowCount = 256;
    static constexpr std::size_t RowEntries = 256;

    TEmbeddedTable(std::uint32_t extra, std::uint32_t entrySize, const std::uint16_t* rowOf,
                   const std::uint8_t* rows)
        : FExtra(extra), FEntrySize(entrySize), FRowOf(rowOf), FRows(rows) {}
    // The value the table's owner keeps beside it.
    std::uint32_t Extra() const { return FExtra; }
    // The 65,536 entries in place, nullptr for a table stored in rows.
    const void* Whole() const { return FRowOf == nullptr ? FRows : nullptr; }
    bool RowIsZero(std::size_t row) const { return FRowOf != nullptr && FRowOf[row] == 0; }
    // Writes row into entries, at the place it has in the whole table.
    void CopyRow(std::size_t row, void* entries) const;

private:
    std::uint32_t FExtra;
    std::uint32_t FEntrySize;    // 2 or 4 bytes
    const std::uint16_t* FRowOf; // the pooled row of each row; row 0 is all zero
    const std::uint8_t* FRows;   // the pool, or the whole table
};

std::optional<TEmbeddedTable> FindEmbeddedTable(std::uint32_t key);

// The blob's writing side, for the generator.
class TEmbeddedBlobWriter {
public:
    explicit TEmbeddedBlobWriter(std::uint32_t codePage) : FCodePage(codePage) {}
    void Add(std::uint32_t key, std::uint32_t extra, const void* entries, std::uint32_t entrySize,
             bool whole);
    std::vector<std::uint8_t> Blob() const;

private:
    struct TTable {
        std::uint32_t Key, Extra, EntrySize;
        std::vector<std::uint8_t> Whole; // or empty, and RowOf into the pool of EntrySize
        std::vector<std::uint16_t> RowOf;
    };
    struct TPool {
        std::vector<std::string> Rows;
        std::map<std::string, std::size_t> Index;
        std::size_t Find(const std::string& row);
    };
    TPool& PoolOf(std::uint32_t entrySize) { return entrySize == 2 ? FPool2 : FPool4; }

    std::uint32_t FCodePage;
    std::vector<TTable> FTables;
    TPool FPool2, FPool4;
};
