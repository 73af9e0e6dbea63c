// --jobs: files worked on by several threads give what one thread gives, in the same order.

#include "ChildProcess.h"
#include "TempDir.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;

const Bytes Sjis = {0x93, 0xFA, 0x96, 0x7B, 0x8C, 0xEA, 'a', '\n'};
const Bytes Euc = {0xC6, 0xFC, 0xCB, 0xDC, 0xB8, 0xEC, 'a', '\n'};
const Bytes Utf8 = {0xE6, 0x97, 0xA5, 0xE6, 0x9C, 0xAC, 0xE8, 0xAA, 0x9E, 'a', '\n'};

// A batch of every kind of turn: files to convert of two encodings, one already converted,
// a missing one, and a second name of a file given before.
std::vector<std::string> MakeBatch(const TTempDir& dir) {
    // Writes 24 files whose bytes cycle with i % 3: 0.txt gets Sjis, 1.txt gets Euc and 2.txt gets
    // Utf8, then the cycle repeats.
    std::vector<std::string> names;
    for (int i = 0; i < 24; ++i) {
        const std::string name = std::to_string(i) + ".txt";
        WriteBytes(dir / name, i % 3 == 0 ? Sjis : i % 3 == 1 ? Euc : Utf8);
        names.push_back((dir / name).string());
    }
    // Goes in after the first five names, so missing.txt is the sixth of 26 names and is never
    // written.
    names.insert(names.begin() + 5, (dir / "missing.txt").string());
    std::filesystem::create_symlink(dir / "1.txt", dir / "link.txt");
    // Index 9 is counted after the missing name went in, so link.txt lands between 7.txt and
    // 8.txt, after the 1.txt it points to.
    names.insert(names.begin() + 9, (dir / "link.txt").string());
    return names;
}

struct TOutcome {
    TProgramRun Run;
    std::vector<Bytes> Files;
};

TOutcome RunBatch(const std::vector<std::string>& command, const std::string& jobs) {
    // Each run gets two fresh folders: dir holds the batch, and scratch holds the captured
    // standard streams away from it.
    TTempDir dir, scratch;
    std::vector<std::string> args{TRELVAN_CLI};
    args.insert(args.end(), command.begin(), command.end());
    args.insert(args.end(), {"--jobs", jobs});
    const std::vector<std::string> names = MakeBatch(dir);
    args.insert(args.end(), names.begin(), names.end());
    TOutcome outcome{RunProgram(args, scratch), {}};
    // Files are read back in argument order; the missing name reads as empty, and the link reads
    // through to 1.txt.
    for (const std::string& name : names)
        outcome.Files.push_back(ReadBytes(name));
    // Names differ from run to run only by the folder.
    const std::string folder = dir.Path().string();
    // The mkdtemp folder differs between runs, so each match in both streams becomes DIR (for
    // example, folder + "/5.txt" becomes "DIR/5.txt"); from skips past each match.
    for (std::string* text : {&outcome.Run.out, &outcome.Run.err}) {
        std::string shown;
        std::size_t from = 0;
        for (std::size_t at; (at = text->find(folder, from)) != std::string::npos;
             from = at + folder.size())
            shown += text->substr(from, at - from) + "DIR";
        *text = shown + text->substr(from);
    }
    return outcome;
}

TEST(Jobs, ManyThreadsGiveWhatOneGivesInTheSameOrder) {
    const std::vector<std::vector<std::string>> commands{
        {"convert", "-t", "utf-8", "--in-place", "--verbose"},
        {"convert", "-t", "utf-8", "--in-place", "--dry-run"},
        {"detect", "--summary"},
    };
    for (const auto& command : commands) {
        const TOutcome one = RunBatch(command, "1");
        const TOutcome many = RunBatch(command, "4");
        // The batch holds a missing name, and the one-thread run must end with status 1 and print
        // something, so the checks below never compare two empty runs.
        EXPECT_EQ(one.Run.status, 1) << command[0];
        EXPECT_NE(one.Run.out + one.Run.err, "");
        EXPECT_EQ(many.Run.status, one.Run.status) << command[0];
        EXPECT_EQ(many.Run.out, one.Run.out) << command[0];
        EXPECT_EQ(many.Run.err, one.Run.err) << command[0];
        EXPECT_EQ(many.Files, one.Files) << command[0];
    }
    // The conversion did happen, and the second name was not converted twice.
    const TOutcome converted = RunBatch(commands[0], "3");
    for (std::size_t i = 0; i < converted.Files.size(); ++i) {
        if (!converted.Files[i].empty()) {
            EXPECT_EQ(converted.Files[i], Utf8) << i;
        }
    }
    EXPECT_NE(converted.Run.err.find("DIR/link.txt: skipped, same file as DIR/1.txt"),
              std::string::npos)
        << converted.Run.err;
}

TEST(Jobs, CountsBelowOneAndUsesWithoutABatchAreUsageErrors) {
    TTempDir dir;
    WriteBytes(dir / "a.txt", Sjis);
    const std::string file = (dir / "a.txt").string();
    // Three usage errors: a count of 0, a count with an input and an output name instead of a
    // batch, and a count that is not a number.
    for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
             {"convert", "-t", "utf-8", "--in-place", "--jobs", "0", file},
             {"convert", "-t", "utf-8", "--jobs", "2", file, file + ".out"},
             {"detect", "--jobs", "x", file}}) {
        std::vector<std::string> command{TRELVAN_CLI};
        command.insert(command.end(), args.begin(), args.end());
        EXPECT_EQ(RunProgram(command, dir).status, 2) << args[1] << ' ' << args[2];
    }
    EXPECT_EQ(ReadBytes(dir / "a.txt"), Sjis);
}

} // namespace
