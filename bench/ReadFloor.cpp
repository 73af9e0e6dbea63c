// The floor of any detection pass: the file read as detection reads it, in two parts on two
// threads from 16 MiB on, every byte looked at once and nothing decided. What detection takes
// beyond this is its own work; what this takes beyond cat is the reading's.
//   trelvan_read_floor FILE      (prints the bytes' OR, so that nothing is optimised away)

#include "FileStreamW.h"
#include "InputBlocks.h"
#include "Utils.h"

#include <cstdio>
#include <cstring>
#include <exception>

namespace {

// Eight bytes at a time, as cheap a look as there is.
unsigned OrOfBytes(TInputBlocks& part) {
    std::uint64_t all = 0;
    for (std::span<const std::uint8_t> block = part.Next(); !block.empty(); block = part.Next()) {
        std::size_t i = 0;
        for (; i + 8 <= block.size(); i += 8) {
            std::uint64_t word;
            std::memcpy(&word, block.data() + i, 8);
            all |= word;
        }
        for (; i < block.size(); ++i)
            all |= block[i];
    }
    for (int shift = 32; shift >= 8; shift /= 2)
        all |= all >> shift;
    return static_cast<unsigned>(all & 0xFF);
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fputs("usage: trelvan_read_floor FILE\n", stderr);
        return 2;
    }
    try {
        TFileStreamW stream(FileNameToWide(argv[1]), 0);
        TInputBlocks input(stream);
        unsigned all = 0;
        if (const std::uint64_t size = input.PartsSize(); size == 0) {
            all = OrOfBytes(input);
        } else {
            const auto [first, second] = ScanInParts(
                input, size / 2, [](TInputBlocks& part, bool) { return OrOfBytes(part); },
                [](unsigned) { return false; });
            all = first | second;
        }
        std::printf("%02x\n", all);
    } catch (const std::exception& error) {
        std::fprintf(stderr, "trelvan_read_floor: %s\n", error.what());
        return 1;
    }
}
