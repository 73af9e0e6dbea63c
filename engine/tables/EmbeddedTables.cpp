/*
 * Builds and reads one blob of 65,536-entry tables. On the writing side, Add keeps each table
 * either whole or as 256 indices into a pool for its entry size, where identical rows are stored
 * once. Blob then lays out the header, the table headers, each table's data on a 64-byte boundary,
 * and then the 2-byte and 4-byte pools. On the reading side, FindEmbeddedTable scans the table
 * headers of the linked blob for a key and returns a view into it. CopyRow copies a row out of
 * that view. Headers are read with memcpy, so their place in the blob needs no alignment of its
 * own.
 */
#include "EmbeddedTables.h"

#include <cstring>

namespace {

constexpr std::uint32_t Magic = 0x324C4554; // "TEL2": a blob of this layout
constexpr std::size_t Alignment = 64;

// The blob: the header, the tables' headers, then each table's row list or whole entries,
// then the pool of 2-byte rows and the pool of 4-byte rows. Offsets count from the blob's
// start, which is aligned to Alignment.
struct THeader {
    std::uint32_t Magic;
    std::uint32_t CodePage;
    std::uint32_t Tables;
    std::uint32_t Pool2; // offset of the pool of 2-byte rows
    std::uint32_t Pool4;
};
struct TTableHeader {
    std::uint32_t Key;
    std::uint32_t Extra;
    std::uint32_t EntrySize;
    std::uint32_t Whole; // 1 where Offset is the whole table, 0 where it is the row list
    std::uint32_t Offset;
};

// A blob shorter than the header gives an all-zero header; Magic is non-zero, so callers treat it
// as no blob.
THeader HeaderOf(std::span<const std::uint8_t> blob) {
    THeader header{};
    if (blob.size() >= sizeof header)
        std::memcpy(&header, blob.data(), sizeof header);
    return header;
}

// Appends the object representation of value in host byte order, padding included, so the reader
// must share that layout.
template <class T> void Put(std::vector<std::uint8_t>& blob, const T& value) {
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(&value);
    blob.insert(blob.end(), bytes, bytes + sizeof value);
}

// Pads with zero bytes up to the next multiple of 64: a size of 100 becomes 128, and 128 stays
// 128.
void Align(std::vector<std::uint8_t>& blob) {
    blob.resize((blob.size() + Alignment - 1) / Alignment * Alignment);
}

} // namespace

// Replaced by EmbeddedTableBytes.cpp where the blob is linked in.
__attribute__((weak)) std::span<const std::uint8_t> EmbeddedTableBytes() {
    // The empty span makes HeaderOf return zeros, so EmbeddedCodePage gives 0 and every lookup
    // gives nullopt.
    return {};
}

std::uint32_t EmbeddedCodePage() {
    const THeader header = HeaderOf(EmbeddedTableBytes());
    return header.Magic == Magic ? header.CodePage : 0;
}

std::optional<TEmbeddedTable> FindEmbeddedTable(std::uint32_t key) {
    const std::span<const std::uint8_t> blob = EmbeddedTableBytes();
    const THeader header = HeaderOf(blob);
    if (header.Magic != Magic)
        return std::nullopt;
    // A linear scan in the order the tables were added; where a key was added twice, the earlier
    // table wins.
    for (std::uint32_t i = 0; i < header.Tables; ++i) {
        TTableHeader table;
        std::memcpy(&table, blob.data() + sizeof header + i * sizeof table, sizeof table);
        if (table.Key != key)
            continue;
        const std::uint8_t* const at = blob.data() + table.Offset;
        // A whole table has no row list, and its entries start at Offset, which is what Whole()
        // hands out.
        if (table.Whole != 0)
            return TEmbeddedTable(table.Extra, table.EntrySize, nullptr, at);
        // At Offset lie 256 uint16 pool indices; the pool is Pool2 for 2-byte entries and Pool4
        // for any other size.
        return TEmbeddedTable(table.Extra, table.EntrySize,
                              reinterpret_cast<const std::uint16_t*>(at),
                              blob.data() + (table.EntrySize == 2 ? header.Pool2 : header.Pool4));
    }
    return std::nullopt;
}

void TEmbeddedTable::CopyRow(std::size_t row, void* entries) const {
    // rowBytes is 256 entries times the entry size, so 1024 for 4-byte entries.
    const std::size_t rowBytes = RowEntries * FEntrySize;
    const std::size_t from = FRowOf != nullptr ? FRowOf[row] : row;
    // The row is written at row × rowBytes, so entries must hold the whole table; it is read from
    // the pooled row, or from the same row of a whole table.
    std::memcpy(static_cast<std::uint8_t*>(entries) + row * rowBytes, FRows + from * rowBytes,
                rowBytes);
}

std::size_t TEmbeddedBlobWriter::TPool::Find(const std::string& row) {
    // Index 0 is kept for an all-zero row the size of the first row asked for, so RowIsZero can
    // test the index alone, and a zero row added later maps to it through Index.
    if (Rows.empty()) { // the zero row first
        Rows.emplace_back(row.size(), '\0');
        Index.emplace(Rows.front(), 0);
    }
    // A row already pooled keeps its first index, which is how duplicates across tables share
    // storage.
    const auto [it, added] = Index.emplace(row, Rows.size());
    if (added)
        Rows.push_back(row);
    return it->second;
}

void TEmbeddedBlobWriter::Add(std::uint32_t key, std::uint32_t extra, const void* entries,
                              std::uint32_t entrySize, bool whole) {
    const auto* bytes = static_cast<const std::uint8_t*>(entries);
    const std::size_t rowBytes = TEmbeddedTable::RowEntries * entrySize;
    TTable table{key, extra, entrySize, {}, {}};
    if (whole) {
        // A whole table is copied as RowCount × rowBytes bytes, e.g. 262,144 for 4-byte entries.
        table.Whole.assign(bytes, bytes + TEmbeddedTable::RowCount * rowBytes);
    } else {
        TPool& pool = PoolOf(entrySize);
        for (std::size_t row = 0; row < TEmbeddedTable::RowCount; ++row)
            table.RowOf.push_back(static_cast<std::uint16_t>(
                pool.Find({reinterpret_cast<const char*>(bytes) + row * rowBytes, rowBytes})));
    }
    FTables.push_back(std::move(table));
}

std::vector<std::uint8_t> TEmbeddedBlobWriter::Blob() const {
    // Header space is zero-filled up front and overwritten at the end, once the offsets are known.
    std::vector<std::uint8_t> blob(sizeof(THeader) + FTables.size() * sizeof(TTableHeader));
    std::vector<TTableHeader> headers;
    for (const TTable& table : FTables) {
        Align(blob);
        headers.push_back({table.Key, table.Extra, table.EntrySize, table.Whole.empty() ? 0u : 1u,
                           static_cast<std::uint32_t>(blob.size())});
        if (table.Whole.empty())
            for (const std::uint16_t row : table.RowOf)
                Put(blob, row);
        else
            blob.insert(blob.end(), table.Whole.begin(), table.Whole.end());
    }
    THeader header{Magic, FCodePage, static_cast<std::uint32_t>(FTables.size()), 0, 0};
    for (const auto& [pool, offset] :
         {std::pair{&FPool2, &header.Pool2}, {&FPool4, &header.Pool4}}) {
        // Each pool starts on a 64-byte boundary, and its offset goes into the header just before
        // its rows are appended.
        Align(blob);
        *offset = static_cast<std::uint32_t>(blob.size());
        for (const std::string& row : pool->Rows)
            blob.insert(blob.end(), row.begin(), row.end());
    }
    std::memcpy(blob.data(), &header, sizeof header);
    std::memcpy(blob.data() + sizeof header, headers.data(), headers.size() * sizeof(TTableHeader));
    return blob;
}
