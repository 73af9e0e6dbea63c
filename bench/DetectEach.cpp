// Detection file by file, for bench/detect_accuracy.py: the rules' answer, whether they
// decided, and the guess the programs show, as encoding numbers.
//   trelvan_detect_each [--rules] [FILE...]   (no FILE: one name a line on standard input)
// --rules asks the rules alone and prints their answer only: the same work as the self-test.

#include "Detection.h"
#include "EncodingGuess.h"

#include <cstdio>
#include <exception>
#include <filesystem>
#include <iostream>
#include <string>
#include <string_view>
#include <vector>

int main(int argc, char** argv) {
    bool rulesOnly = false;
    std::vector<std::string> names;
    for (int i = 1; i < argc; ++i) {
        if (std::string_view(argv[i]) == "--rules")
            rulesOnly = true;
        else
            names.emplace_back(argv[i]);
    }
    if (names.empty())
        for (std::string line; std::getline(std::cin, line);)
            names.push_back(line);
    try {
        for (const std::string& name : names) {
            const std::u16string wide = std::filesystem::path(name).u16string();
            if (rulesOnly) {
                std::printf("%d\n", DetectFileEncoding(wide));
                continue;
            }
            const TEncodingGuess guess = GuessFileEncoding(wide);
            std::printf("%d %d %d\n", guess.RulesCode, guess.Decided ? 1 : 0, guess.Code);
        }
    } catch (const std::exception& error) {
        std::fprintf(stderr, "trelvan_detect_each: %s\n", error.what());
        return 1;
    }
    return 0;
}
