#include "EmbeddedTables.h"

// Defined by CodeTables.S, around the generated blob.
extern "C" const std::uint8_t trelvan_code_tables[];
extern "C" const std::uint8_t trelvan_code_tables_end[];

std::span<const std::uint8_t> EmbeddedTableBytes() {
    return {trelvan_code_tables, trelvan_code_tables_end};
}
