// Runs the real trelvan-cli binary: arguments, pipes, files and exit codes.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "TempDir.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

struct TResult {
    int status = -1;
    std::string out;
    std::string err;
};

class Cli : public ::testing::Test {
protected:
    TResult Run(std::vector<std::string> args, const Bytes& input = {}) {
        const auto in = Dir / ".stdin", out = Dir / ".stdout", err = Dir / ".stderr";
        WriteBytes(in, input);
        args.insert(args.begin(), TRELVAN_CLI);
        const pid_t child = fork();
        if (child == 0) {
            const int fds[] = {open(in.c_str(), O_RDONLY),
                               open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600),
                               open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600)};
            for (int i = 0; i < 3; ++i)
                dup2(fds[i], i);
            std::vector<char*> argv;
            for (auto& arg : args)
                argv.push_back(arg.data());
            argv.push_back(nullptr);
            execv(argv[0], argv.data());
            _exit(127);
        }
        int status = 0;
        waitpid(child, &status, 0);
        const Bytes o = ReadBytes(out), e = ReadBytes(err);
        std::filesystem::remove(in);
        std::filesystem::remove(out);
        std::filesystem::remove(err);
        return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, std::string(o.begin(), o.end()),
                std::string(e.begin(), e.end())};
    }
    std::string File(const std::string& name, const Bytes& bytes) {
        WriteBytes(Dir / name, bytes);
        return (Dir / name).string();
    }
    TTempDir Dir;
};

const Bytes SjisText = {0x93, 0xFA, 0x96, 0x7B, 0x8C, 0xEA, 'a', '\n'};
const Bytes Utf8Text = {0xE6, 0x97, 0xA5, 0xE6, 0x9C, 0xAC, 0xE8, 0xAA, 0x9E, 'a', '\n'};

TEST_F(Cli, ConvertsFilesAndPipes) {
    const auto sjis = File("in.sjs", SjisText);
    const auto out = (Dir / "out.utf").string();
    auto r = Run({"convert", "-t", "utf-8", sjis, out});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(ReadBytes(out), Utf8Text);

    // Detected from standard input, written to standard output.
    r = Run({"convert", "-t", "SJIS", "-"}, Utf8Text);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, std::string(SjisText.begin(), SjisText.end()));

    r = Run({"convert", "-f", "7", "-t", "11", sjis, "-"});
    EXPECT_EQ(r.out, std::string("\xE5\x65\x2C\x67\x9E\x8A" "a\0\n\0", 10));

    // Onto itself.
    r = Run({"convert", "-f", "sjis", "-t", "euc", sjis, sjis});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(ReadBytes(sjis), (Bytes{0xC6, 0xFC, 0xCB, 0xDC, 0xB8, 0xEC, 'a', '\n'}));
}

TEST_F(Cli, MarkRuleOnStandardInputAsOnFiles) {
    const Bytes marked = {0xFF, 0xFE, 'A', 0};
    const auto r = Run({"convert", "-f", "unicode", "-t", "utf-8", "-"}, marked);
    const auto f = Run({"convert", "-f", "unicode", "-t", "utf-8", File("m.txt", marked)});
    EXPECT_EQ(r.out, "A");
    EXPECT_EQ(f.out, "A");
}

TEST_F(Cli, AcceptsAnyIntegerAsACode) {
    const auto in = File("in.bin", {0x41, 0xE9});
    // Unknown and negative codes decode byte by byte and encode with the Shift JIS rules.
    for (const char* code : {"0", "-1", "1000", "5", "32"}) {
        const auto r = Run({"convert", "-f", code, "-t", code, in});
        EXPECT_EQ(r.status, 0) << code << r.err;
        EXPECT_EQ(r.out, "\x41\xE9") << code;
    }
    EXPECT_EQ(Run({"convert", "-f", "14", "-t", "46", File("u.txt", {0xE4, 0xBA, 0x9C})}).out,
              "\xB0\xA1");
}

TEST_F(Cli, DetectsOneOrManyFiles) {
    const auto sjis = File("a.sjs", SjisText), utf8 = File("b.utf", Utf8Text);
    EXPECT_EQ(Run({"detect", sjis}).out, "Shift JIS\n");
    EXPECT_EQ(Run({"detect", "--code", utf8}).out, "13\n");
    EXPECT_EQ(Run({"detect", "--code", "-"}, {0x1B, '$', 'B'}).out, "8\n");
    const auto r = Run({"detect", sjis, utf8});
    EXPECT_EQ(r.out, sjis + ": Shift JIS\n" + utf8 + ": UTF-8\n");
}

TEST_F(Cli, FileErrorsExitOneWithTheStreamMessage) {
    const auto missing = (Dir / "missing.txt").string();
    auto r = Run({"convert", "-t", "utf-8", missing, (Dir / "out").string()});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "trelvan-cli: TFileStreamW: Cannot open file \"" + missing +
                         "\". No such file or directory\n");
    EXPECT_FALSE(std::filesystem::exists(Dir / "out"));

    // The other files are still answered.
    const auto sjis = File("a.sjs", SjisText);
    r = Run({"detect", missing, sjis});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, sjis + ": Shift JIS\n");
}

TEST_F(Cli, UsageErrorsExitTwo) {
    const auto in = File("in.txt", {'a'});
    const std::vector<std::vector<std::string>> cases = {
        {},
        {"frobnicate"},
        {"convert", in},
        {"convert", "-t"},
        {"convert", "-t", "klingon", in},
        {"convert", "-t", "utf-8", "-x", in},
        {"convert", "-t", "utf-8", in, in, in},
        {"detect"},
        {"detect", "--bogus", in},
        {"list", "extra"},
    };
    for (const auto& args : cases) {
        const auto r = Run(args);
        EXPECT_EQ(r.status, 2) << ::testing::PrintToString(args);
        EXPECT_NE(r.err.find("usage: trelvan-cli"), std::string::npos);
        EXPECT_TRUE(r.out.empty());
    }
}

TEST_F(Cli, ListsHelpAndVersion) {
    const auto list = Run({"list"});
    EXPECT_EQ(list.status, 0);
    EXPECT_EQ(list.out.rfind("3\tASCII\ttxt\n6\tEUC\teuc\n", 0), 0u);
    EXPECT_NE(list.out.find("43\tReversed Unicode (Motorola)\ttxt\n"), std::string::npos);
    EXPECT_EQ(Run({"--help"}).status, 0);
    EXPECT_EQ(Run({"--version"}).out.rfind("trelvan-cli ", 0), 0u);
}

TEST_F(Cli, SelfTestPrintsFailuresAndGoesOn) {
    for (const auto& entry : std::filesystem::directory_iterator(TEST_TEXTS_DIR))
        if (entry.path().filename().string().rfind("1 ", 0) == 0)
            std::filesystem::copy(entry.path(), Dir / entry.path().filename());
    auto r = Run({"selftest", Dir.Path().string()});
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_EQ(r.out, "23 tests run.\n");

    Bytes sjis = ReadBytes(Dir / "1 SJS.sjs");
    sjis.back() ^= 1;
    WriteBytes(Dir / "1 SJS.sjs", sjis);
    r = Run({"selftest", Dir.Path().string()});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "Test on file 1 SJS.sjs has failed.\nCalculated 0, expected 7.\nContinue testing? yes\n"
                     "Test on file 1 SJS.sjs has failed.\nCalculated 7, expected 0.\nContinue testing? yes\n"
                     "23 tests run.\n");

    r = Run({"selftest", (Dir / "nothing here").string()});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "trelvan-cli: No test data found (it should be in \"Test texts\" directory).\n");
}

} // namespace
