#include "EmbeddedTables.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <string_view>

namespace {

constexpr std::size_t RowCount = 256;
constexpr std::size_t RowEntries = 256;
constexpr std::uint32_t Magic = 0x314C4554; // "TEL1": a blob of this layout

// Each table: key, extra, entry size, distinct row count, the row of each row (u16, 256),
// then the distinct rows. Everything stays 4-byte aligned.
struct TTableHeader {
    std::uint32_t Key;
    std::uint32_t Extra;
    std::uint32_t EntrySize;
    std::uint32_t DistinctRows;
};
constexpr std::size_t RowOfBytes = RowCount * sizeof(std::uint16_t);

std::uint32_t Read32(const std::uint8_t* at) {
    std::uint32_t value;
    std::memcpy(&value, at, sizeof value);
    return value;
}

void Append(std::vector<std::uint8_t>& blob, const void* bytes, std::size_t count) {
    const std::size_t end = blob.size();
    blob.resize(end + count);
    std::memcpy(blob.data() + end, bytes, count);
}

} // namespace

std::uint32_t EmbeddedCodePage() {
    const std::span<const std::uint8_t> blob = EmbeddedTableBytes();
    return blob.size() >= 8 && Read32(blob.data()) == Magic ? Read32(blob.data() + 4) : 0;
}

std::optional<TEmbeddedTable> FindEmbeddedTable(std::uint32_t key) {
    const std::span<const std::uint8_t> blob = EmbeddedTableBytes();
    if (EmbeddedCodePage() == 0)
        return std::nullopt;
    for (std::size_t at = 8; at + sizeof(TTableHeader) <= blob.size();) {
        TTableHeader header;
        std::memcpy(&header, blob.data() + at, sizeof header);
        const std::uint8_t* const rowOf = blob.data() + at + sizeof header;
        const std::uint8_t* const rows = rowOf + RowOfBytes;
        if (header.Key == key)
            return TEmbeddedTable{header.Extra, header.EntrySize,
                                  reinterpret_cast<const std::uint16_t*>(rowOf), rows,
                                  header.DistinctRows == RowCount};
        at += sizeof header + RowOfBytes + header.DistinctRows * RowEntries * header.EntrySize;
    }
    return std::nullopt;
}

void TEmbeddedTable::CopyTo(void* entries) const {
    const std::size_t rowBytes = RowEntries * EntrySize;
    auto* out = static_cast<std::uint8_t*>(entries);
    for (std::size_t row = 0; row < RowCount; ++row)
        std::memcpy(out + row * rowBytes, Rows + RowOf[row] * rowBytes, rowBytes);
}

std::vector<std::uint8_t> EmbeddedBlobHeader(std::uint32_t codePage) {
    std::vector<std::uint8_t> blob;
    Append(blob, &Magic, sizeof Magic);
    Append(blob, &codePage, sizeof codePage);
    return blob;
}

void AppendEmbeddedTable(std::vector<std::uint8_t>& blob, std::uint32_t key, std::uint32_t extra,
                         const void* entries, std::uint32_t entrySize, bool whole) {
    const std::size_t rowBytes = RowEntries * entrySize;
    const auto* bytes = static_cast<const std::uint8_t*>(entries);
    std::vector<std::uint16_t> rowOf(RowCount);
    std::vector<std::string_view> distinct;
    std::map<std::string_view, std::uint16_t> seen;
    for (std::size_t row = 0; row < RowCount; ++row) {
        const std::string_view content(reinterpret_cast<const char*>(bytes + row * rowBytes),
                                       rowBytes);
        const auto [it, added] =
            whole ? std::pair{seen.end(), true}
                  : seen.emplace(content, static_cast<std::uint16_t>(distinct.size()));
        rowOf[row] = added ? static_cast<std::uint16_t>(distinct.size()) : it->second;
        if (added)
            distinct.push_back(content);
    }
    const TTableHeader header{key, extra, entrySize, static_cast<std::uint32_t>(distinct.size())};
    Append(blob, &header, sizeof header);
    Append(blob, rowOf.data(), RowOfBytes);
    for (const std::string_view row : distinct)
        Append(blob, row.data(), row.size());
}
