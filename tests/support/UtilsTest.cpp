/*
 * Checks the support helpers through table-driven cases: splitting and trimming path strings on
 * '/', stripping ampersands, comparing byte vectors, finding files with '*' and '?' wildcards,
 * reading program parameters, decoding file names from dropped URI lists, and converting between
 * on-disk byte names and UTF-16. A byte that is not valid UTF-8 is expected to become U+DC00 plus
 * the byte value and to turn back into that byte, so any byte string survives a round trip. The
 * conversion tests pin that rule with fixed cases and a seeded random sweep. The parameter test
 * replaces the saved arguments, so later reads in the same process see the new ones.
 */
#include "Utils.h"

#include "TempDir.h"

#include <gtest/gtest.h>
#include <random>

namespace {

using Bytes = std::vector<std::uint8_t>;
namespace fs = std::filesystem;

// Only '/' splits. The directory part keeps its trailing separator, and a name with no separator
// has an empty directory part. In every case here, directory plus file rebuilds the input.
TEST(FileNameParts, SplitAtTheLastSeparator) {
    const struct {
        std::u16string name, directory, file;
    } cases[] = {
        {u"/dir/file.txt", u"/dir/", u"file.txt"},
        {u"dir/sub/file.txt", u"dir/sub/", u"file.txt"},
        {u"file.txt", u"", u"file.txt"},
        {u"C:file.txt", u"", u"C:file.txt"}, // ':' is part of the name here
        {u"/dir/", u"/dir/", u""},
        {u"/", u"/", u""},
        {u"", u"", u""},
        {u"/d\u65E5/\u672C.txt", u"/d\u65E5/", u"\u672C.txt"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(FileDirectoryPart(c.name), c.directory);
        EXPECT_EQ(FileNamePart(c.name), c.file);
    }
}

// Each call removes at most one trailing '/'. A backslash is no separator, so "a\\" comes back
// unchanged.
TEST(FileNameParts, RemoveTrailingSeparatorTakesOneSeparatorOnly) {
    const struct {
        std::u16string name, expected;
    } cases[] = {
        {u"/dir//", u"/dir/"}, {u"/dir/", u"/dir"}, {u"/", u""},
        {u"/dir", u"/dir"},    {u"", u""},          {u"a\\", u"a\\"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(RemoveTrailingSeparator(c.name), c.expected);
}

TEST(TextHelpers, RemoveAmpersandsDropsEveryAmpersand) {
    const struct {
        std::u16string text, expected;
    } cases[] = {
        {u"&Open", u"Open"}, {u"a&&b&c", u"abc"}, {u"plain", u"plain"}, {u"&", u""}, {u"", u""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(RemoveAmpersands(c.text), c.expected);
}

TEST(TextHelpers, BytesEqualComparesLengthAndEveryByte) {
    const struct {
        Bytes a, b;
        bool equal;
    } cases[] = {
        {{}, {}, true},
        {{1, 2, 3}, {1, 2, 3}, true},
        {{1, 2}, {1, 2, 3}, false},
        {{1, 2, 3}, {1, 2}, false},
        {{1, 2, 3}, {1, 2, 4}, false},
        {{0}, {}, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(BytesEqual(c.a, c.b), c.equal);
}

TEST(WideFileExistsTest, FindsFilesButNotDirectories) {
    TTempDir dir;
    WriteBytes(dir / "a.txt", {});
    WriteBytes(dir / "b.log", {});
    WriteBytes(dir / "x[1].txt", {});
    WriteBytes(dir / "back\\slash.txt", {});
    fs::create_directory(dir / "sub");
    fs::create_directory(dir / "zdir.txt.d");
    // Names are built as bytes and widened with FileNameToWide, the same conversion a name read
    // from the disk goes through.
    const std::string d = dir.Path().string() + "/";
    const struct {
        std::string name;
        bool exists;
    } cases[] = {
        {"a.txt", true},        {"a.txt/", true}, // the trailing separator goes first
        {"missing.txt", false}, {"sub", false},         {"sub/", false},
        {"nodir/a.txt", false}, {"*.txt", true},        {"?.log", true},
        {"s*", false}, // the first match is a directory
        {"*.none", false},      {"sub/*", false},       {"x[1].txt", true},
        {"x[1]*", true}, // only '*' and '?' are wildcards
        {"x[2]*", false},       {"back\\slash*", true}, {"z*", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(WideFileExists(FileNameToWide(d + c.name)), c.exists) << c.name;
    // An empty name and the root alone both give false.
    EXPECT_FALSE(WideFileExists(u""));
    EXPECT_FALSE(WideFileExists(u"/"));
}

// Parameter 0 is the absolute path of the running test binary, named trelvan_support_tests here,
// and that path must exist as a file.
TEST(ProgramParameterTest, ZeroIsTheExecutableAndTheRestTheSavedArguments) {
    const std::u16string self = ProgramParameter(0);
    ASSERT_FALSE(self.empty());
    EXPECT_EQ(self.front(), u'/');
    EXPECT_EQ(FileNamePart(self), u"trelvan_support_tests");
    EXPECT_TRUE(WideFileExists(self));

    // With five saved arguments, indices 1 to 4 are valid, and 5 and -1 give an empty string. The
    // last argument ends in the byte 0xFF, which is not UTF-8, and comes back as U+DCFF.
    const char* argv[] = {"./prog", "a b", "", "\"q\"", "bad\xFF"};
    SetProgramArguments(5, argv);
    EXPECT_EQ(ProgramParameter(0), self) << "the executable, not argument 0 as written";
    EXPECT_EQ(ProgramParameter(1), u"a b");
    EXPECT_EQ(ProgramParameter(2), u"");
    EXPECT_EQ(ProgramParameter(3), u"\"q\"") << "quotes that survived the shell are data";
    EXPECT_EQ(ProgramParameter(4), u"bad\xDCFF");
    EXPECT_EQ(ProgramParameter(5), u"");
    EXPECT_EQ(ProgramParameter(-1), u"");
}

// Each line that is not a '#' comment gives one entry, in order. A line that is not a local file
// URL gives an empty name in its place, so the third case yields /a, empty, /c. The scheme and
// "localhost" match in any case. Escapes decode as UTF-8, with bad bytes kept as U+DCxx. A
// malformed escape stays literal, and an escaped NUL empties the name. The query and fragment are
// cut off, while %23 still yields '#'.
TEST(DroppedFileNames, LocalFileUrlsAreDecodedAndOthersGiveEmptyNames) {
    const struct {
        std::string payload;
        TWideStringArray names;
    } cases[] = {
        {"", {}},
        {"# only a comment\r\n", {}},
        {"file:///home/u/a.txt\r\n", {u"/home/u/a.txt"}},
        {"file:///home/u/a%20b%25.txt", {u"/home/u/a b%.txt"}},
        {"file://localhost/tmp/x\r\nFILE://LocalHost/tmp/y\r\n", {u"/tmp/x", u"/tmp/y"}},
        {"file:/tmp/short\r\n", {u"/tmp/short"}},
        {"file:///a\r\n# comment\r\nhttp://example.com/b\r\nfile:///c\r\n", {u"/a", u"", u"/c"}},
        {"file://otherhost/tmp/x\r\n", {u""}},
        {"file:relative\r\nfile://localhost\r\n", {u"", u""}},
        {"file:///a\nfile:///b\n", {u"/a", u"/b"}}, // bare line feeds too
        {"file:///%E6%97%A5%e6%9c%ac.txt", {u"/\u65E5\u672C.txt"}},
        {"file:///bad%FF", {u"/bad\xDCFF"}},
        {"file:///odd%2g%2", {u"/odd%2g%2"}},
        {"file:///nul%00x", {u""}},
        {"file:///a%23b?query#fragment", {u"/a#b"}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(GetDroppedFileNames(c.payload), c.names) << c.payload;
}

// The fixed cases cover valid UTF-8 of up to four bytes and each kind of invalid sequence. Every
// invalid byte is escaped on its own, so a three-byte encoded surrogate becomes three escapes.
TEST(FileNameConversion, BytesThatAreNotUtf8SurviveTheRoundTrip) {
    const struct {
        std::string bytes;
        std::u16string wide;
    } cases[] = {
        {"plain/name.txt", u"plain/name.txt"},
        {"\xE6\x97\xA5\xE6\x9C\xAC", u"\u65E5\u672C"},
        {"\xF0\x9F\x98\x80", u"\U0001F600"},
        {"\xFF", u"\xDCFF"},
        {"a\xC3(", u"a\xDCC3("},                           // a lead byte without its trail
        {"\xC0\xAF", u"\xDCC0\xDCAF"},                     // overlong
        {"\xED\xA0\x80", u"\xDCED\xDCA0\xDC80"},           // an encoded surrogate
        {"\xED\xB2\x80", u"\xDCED\xDCB2\xDC80"},           // ... even one that looks like an escape
        {"\xF4\x90\x80\x80", u"\xDCF4\xDC90\xDC80\xDC80"}, // above U+10FFFF
        {"\xE6\x97", u"\xDCE6\xDC97"},                     // cut short
        {"\x80x", u"\xDC80x"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(FileNameToWide(c.bytes), c.wide) << c.bytes;
        EXPECT_EQ(WideToFileName(c.wide), c.bytes) << c.bytes;
    }

    // The fixed seed keeps the sweep repeatable: 20000 strings of 0 to 24 arbitrary bytes, each of
    // which must come back unchanged.
    std::mt19937 random(12345);
    std::uniform_int_distribution<int> byte(0, 255), length(0, 24);
    for (int i = 0; i < 20000; ++i) {
        std::string bytes(static_cast<std::size_t>(length(random)), '\0');
        for (auto& b : bytes)
            b = static_cast<char>(byte(random));
        ASSERT_EQ(WideToFileName(FileNameToWide(bytes)), bytes);
    }
}

// A lone surrogate is written in its three-byte form. U+DC00 lies outside the escapes U+DC80 to
// U+DCFF used above, so it does not become the byte 0x00. A proper surrogate pair still gives the
// four-byte form.
TEST(FileNameConversion, SurrogatesWithoutAByteOfTheirOwnStayDistinct) {
    // Such a name cannot come from the disk; it is still written, never dropped.
    EXPECT_EQ(WideToFileName(u"\xD800"), "\xED\xA0\x80");
    EXPECT_EQ(WideToFileName(u"\xDC00x"), "\xED\xB0\x80x");
    EXPECT_EQ(WideToFileName(u"\xD83D\xDE00"), "\xF0\x9F\x98\x80");
}

} // namespace
