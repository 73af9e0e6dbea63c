// Writes the tables the engine embeds (CodeTablesBlob) into the file named by its argument;
// built and run by engine/CMakeLists.txt, linked with the engine's run-time builders.

#include "CodeMaps.h"

#include <cstdio>
#include <fstream>

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: gen_code_tables OUTPUT\n");
        return 2;
    }
    const std::vector<std::uint8_t> blob = CodeTablesBlob();
    std::ofstream out(argv[1], std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(blob.data()),
              static_cast<std::streamsize>(blob.size()));
    out.close();
    if (!out) {
        std::perror(argv[1]);
        return 1;
    }
    return 0;
}
