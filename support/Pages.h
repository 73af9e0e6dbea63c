#pragma once
// Memory made ready in one system call instead of a page fault per page: where faults are
// dear (virtual machines), a conversion's fresh buffers would otherwise cost more than
// filling them.

#include <cstddef>
#include <cstdint>
#include <vector>

// Maps the whole pages in [start, start + length) writable now; without kernel support they
// fault in later one by one, as they would anyway.
void PopulatePages(void* start, std::size_t length);

// bytes.resize(size), with the room it grows into populated first.
void ResizePopulated(std::vector<std::uint8_t>& bytes, std::size_t size);
