/*
 * Drives RunSelfTest on sets of encoded text files written into a temporary directory, and on the
 * shipped test texts, and checks every host call it makes. A TFakeHost stands in for the user
 * interface. It logs each progress change, event pump, message and question as a string, in call
 * order, and answers questions from a queue. Each test builds its files with WriteSmallSet and may
 * corrupt one of them. It then runs the self test on a path prefix ending in "/" and compares
 * either the whole log or only the questions with what it expects.
 */
#include "SelfTest.h"

#include "FileStreamW.h"
#include "TempDir.h"

#include <algorithm>
#include <deque>
#include <filesystem>
#include <functional>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

std::string Narrow(const std::u16string& text) {
    std::string result;
    for (const char16_t unit : text)
        result += unit < 0x80 ? static_cast<char>(unit) : '?';
    return result;
}

// Builds the logged form of a failure question, including the "ask " prefix that AskYesNo adds,
// with the calculated and expected numbers the test expects to be reported.
std::string Failure(const std::string& file, int calculated, int expected) {
    return "ask Test on file " + file + " has failed.\nCalculated " + std::to_string(calculated) +
           ", expected " + std::to_string(expected) + ".\nContinue testing?";
}

// Records every call in order; answers the questions from a queue, Yes once it is empty.
class TFakeHost : public TSelfTestHost {
public:
    // One entry per host call, in the order RunSelfTest made them; tests compare the whole list or
    // only its last entry.
    std::vector<std::string> Events;
    // Each question pops one answer. Once the queue is empty, every question gets Yes, so a run
    // with nothing queued goes on past every failure.
    std::deque<bool> Answers;

    bool AskYesNo(const std::u16string& caption, const std::u16string& text) override {
        Record(caption, "ask " + Narrow(text));
        if (Answers.empty())
            return true;
        const bool answer = Answers.front();
        Answers.pop_front();
        return answer;
    }
    void Inform(const std::u16string& caption, const std::u16string& text) override {
        Record(caption, "inform " + Narrow(text));
    }
    void Warn(const std::u16string& caption, const std::u16string& text) override {
        Record(caption, "warn " + Narrow(text));
    }
    // Progress calls are logged without a caption check, since they carry no caption.
    void SetProgressMaximum(int maximum) override {
        Events.push_back("maximum " + std::to_string(maximum));
    }
    void SetProgressPosition(int position) override {
        Events.push_back("position " + std::to_string(position));
    }
    void ProcessPendingEvents() override { Events.push_back("events"); }

    // Only the question entries, so a test can check failures without depending on the progress
    // entries between them.
    std::vector<std::string> Questions() const {
        std::vector<std::string> asked;
        for (const auto& event : Events)
            if (event.starts_with("ask "))
                asked.push_back(event);
        return asked;
    }

private:
    // Checks that every message and question carries the caption "Trelvan" before logging it.
    void Record(const std::u16string& caption, std::string event) {
        EXPECT_EQ(caption, u"Trelvan");
        Events.push_back(std::move(event));
    }
};

// "A日本" and a line feed, each file made by hand from the rules of its encoding.
const std::vector<std::pair<std::string, std::vector<std::uint8_t>>> SmallSet = {
    {"test data.txt", {0xFF, 0xFE, 0x41, 0x00, 0xE5, 0x65, 0x2C, 0x67, 0x0A, 0x00}},
    {"EUC.euc", {0x41, 0xC6, 0xFC, 0xCB, 0xDC, 0x0A}},
    {"NEC JIS.nec", {0x41, 0x1B, 0x4B, 0x46, 0x7C, 0x4B, 0x5C, 0x1B, 0x48, 0x0A}},
    {"New JIS.jis", {0x41, 0x1B, 0x24, 0x42, 0x46, 0x7C, 0x4B, 0x5C, 0x1B, 0x28, 0x4A, 0x0A}},
    {"Old JIS.old", {0x41, 0x1B, 0x24, 0x40, 0x46, 0x7C, 0x4B, 0x5C, 0x1B, 0x28, 0x4A, 0x0A}},
    {"Unicode.txt", {0x41, 0x00, 0xE5, 0x65, 0x2C, 0x67, 0x0A, 0x00}},
    {"UTF-7.utf", {'A', '+', 'Z', 'e', 'V', 'n', 'L', 'A', '-', '\n'}},
    {"UTF-8.utf", {0x41, 0xE6, 0x97, 0xA5, 0xE6, 0x9C, 0xAC, 0x0A}},
    {"SJS.sjs", {0x41, 0x93, 0xFA, 0x96, 0x7B, 0x0A}},
};

// prefix is the directory and whatever precedes the set number in the names.
void WriteSmallSet(const std::string& prefix, int number) {
    // Writes all nine files of one set, each named prefix, number, a space and the member name.
    // Prefix "/tmp/d/" with number 2 gives "/tmp/d/2 EUC.euc".
    for (const auto& [name, bytes] : SmallSet)
        WriteBytes(prefix + std::to_string(number) + " " + name, bytes);
}

// Adds the trailing "/" because RunSelfTest is handed the text that goes before the set number,
// which here is the directory itself.
std::u16string DirOf(const TTempDir& dir) {
    return Wide(dir.Path()) + u"/";
}

// Returns a copy of the log so the test can compare it inline.
std::vector<std::string> RunOn(bool warnIfNoData, const std::u16string& dir, TFakeHost& host) {
    RunSelfTest(warnIfNoData, dir, host);
    return host.Events;
}

} // namespace

// The folder holds only set 2, and the second folder does not exist. In both, the quiet run logs
// nothing and the warning run logs exactly one warning.
TEST(RunSelfTest, NoSetIsSilentUnlessAWarningIsWanted) {
    TTempDir dir;
    WriteSmallSet(dir.Path().string() + "/", 2); // a set 2 alone is no set
    for (const auto& folder : {DirOf(dir), DirOf(dir) + u"missing/"}) {
        TFakeHost quiet, warned;
        EXPECT_TRUE(RunOn(false, folder, quiet).empty());
        EXPECT_EQ(RunOn(true, folder, warned),
                  std::vector<std::string>{
                      "warn No test data found (it should be in \"Test texts\" directory)."});
    }
}

// Set 3 is missing, so set 4 is never counted. The bar maximum is 2, and the summary counts 46
// tests, 23 for each of the two sets run.
TEST(RunSelfTest, RunsTheSetsUpToTheFirstGap) {
    TTempDir dir;
    for (const int number : {1, 2, 4})
        WriteSmallSet(dir.Path().string() + "/", number);
    TFakeHost host;
    EXPECT_EQ(RunOn(true, DirOf(dir), host),
              (std::vector<std::string>{"maximum 2", "position 0", "position 1", "events",
                                        "position 2", "events", "inform 46 tests run."}));
}

TEST(RunSelfTest, NoToTheFirstFailureStopsTestingButNotTheBar) {
    TTempDir dir;
    const std::string prefix = dir.Path().string() + "/";
    WriteSmallSet(prefix, 1);
    WriteSmallSet(prefix, 2);
    // Overwriting set 1's EUC member gives the first failure of the run.
    WriteBytes(prefix + "1 EUC.euc", {'A', '\n'});
    WriteBytes(prefix + "2 SJS.sjs", {'A', '\n'}); // never looked at once stopped
    TFakeHost host;
    // The single No answers the first failure question. After it, no further question is expected,
    // yet the bar still steps through set 2 and the summary reports 1 test run.
    host.Answers = {false};
    EXPECT_EQ(RunOn(false, DirOf(dir), host),
              (std::vector<std::string>{"maximum 2", "position 0", Failure("1 EUC.euc", 3, 6),
                                        "position 1", "events", "position 2", "events",
                                        "inform 1 tests run."}));
}

TEST(RunSelfTest, AStopRequestEndsTheRunAfterTheCurrentTestWithoutSummary) {
    TTempDir dir;
    const std::string prefix = dir.Path().string() + "/";
    WriteSmallSet(prefix, 1);
    WriteSmallSet(prefix, 2);
    WriteBytes(prefix + "1 EUC.euc", {'A', '\n'});
    WriteBytes(prefix + "1 SJS.sjs", {'A', '\n'}); // would fail next, were it run
    // The window closes while the first failure's question is up; the answer is Yes.
    struct TClosingHost : TFakeHost {
        // Set when the first question is asked, so StopRequested answers true from then on.
        bool Closed = false;
        bool AskYesNo(const std::u16string& caption, const std::u16string& text) override {
            Closed = true;
            return TFakeHost::AskYesNo(caption, text);
        }
        bool StopRequested() override { return Closed; }
    } host;
    // The log ends at the pump after set 1, with no summary, and set 1's SJS failure is never
    // asked.
    EXPECT_EQ(RunOn(false, DirOf(dir), host),
              (std::vector<std::string>{"maximum 2", "position 0", Failure("1 EUC.euc", 3, 6),
                                        "position 1", "events"}));
}

// Set 1 still counts, as the maximum of 1 shows. Opening its missing SJS member throws EFOpenError
// out of RunSelfTest, with the member's name in the message, and the log stops at position 0.
TEST(RunSelfTest, AMissingMemberEndsTheRunWithTheOpenError) {
    TTempDir dir;
    const std::string prefix = dir.Path().string() + "/";
    WriteSmallSet(prefix, 1);
    fs::remove(prefix + "1 SJS.sjs");
    TFakeHost host;
    try {
        RunSelfTest(false, DirOf(dir), host);
        FAIL() << "no error";
    } catch (const EFOpenError& error) {
        EXPECT_NE(std::string(error.what()).find("1 SJS.sjs"), std::string::npos) << error.what();
    }
    EXPECT_EQ(host.Events, (std::vector<std::string>{"maximum 1", "position 0"}));
}

// The corruptions hit set 2, whose number only the fourth group shows. The names start with
// "100%d%s-" to prove that a '%' in a name is printed as it stands.
TEST(RunSelfTest, EachGroupReportsItsOwnNumbers) {
    // Each case corrupts one member of set 2 and lists, in order, the questions it must raise. The
    // questions name the member with the full prefix of the case.
    const struct {
        const char* what;
        std::function<void(const std::string& prefix)> corrupt;
        std::vector<std::string> questions;
    } cases[] = {
        {"EUC file holding other text",
         [](const std::string& prefix) {
             // Replaces the EUC member with just "A" and a line feed; three tests are expected to
             // fail, each with its own pair of numbers.
             WriteBytes(prefix + "2 EUC.euc", {'A', '\n'});
         },
         {Failure("100%d%s-2 EUC.euc", 3, 6), Failure("100%d%s-2 EUC.euc", 0, 6),
          Failure("100%d%s-2 EUC.euc", 6, 0)}},
        {"UTF-8 file with another kanji",
         [](const std::string& prefix) {
             // Only the last byte of the second three-byte sequence changes, from 0xAC to 0xAB.
             WriteBytes(prefix + "2 UTF-8.utf", {0x41, 0xE6, 0x97, 0xA5, 0xE6, 0x9C, 0xAB, 0x0A});
         },
         {Failure("100%d%s-2 UTF-8.utf", 0, 13), Failure("100%d%s-2 UTF-8.utf", 13, 0)}},
        {"New JIS file that reads right but has a needless escape",
         [](const std::string& prefix) {
             // Puts the same escape that ends the double-byte run in front of the leading 'A' as
             // well; only one test is expected to notice.
             WriteBytes(prefix + "2 New JIS.jis", {0x1B, 0x28, 0x4A, 0x41, 0x1B, 0x24, 0x42, 0x46,
                                                   0x7C, 0x4B, 0x5C, 0x1B, 0x28, 0x4A, 0x0A});
         },
         {Failure("100%d%s-2 New JIS.jis", 8, 0)}},
        {"reference file with an odd byte that only the conversion reads",
         [](const std::string& prefix) {
             // Appends one 0x41 byte after the line feed, which makes the byte count odd. The
             // failure is reported under the name of the comparison, not of the file.
             WriteBytes(prefix + "2 test data.txt",
                        {0xFF, 0xFE, 0x41, 0x00, 0xE5, 0x65, 0x2C, 0x67, 0x0A, 0x00, 0x41});
         },
         {Failure("ConvertFileToUnicode <> ReadUnicodeFile", 0, 2)}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TTempDir dir;
        const std::string prefix = dir.Path().string() + "/100%d%s-";
        WriteSmallSet(prefix, 1);
        WriteSmallSet(prefix, 2);
        c.corrupt(prefix);
        TFakeHost host;
        // The prefix passed is the one the files were written with, so the set numbers are looked
        // for after "100%d%s-".
        RunSelfTest(false, Wide(dir.Path()) + u"/100%d%s-", host);
        EXPECT_EQ(host.Questions(), c.questions);
        // No answers are queued, so every failure gets Yes and each case still runs both sets to
        // the summary.
        EXPECT_EQ(host.Events.back(), "inform 46 tests run.");
    }
}

namespace {

// Counts sets from 1 upward by their "test data.txt" member and stops at the first number that has
// none.
int ShippedSetCount() {
    int sets = 0;
    while (fs::exists(fs::path(TRELVAN_TEST_TEXTS_DIR) /
                      (std::to_string(sets + 1) + " test data.txt")))
        ++sets;
    return sets;
}

} // namespace

// The shipped folder must hold at least four sets. All of them must pass without a question, and
// the summary must count 23 tests per set.
TEST(ShippedTestTexts, EverySetPassesAllTwentyThreeTests) {
    const int sets = ShippedSetCount();
    ASSERT_GE(sets, 4);
    TFakeHost host;
    RunSelfTest(true, fs::path(TRELVAN_TEST_TEXTS_DIR).u16string(), host);
    EXPECT_EQ(host.Questions(), std::vector<std::string>{});
    ASSERT_FALSE(host.Events.empty());
    EXPECT_EQ(host.Events.front(), "maximum " + std::to_string(sets));
    EXPECT_EQ(host.Events.back(), "inform " + std::to_string(23 * sets) + " tests run.");
}

// Copies only sets 1 and 2 of the shipped texts, so the run covers two sets.
TEST(ShippedTestTexts, ACorruptedCopyIsReportedByName) {
    TTempDir dir;
    for (const auto& entry : fs::directory_iterator(TRELVAN_TEST_TEXTS_DIR)) {
        const std::string name = entry.path().filename().string();
        if (name.starts_with("1 ") || name.starts_with("2 "))
            fs::copy_file(entry.path(), dir / name);
    }
    // One cell byte inside the first double-byte run becomes another.
    const fs::path victim = dir / "2 Old JIS.old";
    std::vector<std::uint8_t> bytes = ReadBytes(victim);
    const std::vector<std::uint8_t> escape = {0x1B, 0x24, 0x40};
    // Finds the first escape 1B 24 40 in the copied file; the double-byte cells follow it.
    const auto run = std::search(bytes.begin(), bytes.end(), escape.begin(), escape.end());
    ASSERT_NE(run, bytes.end());
    // run + 3 is the first byte after the escape, so run + 4 is the second byte of the first pair.
    auto& cell = *(run + 4);
    // Adds one to the byte and wraps 0x7E back to 0x21, keeping a byte from 0x21 to 0x7E inside
    // that range.
    cell = cell == 0x7E ? 0x21 : cell + 1;
    WriteBytes(victim, bytes);

    TFakeHost host;
    RunSelfTest(false, DirOf(dir), host);
    // Both questions name the corrupted member, and the summary still counts all 46 tests.
    EXPECT_EQ(host.Questions(), (std::vector<std::string>{Failure("2 Old JIS.old", 0, 9),
                                                          Failure("2 Old JIS.old", 9, 0)}));
    EXPECT_EQ(host.Events.back(), "inform 46 tests run.");
}
