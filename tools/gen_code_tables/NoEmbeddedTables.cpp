#include "tables/EmbeddedTables.h"

// The generator builds every table at run time: it is what writes them.
std::span<const std::uint8_t> EmbeddedTableBytes() {
    return {};
}
