// The engine's file operations handed whatever a disk holds: an exception with the reason,
// never a crash, a hang, or a destination that is not a regular file replaced.

#include "ChildProcess.h"
#include "Detection.h"
#include "FileConversion.h"
#include "FileStreamW.h"
#include "TempDir.h"
#include "Utils.h"

#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <grp.h>
#include <gtest/gtest.h>
#include <new>
#include <signal.h>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

// The text that body returns in a child, or a note that the child blocked or crashed.
std::string InChild(const std::function<std::string()>& body) {
    // A child that gives no value becomes a fixed note, so a blocked or crashed child fails the
    // comparison with a readable message.
    return RunInChild(body).value_or("<blocked or crashed>");
}

template <class F> std::string ErrorOf(F&& action) {
    // Narrows MessageOf to the stream error type these tests expect.
    return MessageOf<EFileStreamError>(action);
}

// Both builders reproduce the stream's message format: prefix, quoted path, then the system
// reason.
std::string OpenError(const std::string& path, const std::string& reason) {
    return "TFileStreamW: Cannot open file \"" + path + "\". " + reason;
}
std::string CreateError(const std::string& path, const std::string& reason) {
    return "TFileStreamW: Cannot create file \"" + path + "\". " + reason;
}

const Bytes SjisText = {0x93, 0xFA, 0x96, 0x7B, 0x8C, 0xEA, 'a', '\n'};
const Bytes OldContent = {'o', 'l', 'd', '\n'};

class HostileFiles : public ::testing::Test {
protected:
    TTempDir Dir;
};

TEST_F(HostileFiles, ReadingRefusesWhatIsNoRegularFileWithoutBlocking) {
    // Each case carries a path and the reason text its open must report.
    const auto cases = MakeUnreadableSources(Dir);
    // The two readers and detection, each expected to refuse every case with the same open error.
    const std::function<void(const std::u16string&)> operations[] = {
        [](const std::u16string& name) { ConvertFileToUnicode(name, ecShiftJis); },
        [](const std::u16string& name) { ReadUnicodeFile(name); },
        [](const std::u16string& name) { DetectFileEncoding(name); },
    };
    for (const auto& c : cases)
        for (std::size_t op = 0; op < std::size(operations); ++op)
            EXPECT_EQ(
                InChild([&] { return ErrorOf([&] { operations[op](FileNameToWide(c.path)); }); }),
                OpenError(c.path, c.reason))
                << "operation " << op;
}

TEST_F(HostileFiles, PermissionsOfAnotherUserAreHonoured) {
    // The directory is opened to others so the child can reach the entries; only their own modes
    // decide access below.
    fs::permissions(Dir.Path(), fs::perms(0755));
    const auto secret = Dir.File("secret.sjs", SjisText);
    fs::permissions(Dir / "secret.sjs", fs::perms(0600));
    fs::create_directory(Dir / "locked");
    // Read and search but no write, so another user can look inside but not create files there.
    fs::permissions(Dir / "locked", fs::perms(0555));
    const auto kept = Dir.File("kept.txt", OldContent);

    const auto asNobody = [](const std::function<void()>& action) {
        return InChild([&] {
            // The identity change happens in the child only, so the parent keeps its rights to
            // check the results.
            BecomeNobody();
            return ErrorOf(action);
        });
    };
    EXPECT_EQ(asNobody([&] { ConvertFileToUnicode(secret, ecShiftJis); }),
              OpenError((Dir / "secret.sjs").string(), "Permission denied"));
    EXPECT_EQ(asNobody([&] { DetectFileEncoding(secret); }),
              OpenError((Dir / "secret.sjs").string(), "Permission denied"));
    EXPECT_EQ(asNobody([&] { ConvertUnicodeToFile(Wide(Dir / "locked" / "out"), u"x", ecUtf8); }),
              CreateError((Dir / "locked" / "out").string(), "Permission denied"));
    // The directory grants others no write access, so replacing kept.txt must fail and leave its
    // old bytes, checked below.
    EXPECT_EQ(asNobody([&] { ConvertUnicodeToFile(kept, u"x", ecUtf8); }),
              CreateError((Dir / "kept.txt").string(), "Permission denied"));
    EXPECT_TRUE(fs::is_empty(Dir / "locked"));
    EXPECT_EQ(ReadBytes(Dir / "kept.txt"), OldContent);
}

TEST_F(HostileFiles, DestinationLinksAreWrittenThroughAndDevicesRefused) {
    Dir.File("target.txt", OldContent);
    // Relative targets, resolved from the link's own directory: one exists, one does not yet.
    fs::create_symlink("target.txt", Dir / "link");
    fs::create_symlink("made.txt", Dir / "dangling");
    ConvertUnicodeToFile(Wide(Dir / "link"), u"\u65E5", ecUtf8);
    ConvertUnicodeToFile(Wide(Dir / "dangling"), u"\u65E5", ecShiftJis);
    // Writing goes through the links: each link stays a link, its target gets the bytes, and the
    // dangling link's target is created.
    EXPECT_TRUE(fs::is_symlink(Dir / "link"));
    EXPECT_TRUE(fs::is_symlink(Dir / "dangling"));
    EXPECT_EQ(ReadBytes(Dir / "target.txt"), (Bytes{0xE6, 0x97, 0xA5}));
    EXPECT_EQ(ReadBytes(Dir / "made.txt"), (Bytes{0x93, 0xFA}));

    // As another user, so that a missing check could not replace the device itself.
    for (const std::string device : {"/dev/null", "/dev/full"})
        EXPECT_EQ(InChild([&] {
                      BecomeNobody();
                      return ErrorOf([&] { ConvertUnicodeToFile(Wide(device), u"x", ecUtf8); });
                  }),
                  CreateError(device, "Not a regular file"));
}

TEST_F(HostileFiles, NamesWithSpacesLineEndsAndBytesThatAreNotUtf8) {
    // A space, embedded line ends, and bytes that are not valid UTF-8 must all survive the trip
    // through FileNameToWide.
    for (const std::string name : {"a b.txt", "line\nend\r.txt", "\xFF\xFE.txt", "\xE9t\xE9"}) {
        const auto path = Dir / name;
        const std::u16string wide = FileNameToWide(path.string());
        ConvertUnicodeToFile(wide, u"\u65E5a", ecShiftJis);
        EXPECT_EQ(ReadBytes(path), (Bytes{0x93, 0xFA, 'a'})) << name;
        EXPECT_EQ(ConvertFileToUnicode(wide, ecShiftJis), u"\u65E5a") << name;
        EXPECT_EQ(DetectFileEncoding(wide), ecShiftJis) << name;
    }
    // Four names in the directory mean no two of them collapsed into one file.
    EXPECT_EQ(Dir.Names().size(), 4u);
}

TEST_F(HostileFiles, AFileTooLargeForMemoryRaisesBadAlloc) {
    if (UnderSanitizer)
        GTEST_SKIP() << "the sanitizer reserves more address space than any limit allows";
    const auto big = Dir / "big";
    {
        // A raw descriptor, because ftruncate sets the length without writing any data.
        const int fd = open(big.c_str(), O_WRONLY | O_CREAT, 0644);
        ASSERT_GE(fd, 0);
        // Sparse: no disk space, but twice the memory limit below.
        ASSERT_EQ(ftruncate(fd, off_t{256} << 20), 0);
        close(fd);
    }
    const std::function<void()> operations[] = {
        [&] { ConvertFileToUnicode(Wide(big), ecShiftJis); },
        [&] { ReadUnicodeFile(Wide(big)); },
    };
    for (const auto& operation : operations)
        EXPECT_EQ(InChild([&] {
                      // 128u << 20 is 128 MiB of address space, half the 256 MiB file, so reading
                      // it all must fail to allocate.
                      const rlimit limit{128u << 20, 128u << 20};
                      setrlimit(RLIMIT_AS, &limit);
                      try {
                          operation();
                      } catch (const std::bad_alloc&) {
                          return std::string("bad_alloc");
                      }
                      // Reaching this line means the read did not throw, which fails the
                      // comparison.
                      return std::string("<read it all>");
                  }),
                  "bad_alloc");
    // Detection reads through a buffer of its own and needs no more memory for a larger file.
    EXPECT_EQ(InChild([&] {
                  const rlimit limit{128u << 20, 128u << 20};
                  setrlimit(RLIMIT_AS, &limit);
                  // A sparse file reads as zero bytes throughout, and detection reports that as
                  // ASCII.
                  return std::to_string(DetectFileEncoding(Wide(big)));
              }),
              std::to_string(ecAscii));
}

} // namespace
