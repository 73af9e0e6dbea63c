/*
 * Tests conversion between byte encodings and UTF-16 text, in memory and through files. The
 * fixture gives each test its own temporary directory. Tests write bytes there, call
 * ConvertFileToUnicode, ReadUnicodeFile or ConvertUnicodeToFile, and compare the returned text or
 * the file's bytes. They pin that only the UTF-16 reader skips a leading mark and that written
 * files carry none. They also check that an empty text truncates an existing file and that a file
 * can be rewritten from its own content. Stream failures must surface as EFOpenError or
 * EFCreateError, and a failed write must leave the old file in place.
 */
#include "FileConversion.h"

#include "FileStreamW.h"
#include "TempDir.h"

#include <csignal>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using Bytes = std::vector<std::uint8_t>;

// The ten codes the empty-file and round-trip tests loop over; alias codes such as 46 are not
// among them.
const TEncodingCode AllCodes[] = {ecAscii,  ecEuc,     ecShiftJis, ecJis,  ecOldJis,
                                  ecNecJis, ecUnicode, ecUtf7,     ecUtf8, ecUnicodeReversed};

class FileConversion : public ::testing::Test {
protected:
    TTempDir Dir;
};

TEST(TextConversion, PassesThroughTheJisCodeStream) {
    // A mark in the text is a character like any other; a character without a code comes back
    // as the replacement's BLACK SQUARE.
    EXPECT_EQ(ConvertUnicodeToBytes(u"A\u3041", ecUtf8), (Bytes{'A', 0xE3, 0x81, 0x81}));
    // A U+FEFF in the text is written like any other character: two bytes, low byte first, for
    // ecUnicode.
    EXPECT_EQ(ConvertUnicodeToBytes(u"\uFEFF", ecUnicode), (Bytes{0xFF, 0xFE}));
    // The four-byte sequence yields one U+25A0, not a surrogate pair.
    EXPECT_EQ(ConvertBytesToUnicode(Bytes{0xF0, 0x9F, 0x98, 0x80}, ecUtf8), u"\u25A0");
    EXPECT_EQ(ConvertBytesToUnicode(Bytes{0x88, 0x9F, 'A'}, ecShiftJis), u"\u4E9CA");
    // Half-width kana come back full width.
    EXPECT_EQ(ConvertBytesToUnicode(Bytes{0xB6, 0xDE, 0x41}, ecShiftJis), u"\u30ACA");
    EXPECT_EQ(ConvertUnicodeToBytes(u"\u4E9C", ecEuc), (Bytes{0xB0, 0xA1}));
    EXPECT_TRUE(ConvertBytesToUnicode(Bytes{}, ecJis).empty());
}

TEST_F(FileConversion, EmptyFilesReadAsEmptyTexts) {
    const auto empty = Dir.File("empty", {});
    for (const TEncodingCode code : AllCodes)
        EXPECT_TRUE(ConvertFileToUnicode(empty, code).empty()) << code;
    EXPECT_TRUE(ReadUnicodeFile(empty).empty());
    // A file holding only the mark reads empty in both readers, because the mark is skipped rather
    // than decoded.
    const auto markOnly = Dir.File("mark", {0xFF, 0xFE});
    EXPECT_TRUE(ConvertFileToUnicode(markOnly, ecUnicode).empty());
    EXPECT_TRUE(ReadUnicodeFile(markOnly).empty());
}

TEST_F(FileConversion, OnlyUnicodeReadingSkipsTheMark) {
    const Bytes text = {0x42, 0x30, 'A', 0};
    Bytes marked = {0xFF, 0xFE};
    marked.insert(marked.end(), text.begin(), text.end());
    EXPECT_EQ(ConvertFileToUnicode(Dir.File("plain", text), ecUnicode), u"\u3042A");
    EXPECT_EQ(ConvertFileToUnicode(Dir.File("marked", marked), ecUnicode), u"\u3042A");
    // Other codes decode the mark's bytes as text.
    EXPECT_EQ(ConvertFileToUnicode(Dir.File("be", {0xFF, 0xFE, 0x30, 0x42}), ecUnicodeReversed),
              u"\uFFFE\u3042");
    EXPECT_EQ(ConvertFileToUnicode(Dir.File("utf8", {0xEF, 0xBB, 0xBF, 'A'}), ecUtf8), u"\uFEFFA");
    // A mark after the start is a character.
    EXPECT_EQ(ConvertFileToUnicode(Dir.File("inner", {'A', 0, 0xFF, 0xFE}), ecUnicode), u"A\uFEFF");
}

TEST_F(FileConversion, ReadUnicodeFileTakesUnitsAsTheyAre) {
    // One byte is half a unit and reads as nothing; in the second file the mark is skipped, 'A' 0
    // makes one unit, and the lone trailing 'B' is dropped.
    EXPECT_TRUE(ReadUnicodeFile(Dir.File("one", {'A'})).empty());
    EXPECT_EQ(ReadUnicodeFile(Dir.File("odd", {0xFF, 0xFE, 'A', 0, 'B'})), u"A");
    // No mapping: a unit without a code stays, where the converting read replaces it.
    const auto noCode = Dir.File("nocode", {0x00, 0xD8, 0x7F, 0x00});
    EXPECT_EQ(ReadUnicodeFile(noCode), std::u16string(u"\xD800\x007F"));
    // The converting read replaces both units, the unpaired D800 and the 007F, with U+25A0.
    EXPECT_EQ(ConvertFileToUnicode(noCode, ecUnicode), u"\u25A0\u25A0");
}

TEST_F(FileConversion, WrittenFilesHaveNoMarkAndReadBack) {
    const std::u16string text = u"\u65E5\u672C\u8A9E\u3067\u3059 text\r\n\u30AB\u30CA";
    for (const TEncodingCode code : AllCodes) {
        // One file per code, named by the code's number, so a failure points at its own file.
        const auto path = Dir / ("out" + std::to_string(code));
        ConvertUnicodeToFile(Wide(path), text, code);
        EXPECT_EQ(ReadBytes(path), ConvertUnicodeToBytes(text, code)) << code;
        // ASCII is written with the Shift JIS rules but read byte by byte.
        if (code != ecAscii) {
            EXPECT_EQ(ConvertFileToUnicode(Wide(path), code), text) << code;
        }
    }
}

TEST_F(FileConversion, EmptyTextLeavesAnEmptyFile) {
    const auto fresh = Dir / "fresh";
    // A path that did not exist is still created, with length zero.
    ConvertUnicodeToFile(Wide(fresh), u"", ecShiftJis);
    EXPECT_TRUE(std::filesystem::exists(fresh));
    EXPECT_EQ(std::filesystem::file_size(fresh), 0u);
    const auto existing = Dir.File("existing", {'o', 'l', 'd'});
    // An existing file is truncated, not left holding its old bytes.
    ConvertUnicodeToFile(existing, u"", ecUtf8);
    EXPECT_EQ(std::filesystem::file_size(Dir / "existing"), 0u);
}

TEST_F(FileConversion, FileConvertsOntoItself) {
    const auto path = Dir.File("self", {0x93, 0xFA, 0x96, 0x7B, 0x8C, 0xEA, '\r', '\n'});
    // The whole file is read into a string before the write is called, so rewriting the same path
    // cannot cut off its own input.
    ConvertUnicodeToFile(path, ConvertFileToUnicode(path, ecShiftJis), ecUtf8);
    EXPECT_EQ(ReadBytes(Dir / "self"),
              (Bytes{0xE6, 0x97, 0xA5, 0xE6, 0x9C, 0xAC, 0xE8, 0xAA, 0x9E, '\r', '\n'}));
}

TEST_F(FileConversion, MissingAndUncreatableFilesRaiseTheStreamErrors) {
    const auto missing = Dir / "missing.txt";
    EXPECT_THROW(ConvertFileToUnicode(Wide(missing), ecUtf8), EFOpenError);
    EXPECT_THROW(ReadUnicodeFile(Wide(missing)), EFOpenError);
    const auto noDir = Dir / "no such dir" / "out.txt";
    try {
        ConvertUnicodeToFile(Wide(noDir), u"x", ecUtf8);
        FAIL() << "no error";
    } catch (const EFCreateError& error) {
        // The message carries the quoted path and the system's reason text.
        EXPECT_EQ(std::string(error.what()), "TFileStreamW: Cannot create file \"" +
                                                 noDir.string() + "\". No such file or directory");
    }
    // A directory cannot be opened for reading either.
    EXPECT_THROW(ConvertFileToUnicode(Wide(Dir.Path()), ecUtf8), EFOpenError);
}

TEST_F(FileConversion, FailedWriteKeepsTheOldContent) {
    const Bytes old = {'o', 'l', 'd', '\n'};
    const auto path = Dir.File("kept.txt", old);
    const std::u16string text(100000, u'\u4E9C');
    // A file-size limit makes the write fail midway; the child reports how it ended.
    const pid_t child = fork();
    ASSERT_NE(child, -1);
    if (child == 0) {
        std::signal(SIGXFSZ, SIG_IGN);
        // 100000 characters of three UTF-8 bytes each make 300000 bytes, far past the 4096-byte
        // limit, so the write must fail partway.
        const rlimit limit{4096, 4096};
        setrlimit(RLIMIT_FSIZE, &limit);
        try {
            ConvertUnicodeToFile(path, text, ecUtf8);
        } catch (const EFileStreamError&) {
            _exit(0);
        }
        // A write that completes without raising exits 1, which the parent reports.
        _exit(1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "the write did not raise";
    EXPECT_EQ(ReadBytes(Dir / "kept.txt"), old);
    // The directory must hold only the original name afterwards, so nothing written along the way
    // is left behind.
    EXPECT_EQ(Dir.Names(), std::vector<std::string>{"kept.txt"});
}

} // namespace
