/*
 * Tests TFileStreamW against real files in a fresh temporary directory per test. It covers how a
 * mode's low bits and high byte choose access, creation and sharing, and the exact text of each
 * open, create, read and write error. It also covers 64-bit seeking, moves that carry the
 * descriptor and its lock, and names made of raw bytes. Opens that might block run in a child
 * process through RunInChild, and exception texts are collected with MessageOf.
 */
#include "FileStreamW.h"

#include "ChildProcess.h"
#include "TempDir.h"
#include "Utils.h"

#include <cerrno>
#include <gtest/gtest.h>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using Bytes = std::vector<std::uint8_t>;

class FileStream : public ::testing::Test {
protected:
    // Narrow path inside the test's own directory, used for stat calls and expected messages.
    std::string Path(const std::string& name) const { return (Dir / name).string(); }

    TTempDir Dir;
};

TEST_F(FileStream, ModeZeroReadsAnExistingFileFromTheStart) {
    TFileStreamW stream(Dir.File("a.txt", {'a', 'b', 'c'}), 0);
    EXPECT_EQ(stream.Position(), 0);
    EXPECT_EQ(stream.Size(), 3);
    char buffer[8] = {};
    // Read returns only the 3 bytes there are, and then 0, rather than failing.
    EXPECT_EQ(stream.Read(buffer, 8), 3); // short at the end of the file
    EXPECT_EQ(std::string(buffer, 3), "abc");
    EXPECT_EQ(stream.Read(buffer, 8), 0);
    EXPECT_EQ(stream.FileName(), Wide(Dir / "a.txt"));
    EXPECT_GE(stream.Handle(), 0);
}

// The cases show access taken from the low two bits alone: 0 reads, 1 writes and 2 does both.
// 0x41, 0x22, 0x8040 and 0xFF00 act as 0x01, 0x02, 0x00 and 0x00.
TEST_F(FileStream, AccessFollowsTheLowTwoBitsAndIgnoresTheHighByte) {
    const struct {
        std::uint16_t mode;
        bool reads, writes;
    } cases[] = {
        {0x00, true, false}, {0x01, false, true},   {0x02, true, true},    {0x41, false, true},
        {0x22, true, true},  {0x8040, true, false}, {0xFF00, true, false},
    };
    const auto name = Dir.File("a.txt", {'x'});
    for (const auto& c : cases) {
        TFileStreamW stream(name, c.mode);
        char byte = 0;
        // Cleared so the errno check below sees the reason of this read, not an earlier one.
        errno = 0;
        EXPECT_EQ(stream.Read(&byte, 1), c.reads ? 1 : 0) << std::hex << c.mode;
        if (!c.reads) {
            EXPECT_EQ(errno, EBADF) << "the failed read keeps its reason";
        }
        // Rewinds so each writing case overwrites the first byte; the file ends as a single 'y'.
        stream.SetPosition(0);
        EXPECT_EQ(stream.Write("y", 1), c.writes ? 1 : 0) << std::hex << c.mode;
    }
    EXPECT_EQ(ReadBytes(Dir / "a.txt"), Bytes{'y'});
}

TEST_F(FileStream, CreateModeMakesAMissingFileAndEmptiesAnExistingOne) {
    {
        TFileStreamW created(Wide(Dir / "new.txt"), fmCreate);
        EXPECT_EQ(created.Size(), 0);
    }
    struct stat st {};
    ASSERT_EQ(stat(Path("new.txt").c_str(), &st), 0);
    // umask can only be read by setting it, so it is set to 0 and restored at once. The new file
    // should have 0666 less the mask.
    const mode_t mask = umask(0);
    umask(mask);
    EXPECT_EQ(st.st_mode & 0777, 0666 & ~mask);

    const auto name = Dir.File("old.txt", {'h', 'e', 'l', 'l', 'o'});
    // Opening an existing file in create mode empties it at once.
    TFileStreamW stream(name, fmCreate);
    EXPECT_EQ(ReadBytes(Dir / "old.txt"), Bytes{}) << "emptied before anything is written";
    EXPECT_EQ(stream.Write("hi", 2), 2);
    stream.SetPosition(0);
    char buffer[2];
    EXPECT_EQ(stream.Read(buffer, 2), 2) << "create mode also reads";
    EXPECT_EQ(ReadBytes(Dir / "old.txt"), (Bytes{'h', 'i'}));
}

TEST_F(FileStream, ErrorsCarryTheAbsoluteNameAndTheSystemsReason) {
    const std::string dir = Dir.Path().string();
    // getcwd fills the 4096-byte buffer, and the string is then cut at its first NUL.
    std::string cwd(4096, '\0');
    ASSERT_NE(getcwd(cwd.data(), cwd.size()), nullptr);
    cwd.resize(cwd.find('\0'));
    // Relative names are resolved against the working directory. The test therefore moves into its
    // own directory, then moves back before any expectation so later tests do not run there.
    ASSERT_EQ(chdir(dir.c_str()), 0);
    const std::string relative = MessageOf<EFOpenError>([] { TFileStreamW(u"missing.txt", 0); });
    const std::string dotted =
        MessageOf<EFOpenError>([] { TFileStreamW(u"./sub/../missing.txt", 0); });
    ASSERT_EQ(chdir(cwd.c_str()), 0);

    EXPECT_EQ(relative, "TFileStreamW: Cannot open file \"" + dir +
                            "/missing.txt\". No such file or directory");
    EXPECT_EQ(dotted, "TFileStreamW: Cannot open file \"" + dir +
                          "/./sub/../missing.txt\". No such file or directory")
        << "made absolute, not resolved";
    // A missing parent directory gives a create error, with the name made absolute in the same
    // way.
    EXPECT_EQ(
        MessageOf<EFCreateError>([&] { TFileStreamW(Wide(Dir / "no dir" / "out.txt"), fmCreate); }),
        "TFileStreamW: Cannot create file \"" + dir +
            "/no dir/out.txt\". No such file or directory");
    // A name byte without a character of its own shows as '?'.
    EXPECT_EQ(
        MessageOf<EFOpenError>([&] { TFileStreamW(FileNameToWide(dir + "/bad\xFF.txt"), 0); }),
        "TFileStreamW: Cannot open file \"" + dir + "/bad?.txt\". No such file or directory");
}

TEST_F(FileStream, ModesOutsideTheTablesAreInvalid) {
    const auto name = Dir.File("a.txt", {'x'});
    // Each of these modes is refused as Invalid argument, and the file keeps its one byte.
    for (const std::uint16_t mode : {0x03, 0x43, 0x50, 0xF0, 0xFFF0, 0xFFFE})
        EXPECT_EQ(MessageOf<EFOpenError>([&] { TFileStreamW(name, mode); }),
                  "TFileStreamW: Cannot open file \"" + Path("a.txt") + "\". Invalid argument")
            << std::hex << mode;
    EXPECT_EQ(ReadBytes(Dir / "a.txt"), Bytes{'x'});
}

TEST_F(FileStream, SharingIsEnforcedBetweenOpenersWithoutWaiting) {
    const struct {
        std::uint16_t first, second;
        bool secondOpens;
    } cases[] = {
        {0x00, 0x00, true},      // plain readers share
        {0x00, 0x20, true},      //
        {0x20, 0x00, true},      //
        {0x00, 0x02, false},     // a reader keeps writers out
        {0x02, 0x00, false},     // and a writer keeps readers out
        {0x10, 0x00, false},     // a reader that grants nothing
        {0x10, 0x22, false},     //
        {0x20, 0x02, false},     // the first grants reading only
        {0x20, 0x20, true},      // both grant reading
        {0x30, 0x00, true},      // the first grants writing: takes no lock
        {0x40, 0x00, true},      //
        {0x00, 0x40, true},      // the second takes no lock either
        {0x00, fmCreate, false}, //
        {0x20, fmCreate, false}, //
        {fmCreate, 0x00, false}, //
        {fmCreate, fmCreate, false},
    };
    const Bytes content = {'k', 'e', 'e', 'p'};
    for (const auto& c : cases) {
        // Each case starts from the four-byte file, and the first stream stays open through the
        // second attempt.
        const auto name = Dir.File("shared.txt", content);
        TFileStreamW first(name, c.first);
        // Create mode emptied the file, so the content is written back for the check after a
        // refused create.
        if (c.first == fmCreate)
            first.WriteBuffer(content.data(), 4);
        // The second stream is a temporary, closed as soon as it is made, so a success holds
        // nothing open.
        const auto second = [&] { TFileStreamW(name, c.second); };
        if (c.secondOpens) {
            EXPECT_NO_THROW(second()) << std::hex << c.first << " then " << c.second;
        } else if (c.second == fmCreate) {
            EXPECT_EQ(MessageOf<EFCreateError>(second),
                      "TFileStreamW: Cannot create file \"" + Path("shared.txt") +
                          "\". The file is in use by another program")
                << std::hex << c.first;
            EXPECT_EQ(ReadBytes(Dir / "shared.txt"), content) << "a refused create empties nothing";
        } else {
            EXPECT_EQ(MessageOf<EFOpenError>(second),
                      "TFileStreamW: Cannot open file \"" + Path("shared.txt") +
                          "\". The file is in use by another program")
                << std::hex << c.first << " then " << c.second;
        }
    }
    // Closing the holder releases the file.
    const auto name = Dir.File("shared.txt", content);
    // optional lets the holder be closed halfway through the test.
    std::optional<TFileStreamW> holder(std::in_place, name, fmOpenReadWrite);
    EXPECT_THROW(TFileStreamW(name, 0), EFOpenError);
    holder.reset();
    EXPECT_NO_THROW(TFileStreamW(name, 0));
}

TEST_F(FileStream, AnythingButARegularFileIsRefusedWithoutBlocking) {
    ASSERT_EQ(mkfifo(Path("fifo").c_str(), 0666), 0);
    std::filesystem::create_directory(Dir / "dir");
    const std::string dir = Dir.Path().string();
    const struct {
        std::string name;
        std::uint16_t mode;
        std::string message;
    } cases[] = {
        {dir + "/fifo", 0x00, "Cannot open file \"" + dir + "/fifo\". Not a regular file"},
        {dir + "/fifo", 0x01, "Cannot open file \"" + dir + "/fifo\". Not a regular file"},
        {dir + "/fifo", fmCreate, "Cannot create file \"" + dir + "/fifo\". Not a regular file"},
        {dir + "/dir", 0x00, "Cannot open file \"" + dir + "/dir\". Is a directory"},
        {dir + "/dir/", 0x00, "Cannot open file \"" + dir + "/dir/\". Is a directory"},
        {dir + "/dir", fmCreate, "Cannot create file \"" + dir + "/dir\". Is a directory"},
        {"/dev/null", 0x00, "Cannot open file \"/dev/null\". Not a regular file"},
        {"/dev/null", fmCreate, "Cannot create file \"/dev/null\". Not a regular file"},
    };
    for (const auto& c : cases) {
        // A blocking open would never return: the child is stopped by its alarm instead.
        const auto message = RunInChild([&] {
            const auto name = FileNameToWide(c.name);
            return c.mode == fmCreate
                       ? MessageOf<EFCreateError>([&] { TFileStreamW(name, c.mode); })
                       : MessageOf<EFOpenError>([&] { TFileStreamW(name, c.mode); });
        });
        // No value means the child was stopped by its alarm or died.
        ASSERT_TRUE(message.has_value()) << c.name << " blocked or crashed";
        EXPECT_EQ(*message, "TFileStreamW: " + c.message);
    }
    struct stat st {};
    // Even after the create attempt the FIFO is still a FIFO, so nothing replaced it.
    ASSERT_EQ(lstat(Path("fifo").c_str(), &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode));
}

TEST_F(FileStream, SeeksWithSixtyFourBitOffsets) {
    TFileStreamW stream(Wide(Dir / "seek.bin"), fmCreate);
    stream.WriteBuffer("0123456789", 10);
    EXPECT_EQ(stream.Seek(3, TSeekOrigin::soBeginning), 3);
    EXPECT_EQ(stream.Seek(2, TSeekOrigin::soCurrent), 5);
    EXPECT_EQ(stream.Seek(-1, TSeekOrigin::soEnd), 9);
    char c = 0;
    EXPECT_EQ(stream.Read(&c, 1), 1);
    EXPECT_EQ(c, '9');
    // Seeking from 10 by -20 would reach -10, so it fails and returns -1.
    EXPECT_EQ(stream.Seek(-20, TSeekOrigin::soCurrent), -1);
    EXPECT_EQ(stream.Position(), 10) << "a failed seek leaves the position";

    // 5 << 30 is 5,368,709,120, more than 32 bits can hold.
    const std::int64_t far = std::int64_t{5} << 30; // past 4 GiB, sparse
    stream.SetPosition(far);
    EXPECT_EQ(stream.Position(), far);
    EXPECT_EQ(stream.Size(), 10) << "moving past the end does not grow the file";
    ASSERT_EQ(stream.Write("!", 1), 1);
    EXPECT_EQ(stream.Size(), far + 1);
    EXPECT_EQ(stream.Position(), far + 1) << "Size keeps the position";
}

TEST_F(FileStream, BufferTransfersRaiseOnShortOrFailedTransfers) {
    const auto name = Dir.File("ten.txt", {'0', '1', '2', '3', '4', '5', '6', '7', '8', '9'});
    const std::string prefix = "TFileStreamW: ";
    {
        TFileStreamW stream(name, 0);
        char buffer[16];
        // After 4 of the 10 bytes only 6 remain, so asking for 7 raises Unexpected end of file.
        stream.ReadBuffer(buffer, 4);
        EXPECT_EQ(std::string(buffer, 4), "0123");
        EXPECT_EQ(MessageOf<EFileStreamError>([&] { stream.ReadBuffer(buffer, 7); }),
                  prefix + "Read error on file \"" + Path("ten.txt") +
                      "\". Unexpected end of file");
        // A stream opened with mode 0 cannot write, so WriteBuffer raises with the system's
        // reason.
        EXPECT_EQ(MessageOf<EFileStreamError>([&] { stream.WriteBuffer("x", 1); }),
                  prefix + "Write error on file \"" + Path("ten.txt") + "\". Bad file descriptor");
        EXPECT_NO_THROW(stream.ReadBuffer(buffer, 0));
    }
    // Mode 0x01 opens write-only without emptying the file. "ab" overwrites the first two bytes,
    // and the other eight stay.
    TFileStreamW writer(name, 0x01);
    char byte;
    EXPECT_EQ(MessageOf<EFileStreamError>([&] { writer.ReadBuffer(&byte, 1); }),
              prefix + "Read error on file \"" + Path("ten.txt") + "\". Bad file descriptor");
    EXPECT_NO_THROW(writer.WriteBuffer("ab", 2));
    EXPECT_EQ(ReadBytes(Dir / "ten.txt"),
              (Bytes{'a', 'b', '2', '3', '4', '5', '6', '7', '8', '9'}));
}

TEST_F(FileStream, MovingHandsOverTheDescriptorAndItsLock) {
    const auto a = Dir.File("a.txt", {'a'});
    const auto b = Dir.File("b.txt", {'b'});
    TFileStreamW first(a, fmShareExclusive);
    TFileStreamW moved(std::move(first));
    // The moved-from stream holds -1, so its destructor has nothing to close.
    EXPECT_EQ(first.Handle(), -1);
    char c = 0;
    EXPECT_EQ(moved.Read(&c, 1), 1);
    EXPECT_EQ(c, 'a');
    EXPECT_THROW(TFileStreamW(a, 0), EFOpenError) << "the lock moved with the descriptor";

    TFileStreamW other(b, fmShareExclusive);
    other = std::move(moved); // closes b.txt and releases its lock
    EXPECT_NO_THROW(TFileStreamW(b, 0));
    EXPECT_THROW(TFileStreamW(a, 0), EFOpenError);
    // The target takes over the source's name along with its descriptor.
    EXPECT_EQ(other.FileName(), a);
}

TEST_F(FileStream, NamesThatAreNotUtf8ReachTheDiskUnchanged) {
    // The name holds bytes 0xFF, 0xFE and a lone 0xC3, which are not valid UTF-8.
    const std::string raw = Path("bad\xFF\xFE-\xC3.txt");
    {
        TFileStreamW stream(FileNameToWide(raw), fmCreate);
        stream.WriteBuffer("ok", 2);
    }
    struct stat st {};
    ASSERT_EQ(stat(raw.c_str(), &st), 0) << "the very bytes name the file";
    EXPECT_EQ(st.st_size, 2);
    // The same conversion opens the file again, so the wide form maps back to the same bytes.
    TFileStreamW again(FileNameToWide(raw), 0);
    EXPECT_EQ(again.Size(), 2);
}

} // namespace
