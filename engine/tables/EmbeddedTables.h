#pragma once
// Tables of 65,536 entries computed while building (tools/gen_code_tables.cpp) and linked in
// as read-only data, so that a process does not compute them at start-up. Each is stored as
// its distinct rows of 256 entries and the row each row is, or whole where it is used in
// place.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

// The blob as linked in; empty in the generator itself, which builds every table at run time.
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

struct TEmbeddedTable {
    std::uint32_t Extra;     // a value the table's owner keeps beside it
    std::uint32_t EntrySize; // 2 or 4 bytes
    const std::uint16_t* RowOf;
    const std::uint8_t* Rows;
    bool Whole; // Rows is the table as it is, 65,536 entries
    // Writes the 65,536 entries into entries.
    void CopyTo(void* entries) const;
};

std::optional<TEmbeddedTable> FindEmbeddedTable(std::uint32_t key);

// The blob's writing side, for the generator: a header with the code page, then each table.
std::vector<std::uint8_t> EmbeddedBlobHeader(std::uint32_t codePage);
void AppendEmbeddedTable(std::vector<std::uint8_t>& blob, std::uint32_t key, std::uint32_t extra,
                         const void* entries, std::uint32_t entrySize, bool whole);
