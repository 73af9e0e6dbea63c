#include "ReplaceFile.h"

#include "ChildProcess.h"
#include "FileStreamW.h"
#include "TempDir.h"
#include "Utils.h"

#include <algorithm>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>

namespace {

using Bytes = std::vector<std::uint8_t>;
namespace fs = std::filesystem;

const Bytes OldContent = {'o', 'l', 'd', '\n'};
const Bytes NewContent = {'n', 'e', 'w', ' ', 'c', 'o', 'n', 't', 'e', 'n', 't', '\n'};

class ReplaceFile : public ::testing::Test {
protected:
    std::string Path(const std::string& name) const { return (Dir / name).string(); }
    mode_t Mode(const std::string& name) const {
        struct stat st {};
        return stat(Path(name).c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
    }
    std::vector<std::string> Names(const fs::path& dir) const {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(dir))
            names.push_back(entry.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }

    TTempDir Dir;
};

TEST_F(ReplaceFile, ReplacesTheContentAndKeepsThePermissionBits) {
    WriteBytes(Dir / "a.txt", OldContent);
    ASSERT_EQ(chmod(Path("a.txt").c_str(), 0640), 0);
    ReplaceFileContent(Wide(Dir / "a.txt"), NewContent);
    EXPECT_EQ(ReadBytes(Dir / "a.txt"), NewContent);
    EXPECT_EQ(Mode("a.txt"), 0640u);
    EXPECT_EQ(Names(Dir.Path()), std::vector<std::string>{"a.txt"});
    EXPECT_NO_THROW(TFileStreamW(Wide(Dir / "a.txt"), 0)) << "the lock is gone afterwards";

    ReplaceFileContent(Wide(Dir / "a.txt"), {});
    EXPECT_EQ(ReadBytes(Dir / "a.txt"), Bytes{}) << "an empty content leaves an empty file";
    EXPECT_EQ(Mode("a.txt"), 0640u);
}

TEST_F(ReplaceFile, ANewFileGetsTheUmasksMode) {
    const mode_t previous = umask(027);
    ReplaceFileContent(Wide(Dir / "new.txt"), NewContent);
    umask(previous);
    EXPECT_EQ(ReadBytes(Dir / "new.txt"), NewContent);
    EXPECT_EQ(Mode("new.txt"), 0640u);
    EXPECT_EQ(Names(Dir.Path()), std::vector<std::string>{"new.txt"});
}

TEST_F(ReplaceFile, ASymbolicLinkStaysAndItsTargetIsReplaced) {
    fs::create_directory(Dir / "sub");
    WriteBytes(Dir / "sub" / "target.txt", OldContent);
    fs::create_symlink("sub/target.txt", Dir / "link");      // relative to the link's folder
    fs::create_symlink(Dir / "link", Dir / "chain");         // a link to a link
    fs::create_symlink("sub/missing.txt", Dir / "dangling"); // its target does not exist yet

    ReplaceFileContent(Wide(Dir / "link"), NewContent);
    EXPECT_TRUE(fs::is_symlink(Dir / "link"));
    EXPECT_EQ(fs::read_symlink(Dir / "link"), "sub/target.txt");
    EXPECT_EQ(ReadBytes(Dir / "sub" / "target.txt"), NewContent);

    ReplaceFileContent(Wide(Dir / "chain"), OldContent);
    EXPECT_TRUE(fs::is_symlink(Dir / "chain"));
    EXPECT_TRUE(fs::is_symlink(Dir / "link"));
    EXPECT_EQ(ReadBytes(Dir / "sub" / "target.txt"), OldContent);

    ReplaceFileContent(Wide(Dir / "dangling"), NewContent);
    EXPECT_TRUE(fs::is_symlink(Dir / "dangling"));
    EXPECT_EQ(ReadBytes(Dir / "sub" / "missing.txt"), NewContent);

    EXPECT_EQ(Names(Dir.Path()), (std::vector<std::string>{"chain", "dangling", "link", "sub"}));
    EXPECT_EQ(Names(Dir / "sub"), (std::vector<std::string>{"missing.txt", "target.txt"}));
}

TEST_F(ReplaceFile, ADestinationLockedByAnotherHolderIsLeftAlone) {
    const struct {
        std::uint16_t holderMode;
        bool replaced;
    } cases[] = {{0x00, false}, {0x20, false}, {0x40, true}};
    for (const auto& c : cases) {
        WriteBytes(Dir / "held.txt", OldContent);
        TFileStreamW holder(Wide(Dir / "held.txt"), c.holderMode);
        const std::string message = MessageOf<EFCreateError>(
            [&] { ReplaceFileContent(Wide(Dir / "held.txt"), NewContent); });
        if (c.replaced) {
            EXPECT_EQ(message, "<no error>");
            EXPECT_EQ(ReadBytes(Dir / "held.txt"), NewContent) << "no lock, nothing to respect";
        } else {
            EXPECT_EQ(message, "TFileStreamW: Cannot create file \"" + Path("held.txt") +
                                   "\". Resource temporarily unavailable")
                << std::hex << c.holderMode;
            EXPECT_EQ(ReadBytes(Dir / "held.txt"), OldContent);
        }
        EXPECT_EQ(Names(Dir.Path()), std::vector<std::string>{"held.txt"});
    }
}

TEST_F(ReplaceFile, DestinationsThatCannotBeCreatedRaiseTheCreateError) {
    fs::create_directory(Dir / "dir");
    ASSERT_EQ(mkfifo(Path("fifo").c_str(), 0666), 0);
    WriteBytes(Dir / "plain", OldContent);
    fs::create_symlink("loop2", Dir / "loop1");
    fs::create_symlink("loop1", Dir / "loop2");
    const struct {
        std::string name, reason;
    } cases[] = {
        {"dir", "Is a directory"},
        {"dir/", "Is a directory"},
        {"fifo", "Not a regular file"},
        {"no dir/out.txt", "No such file or directory"},
        {"plain/out.txt", "Not a directory"},
        {"loop1", "Too many levels of symbolic links"},
    };
    for (const auto& c : cases) {
        const auto message = RunInChild([&] {
            return MessageOf<EFCreateError>(
                [&] { ReplaceFileContent(Wide(Dir / c.name), NewContent); });
        });
        ASSERT_TRUE(message.has_value()) << c.name << " blocked or crashed";
        EXPECT_EQ(*message,
                  "TFileStreamW: Cannot create file \"" + Path(c.name) + "\". " + c.reason);
    }
    EXPECT_TRUE(fs::is_directory(Dir / "dir"));
    EXPECT_TRUE(fs::is_fifo(Dir / "fifo"));
    EXPECT_EQ(ReadBytes(Dir / "plain"), OldContent);
    EXPECT_EQ(Names(Dir.Path()),
              (std::vector<std::string>{"dir", "fifo", "loop1", "loop2", "plain"}));
    EXPECT_TRUE(fs::is_empty(Dir / "dir"));
}

TEST_F(ReplaceFile, AFailedWriteKeepsTheOldContentAndLeavesNoTemporaryFile) {
    WriteBytes(Dir / "kept.txt", OldContent);
    const Bytes large(100000, 'x');
    const auto message = RunInChild([&] {
        // Past the size limit the write fails with EFBIG instead of killing the process.
        signal(SIGXFSZ, SIG_IGN);
        const rlimit limit{4096, 4096};
        setrlimit(RLIMIT_FSIZE, &limit);
        return MessageOf<EFileStreamError>(
            [&] { ReplaceFileContent(Wide(Dir / "kept.txt"), large); });
    });
    ASSERT_TRUE(message.has_value());
    EXPECT_EQ(*message,
              "TFileStreamW: Write error on file \"" + Path("kept.txt") + "\". File too large");
    EXPECT_EQ(ReadBytes(Dir / "kept.txt"), OldContent);
    EXPECT_EQ(Names(Dir.Path()), std::vector<std::string>{"kept.txt"});
}

} // namespace
