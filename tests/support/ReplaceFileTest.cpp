/*
 * Tests ReplaceFileContent, TReplacementFile and WriteBackup on a real temporary directory,
 * checking contents, permission bits, owners, extended attributes and which names remain
 * afterwards. Cases that would kill or block the test process, such as a file size limit or a
 * FIFO, run through RunInChild, and MessageOf turns the expected exception into its message, or
 * into "<no error>" when nothing is thrown. Seams hooks ReplacementSeams().Synced to record each
 * sync the replacement makes, so tests can check the order of syncs against renames. Temporaries
 * finds files still in progress by their name prefix.
 */
#include "ReplaceFile.h"

#include "ChildProcess.h"
#include "FileStreamW.h"
#include "TempDir.h"
#include "Utils.h"

#include <algorithm>
#include <gtest/gtest.h>
#include <iostream>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/xattr.h>

namespace {

using Bytes = std::vector<std::uint8_t>;
namespace fs = std::filesystem;

const Bytes OldContent = {'o', 'l', 'd', '\n'};
const Bytes NewContent = {'n', 'e', 'w', ' ', 'c', 'o', 'n', 't', 'e', 'n', 't', '\n'};

class ReplaceFile : public ::testing::Test {
protected:
    std::string Path(const std::string& name) const { return (Dir / name).string(); }
    // Only the permission bits, setuid, setgid and sticky included; 0 when stat fails, for example
    // on a missing file.
    mode_t Mode(const std::string& name) const {
        struct stat st {};
        return stat(Path(name).c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
    }
    std::vector<std::string> Names(const fs::path& dir) const {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(dir))
            names.push_back(entry.path().filename().string());
        // Sorted, so comparisons do not depend on directory order.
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

    // An empty content is replaced like any other, and the mode stays.
    ReplaceFileContent(Wide(Dir / "a.txt"), {});
    EXPECT_EQ(ReadBytes(Dir / "a.txt"), Bytes{}) << "an empty content leaves an empty file";
    EXPECT_EQ(Mode("a.txt"), 0640u);
}

TEST_F(ReplaceFile, ANewFileGetsTheUmasksMode) {
    const mode_t previous = umask(027);
    // A new file gets 0666 masked by the umask: 0666 & ~027 is 0640.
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

    // Replacing through the link writes its target, resolved from the link's folder, and the link
    // itself stays a link.
    ReplaceFileContent(Wide(Dir / "link"), NewContent);
    EXPECT_TRUE(fs::is_symlink(Dir / "link"));
    EXPECT_EQ(fs::read_symlink(Dir / "link"), "sub/target.txt");
    EXPECT_EQ(ReadBytes(Dir / "sub" / "target.txt"), NewContent);

    ReplaceFileContent(Wide(Dir / "chain"), OldContent);
    EXPECT_TRUE(fs::is_symlink(Dir / "chain"));
    EXPECT_TRUE(fs::is_symlink(Dir / "link"));
    EXPECT_EQ(ReadBytes(Dir / "sub" / "target.txt"), OldContent);

    // The dangling link's target is created at the path the link names.
    ReplaceFileContent(Wide(Dir / "dangling"), NewContent);
    EXPECT_TRUE(fs::is_symlink(Dir / "dangling"));
    EXPECT_EQ(ReadBytes(Dir / "sub" / "missing.txt"), NewContent);

    EXPECT_EQ(Names(Dir.Path()), (std::vector<std::string>{"chain", "dangling", "link", "sub"}));
    EXPECT_EQ(Names(Dir / "sub"), (std::vector<std::string>{"missing.txt", "target.txt"}));
}

TEST_F(ReplaceFile, ADestinationLockedByAnotherHolderIsLeftAlone) {
    // The holder keeps the file open with each mode; the first two keep ReplaceFileContent from
    // creating it, the third does not.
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
                                   "\". The file is in use by another program")
                << std::hex << c.holderMode;
            EXPECT_EQ(ReadBytes(Dir / "held.txt"), OldContent);
        }
        // Whether the replacement happens or not, no temporary file is left behind.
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
        // A case that blocks or crashes the child shows up as an empty result instead of stopping
        // the test.
        const auto message = RunInChild([&] {
            return MessageOf<EFCreateError>(
                [&] { ReplaceFileContent(Wide(Dir / c.name), NewContent); });
        });
        ASSERT_TRUE(message.has_value()) << c.name << " blocked or crashed";
        EXPECT_EQ(*message,
                  "TFileStreamW: Cannot create file \"" + Path(c.name) + "\". " + c.reason);
    }
    // None of the failed cases touched what was there, and nothing was left inside dir.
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
        // A 4096-byte limit, well under the 100000 bytes written, makes the write fail partway.
        const rlimit limit{4096, 4096};
        setrlimit(RLIMIT_FSIZE, &limit);
        return MessageOf<EFileStreamError>(
            [&] { ReplaceFileContent(Wide(Dir / "kept.txt"), large); });
    });
    ASSERT_TRUE(message.has_value());
    EXPECT_EQ(*message,
              "TFileStreamW: Write error on file \"" + Path("kept.txt") + "\". File too large");
    // The old content survives, and the temporary file is gone after the failure.
    EXPECT_EQ(ReadBytes(Dir / "kept.txt"), OldContent);
    EXPECT_EQ(Names(Dir.Path()), std::vector<std::string>{"kept.txt"});
}

} // namespace

namespace {

// Records what the replacement syncs, and runs an action just before it commits.
class Seams {
public:
    Seams() {
        // Each sync's label is appended in call order.
        ReplacementSeams().Synced = [this](std::string_view what) { Syncs.emplace_back(what); };
    }
    // Resetting all seams keeps a hook from outliving the Seams object that its lambda captures.
    ~Seams() { ReplacementSeams() = {}; }
    std::vector<std::string> Syncs;
};

std::vector<std::string> Temporaries(const fs::path& dir) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir))
        if (entry.path().filename().string().rfind(".trelvan-", 0) == 0)
            names.push_back(entry.path().string());
    return names;
}

struct stat StatOf(const fs::path& path) {
    struct stat st {};
    // A failed stat is reported but still returns a zeroed stat.
    EXPECT_EQ(stat(path.c_str(), &st), 0) << path;
    return st;
}

TEST_F(ReplaceFile, ANewDestinationAppearsOnlyCompleteAndIsNotSynced) {
    Seams seams;
    // With umask 0 the finished file would get 0666, which sets it apart from the 0600 the
    // temporary has while being written.
    const mode_t previous = umask(0);
    {
        TReplacementFile file(Wide(Dir / "new.txt"));
        file.Write(NewContent.data(), 4);
        const auto temporaries = Temporaries(Dir.Path());
        ASSERT_EQ(temporaries.size(), 1u);
        EXPECT_EQ(StatOf(temporaries[0]).st_mode & 07777, 0600u) << "private while written";
        EXPECT_FALSE(fs::exists(Dir / "new.txt")) << "no partial file under the name";
        file.Write(NewContent.data() + 4, static_cast<std::int64_t>(NewContent.size() - 4));
        file.Commit();
    }
    umask(previous);
    EXPECT_EQ(ReadBytes(Dir / "new.txt"), NewContent);
    // Only once complete does the file get the full umask-derived mode.
    EXPECT_EQ(Mode("new.txt"), 0666u) << "widened once complete";
    // A new destination is never synced, and nothing is recorded.
    EXPECT_EQ(seams.Syncs, std::vector<std::string>{});

    // A write that fails midway leaves no name at all.
    const auto message = RunInChild([&] {
        signal(SIGXFSZ, SIG_IGN);
        const rlimit limit{4096, 4096};
        setrlimit(RLIMIT_FSIZE, &limit);
        return MessageOf<EFileStreamError>(
            [&] { ReplaceFileContent(Wide(Dir / "failed.txt"), Bytes(100000, 'x')); });
    });
    ASSERT_TRUE(message.has_value());
    EXPECT_EQ(*message,
              "TFileStreamW: Write error on file \"" + Path("failed.txt") + "\". File too large");
    // Only the earlier file remains: the failed write left no name and no temporary.
    EXPECT_EQ(Names(Dir.Path()), std::vector<std::string>{"new.txt"});
}

// Each replacement under way in a folder has a temporary name of its own.
TEST_F(ReplaceFile, ReplacementsAtOnceTakeTemporaryNamesOfTheirOwn) {
    constexpr int Count = 200;
    std::vector<std::unique_ptr<TReplacementFile>> files;
    for (int i = 0; i < Count; ++i)
        files.push_back(std::make_unique<TReplacementFile>(Wide(Dir / std::to_string(i))));
    // Each of the 200 open replacements holds its own temporary at the same time.
    EXPECT_EQ(Temporaries(Dir.Path()).size(), static_cast<std::size_t>(Count));
    for (int i = 0; i < Count; ++i) {
        files[i]->Write(NewContent.data(), static_cast<std::int64_t>(NewContent.size()));
        files[i]->Commit();
    }
    // Destroying the committed files leaves the 200 destinations and no temporaries.
    files.clear();
    EXPECT_EQ(Names(Dir.Path()).size(), static_cast<std::size_t>(Count));
    EXPECT_EQ(ReadBytes(Dir / "0"), NewContent);
    EXPECT_EQ(Temporaries(Dir.Path()), std::vector<std::string>{});
}

TEST_F(ReplaceFile, ReplacingAnExistingFileSyncsTheContentBeforeTheRename) {
    WriteBytes(Dir / "a.txt", OldContent);
    // 0604 is a mode the temporary never has, so keeping it shows the permission bits are carried
    // over.
    ASSERT_EQ(chmod(Path("a.txt").c_str(), 0604), 0);
    const ino_t before = StatOf(Dir / "a.txt").st_ino;
    Seams seams;
    bool renamedBeforeSync = false;
    ReplacementSeams().Synced = [&](std::string_view what) {
        // If the name already points at a different inode when "content" is synced, the rename
        // came before the sync.
        renamedBeforeSync |= what == "content" && StatOf(Dir / "a.txt").st_ino != before;
        seams.Syncs.emplace_back(what);
    };
    TReplacementFile file(Wide(Dir / "a.txt"));
    file.Write(NewContent.data(), static_cast<std::int64_t>(NewContent.size()));
    EXPECT_EQ(StatOf(Temporaries(Dir.Path()).at(0)).st_mode & 07777, 0600u);
    file.Commit();
    EXPECT_EQ(ReadBytes(Dir / "a.txt"), NewContent);
    EXPECT_EQ(Mode("a.txt"), 0604u);
    // The content is synced first and the directory after the rename.
    EXPECT_EQ(seams.Syncs, (std::vector<std::string>{"content", "directory"}));
    EXPECT_FALSE(renamedBeforeSync);
}

TEST_F(ReplaceFile, AHardLinkedFileIsOverwrittenInPlaceSoEveryNameSeesTheNewContent) {
    WriteBytes(Dir / "a.txt", OldContent);
    fs::create_hard_link(Dir / "a.txt", Dir / "b.txt");
    const ino_t inode = StatOf(Dir / "a.txt").st_ino;
    Seams seams;
    ReplaceFileContent(Wide(Dir / "a.txt"), NewContent);
    EXPECT_EQ(ReadBytes(Dir / "b.txt"), NewContent);
    // Same inode and two links: the file was written in place, not renamed over.
    EXPECT_EQ(StatOf(Dir / "a.txt").st_ino, inode);
    EXPECT_EQ(StatOf(Dir / "a.txt").st_nlink, 2u);
    // The new content and a copy of the old are both on disk before the file is touched.
    EXPECT_EQ(seams.Syncs, (std::vector<std::string>{"content", "old content", "destination"}));
    EXPECT_EQ(Names(Dir.Path()), (std::vector<std::string>{"a.txt", "b.txt"}));

    ReplaceFileContent(Wide(Dir / "b.txt"), OldContent); // shorter: the rest is cut off
    EXPECT_EQ(ReadBytes(Dir / "a.txt"), OldContent);
}

TEST_F(ReplaceFile, OwnerGroupModeAndExtendedAttributesAreKept) {
    if (geteuid() != 0)
        GTEST_SKIP() << "giving a file to another user needs root";
    // The directory is opened to every user for the step that runs as user 1.
    fs::permissions(Dir.Path(), fs::perms(0777));
    WriteBytes(Dir / "theirs.txt", OldContent);
    // Group 1 may write it, and its user 1 cannot give it to nobody.
    ASSERT_EQ(chown(Path("theirs.txt").c_str(), Nobody, 1), 0);
    ASSERT_EQ(chmod(Path("theirs.txt").c_str(), 0660), 0);
    // A user attribute and an access ACL granting one more user read access.
    const std::string user = "kept";
    // Setting the attribute can fail where the file system holds none; the checks on it are then
    // skipped.
    const bool userAttribute =
        setxattr(Path("theirs.txt").c_str(), "user.trelvan", user.data(), user.size(), 0) == 0;
    const std::uint32_t undefined = 0xFFFFFFFF;
    const struct {
        std::uint16_t tag, perm;
        std::uint32_t id;
    } entries[] = {{0x01, 6, undefined},
                   {0x02, 4, 2},
                   {0x04, 6, undefined},
                   {0x10, 6, undefined},
                   {0x20, 0, undefined}};
    // The value is a 4-byte header followed, for each entry, by two little-endian 32-bit words:
    // tag with perm shifted 16 bits left, then id.
    std::vector<std::uint8_t> acl = {2, 0, 0, 0};
    for (const auto& e : entries)
        for (const std::uint32_t v : {std::uint32_t{e.tag} | std::uint32_t{e.perm} << 16, e.id})
            for (int i = 0; i < 4; ++i)
                acl.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
    const bool accessAcl = setxattr(Path("theirs.txt").c_str(), "system.posix_acl_access",
                                    acl.data(), acl.size(), 0) == 0;
    // Reads at most 256 bytes, giving an empty value when getxattr fails.
    const auto attribute = [&](const std::string& path, const char* name) {
        std::vector<std::uint8_t> value(256);
        const ssize_t n = getxattr(path.c_str(), name, value.data(), value.size());
        value.resize(n < 0 ? 0 : static_cast<std::size_t>(n));
        return value;
    };
    const struct stat before = StatOf(Dir / "theirs.txt");

    // As root the owner can be given back: renamed. As another user who may write the file
    // but not give it away: copied over.
    ReplaceFileContent(Wide(Dir / "theirs.txt"), NewContent);
    const auto asOther = RunInChild([&] {
        // Supplementary groups and the group are dropped before the user, since once setuid gives
        // up root the other two calls would fail.
        if (setgroups(0, nullptr) != 0 || setgid(1) != 0 || setuid(1) != 0)
            return std::string("cannot become user 1");
        return MessageOf<EFileStreamError>(
            [&] { ReplaceFileContent(Wide(Dir / "theirs.txt"), OldContent); });
    });
    ASSERT_TRUE(asOther.has_value());
    EXPECT_EQ(*asOther, "<no error>");
    // A backup of the result is made too, and the loop below checks it the same way.
    WriteBackup(TFileStreamW(Wide(Dir / "theirs.txt"), 0).Handle(), Wide(Dir / "theirs.txt~"));

    for (const std::string name : {"theirs.txt", "theirs.txt~"}) {
        const struct stat after = StatOf(Dir / name);
        EXPECT_EQ(after.st_uid, Nobody) << name;
        EXPECT_EQ(after.st_gid, 1u) << name;
        EXPECT_EQ(after.st_mode & 07777, before.st_mode & 07777) << name;
        EXPECT_EQ(ReadBytes(Dir / name), OldContent) << name;
        if (userAttribute) {
            EXPECT_EQ(attribute(Path(name), "user.trelvan"), Bytes(user.begin(), user.end()));
        }
        if (accessAcl) {
            EXPECT_EQ(attribute(Path(name), "system.posix_acl_access"), acl) << name;
        }
    }
    if (!userAttribute)
        std::cout << "[ SKIPPED  ] user attributes: the file system holds none\n";
    if (!accessAcl)
        std::cout << "[ SKIPPED  ] ACLs: the file system holds none\n";
    EXPECT_EQ(Names(Dir.Path()), (std::vector<std::string>{"theirs.txt", "theirs.txt~"}));
}

TEST_F(ReplaceFile, BackupsAreWholeUnderTheirNameAndNeverOverwrite) {
    WriteBytes(Dir / "a.txt", OldContent);
    ASSERT_EQ(chmod(Path("a.txt").c_str(), 0640), 0);
    // A modification time with a nonzero nanosecond part shows whether the backup keeps sub-second
    // precision.
    const struct timespec old[2] = {{978307200, 0}, {978307200, 123}};
    ASSERT_EQ(utimensat(AT_FDCWD, Path("a.txt").c_str(), old, 0), 0);
    Seams seams;
    bool wholeWhenNamed = true;
    // At every sync, a backup already present under its name must hold the whole old content.
    ReplacementSeams().Synced = [&](std::string_view what) {
        if (fs::exists(Dir / "a.txt~"))
            wholeWhenNamed &= ReadBytes(Dir / "a.txt~") == OldContent;
        seams.Syncs.emplace_back(what);
    };
    {
        TFileStreamW original(Wide(Dir / "a.txt"), 0);
        WriteBackup(original.Handle(), Wide(Dir / "a.txt~"));
    }
    EXPECT_EQ(ReadBytes(Dir / "a.txt~"), OldContent);
    EXPECT_TRUE(wholeWhenNamed);
    EXPECT_EQ(seams.Syncs, (std::vector<std::string>{"backup", "backup directory"}));
    const struct stat backup = StatOf(Dir / "a.txt~");
    EXPECT_EQ(backup.st_mode & 07777, 0640u);
    EXPECT_EQ(backup.st_mtim.tv_sec, 978307200);
    EXPECT_EQ(backup.st_mtim.tv_nsec, 123);

    // b.txt~ is a link to a path that does not exist; WriteBackup must refuse it rather than
    // follow it.
    fs::create_symlink("elsewhere", Dir / "b.txt~");
    for (const char* taken : {"a.txt~", "b.txt~"}) {
        TFileStreamW original(Wide(Dir / "a.txt"), 0);
        EXPECT_EQ(
            MessageOf<EBackupError>([&] { WriteBackup(original.Handle(), Wide(Dir / taken)); }),
            "backup " + Path(taken) + " already exists");
    }
    // Following the link would have created elsewhere.
    EXPECT_FALSE(fs::exists(Dir / "elsewhere"));
    EXPECT_EQ(Names(Dir.Path()), (std::vector<std::string>{"a.txt", "a.txt~", "b.txt~"}));
}

TEST_F(ReplaceFile, NamesWithANulInsideAreRefused) {
    WriteBytes(Dir / "a", OldContent);
    const std::u16string name = Wide(Dir / "a") + std::u16string(1, u'\0') + u"b";
    EXPECT_EQ(MessageOf<EFOpenError>([&] { TFileStreamW(name, 0); }),
              "TFileStreamW: Cannot open file \"" + Path("a") + "?b\". Invalid argument");
    EXPECT_EQ(MessageOf<EFCreateError>([&] { TFileStreamW(name, fmCreate); }),
              "TFileStreamW: Cannot create file \"" + Path("a") + "?b\". Invalid argument");
    EXPECT_EQ(MessageOf<EFCreateError>([&] { ReplaceFileContent(name, NewContent); }),
              "TFileStreamW: Cannot create file \"" + Path("a") + "?b\". Invalid argument");
    {
        TFileStreamW original(Wide(Dir / "a"), 0);
        EXPECT_EQ(MessageOf<EBackupError>([&] { WriteBackup(original.Handle(), name); }),
                  "cannot write backup " + Path("a") + "?b: Invalid argument");
    }
    // The refusal comes before any file is opened under the part before the NUL.
    EXPECT_EQ(ReadBytes(Dir / "a"), OldContent) << "the part before the NUL is untouched";
    EXPECT_EQ(Names(Dir.Path()), std::vector<std::string>{"a"});
}

} // namespace
