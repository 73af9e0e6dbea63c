/*
 * Rounds a range inward to whole pages and asks the kernel to populate them. ResizePopulated does
 * so only for growth beyond capacity.
 */
#include "Pages.h"

#include <sys/mman.h>
#include <unistd.h>

void PopulatePages(void* start, std::size_t length) {
#ifdef MADV_POPULATE_WRITE
    static const auto page = static_cast<std::uintptr_t>(sysconf(_SC_PAGESIZE));
    // Example: page 4096, start 0x1010 and length 0x3000 give 0x2000 to 0x4000, which is one page.
    const auto from = (reinterpret_cast<std::uintptr_t>(start) + page - 1) & ~(page - 1);
    const auto to = (reinterpret_cast<std::uintptr_t>(start) + length) & ~(page - 1);
    if (to > from)
        madvise(reinterpret_cast<void*>(from), to - from, MADV_POPULATE_WRITE);
#else
    (void)start;
    (void)length;
#endif
}

void ResizePopulated(std::vector<std::uint8_t>& bytes, std::size_t size) {
    if (size > bytes.capacity()) {
        bytes.reserve(size);
        PopulatePages(bytes.data() + bytes.size(), size - bytes.size());
    }
    bytes.resize(size);
}
