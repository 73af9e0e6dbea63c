// The whole-text conversion, file -> UTF-16 text -> file, that the streaming path must
// reproduce byte for byte; compare.sh checks trelvan-cli's output against it.
//   trelvan_two_step FROM TO INPUT OUTPUT   (FROM and TO are encoding numbers)

#include "FileConversion.h"

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>

int main(int argc, char** argv) {
    if (argc != 5) {
        std::fprintf(stderr, "usage: trelvan_two_step FROM TO INPUT OUTPUT\n");
        return 2;
    }
    try {
        const auto wide = [](const char* name) { return std::filesystem::path(name).u16string(); };
        const std::u16string text = ConvertFileToUnicode(wide(argv[3]), std::atoi(argv[1]));
        ConvertUnicodeToFile(wide(argv[4]), text, std::atoi(argv[2]));
    } catch (const std::exception& error) {
        std::fprintf(stderr, "trelvan_two_step: %s\n", error.what());
        return 1;
    }
    return 0;
}
