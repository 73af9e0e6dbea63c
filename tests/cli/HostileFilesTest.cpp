// trelvan-cli handed whatever a disk holds: every case ends with a message and an exit code,
// never a crash, a hang or a damaged destination.

#include "ChildProcess.h"
#include "TempDir.h"

#include <algorithm>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <grp.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <string>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

using TRun = TProgramRun;

// Set-up in the child just before the program starts: limits, another user, another stdin.
using TChildSetup = std::function<void()>;

class HostileCli : public ::testing::Test {
protected:
    TRun Run(std::vector<std::string> args, const TChildSetup& setup = {}) {
        args.insert(args.begin(), TRELVAN_CLI);
        return RunProgram(std::move(args), Captures, {}, setup);
    }
    std::string File(const std::string& name, const Bytes& bytes) {
        WriteBytes(Dir / name, bytes);
        return (Dir / name).string();
    }
    std::vector<std::string> Names() const {
        auto names = Dir.Names();
        std::sort(names.begin(), names.end());
        return names;
    }
    // Another user must be able to reach the files of the test.
    void OpenToOthers() { fs::permissions(Dir.Path(), fs::perms(0755)); }

    TTempDir Dir, Captures;
};

// The name as it was typed, then the reason.
std::string FileError(const std::string& path, const std::string& reason) {
    return "trelvan-cli: " + path + ": " + reason + "\n";
}

const Bytes SjisText = {0x93, 0xFA, 0x96, 0x7B, 0x8C, 0xEA, 'a', '\n'};
const Bytes Utf8Text = {0xE6, 0x97, 0xA5, 0xE6, 0x9C, 0xAC, 0xE8, 0xAA, 0x9E, 'a', '\n'};
const Bytes OldContent = {'o', 'l', 'd', '\n'};

TEST_F(HostileCli, SourcesThatAreNoRegularFileAreRefusedWithoutBlocking) {
    const std::string out = (Dir / "out").string();
    const auto cases = MakeUnreadableSources(Dir);
    for (const auto& c : cases) {
        // A FIFO named on the command line is read as a stream (Cli.CommandLineTable).
        if (c.path.ends_with("/fifo"))
            continue;
        // Detected, given and only detected: every way in opens the file the same way.
        for (const std::vector<std::string>& args :
             {std::vector<std::string>{"convert", "-t", "utf-8", c.path, out},
              std::vector<std::string>{"convert", "-f", "sjis", "-t", "utf-8", c.path, out},
              std::vector<std::string>{"detect", c.path}}) {
            const TRun r = Run(args);
            EXPECT_EQ(r.signal, 0) << c.path << ": blocked or crashed";
            EXPECT_EQ(r.status, 1) << c.path;
            EXPECT_EQ(r.err, FileError(c.path, c.reason));
            EXPECT_EQ(r.out, "");
        }
    }
    EXPECT_EQ(Names(), (std::vector<std::string>{"dangling", "dir", "fifo", "loop1", "loop2"}));
}

TEST_F(HostileCli, PermissionsOfAnotherUserAreHonoured) {
    OpenToOthers();
    const auto secret = File("secret.sjs", SjisText);
    fs::permissions(secret, fs::perms(0600));
    const auto readable = File("in.sjs", SjisText);
    fs::create_directory(Dir / "locked");
    fs::permissions(Dir / "locked", fs::perms(0555));
    const auto kept = File("kept.utf", OldContent);
    const auto lockedOut = (Dir / "locked" / "out.utf").string();

    TRun r = Run({"convert", "-t", "utf-8", secret, (Dir / "new.utf").string()}, BecomeNobody);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, FileError(secret, "Permission denied"));

    r = Run({"detect", secret, readable}, BecomeNobody);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, readable + ": Shift JIS\n") << "one unreadable file hides no other answer";

    // A folder without write permission, and a file of someone else in a folder of theirs.
    r = Run({"convert", "-t", "utf-8", readable, lockedOut}, BecomeNobody);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, FileError(lockedOut, "Permission denied"));
    r = Run({"convert", "-t", "utf-8", readable, kept}, BecomeNobody);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, FileError(kept, "Permission denied"));

    EXPECT_TRUE(fs::is_empty(Dir / "locked"));
    EXPECT_EQ(ReadBytes(kept), OldContent);
    EXPECT_EQ(ReadBytes(secret), SjisText);
    EXPECT_EQ(Names(), (std::vector<std::string>{"in.sjs", "kept.utf", "locked", "secret.sjs"}));
}

TEST_F(HostileCli, SymbolicLinkDestinationsAreWrittenThroughAndStayLinks) {
    const auto in = File("in.sjs", SjisText);
    File("target.utf", OldContent);
    fs::create_symlink("target.utf", Dir / "link.utf");
    fs::create_symlink("made.utf", Dir / "dangling.utf");

    for (const char* link : {"link.utf", "dangling.utf"}) {
        const TRun r = Run({"convert", "-t", "utf-8", in, (Dir / link).string()});
        EXPECT_EQ(r.status, 0) << link << r.err;
        EXPECT_TRUE(fs::is_symlink(Dir / link)) << link;
    }
    EXPECT_EQ(ReadBytes(Dir / "target.utf"), Utf8Text);
    EXPECT_EQ(ReadBytes(Dir / "made.utf"), Utf8Text);
    EXPECT_EQ(Names(), (std::vector<std::string>{"dangling.utf", "in.sjs", "link.utf", "made.utf",
                                                 "target.utf"}));
}

TEST_F(HostileCli, DevicesAreNeverDestinations) {
    OpenToOthers();
    const auto in = File("in.sjs", SjisText);
    // Run as another user too, so that a missing check could not replace the device itself.
    for (const std::string device : {"/dev/null", "/dev/full", "/dev/zero"}) {
        const TRun r = Run({"convert", "-t", "utf-8", in, device}, BecomeNobody);
        EXPECT_EQ(r.status, 1) << device;
        EXPECT_EQ(r.err, FileError(device, "Not a regular file"));
    }
    struct stat st {};
    ASSERT_EQ(stat("/dev/null", &st), 0);
    EXPECT_TRUE(S_ISCHR(st.st_mode));
}

TEST_F(HostileCli, NamesWithSpacesLineEndsAndBytesThatAreNotUtf8) {
    const auto in = File("in put\n\xFF.sjs", SjisText);
    const auto other = File(" \xE9t\xE9\t.utf", Utf8Text);
    const auto out = (Dir / "out \r\n\xFE\x80.utf").string();

    TRun r = Run({"convert", "-t", "utf-8", in, out});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(ReadBytes(out), Utf8Text);

    // Names go back to the terminal as the bytes they are.
    r = Run({"detect", in, other});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, in + ": Shift JIS\n" + other + ": UTF-8\n");

    // A message shows what cannot be shown as '?'.
    const auto missing = (Dir / "gone\xFF.txt").string();
    r = Run({"convert", "-t", "utf-8", missing, out});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, FileError((Dir / "gone?.txt").string(), "No such file or directory"));
    EXPECT_EQ(ReadBytes(out), Utf8Text);
}

TEST_F(HostileCli, InputsLargerThanMemoryGoThroughInPieces) {
    if (UnderSanitizer)
        GTEST_SKIP() << "the sanitizer reserves more address space than any limit allows";
    const auto big = (Dir / "big.sjs").string();
    {
        const int fd = open(big.c_str(), O_WRONLY | O_CREAT, 0644);
        ASSERT_GE(fd, 0);
        // Sparse: no disk space, but twice the memory limit below.
        ASSERT_EQ(ftruncate(fd, off_t{128} << 20), 0);
        close(fd);
    }
    const rlimit limit{64u << 20, 64u << 20};
    // Standard input is a pipe that a child fills with the big file; the temporary files go
    // to the test's folder, where none may stay behind.
    const auto piped = [this, &big, &limit] {
        setenv("TMPDIR", Dir.Path().c_str(), 1);
        int ends[2];
        if (pipe(ends) != 0)
            _exit(125);
        if (fork() == 0) {
            close(ends[0]);
            const int in = open(big.c_str(), O_RDONLY);
            std::vector<char> block(1 << 16);
            for (ssize_t n; (n = read(in, block.data(), block.size())) > 0;)
                if (write(ends[1], block.data(), static_cast<std::size_t>(n)) != n)
                    _exit(1);
            _exit(0);
        }
        close(ends[1]);
        dup2(ends[0], STDIN_FILENO);
        dup2(open("/dev/null", O_WRONLY), STDOUT_FILENO);
        setrlimit(RLIMIT_AS, &limit);
    };
    // Standard input to be detected first waits in a temporary file, not in memory; a named
    // file goes through in pieces. Either way, whatever its size.
    for (const std::vector<std::string>& args : {std::vector<std::string>{"convert", "-t", "utf-8"},
                                                 std::vector<std::string>{"detect", "-"}}) {
        const TRun r = Run(args, piped);
        EXPECT_EQ(r.signal, 0) << "crashed";
        EXPECT_EQ(r.status, 0) << args[0] << ": " << r.err;
    }
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"convert", "-f", "sjis", "-t", "utf-8", big, "-"},
          std::vector<std::string>{"detect", big}}) {
        const TRun r = Run(args, [&limit] {
            dup2(open("/dev/null", O_WRONLY), STDOUT_FILENO);
            setrlimit(RLIMIT_AS, &limit);
        });
        EXPECT_EQ(r.status, 0) << args[0] << ": " << r.err;
    }
    EXPECT_EQ(Names(), (std::vector<std::string>{"big.sjs"}));
}

TEST_F(HostileCli, AWriteThatFailsMidwayKeepsTheDestination) {
    // Large enough to pass the file-size limit below in any encoding.
    Bytes large;
    for (int i = 0; i < 2000; ++i)
        large.insert(large.end(), SjisText.begin(), SjisText.end());
    const auto in = File("in.sjs", large);
    const auto kept = File("kept.utf", OldContent);

    const TRun r = Run({"convert", "-t", "utf-8", in, kept}, [] {
        // The default disposition of SIGXFSZ would end the program: it must turn the signal
        // into a write error itself.
        const rlimit limit{4096, 4096};
        setrlimit(RLIMIT_FSIZE, &limit);
    });
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, FileError(kept, "File too large"));
    EXPECT_EQ(ReadBytes(kept), OldContent);
    EXPECT_EQ(Names(), (std::vector<std::string>{"in.sjs", "kept.utf"}));

    // Standard output on a full device.
    const TRun full = Run({"convert", "-t", "utf-8", in}, [] {
        const int fd = open("/dev/full", O_WRONLY);
        dup2(fd, STDOUT_FILENO);
    });
    EXPECT_EQ(full.status, 1);
    EXPECT_EQ(full.err, "trelvan-cli: cannot write standard output: No space left on device\n");
}

TEST_F(HostileCli, InPlaceConvertsEachFileOncePerBatch) {
    const struct {
        const char* what;
        std::function<std::string(const std::string&)> secondName; // given the first
    } cases[] = {
        {"the same name twice", [](const std::string& a) { return a; }},
        {"another spelling", [this](const std::string&) { return (Dir / "." / "a.sjs").string(); }},
        {"a symbolic link",
         [this](const std::string&) {
             fs::create_symlink("a.sjs", Dir / "link.sjs");
             return (Dir / "link.sjs").string();
         }},
        {"a hard link",
         [this](const std::string& a) {
             fs::create_hard_link(a, Dir / "hard.sjs");
             return (Dir / "hard.sjs").string();
         }},
    };
    const std::vector<std::vector<std::string>> optionSets = {
        {}, {"-f", "sjis"}, {"--backup"}, {"-f", "sjis", "--backup"}};
    for (const auto& c : cases) {
        for (const auto& options : optionSets) {
            fs::remove_all(Dir.Path());
            fs::create_directory(Dir.Path());
            const std::string a = File("a.sjs", SjisText);
            const std::string second = c.secondName(a);
            std::vector<std::string> args = {"convert", "-t", "utf-8", "--in-place"};
            args.insert(args.end(), options.begin(), options.end());
            args.insert(args.end(), {a, second});
            const bool backup = std::count(options.begin(), options.end(), "--backup") == 1;
            const TRun r = Run(args);
            const std::string context = std::string(c.what) + (backup ? ", --backup" : "") +
                                        (options.empty() || options[0] != "-f" ? "" : ", -f");
            EXPECT_EQ(r.status, 0) << context << r.err;
            EXPECT_EQ(r.err, "trelvan-cli: " + second + ": skipped, same file as " + a +
                                 "\ntrelvan-cli: 1 converted, 1 skipped, 0 failed\n")
                << context;
            EXPECT_EQ(ReadBytes(a), Utf8Text) << context;
            EXPECT_EQ(ReadBytes(second), Utf8Text) << context;
            if (backup) {
                EXPECT_EQ(ReadBytes(a + "~"), SjisText) << context;
            }
            EXPECT_EQ(fs::exists(second + "~"), backup && fs::equivalent(a + "~", second + "~"))
                << context << ": no backup of the converted content";
            for (const auto& name : Names())
                EXPECT_NE(name.rfind(".trelvan-", 0), 0u) << context;
        }
    }
}

// A program started in the background, ended by a signal once a file of its run appears.
TRun StopWhenTemporaryAppears(std::vector<std::string> args, const fs::path& dir,
                              const TTempDir& captures, int sig) {
    const pid_t child = StartProgram(std::move(args), captures);
    bool seen = false;
    for (int wait = 0; wait < 20000 && !seen; ++wait) {
        for (const auto& entry : fs::directory_iterator(dir))
            seen |= entry.path().filename().string().rfind(".trelvan-", 0) == 0;
        if (!seen)
            usleep(500);
    }
    EXPECT_TRUE(seen) << "no temporary file appeared";
    kill(child, sig);
    return FinishProgram(child, captures);
}

TEST_F(HostileCli, AStoppedConversionLeavesNoTemporaryFileNorPartialBackup) {
    // Large enough to be caught while it is written.
    Bytes large(std::size_t{2} << 20 << 3);
    for (std::size_t i = 0; i < large.size(); ++i)
        large[i] = SjisText[i % SjisText.size()];
    const std::string in = File("in.sjs", large);
    const std::string out = (Dir / "out.utf").string();
    const struct {
        const char* what;
        std::vector<std::string> args;
        int sig;
    } cases[] = {
        {"a conversion", {TRELVAN_CLI, "convert", "-f", "sjis", "-t", "utf-8", in, out}, SIGINT},
        {"onto itself", {TRELVAN_CLI, "convert", "-f", "sjis", "-t", "utf-8", in, in}, SIGTERM},
        {"a backup",
         {TRELVAN_CLI, "convert", "-f", "sjis", "-t", "utf-8", "--in-place", "--backup", in},
         SIGINT},
        {"in place",
         {TRELVAN_CLI, "convert", "-f", "sjis", "-t", "utf-8", "--in-place", in},
         SIGHUP},
    };
    for (const auto& c : cases) {
        const TRun r = StopWhenTemporaryAppears(c.args, Dir.Path(), Captures, c.sig);
        // What a shell shows as 128 + the signal.
        EXPECT_EQ(r.signal, c.sig) << c.what << ": " << r.status << " " << r.err;
        EXPECT_EQ(ReadBytes(in), large) << c.what;
        EXPECT_FALSE(fs::exists(out)) << c.what;
        // A backup is there whole or not at all.
        if (fs::exists(in + "~")) {
            EXPECT_EQ(ReadBytes(in + "~"), large) << c.what;
            fs::remove(in + "~");
        }
        EXPECT_EQ(Names(), std::vector<std::string>{"in.sjs"}) << c.what;
    }
}

TEST_F(HostileCli, ReadersShareAFileAndAWriterKeepsThemOut) {
    const std::string in = File("in.sjs", SjisText);
    const std::string out = (Dir / "out.utf").string();
    const struct {
        int lock;
        bool converts;
    } cases[] = {{LOCK_SH, true}, {LOCK_EX, false}};
    for (const auto& c : cases) {
        // Another program reading (or writing) the file meanwhile.
        const int holder = open(in.c_str(), O_RDONLY | O_CLOEXEC);
        ASSERT_EQ(flock(holder, c.lock), 0);
        const TRun convert = Run({"convert", "-t", "utf-8", in, out});
        const TRun detect = Run({"detect", in});
        const TRun inPlace = Run({"convert", "-t", "utf-8", "--in-place", in});
        close(holder);
        if (c.converts) {
            EXPECT_EQ(convert.status, 0) << convert.err;
            EXPECT_EQ(ReadBytes(out), Utf8Text);
            EXPECT_EQ(detect.out, "Shift JIS\n");
            EXPECT_EQ(inPlace.status, 1) << "a reader keeps a writer out";
        } else {
            const std::string busy = FileError(in, "The file is in use by another program");
            EXPECT_EQ(convert.err, busy);
            EXPECT_EQ(detect.err, busy);
            EXPECT_EQ(inPlace.status, 1);
        }
        EXPECT_EQ(ReadBytes(in), SjisText);
    }
}

} // namespace
