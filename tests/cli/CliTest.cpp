// Runs the real trelvan-cli binary: arguments, pipes, files and exit codes.

#include "ChildProcess.h"
#include "TempDir.h"

#include <algorithm>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <gtest/gtest.h>
#include <set>
#include <sstream>
#include <string>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;

using TResult = TProgramRun;

// A fresh fixture is built for each TEST_F, so every test gets its own Dir for the files it writes
// and reads and its own Captures directory for RunProgram. Names never collide between tests, and
// every test starts from an empty folder.
class Cli : public ::testing::Test {
protected:
    // Callers list only the arguments: the binary's path is put in front as argv[0]. input goes to
    // the program's standard input and is empty by default. args is taken by value, so the
    // insertion does not change the caller's list.
    TResult Run(std::vector<std::string> args, const Bytes& input = {}) {
        args.insert(args.begin(), TRELVAN_CLI);
        return RunProgram(std::move(args), Captures, input);
    }
    // Writes bytes under Dir and returns the full path as a string, the form that argument lists
    // and the expected error messages both use. Tests also call it again on an existing name to
    // put a file back to known contents before the next run.
    std::string File(const std::string& name, const Bytes& bytes) {
        WriteBytes(Dir / name, bytes);
        return (Dir / name).string();
    }
    // Dir holds every input and output file of a test. Captures is kept apart from it and is only
    // ever handed to RunProgram, so comparisons of Dir's contents see only the test's own files.
    TTempDir Dir, Captures;
};

// The tests treat these two arrays as the same text in two encodings: converting SjisText with -t
// utf-8 must give Utf8Text byte for byte. Both end in 'a' and a line feed, so the line-end options
// always have a break to rewrite. Utf8Text is 11 bytes long, the count that the dry-run messages
// report.
const Bytes SjisText = {0x93, 0xFA, 0x96, 0x7B, 0x8C, 0xEA, 'a', '\n'};
const Bytes Utf8Text = {0xE6, 0x97, 0xA5, 0xE6, 0x9C, 0xAC, 0xE8, 0xAA, 0x9E, 'a', '\n'};

TEST_F(Cli, ConvertsFilesAndPipes) {
    const auto sjis = File("in.sjs", SjisText);
    const auto out = (Dir / "out.utf").string();
    // No -f is given, so the source encoding is detected from the bytes. The result is written to
    // a named file rather than to standard output.
    auto r = Run({"convert", "-t", "utf-8", sjis, out});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(ReadBytes(out), Utf8Text);

    // Detected from standard input, written to standard output.
    r = Run({"convert", "-t", "SJIS", "-"}, Utf8Text);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, std::string(SjisText.begin(), SjisText.end()));

    // Numeric codes work in both directions. The expected ten bytes are the same as utf16le in
    // CommandLineTable: no mark is written, and each code unit is stored low byte first.
    r = Run({"convert", "-f", "7", "-t", "11", sjis, "-"});
    // The length 10 must be given because the literal holds NUL bytes. Without it, the const char*
    // constructor would stop at the first '\0' and keep only 7 bytes: the six before 'a', then
    // 'a'.
    EXPECT_EQ(r.out, std::string("\xE5\x65\x2C\x67\x9E\x8A"
                                 "a\0\n\0",
                                 10));

    // Onto itself.
    r = Run({"convert", "-f", "sjis", "-t", "euc", sjis, sjis});
    // Input and output are the same path here, yet the result must be the whole converted text. So
    // the source has to be read in full before the destination is rewritten. The expected bytes
    // equal EucText, defined further down.
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(ReadBytes(sjis), (Bytes{0xC6, 0xFC, 0xCB, 0xDC, 0xB8, 0xEC, 'a', '\n'}));
}

// The input is a two-byte mark followed by a single UTF-16 code unit. Read from standard input and
// read from a file, the mark must be dropped in the same way, leaving only "A".
TEST_F(Cli, MarkRuleOnStandardInputAsOnFiles) {
    const Bytes marked = {0xFF, 0xFE, 'A', 0};
    const auto r = Run({"convert", "-f", "unicode", "-t", "utf-8", "-"}, marked);
    const auto f = Run({"convert", "-f", "unicode", "-t", "utf-8", File("m.txt", marked)});
    EXPECT_EQ(r.out, "A");
    EXPECT_EQ(f.out, "A");
}

// 0xE9 is outside ASCII, so a byte-for-byte round trip must keep it unchanged. A status of 0 for
// every code shows that no integer, however large or negative, is rejected as a usage error.
TEST_F(Cli, AcceptsAnyIntegerAsACode) {
    const auto in = File("in.bin", {0x41, 0xE9});
    // Unknown and negative codes decode byte by byte and encode with the Shift JIS rules.
    for (const char* code : {"0", "-1", "1000", "5", "32"}) {
        const auto r = Run({"convert", "-f", code, "-t", code, in});
        EXPECT_EQ(r.status, 0) << code << r.err;
        EXPECT_EQ(r.out, "\x41\xE9") << code;
    }
    // Two further numeric codes, checked only by the bytes they produce from a three-byte UTF-8
    // input.
    EXPECT_EQ(Run({"convert", "-f", "14", "-t", "46", File("u.txt", {0xE4, 0xBA, 0x9C})}).out,
              "\xB0\xA1");
}

TEST_F(Cli, DetectsOneOrManyFiles) {
    const auto sjis = File("a.sjs", SjisText), utf8 = File("b.utf", Utf8Text);
    // With one name, only the encoding is printed. With several names, as further down, each line
    // is prefixed with the name as it was given and ": ".
    EXPECT_EQ(Run({"detect", sjis}).out, "Shift JIS\n");
    EXPECT_EQ(Run({"detect", "--code", utf8}).out, "13\n");
    // "-" reads standard input. Three bytes are enough to decide the encoding, and --code prints
    // the encoding's number instead of its name.
    EXPECT_EQ(Run({"detect", "--code", "-"}, {0x1B, '$', 'B'}).out, "8\n");
    const auto r = Run({"detect", sjis, utf8});
    EXPECT_EQ(r.out, sjis + ": Shift JIS\n" + utf8 + ": UTF-8\n");
}

TEST_F(Cli, FileErrorsExitOneNamingTheFile) {
    const auto missing = (Dir / "missing.txt").string();
    // The source is missing. The run must exit 1 with the message "program: NAME: system error
    // text", and it must not create the destination.
    auto r = Run({"convert", "-t", "utf-8", missing, (Dir / "out").string()});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "trelvan-cli: " + missing + ": No such file or directory\n");
    EXPECT_FALSE(std::filesystem::exists(Dir / "out"));

    // The other files are still answered.
    const auto sjis = File("a.sjs", SjisText);
    // Detection goes on past a file it cannot open and still answers the later file. Only the
    // successful line reaches standard output, the error goes to standard error, and the exit
    // status stays 1 because one file failed.
    r = Run({"detect", missing, sjis});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, sjis + ": Shift JIS\n");
}

// "trelvan-cli: what is wrong (see 'what to read')" and nothing else.
void ExpectOneLineUsageError(const std::string& err) {
    // rfind(prefix, 0) == 0 is a starts-with test. An empty err fails here, so the next check
    // cannot pass merely because npos equals size() - 1 when size() is 0.
    EXPECT_EQ(err.rfind("trelvan-cli: ", 0), 0u) << err;
    EXPECT_NE(err.find(" (see 'trelvan-cli "), std::string::npos) << err;
    // The first newline must be the last character: exactly one line, ending in a line break.
    EXPECT_EQ(err.find('\n'), err.size() - 1) << err;
}

// Each case is a usage error: no command, an unknown command, a missing -t, -t without a value, an
// unknown global option or encoding, an unknown option, one name too many, and an argument that
// list does not take.
TEST_F(Cli, UsageErrorsExitTwo) {
    const auto in = File("in.txt", {'a'});
    const std::vector<std::vector<std::string>> cases = {
        {},
        {"frobnicate"},
        {"convert", in},
        {"convert", "-t"},
        {"--bogus"},
        {"convert", "-t", "klingon", in},
        {"convert", "-t", "utf-8", "-x", in},
        {"convert", "-t", "utf-8", in, in, in},
        {"detect", "--bogus", in},
        {"list", "extra"},
    };
    for (const auto& args : cases) {
        const auto r = Run(args);
        // Exit status 2 separates usage errors from file errors, which exit 1.
        EXPECT_EQ(r.status, 2) << ::testing::PrintToString(args);
        ExpectOneLineUsageError(r.err);
        // A usage error prints nothing on standard output, so nothing half-done reaches a pipe.
        EXPECT_TRUE(r.out.empty());
    }
}

TEST_F(Cli, ListsHelpAndVersion) {
    const auto list = Run({"list"});
    EXPECT_EQ(list.status, 0);
    // Each line of list has three tab-separated fields. The output must begin with the entries for
    // 3 and 6, in that order.
    EXPECT_EQ(list.out.rfind("3\tASCII\ttxt\n6\tEUC\teuc\n", 0), 0u);
    EXPECT_NE(list.out.find("43\tReversed Unicode (Motorola)\ttxt\n"), std::string::npos);
    EXPECT_EQ(Run({"--help"}).status, 0);
    // Only the start of the version line is checked: the program's name followed by a space.
    EXPECT_EQ(Run({"--version"}).out.rfind("trelvan-cli ", 0), 0u);
}

TEST_F(Cli, SelfTestPrintsFailuresAndGoesOn) {
    // Only the files from the test data folder whose names begin with "1 " are copied. The
    // expected count of 23 belongs to that set of files.
    for (const auto& entry : std::filesystem::directory_iterator(TEST_TEXTS_DIR))
        if (entry.path().filename().string().rfind("1 ", 0) == 0)
            std::filesystem::copy(entry.path(), Dir / entry.path().filename());
    auto r = Run({"selftest", Dir.Path().string()});
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_EQ(r.out, "23 tests run.\n");

    Bytes sjis = ReadBytes(Dir / "1 SJS.sjs");
    // Flipping the lowest bit of the last byte changes what the sample decodes to. The file is
    // reported twice, the second time with the calculated and expected values swapped. Each
    // failure is answered "yes" on its own, the run still counts 23 tests, and the status becomes
    // 1.
    sjis.back() ^= 1;
    WriteBytes(Dir / "1 SJS.sjs", sjis);
    r = Run({"selftest", Dir.Path().string()});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(
        r.out,
        "Test on file 1 SJS.sjs has failed.\nCalculated 0, expected 7.\nContinue testing? yes\n"
        "Test on file 1 SJS.sjs has failed.\nCalculated 7, expected 0.\nContinue testing? yes\n"
        "23 tests run.\n");

    // The folder given is the one named.
    const auto empty = Dir / "nothing here";
    // An empty folder is an error that names the folder exactly as it was given, and it exits 1
    // rather than 2, because the name itself was valid.
    std::filesystem::create_directory(empty);
    r = Run({"selftest", empty.string()});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "trelvan-cli: " + empty.string() + ": no test data found\n");
}

// ---------------------------------------------------------------------------------------
// The command line as a table: arguments and standard input in; exit status, the first line
// of standard error and standard output out. The program runs in a folder holding sjis.txt
// and utf8.txt.

struct TCommandCase {
    // The arguments without the binary's path, which the loop puts in front.
    std::vector<std::string> args;
    // Fed to standard input. Empty for rows that read files only.
    Bytes input;
    // The expected exit status: 0 for success, 1 for a file error, 2 for a usage error.
    int status;
    std::string err; // the first line of standard error, without its line end
    std::string out; // standard output; with prefix set, only how it begins
    bool prefix = false;
    std::string file = {}; // when set, out is what this file holds afterwards, not stdout
};

// The bytes of s, for rows that write control characters.
std::string B(std::initializer_list<int> bytes) {
    std::string s;
    for (const int b : bytes)
        s += static_cast<char>(b);
    return s;
}

TEST_F(Cli, CommandLineTable) {
    // The same text in every form the rows expect. The two UTF-16 forms carry no mark and differ
    // only in byte order within each code unit.
    const std::string sjis(SjisText.begin(), SjisText.end()),
        utf8(Utf8Text.begin(), Utf8Text.end()),
        euc = B({0xC6, 0xFC, 0xCB, 0xDC, 0xB8, 0xEC, 'a', '\n'}),
        jis = B({0x1B, '$', 'B', 0x46, 0x7C, 0x4B, 0x5C, 0x38, 0x6C, 0x1B, '(', 'J', 'a', '\n'}),
        utf16le = B({0xE5, 0x65, 0x2C, 0x67, 0x9E, 0x8A, 'a', 0, '\n', 0}),
        utf16be = B({0x65, 0xE5, 0x67, 0x2C, 0x8A, 0x9E, 0, 'a', 0, '\n'});
    // Worth tracing in the rows: in a cluster, letters are options until one takes a value. So
    // "-ht sjis" gives help, while "-th" makes "h" the value of -t. A dry run of utf8.txt with
    // --eol=crlf and --bom reports 15 bytes: the 11 of Utf8Text, plus 3 for the mark, plus 1
    // carriage return for its single line break.
    const TCommandCase cases[] = {
        // Help of each command, on standard output.
        {{"--help"}, {}, 0, "", "Detects the Japanese encoding", true},
        {{"-h"}, {}, 0, "", "Detects the Japanese encoding", true},
        {{"convert", "--help"}, {}, 0, "", "Converts INPUT", true},
        {{"convert", "-t", "sjis", "missing.txt", "-h"}, {}, 0, "", "Converts INPUT", true},
        {{"convert", "-ht", "sjis"}, {}, 0, "", "Converts INPUT", true},
        {{"detect", "--help"}, {}, 0, "", "Prints the detected encoding", true},
        {{"list", "--help"}, {}, 0, "", "Prints the encodings offered", true},
        {{"selftest", "--help"}, {}, 0, "", "Runs the self-test", true},
        // One line naming what is wrong and where to read on.
        {{"convert", "-t", "utf-8", "--x", "sjis.txt"},
         {},
         2,
         "trelvan-cli: unknown option '--x' (see 'trelvan-cli convert --help')",
         ""},
        {{"detect", "-x", "sjis.txt"},
         {},
         2,
         "trelvan-cli: unknown option '-x' (see 'trelvan-cli detect --help')",
         ""},
        {{"--x"}, {}, 2, "trelvan-cli: unknown option '--x' (see 'trelvan-cli --help')", ""},
        {{"frobnicate"},
         {},
         2,
         "trelvan-cli: unknown command 'frobnicate' (see 'trelvan-cli --help')",
         ""},
        {{}, {}, 2, "trelvan-cli: a command is needed (see 'trelvan-cli --help')", ""},
        {{"list", "extra"},
         {},
         2,
         "trelvan-cli: unexpected argument 'extra' (see 'trelvan-cli list --help')",
         ""},
        {{"convert", "sjis.txt", "-t"},
         {},
         2,
         "trelvan-cli: option '-t' needs a value (see 'trelvan-cli convert --help')",
         ""},
        {{"convert", "sjis.txt"},
         {},
         2,
         "trelvan-cli: convert needs -t ENC (see 'trelvan-cli convert --help')",
         ""},
        // "--" ends the options: what follows is a name, even when it starts with '-'.
        {{"detect", "--", "-x.txt"}, {}, 0, "", "Shift JIS\n"},
        {{"convert", "-t", "utf-8", "--", "-x.txt"}, {}, 0, "", utf8},
        // Short options with their values joined on.
        {{"convert", "-fsjis", "-tutf-8", "sjis.txt"}, {}, 0, "", utf8},
        // Options that exclude each other, in either order.
        {{"convert", "-t", "utf-8", "--no-bom", "--bom", "sjis.txt"},
         {},
         2,
         "trelvan-cli: --bom excludes --no-bom (see 'trelvan-cli convert --help')",
         ""},
        {{"detect", "--charset", "--code", "sjis.txt"},
         {},
         2,
         "trelvan-cli: --code excludes --charset (see 'trelvan-cli detect --help')",
         ""},
        {{"detect", "--jobs=0", "sjis.txt"},
         {},
         2,
         "trelvan-cli: --jobs: Value 0 not in range 1 to 1024 (see 'trelvan-cli detect --help')",
         ""},
        // Options after names, the last of a repeated option.
        {{"convert", "sjis.txt", "-t", "euc", "-t", "utf-8"}, {}, 0, "", utf8},
        // No INPUT: standard input, detected or not; -o names the output.
        {{"convert", "-t", "sjis"}, Utf8Text, 0, "", sjis},
        {{"convert", "-f", "utf-8", "-t", "sjis"}, Utf8Text, 0, "", sjis},
        {{"convert", "-t", "euc", "-o", "o.txt", "sjis.txt"}, {}, 0, "", euc, false, "o.txt"},
        {{"convert", "-t", "euc", "--output=o.txt"}, SjisText, 0, "", euc, false, "o.txt"},
        {{"convert", "-t", "euc", "-o", "o.txt", "sjis.txt", "utf8.txt"},
         {},
         2,
         "trelvan-cli: convert takes one INPUT and one OUTPUT (2 names given; use --in-place "
         "to convert many files) (see 'trelvan-cli convert --help')",
         ""},
        // A FIFO is read as a stream, detected or not.
        {{"detect"}, SjisText, 0, "", "Shift JIS\n"},
        {{"detect", "fifo"}, {}, 0, "", "Shift JIS\n"},
        {{"convert", "-t", "utf-8", "fifo"}, {}, 0, "", utf8},
        {{"convert", "-f", "sjis", "-t", "utf-8", "fifo"}, {}, 0, "", utf8},
        // Every name list and detect print, and the names of iconv and nkf, in any case.
        {{"convert", "-f", "Shift JIS", "-t", "utf8", "sjis.txt"}, {}, 0, "", utf8},
        {{"convert", "-f", "SHIFT-JIS", "-t", "UTF-8", "sjis.txt"}, {}, 0, "", utf8},
        {{"convert", "-f", "shift_jis", "-t", "eucjp", "sjis.txt"}, {}, 0, "", euc},
        {{"convert", "-t", "ujis", "utf8.txt"}, {}, 0, "", euc},
        {{"convert", "-t", "iso2022jp", "utf8.txt"}, {}, 0, "", jis},
        {{"convert", "-t", "Old JIS", "utf8.txt"},
         {},
         0,
         "",
         B({0x1B, '$', '@', 0x46, 0x7C, 0x4B, 0x5C, 0x38, 0x6C, 0x1B, '(', 'J', 'a', '\n'})},
        {{"convert", "-t", "utf16", "utf8.txt"}, {}, 0, "", utf16le},
        {{"convert", "-t", "UTF-16LE", "utf8.txt"}, {}, 0, "", utf16le},
        {{"convert", "-t", "Reversed Unicode (Motorola)", "utf8.txt"}, {}, 0, "", utf16be},
        {{"convert", "-t", "utf7", "utf8.txt"}, {}, 0, "", "+ZeVnLIqe-a\n"},
        {{"convert", "-f", "us-ascii", "-t", "utf-8"}, {'a'}, 0, "", "a"},
        {{"convert", "-t", "shiftjs", "sjis.txt"},
         {},
         2,
         "trelvan-cli: unknown encoding 'shiftjs'; the closest is 'Shift JIS' (see "
         "'trelvan-cli list --names')",
         ""},
        {{"detect", "--charset", "sjis.txt"}, {}, 0, "", "SHIFT_JIS\n"},
        {{"list", "--names"}, {}, 0, "", "ASCII\tASCII\nEUC\tEUC\n", true},
        // Line breaks: CR LF, CR and LF alike, in 8-bit and UTF-16 destinations.
        {{"convert", "-f", "ascii", "-t", "ascii", "--eol=crlf"},
         {'a', '\r', '\n', 'b', '\r', 'c', '\n', 'd', '\r'},
         0,
         "",
         "a\r\nb\r\nc\r\nd\r\n"},
        {{"convert", "-f", "ascii", "-t", "ascii", "--eol", "LF"},
         {'a', '\r', '\n', 'b', '\r', 'c', '\n', '\r', '\r', '\n'},
         0,
         "",
         "a\nb\nc\n\n\n"},
        {{"convert", "-f", "ascii", "-t", "ascii", "--eol=cr"}, {'a', '\n', 'b'}, 0, "", "a\rb"},
        {{"convert", "-f", "ascii", "-t", "utf-16", "--eol=crlf"},
         {'a', '\n', 'b', '\r'},
         0,
         "",
         B({'a', 0, '\r', 0, '\n', 0, 'b', 0, '\r', 0, '\n', 0})},
        {{"convert", "-f", "ascii", "-t", "utf-16be", "--eol=lf"},
         {'a', '\r', '\n'},
         0,
         "",
         B({0, 'a', 0, '\n'})},
        {{"convert", "-f", "ascii", "-t", "ascii", "--eol=dos"},
         {},
         2,
         "trelvan-cli: --eol takes lf, crlf or cr, not 'dos' (see 'trelvan-cli convert --help')",
         ""},
        // Marks: written for UTF-8 and UTF-16, once; dropped from the source.
        {{"convert", "-t", "utf-8", "--bom", "sjis.txt"}, {}, 0, "", "\xEF\xBB\xBF" + utf8},
        {{"convert", "-t", "utf-8", "--bom"},
         {0xEF, 0xBB, 0xBF, 'a'},
         0,
         "",
         "\xEF\xBB\xBF"
         "a"},
        {{"convert", "-t", "utf-16be", "--bom", "sjis.txt"}, {}, 0, "", "\xFE\xFF" + utf16be},
        {{"convert", "-t", "utf-16", "--bom", "sjis.txt"}, {}, 0, "", "\xFF\xFE" + utf16le},
        {{"convert", "-f", "utf-8", "-t", "utf-8", "--no-bom"},
         {0xEF, 0xBB, 0xBF, 'a'},
         0,
         "",
         "a"},
        {{"convert", "-f", "utf-8", "-t", "utf-8"},
         {0xEF, 0xBB, 0xBF, 'a'},
         0,
         "",
         "\xEF\xBB\xBF"
         "a"},
        {{"convert", "-f", "utf-16be", "-t", "utf-8", "--no-bom"},
         {0xFE, 0xFF, 0, 'a'},
         0,
         "",
         "a"},
        {{"convert", "-t", "sjis", "--bom", "utf8.txt"},
         {},
         2,
         "trelvan-cli: --bom needs a UTF-8 or UTF-16 destination (see 'trelvan-cli convert "
         "--help')",
         ""},
        // In place, counted in a dry run, and not skipped for being in the encoding already.
        {{"convert", "-t", "utf-8", "--in-place", "--dry-run", "--eol=crlf", "--bom", "utf8.txt"},
         {},
         0,
         "trelvan-cli: dry run: 1 to convert, 0 skipped, 0 failed",
         "utf8.txt: UTF-8 -> UTF-8, 15 bytes\n"},
        {{"convert", "-f", "ascii", "-t", "ascii", "--in-place", "--eol=crlf", "lines.txt"},
         {},
         0,
         "trelvan-cli: 1 converted, 0 skipped, 0 failed",
         "a\r\nb\r\n",
         false,
         "lines.txt"},
        // A file's errors name it once, as it was typed.
        {{"convert", "-t", "utf-8", "--", "--help"},
         {},
         1,
         "trelvan-cli: --help: No such file or directory",
         ""},
        {{"convert", "-t", "utf-8", "--in-place", "missing.txt"},
         {},
         1,
         "trelvan-cli: missing.txt: No such file or directory",
         ""},
        {{"convert", "-t", "utf-8", "sjis.txt", "no/such/dir"},
         {},
         1,
         "trelvan-cli: no/such/dir: No such file or directory",
         ""},
        {{"detect", "."}, {}, 1, "trelvan-cli: .: Is a directory", ""},
        {{"convert", "-t", "utf-8", "/dev/zero"},
         {},
         1,
         "trelvan-cli: /dev/zero: Not a regular file",
         ""},
        {{"selftest", "missing"}, {}, 1, "trelvan-cli: missing: No such file or directory", ""},
        {{"selftest", ""},
         {},
         2,
         "trelvan-cli: selftest needs a DIR name, not an empty one (see 'trelvan-cli selftest "
         "--help')",
         ""},
        // Clusters: letters up to one that takes a value, which takes the rest.
        {{"convert", "-th", "sjis.txt"},
         {},
         2,
         "trelvan-cli: unknown encoding 'h'; the closest is 'EUC' (see 'trelvan-cli list --names')",
         ""},
        {{"convert", "-ftsjis", "-t", "utf-8", "sjis.txt"},
         {},
         2,
         "trelvan-cli: unknown encoding 'tsjis'; the closest is 'sjis' (see 'trelvan-cli list "
         "--names')",
         ""},
        {{"convert", "-tutf-8", "-hx", "sjis.txt"}, {}, 0, "", "Converts INPUT", true},
        {{"convert", "-xh", "sjis.txt"},
         {},
         2,
         "trelvan-cli: unknown option '-xh' (see 'trelvan-cli convert --help')",
         ""},
        // Values are checked before help is given; what goes together only without help.
        {{"convert", "--jobs", "2000", "-h"},
         {},
         2,
         "trelvan-cli: --jobs: Value 2000 not in range 1 to 1024 (see 'trelvan-cli convert "
         "--help')",
         ""},
        {{"convert", "--bom", "--no-bom", "-h"}, {}, 0, "", "Converts INPUT", true},
        {{"convert", "--in-place", "--jobs=0x10", "-t", "euc", "lines.txt"},
         {},
         0,
         "trelvan-cli: 1 converted, 0 skipped, 0 failed",
         "a\nb\n",
         false,
         "lines.txt"},
        {{"convert", "--verbose=no", "-t", "utf-8", "sjis.txt"}, {}, 0, "", utf8},
        {{"convert", "--verbose=maybe", "-t", "utf-8", "sjis.txt"},
         {},
         2,
         "trelvan-cli: could not convert: --verbose = maybe (see 'trelvan-cli convert --help')",
         ""},
        // Names that look like numbers or are empty are names.
        {{"detect", "-5"}, {}, 1, "trelvan-cli: -5: No such file or directory", ""},
        {{"detect", ""}, {}, 1, "trelvan-cli: : No such file or directory", ""},
        {{"detect", "[sjis.txt,utf8.txt]"},
         {},
         1,
         "trelvan-cli: [sjis.txt,utf8.txt]: No such file or directory",
         ""},
        {{"detect", "[]"}, {}, 1, "trelvan-cli: []: No such file or directory", ""},
        // After the command, every word is the command's: "--" ends its options wherever it
        // stands, and a command's name or "++" is a name like any other.
        {{"convert", "-t", "utf-8", "sjis.txt", "--", "--bom"}, {}, 0, "", utf8, false, "--bom"},
        {{"detect", "sjis.txt", "--", "-h"},
         {},
         1,
         "trelvan-cli: -h: No such file or directory",
         "sjis.txt: Shift JIS\n"},
        {{"convert", "-t", "utf-8", "sjis.txt", "detect"}, {}, 0, "", utf8, false, "detect"},
        {{"convert", "-t", "utf-8", "++"}, {}, 1, "trelvan-cli: ++: No such file or directory", ""},
        {{"list", "list"},
         {},
         2,
         "trelvan-cli: unexpected argument 'list' (see 'trelvan-cli list --help')",
         ""},
        {{"--", "convert", "-t", "utf-8", "sjis.txt"}, {}, 0, "", utf8},
        // "--name=" is an empty value, not a request for the next word.
        {{"convert", "-t", "utf-8", "--output=", "sjis.txt"}, {}, 0, "", utf8},
        {{"detect", "--backup="},
         {},
         2,
         "trelvan-cli: unknown option '--backup=' (see 'trelvan-cli detect --help')",
         ""},
    };
    // The relative names in the rows resolve against Dir because the hook below changes into it.
    // "-x.txt" exists so that the "--" rows can open a name that begins with '-'.
    File("sjis.txt", SjisText);
    File("utf8.txt", Utf8Text);
    File("-x.txt", SjisText);
    const auto fifo = Dir / "fifo";
    // Rows that name "fifo" need it to exist. mkfifo returns 0 on success, and the test stops at
    // once if it cannot be made.
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    for (const auto& c : cases) {
        // Written again before every row, because in-place rows rewrite it. The row that converts
        // it with -t euc expects its "a\nb\n" again, not the CR LF of an earlier row.
        File("lines.txt", {'a', '\n', 'b', '\n'});
        auto args = c.args;
        // RunProgram is called directly instead of through Run because this loop also passes a
        // hook.
        args.insert(args.begin(), TRELVAN_CLI);
        // The row needs a writer on the FIFO when any argument is exactly "fifo". std::find
        // compares each std::string with the literal.
        const bool feedsFifo = std::find(args.begin(), args.end(), "fifo") != args.end();
        const auto r = RunProgram(args, Captures, c.input, [&] {
            (void)!chdir(Dir.Path().c_str());
            // Another process writes the FIFO, as a shell's process substitution does.
            if (feedsFifo && fork() == 0) {
                // Opening a FIFO for writing blocks until a reader opens it, so this child waits
                // for the program to open the FIFO. It writes all 8 bytes of SjisText and exits 0
                // only if the write was complete. _exit keeps the forked child from running exit
                // handlers or flushing stdio buffers it copied from its parent.
                const int fd = open(fifo.c_str(), O_WRONLY);
                _exit(write(fd, SjisText.data(), SjisText.size()) ==
                              static_cast<ssize_t>(SjisText.size())
                          ? 0
                          : 1);
            }
        });
        // The row's arguments in printed form, so a failure shows which row it came from.
        const std::string where = ::testing::PrintToString(c.args);
        EXPECT_EQ(r.status, c.status) << where << "\n" << r.err;
        // Only the first line of standard error is compared. When err has no newline, find returns
        // npos and substr keeps the whole string, so an empty err matches an empty expectation.
        EXPECT_EQ(r.err.substr(0, r.err.find('\n')), c.err) << where;
        // When a row names a file, standard output must stay empty and the file's bytes are
        // compared with out instead.
        if (!c.file.empty()) {
            EXPECT_EQ(r.out, "") << where;
            const Bytes written = ReadBytes(Dir / c.file);
            EXPECT_EQ(std::string(written.begin(), written.end()), c.out) << where;
        } else if (c.prefix) {
            // Comparing a prefix lets help rows check only how the text begins.
            EXPECT_EQ(r.out.substr(0, c.out.size()), c.out) << where;
        } else {
            EXPECT_EQ(r.out, c.out) << where;
        }
    }
}

// ---------------------------------------------------------------------------------------
// Many files converted in place

const Bytes EucText = {0xC6, 0xFC, 0xCB, 0xDC, 0xB8, 0xEC, 'a', '\n'};
// The same bytes as jis in CommandLineTable: the Shift JIS text after conversion to JIS.
const Bytes JisText = {0x1B, '$',  'B',  0x46, 0x7C, 0x4B, 0x5C,
                       0x38, 0x6C, 0x1B, '(',  'J',  'a',  '\n'};
// NEC row 13 (a circled one) has no code: it is lost whenever the file is rewritten.
const Bytes SjisWithNecRow13 = {'x', 0x87, 0x40, '\n'};

// Splits on '\n' with getline. A final newline does not add an empty last element, carriage
// returns stay in the lines, and empty text gives an empty vector.
std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

// The last line of text, or "" when there is none. Tests use it to check the summary line that
// comes after any per-file messages.
std::string Last(const std::string& text) {
    const auto lines = Lines(text);
    return lines.empty() ? "" : lines.back();
}

// EXPECT rather than ASSERT: if stat fails, the failure is recorded and the zeroed st_mtim is
// returned, so the calling test goes on.
struct timespec ModificationTime(const std::string& path) {
    struct stat st {};
    EXPECT_EQ(stat(path.c_str(), &st), 0) << path;
    return st.st_mtim;
}

// Sets both the access time and the modification time to one fixed value. The flags are 0, so a
// symbolic link would be followed. The ASSERT can only return from this helper, not end the
// calling test.
void SetOldTime(const std::string& path) {
    const struct timespec old[2] = {{978307200, 0}, {978307200, 0}}; // 2001-01-01
    ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), old, 0), 0);
}

// Each input also gets a "single-" copy that is converted on its own onto itself. The multi-file
// in-place run must give every file exactly those bytes, whatever the mix of source encodings.
TEST_F(Cli, InPlaceConvertsMixedEncodingsAsSingleConversionsDo) {
    const std::vector<std::pair<std::string, Bytes>> inputs = {
        {"a.sjs", SjisText}, {"b.euc", EucText}, {"c.jis", JisText}, {"d.sjs", SjisWithNecRow13}};
    std::vector<std::string> args = {"convert", "-t", "utf-8", "--in-place"};
    for (const auto& [name, bytes] : inputs) {
        args.push_back(File(name, bytes));
        File("single-" + name, bytes);
    }
    const auto r = Run(args);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(r.out.empty());
    // In place, the only output is one summary line on standard error, and standard output stays
    // empty.
    EXPECT_EQ(r.err, "trelvan-cli: 4 converted, 0 skipped, 0 failed\n");
    for (const auto& [name, bytes] : inputs) {
        // Each file gets exactly what converting it onto itself gives.
        const auto single = (Dir / ("single-" + name)).string();
        // The reference result for this file: input and output are the same path, which is itself
        // checked in ConvertsFilesAndPipes.
        EXPECT_EQ(Run({"convert", "-t", "utf-8", single, single}).status, 0);
        EXPECT_EQ(ReadBytes(Dir / name), ReadBytes(single)) << name;
    }
    // Two of the four results are also pinned to known bytes, so the comparison cannot pass with
    // both sides equally wrong.
    EXPECT_EQ(ReadBytes(Dir / "a.sjs"), Utf8Text);
    EXPECT_EQ(ReadBytes(Dir / "c.jis"), Utf8Text);
}

TEST_F(Cli, InPlaceFailureStaysWithItsFile) {
    const auto good1 = File("good1.sjs", SjisText), good2 = File("good2.euc", EucText);
    const auto locked = File("locked.sjs", SjisText);
    const auto folder = (Dir / "folder").string();
    std::filesystem::create_directory(folder);
    const auto missing = (Dir / "missing.sjs").string();
    // Another program holding the file locked.
    const int lock = open(locked.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_EQ(flock(lock, LOCK_EX), 0);
    const auto r = Run({"convert", "-t", "utf-8", "--in-place", "--backup", good1, locked, folder,
                        missing, good2});
    close(lock);

    // One failed file is enough to make the status 1, even though other files were converted.
    EXPECT_EQ(r.status, 1);
    const auto lines = Lines(r.err);
    ASSERT_EQ(lines.size(), 4u) << r.err;
    // The errors come in argument order, each starting with the program's prefix and the path as
    // given. Only the folder and the missing file are checked for their system error text.
    EXPECT_EQ(lines[0].rfind("trelvan-cli: " + locked + ": ", 0), 0u) << lines[0];
    EXPECT_EQ(lines[1].rfind("trelvan-cli: " + folder + ": ", 0), 0u) << lines[1];
    EXPECT_NE(lines[1].find("Is a directory"), std::string::npos) << lines[1];
    EXPECT_EQ(lines[2].rfind("trelvan-cli: " + missing + ": ", 0), 0u) << lines[2];
    EXPECT_NE(lines[2].find("No such file or directory"), std::string::npos) << lines[2];
    // The summary counts 2 converted (good1, good2) and 3 failed (locked, folder, missing).
    EXPECT_EQ(lines[3], "trelvan-cli: 2 converted, 0 skipped, 3 failed");

    EXPECT_EQ(ReadBytes(good1), Utf8Text);
    EXPECT_EQ(ReadBytes(good2), Utf8Text);
    EXPECT_EQ(ReadBytes(locked), SjisText);
    // A failed file leaves no backup behind, a converted one keeps its original there.
    EXPECT_FALSE(std::filesystem::exists(locked + "~"));
    EXPECT_FALSE(std::filesystem::exists(folder + "~"));
    EXPECT_EQ(ReadBytes(good1 + "~"), SjisText);
}

TEST_F(Cli, InPlaceBackups) {
    const auto a = File("a.sjs", SjisText), b = File("b.sjs", SjisText);
    // The mode and the time are set before the run, so the assertions below can tell whether the
    // backup keeps them.
    chmod(a.c_str(), 0640);
    SetOldTime(a);
    auto r = Run({"convert", "-t", "euc", "--in-place", "--backup", a});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(ReadBytes(a), EucText);
    EXPECT_EQ(ReadBytes(a + "~"), SjisText);
    struct stat st {};
    ASSERT_EQ(stat((a + "~").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0640u);
    // The backup keeps the original's permission bits and its modification time, not the moment
    // the copy was made.
    EXPECT_EQ(st.st_mtim.tv_sec, 978307200);

    // --backup=SUFFIX replaces the default "~" suffix.
    r = Run({"convert", "-t", "euc", "--in-place", "--backup=.orig", b});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(ReadBytes(b + ".orig"), SjisText);

    // An existing backup is never overwritten, not even through a link; that file fails and
    // the next one goes on.
    const auto c = File("c.sjs", SjisText), d = File("d.sjs", SjisText),
               e = File("e.sjs", SjisText);
    // c's backup name is taken by a regular file.
    File("c.sjs~", {'k', 'e', 'e', 'p'});
    // d's backup name is a dangling symbolic link. std::filesystem::exists follows links and would
    // call it absent, yet the program must treat the name as taken, and "elsewhere" must not be
    // created through the link.
    std::filesystem::create_symlink(Dir / "elsewhere", d + "~");
    r = Run({"convert", "-t", "euc", "--in-place", "--backup", c, d, e});
    EXPECT_EQ(r.status, 1);
    // Each refused file gets one line naming the backup. e, which comes after them, is still
    // converted, and the summary counts 1 converted and 2 failed.
    EXPECT_EQ(r.err, "trelvan-cli: " + c + ": backup " + c + "~ already exists\n" +
                         "trelvan-cli: " + d + ": backup " + d + "~ already exists\n" +
                         "trelvan-cli: 1 converted, 0 skipped, 2 failed\n");
    EXPECT_EQ(ReadBytes(c), SjisText);
    EXPECT_EQ(ReadBytes(c + "~"), (Bytes{'k', 'e', 'e', 'p'}));
    EXPECT_EQ(ReadBytes(d), SjisText);
    EXPECT_FALSE(std::filesystem::exists(Dir / "elsewhere"));
    EXPECT_EQ(ReadBytes(e), EucText);
    EXPECT_EQ(ReadBytes(e + "~"), SjisText);
}

TEST_F(Cli, InPlaceDryRunTouchesNothing) {
    const auto a = File("a.sjs", SjisText), u = File("u.utf", Utf8Text);
    // An empty file takes the backup name of taken.sjs, so that file must fail even in a dry run.
    File("taken.sjs~", {});
    const auto taken = File("taken.sjs", SjisText);
    SetOldTime(a);
    const auto before = Dir.Names();
    const auto r = Run({"convert", "-t", "utf-8", "--in-place", "--dry-run", "--backup",
                        "--verbose", a, u, taken});
    // A failure in a dry run still makes the status 1.
    EXPECT_EQ(r.status, 1);
    // With --verbose, the plan for each file goes to standard output. 11 bytes is the size of
    // Utf8Text, which a is turned into.
    EXPECT_EQ(r.out, a + ": Shift JIS -> UTF-8, 11 bytes, backup " + a + "~\n" + u +
                         ": skipped, already UTF-8\n");
    // The counts line has no program prefix, while errors and the summary do. The summary says
    // "dry run" and counts 1 to convert, 1 skipped and 1 failed.
    EXPECT_EQ(r.err, a + ": Shift JIS -> UTF-8, 0 characters without a code\n" +
                         "trelvan-cli: " + taken + ": backup " + taken + "~ already exists\n" +
                         "trelvan-cli: dry run: 1 to convert, 1 skipped, 1 failed\n");
    EXPECT_EQ(ReadBytes(a), SjisText);
    EXPECT_EQ(ModificationTime(a).tv_sec, 978307200);
    auto after = Dir.Names();
    // Comparing as sets ignores the order Names returns. No file may be created or removed.
    EXPECT_EQ(std::set(after.begin(), after.end()), std::set(before.begin(), before.end()));
}

TEST_F(Cli, InPlaceKeepsTheModificationTimeOnlyWhenAsked) {
    const auto kept = File("kept.sjs", SjisText), renewed = File("renewed.sjs", SjisText);
    SetOldTime(kept);
    SetOldTime(renewed);
    EXPECT_EQ(Run({"convert", "-t", "utf-8", "--in-place", "--keep-time", kept}).status, 0);
    EXPECT_EQ(Run({"convert", "-t", "utf-8", "--in-place", renewed}).status, 0);
    EXPECT_EQ(ReadBytes(kept), Utf8Text);
    EXPECT_EQ(ModificationTime(kept).tv_sec, 978307200);
    // tv_nsec is checked as well, so the kept time must be restored exactly, not rounded to
    // seconds.
    EXPECT_EQ(ModificationTime(kept).tv_nsec, 0);
    // Without --keep-time, the rewritten file gets a time later than the one it was given.
    EXPECT_GT(ModificationTime(renewed).tv_sec, 978307200);
}

TEST_F(Cli, InPlaceSkipsFilesAlreadyInTheDestinationUnlessForced) {
    const auto nec = File("nec.sjs", SjisWithNecRow13), utf8 = File("u.utf", Utf8Text);
    // -t 7 names the same encoding as -f sjis, as the skip message shows. The file is left byte
    // for byte, including the character that a rewrite would lose.
    auto r = Run({"convert", "-f", "sjis", "-t", "7", "--in-place", "--verbose", nec});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err,
              nec +
                  ": skipped, already Shift JIS\ntrelvan-cli: 0 converted, 1 skipped, 0 failed\n");
    EXPECT_EQ(ReadBytes(nec), SjisWithNecRow13);
    // Detection finds UTF-8 too, so a file already in the destination is skipped without -f.
    r = Run({"convert", "-t", "utf-8", "--in-place", utf8});
    EXPECT_EQ(Last(r.err), "trelvan-cli: 0 converted, 1 skipped, 0 failed");

    // Forced, the file is rewritten and the character without a meaning is the black square.
    r = Run({"convert", "-f", "sjis", "-t", "sjis", "--in-place", "--force", "--allow-loss", nec});
    EXPECT_EQ(Last(r.err), "trelvan-cli: 1 converted, 0 skipped, 0 failed");
    EXPECT_EQ(ReadBytes(nec), (Bytes{'x', 0x81, 0xA1, '\n'}));
}

// detected defaults to shown. A default member initializer can read an earlier member, so shown
// must stay declared before detected.
TEST_F(Cli, VerboseCountsCharactersWithoutACode) {
    const struct {
        const char* from;
        Bytes bytes;
        std::string shown;
        std::string detected = shown; // without -f
    } cases[] = {
        {"sjis", SjisText, "Shift JIS -> EUC, 0 characters without a code"},
        {"sjis", SjisWithNecRow13, "Shift JIS -> EUC, 1 character without a code",
         "Shift JIS (Windows) -> EUC, 1 character without a code; use EUC (Windows) to keep it"},
        // WAVE DASH and a half-width katakana have no code; the FULLWIDTH TILDE has one.
        {"utf-8",
         {0xE3, 0x80, 0x9C, 0xEF, 0xBD, 0xB1, 0xEF, 0xBD, 0x9E},
         "UTF-8 -> EUC, 2 characters without a code; use EUC (Windows) to keep them"},
        {"unicode",
         {0xFF, 0xFE, 0x1C, 0x30, 'a', 0},
         "Unicode -> EUC, 1 character without a code; use EUC (Windows) to keep it"},
    };
    for (const auto& c : cases) {
        const auto in = File("in.txt", c.bytes);
        // Without -f the source is detected and the result goes to standard output. Only the last
        // stderr line is compared, and it has no program prefix.
        auto r = Run({"convert", "-t", "euc", "--verbose", in});
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(Last(r.err), in + ": " + c.detected);
        // With -f the file is converted onto itself. The next case puts in.txt back through File
        // before it runs again.
        r = Run({"convert", "-f", c.from, "-t", "euc", "--verbose", in, in});
        EXPECT_EQ(Last(r.err), in + ": " + c.shown);
    }
    // Read as Shift JIS (Windows), the circled digit is a character that EUC cannot carry.
    const auto r = Run({"convert", "-t", "euc", "--verbose", "-"}, SjisWithNecRow13);
    EXPECT_EQ(r.out, "x\xA2\xA3\n");
    EXPECT_EQ(Last(r.err), "-: Shift JIS (Windows) -> EUC, 1 character without a code; use EUC "
                           "(Windows) to keep it");
}

TEST_F(Cli, WindowsVariantsByEveryName) {
    // Circled one, Roman one and an IBM kanji, as iconv writes them.
    const Bytes cp932{0x87, 0x40, 0x87, 0x54, 0xFB, 0xFC, '\n'};
    const Bytes eucMs{0xAD, 0xA1, 0xAD, 0xB5, 0x8F, 0xF4, 0xFB, '\n'};
    const std::string utf8 = "\u2460\u2160\u9AD9\n";
    for (const char* name : {"cp932", "Windows-31J", "MS932", "sjis-win", "932"})
        EXPECT_EQ(Run({"convert", "-f", name, "-t", "utf-8", "-"}, cp932).out, utf8) << name;
    for (const char* name : {"eucjp-ms", "EUC-JP-MS", "51932"})
        EXPECT_EQ(Run({"convert", "-f", name, "-t", "utf-8", "-"}, eucMs).out, utf8) << name;
    // Detection picks the Windows variant of Shift JIS. Encoding to the EUC Windows variant must
    // then give exactly the eucMs bytes, with nothing lost.
    const auto r = Run({"convert", "-t", "eucjp-ms", "-"}, cp932); // detected
    EXPECT_EQ(r.out, std::string(eucMs.begin(), eucMs.end())) << r.err;
    EXPECT_EQ(Run({"detect", "-"}, cp932).out, "Shift JIS (Windows)\n");
}

TEST_F(Cli, DetectSummaryCountsEachEncoding) {
    const auto a = File("a.sjs", SjisText), b = File("b.utf", Utf8Text),
               c = File("c.sjs", SjisText);
    const auto missing = (Dir / "missing").string();
    // The missing file makes the status 1, adds nothing to standard output, and is not counted in
    // the summary.
    auto r = Run({"detect", "--summary", a, b, missing, c});
    EXPECT_EQ(r.status, 1);
    // After the per-file lines comes one "COUNT\tNAME" line for each encoding seen.
    EXPECT_EQ(r.out, a + ": Shift JIS\n" + b + ": UTF-8\n" + c + ": Shift JIS\n" +
                         "2\tShift JIS\n1\tUTF-8\n");
    r = Run({"detect", "--summary", "--code", a});
    // With --code, both the file's line and the summary name the encoding by its number, which is
    // 7 for the Shift JIS sample.
    EXPECT_EQ(r.out, "7\n1\t7\n");
}

// Among the cases: --in-place refuses no names, refuses "-", needs -t, and refuses an empty backup
// suffix. --backup, --dry-run, --keep-time and --force are usage errors without --in-place, and
// --summaries is a misspelling.
TEST_F(Cli, InPlaceUsageErrorsExitTwo) {
    const auto in = File("in.txt", SjisText);
    const std::vector<std::vector<std::string>> cases = {
        {"convert", "-t", "utf-8", "--in-place"},
        {"convert", "-t", "utf-8", "--in-place", in, "-"},
        {"convert", "--in-place", in},
        {"convert", "-t", "utf-8", "--in-place", "--backup=", in},
        {"convert", "-t", "utf-8", "--backup", in},
        {"convert", "-t", "utf-8", "--dry-run", in},
        {"convert", "-t", "utf-8", "--keep-time", in},
        {"convert", "-t", "utf-8", "--force", in},
        {"detect", "--summaries", in},
    };
    for (const auto& args : cases) {
        const auto r = Run(args);
        EXPECT_EQ(r.status, 2) << ::testing::PrintToString(args);
        ExpectOneLineUsageError(r.err);
    }
    // None of the rejected runs may touch the input.
    EXPECT_EQ(ReadBytes(in), SjisText);
}

// ---------------------------------------------------------------------------------------
// Shell completion

// What the bash completion offers for the words typed so far, the last being completed.
std::set<std::string> BashCompletion(const std::vector<std::string>& words, const TTempDir& dir) {
    // Each word is wrapped in single quotes for the shell, so no word may contain a single quote.
    std::string typed;
    for (const auto& word : words)
        typed += " '" + word + "'";
    // BASH_COMPLETION is pasted into adjacent string literals, so it must expand to a string
    // literal. COMP_CWORD is the last index, so the last word is the one completed. COMPREPLY is
    // printed one entry per line.
    const std::string script = "source '" BASH_COMPLETION "'; COMP_WORDS=(" + typed +
                               "); COMP_CWORD=$((${#COMP_WORDS[@]} - 1)); _trelvan_cli; "
                               "printf '%s\\n' \"${COMPREPLY[@]}\"";
    // The binary's directory goes first on PATH, so the shell finds the program by name ahead of
    // any installed copy.
    const std::string path =
        std::filesystem::path(TRELVAN_CLI).parent_path().string() + ":" + std::getenv("PATH");
    // --norc and --noprofile keep the user's startup files out, so only the completion script is
    // in effect.
    const auto run = RunProgram({"/bin/bash", "--norc", "--noprofile", "-c", script}, dir, {},
                                [&] { setenv("PATH", path.c_str(), 1); });
    EXPECT_EQ(run.status, 0) << run.err;
    // Completion must not print anything to standard error, not even a warning.
    EXPECT_EQ(run.err, "");
    // A set drops duplicates and ignores the order in which completion offered the words.
    std::set<std::string> offered;
    for (const auto& line : Lines(run.out))
        offered.insert(line);
    return offered;
}

TEST_F(Cli, BashCompletionOffersCommandsOptionsAndNames) {
    const struct {
        std::vector<std::string> words;
        std::set<std::string> offered;
    } cases[] = {
        {{"trelvan-cli", ""}, {"convert", "detect", "list", "selftest", "--help", "--version"}},
        {{"trelvan-cli", "de"}, {"detect"}},
        {{"trelvan-cli", "detect", "--c"}, {"--code", "--charset"}},
        {{"trelvan-cli", "list", "--"}, {"--help", "--names"}},
        {{"trelvan-cli", "convert", "--e"}, {"--eol"}},
        {{"trelvan-cli", "convert", "--eol", "c"}, {"crlf", "cr"}},
        {{"trelvan-cli", "convert", "--eol=l"}, {"--eol=lf"}},
        {{"trelvan-cli", "convert", "-f", "utf-1"}, {"utf-16", "utf-16le", "utf-16be"}},
        {{"trelvan-cli", "convert", "-f", "sjis", "-t", "shift"}, {"shift_jis"}},
    };
    // Completion depends on the position: commands first, then each command's own options, the
    // values of --eol (also after "--eol="), and encoding names after -f or -t.
    for (const auto& c : cases)
        EXPECT_EQ(BashCompletion(c.words, Captures), c.offered)
            << ::testing::PrintToString(c.words);

    // Every option of convert's help, and a name for every encoding list shows.
    const auto options = BashCompletion({"trelvan-cli", "convert", "-"}, Captures);
    for (const char* option : {"-f", "-t", "-o", "--output", "--eol", "--bom", "--no-bom",
                               "--in-place", "--backup", "--dry-run", "--help"})
        EXPECT_TRUE(options.count(option)) << option;
    // An empty word after -t must offer a name for every encoding, the Windows variants included.
    const auto names = BashCompletion({"trelvan-cli", "convert", "-t", ""}, Captures);
    for (const char* name : {"ascii", "euc", "sjis", "jis", "oldjis", "necjis", "unicode",
                             "utf-16be", "utf-7", "utf-8", "cp932", "eucjp-ms"})
        EXPECT_TRUE(names.count(name)) << name;
}

// ---------------------------------------------------------------------------------------
// The documentation

// The README's command-line examples: in the fenced blocks between the two marker comments,
// a line "$ COMMAND" is run by the shell; the lines after it, up to the next command or the
// end of the block, are what it prints (standard output and error together), when given.
struct TExample {
    // The text after "$ ", run as it stands by /bin/sh.
    std::string Command;
    // The expected output with a newline after each line. Empty when the example shows none.
    std::string Output;
};

// The first marker turns collecting on and the second turns it off. A fence line flips between
// inside and outside a block and is never collected. Lines outside a block, or before the first
// command, are dropped. Text between commands, even in a later block, is added to the most recent
// command.
std::vector<TExample> ReadmeExamples() {
    std::ifstream in(README_FILE);
    std::vector<TExample> examples;
    bool section = false, block = false;
    for (std::string line; std::getline(in, line);) {
        if (line == "<!-- cli-examples -->")
            section = true;
        else if (line == "<!-- /cli-examples -->")
            section = false;
        else if (section && line.rfind("```", 0) == 0)
            block = !block;
        else if (section && block && line.rfind("$ ", 0) == 0)
            examples.push_back({line.substr(2), ""});
        else if (section && block && !examples.empty())
            examples.back().Output += line + '\n';
    }
    return examples;
}

// Every command and --help must have at least one example, so the README cannot drop one of them
// unnoticed.
TEST_F(Cli, ReadmeExamplesRunAsWritten) {
    const auto examples = ReadmeExamples();
    ASSERT_FALSE(examples.empty());
    for (const char* command : {"convert", "detect", "list", "selftest", "--help"})
        EXPECT_TRUE(std::any_of(examples.begin(), examples.end(),
                                [&](const TExample& e) {
                                    return e.Command.rfind(std::string("trelvan-cli ") + command,
                                                           0) == 0;
                                }))
            << "no example of " << command;

    // The files the examples work on.
    File("notes.txt", SjisText);
    File("memo.txt", EucText);
    File("letter.txt", Utf8Text);
    const std::string path =
        std::filesystem::path(TRELVAN_CLI).parent_path().string() + ":" + std::getenv("PATH");
    const auto log = Dir / ".log";
    for (const auto& example : examples) {
        const pid_t child = fork();
        if (child == 0) {
            // Standard output and standard error share one file, opened with O_TRUNC, so the log
            // holds only the current example and keeps the order the two streams were written in.
            const int out = open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            dup2(out, 1);
            dup2(out, 2);
            // Exit 126 for a failed chdir and 127 for a failed exec, the codes a shell uses for
            // "cannot run" and "not found".
            if (chdir(Dir.Path().c_str()) != 0)
                _exit(126);
            // Puts the built binary first on PATH, so the examples can name the program as a user
            // would.
            setenv("PATH", path.c_str(), 1);
            execl("/bin/sh", "sh", "-c", example.Command.c_str(), static_cast<char*>(nullptr));
            _exit(127);
        }
        int status = 0;
        waitpid(child, &status, 0);
        const Bytes printed = ReadBytes(log);
        const std::string text(printed.begin(), printed.end());
        // The example must run to a normal exit with status 0. The log is printed on failure.
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << example.Command << "\n"
                                                                   << text;
        // An example without output lines is only checked for success.
        if (!example.Output.empty()) {
            EXPECT_EQ(text, example.Output) << example.Command;
        }
    }
    // Removes the log so that it does not remain among Dir's files.
    std::filesystem::remove(log);
}

// Each help lists every option and command it has, whatever else the command line names.
TEST_F(Cli, HelpListsEverything) {
    const struct {
        std::vector<std::vector<std::string>> asked;
        // Taken from help lines that start with exactly two spaces: the first word of each such
        // line.
        std::vector<std::string> entries; // the first word of each entry, in order
    } cases[] = {
        {{{"--help"}, {"--version", "-h"}},
         {"-h,--help", "--version", "convert", "detect", "list", "selftest"}},
        {{{"convert", "--help"},
          {"convert", "-f", "sjis", "-t", "utf-8", "in.txt", "--help"},
          {"convert", "--in-place", "-ht", "sjis"}},
         {"FILE", "-h,--help", "-f", "-t", "-o,--output", "--eol", "--bom", "--no-bom", "--verbose",
          "--strict", "--allow-loss", "--in-place", "--backup[=SUFFIX]", "--dry-run", "--keep-time",
          "--force", "--jobs"}},
        {{{"detect", "--help"}, {"detect", "--code", "in.txt", "-h"}},
         {"FILE", "-h,--help", "--code", "--charset", "--explain", "--summary", "--jobs"}},
        {{{"list", "--help"}, {"list", "--names", "-h"}}, {"-h,--help", "--names"}},
        {{{"selftest", "--help"}, {"selftest", "dir", "-h"}}, {"DIR", "-h,--help"}},
    };
    for (const auto& c : cases)
        for (const auto& args : c.asked) {
            // Each case asks for help in several ways: a help option inside a cluster, after a
            // name, or among other options. All of them must print the same entries and exit 0.
            const auto r = Run(args);
            EXPECT_EQ(r.status, 0) << ::testing::PrintToString(args);
            std::vector<std::string> entries;
            for (const auto& line : Lines(r.out))
                if (line.size() > 2 && line.rfind("  ", 0) == 0 && line[2] != ' ')
                    entries.push_back(line.substr(2, line.find(' ', 2) - 2));
            EXPECT_EQ(entries, c.entries) << ::testing::PrintToString(args);
        }
}

// Every help text as it is published, byte for byte.
TEST_F(Cli, HelpTextsAsPublished) {
    const struct {
        std::vector<std::string> args;
        const char* file;
    } cases[] = {
        {{"--help"}, "program.txt"},
        {{"convert", "--help"}, "convert.txt"},
        {{"detect", "-h"}, "detect.txt"},
        {{"list", "--help"}, "list.txt"},
        {{"selftest", "--help"}, "selftest.txt"},
    };
    for (const auto& c : cases) {
        const auto r = Run(c.args);
        // HELP_DIR holds the published texts. Standard output must match them byte for byte,
        // trailing newline included.
        const Bytes text = ReadBytes(std::filesystem::path(HELP_DIR) / c.file);
        EXPECT_EQ(r.status, 0) << c.file;
        EXPECT_EQ(r.out, std::string(text.begin(), text.end())) << c.file;
    }
}

TEST_F(Cli, ManPageNamesEveryCommandAndOption) {
    std::ifstream in(MAN_PAGE);
    const std::string page{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    ASSERT_FALSE(page.empty());
    // roff writes a minus sign as "\-".
    std::string plain;
    // Drops each backslash that comes before '-', so the man page's "\-\-in-place" becomes
    // "--in-place".
    for (std::size_t i = 0; i < page.size(); ++i)
        if (!(page[i] == '\\' && i + 1 < page.size() && page[i + 1] == '-'))
            plain += page[i];
    // Every long option that some command's help shows.
    std::set<std::string> options;
    for (const char* command : {"convert", "detect", "list", "selftest"}) {
        EXPECT_NE(plain.find(std::string("trelvan-cli ") + command), std::string::npos) << command;
        // Options are taken from each command's own help text, so an option added to the help must
        // also be added to the man page.
        std::istringstream words(Run({command, "--help"}).out);
        for (std::string word; words >> word;) {
            // Each word is cut at the first bracket, '=', comma, period, colon or quote, so
            // "--backup[=SUFFIX]" gives "--backup" and "--eol=crlf" gives "--eol". When none of
            // those occurs, npos keeps the whole word.
            const std::string option = word.substr(0, word.find_first_of("[]=,.:'"));
            if (option.size() > 2 && option.rfind("--", 0) == 0 && option != "--help")
                options.insert(option);
        }
    }
    // Guards the harvest itself: if it found nothing, the loop below would pass with nothing
    // checked.
    EXPECT_TRUE(options.count("--in-place") && options.count("--summary"));
    for (const auto& option : options)
        EXPECT_NE(plain.find(option), std::string::npos) << option;
}

} // namespace

namespace {

// A lost character is one warning line and exit 0; --strict makes it an error that leaves the
// destination as it was; --in-place refuses such a file unless --allow-loss.
TEST_F(Cli, LostCharactersAreReported) {
    const Bytes text = {'a', 'b', '\n', 'c', 0xE3, 0x80, 0x9C, 'x', '\n'}; // WAVE DASH: no code
    const std::string warning = ": 1 character could not be carried into Shift JIS; the first, "
                                "U+301C at line 2, column 2, became a black square; use "
                                "Shift JIS (Windows) to keep it";
    // The same text with the WAVE DASH replaced by the two-byte black square.
    const Bytes converted = {'a', 'b', '\n', 'c', 0x81, 0xA1, 'x', '\n'};
    // out starts as "old", so the strict run can show that the destination is left as it was.
    const auto in = File("in.txt", text), out = File("out.txt", Bytes{'o', 'l', 'd'});

    auto r = Run({"convert", "-f", "utf-8", "-t", "sjis", in, out});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "trelvan-cli: " + in + warning + "\n");
    EXPECT_EQ(ReadBytes(out), converted);

    File("out.txt", Bytes{'o', 'l', 'd'});
    // With --strict, the warning is the same but becomes exit 1, and the destination keeps its
    // earlier bytes.
    r = Run({"convert", "--strict", "-f", "utf-8", "-t", "sjis", in, out});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "trelvan-cli: " + in + warning + "\n");
    EXPECT_EQ(ReadBytes(out), (Bytes{'o', 'l', 'd'}));

    // In place, a lossy file is refused: it keeps its bytes, the warning ends with how to go on,
    // and the file is counted as failed.
    r = Run({"convert", "-f", "utf-8", "-t", "sjis", "--in-place", in});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "trelvan-cli: " + in + warning +
                         "; left as it was (--allow-loss converts it)\n"
                         "trelvan-cli: 0 converted, 0 skipped, 1 failed\n");
    EXPECT_EQ(ReadBytes(in), text);

    // --allow-loss lets the in-place run rewrite the file with the black square, keep the warning
    // and exit 0.
    r = Run({"convert", "-f", "utf-8", "-t", "sjis", "--in-place", "--allow-loss", in});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err,
              "trelvan-cli: " + in + warning + "\ntrelvan-cli: 1 converted, 0 skipped, 0 failed\n");
    EXPECT_EQ(ReadBytes(in), converted);

    // Nothing lost, nothing said.
    r = Run({"convert", "-f", "sjis", "-t", "utf-8", in, out});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
}

} // namespace

namespace {

// Pairs the rules cannot tell between EUC and Shift JIS: detect --explain says so, and
// --in-place without -f leaves such a file alone unless forced.
TEST_F(Cli, UndecidedFilesAreExplainedAndNotRewrittenBlindly) {
    const Bytes kana = {0xA5, 0xAB, 0xA5, 0xBF, 0xA5, 0xAB, 0xA5, 0xCA, '\n'}; // EUC katakana
    const auto undecided = File("kana.txt", kana), sjis = File("s.txt", SjisText);

    // --explain adds the reason after the name. A clear case reports the byte scan.
    auto r = Run({"detect", "--explain", sjis});
    EXPECT_EQ(r.out, "Shift JIS (byte scan)\n");
    r = Run({"detect", "--explain", undecided});
    EXPECT_EQ(r.status, 0);
    // Ambiguous bytes still detect with status 0, and the output says which pair could not be told
    // apart.
    EXPECT_NE(r.out.find(" (could not tell from EUC"), std::string::npos) << r.out;

    // What a plain conversion to standard output guesses, kept to compare with the forced in-place
    // result.
    const std::string guessed = Run({"convert", "-t", "utf-8", undecided}).out;
    r = Run({"convert", "-t", "utf-8", "--in-place", undecided});
    EXPECT_EQ(r.status, 1);
    // Without -f, in place refuses to rewrite on a guess, fails the file and leaves it unchanged.
    EXPECT_EQ(r.err, "trelvan-cli: " + undecided +
                         ": cannot tell EUC from Shift JIS; give -f\n"
                         "trelvan-cli: 0 converted, 0 skipped, 1 failed\n");
    EXPECT_EQ(ReadBytes(undecided), kana);

    r = Run({"convert", "-t", "utf-8", "--in-place", "--force", undecided});
    EXPECT_EQ(r.status, 0) << r.err;
    // --force accepts the guess, and the rewritten file equals the plain conversion's output.
    EXPECT_EQ(ReadBytes(undecided), Bytes(guessed.begin(), guessed.end()));
}

} // namespace

namespace {

// A loss that the Windows variant of the destination would carry points the way to it.
TEST_F(Cli, LossWarningNamesTheWindowsVariantThatKeepsIt) {
    const auto in = File("circled.txt", Bytes{0xE2, 0x91, 0xA0, '\n'}); // CIRCLED DIGIT ONE
    const std::string head = "trelvan-cli: " + in + ": 1 character could not be carried into ";
    // The warning for Shift JIS and the one for EUC each point to their own Windows variant.
    auto r = Run({"convert", "-f", "utf-8", "-t", "sjis", in});
    EXPECT_EQ(r.err, head + "Shift JIS; the first, U+2460 at line 1, column 1, became a black "
                            "square; use Shift JIS (Windows) to keep it\n");
    r = Run({"convert", "-f", "utf-8", "-t", "euc", in});
    EXPECT_EQ(r.err, head + "EUC; the first, U+2460 at line 1, column 1, became a black "
                            "square; use EUC (Windows) to keep it\n");
    r = Run({"convert", "-f", "utf-8", "-t", "cp932", in});
    // The Windows variant of Shift JIS has a code for the character, so nothing is lost and
    // nothing is printed.
    EXPECT_EQ(r.err, "");
}

} // namespace
