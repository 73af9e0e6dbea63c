// Detection file by file, for bench/detect_accuracy.py: the rules' answer, whether they
// decided, and the guess the programs show, as encoding numbers.
//   trelvan_detect_each [--rules | --opinions] [FILE...]   (no FILE: one name a line on
//                                                          standard input)
// --rules asks the rules alone and prints their answer: the same work as the self-test.
// --opinions asks the rules and the second opinions, without the Windows refinement, and
// prints both answers: the cost of the opinions alone.

#include "Detection.h"
#include "EncodingGuess.h"
#include "FileStreamW.h"
#include "InputBlocks.h"
#include "SecondOpinion.h"
#include "StreamConversion.h"

#include <cstdio>
#include <exception>
#include <filesystem>
#include <iostream>
#include <string>
#include <string_view>
#include <vector>

int main(int argc, char** argv) {
    std::string_view mode;
    std::vector<std::string> names;
    for (int i = 1; i < argc; ++i) {
        if (std::string_view(argv[i]) == "--rules" || std::string_view(argv[i]) == "--opinions")
            mode = argv[i];
        else
            names.emplace_back(argv[i]);
    }
    if (names.empty())
        for (std::string line; std::getline(std::cin, line);)
            names.push_back(line);
    try {
        for (const std::string& name : names) {
            const std::u16string wide = std::filesystem::path(name).u16string();
            if (mode == "--rules") {
                std::printf("%d\n", DetectFileEncoding(wide));
                continue;
            }
            if (mode == "--opinions") {
                TFileStreamW stream(wide, 0);
                const TRulesAnswer rules = DetectStreamRules(stream);
                TEncodingCode code = rules.Code;
                if (AsksSecondOpinion(rules)) {
                    stream.SetPosition(0);
                    TInputBlocks input(stream);
                    const TSecondOpinion opinion = SecondOpinion(rules, ReadOpinionSample(input));
                    if (opinion.Code != ecUnknown)
                        code = opinion.Code;
                }
                std::printf("%d %d\n", rules.Code, code);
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
