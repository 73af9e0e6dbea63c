/*
 * Tests the encoding guess, which pairs the rule-based detection with a second opinion and gives
 * its answer as a code, a decided flag and a reason text. The first test runs small samples
 * through GuessBytesEncoding and, written to a temporary file, through GuessFileEncoding, and
 * requires both to agree on code, decision and reason. The second test builds inputs larger than
 * partsFrom and reads them block by block through TInputBlocks with DetectRules and then
 * RefineGuess. It requires the same code and reason as guessing the whole buffer at once.
 */
#include "EncodingGuess.h"

#include "Detection.h"
#include "FileStreamW.h"
#include "InputBlocks.h"
#include "TempDir.h"

#include <gtest/gtest.h>
#include <string_view>

namespace {

using Bytes = std::vector<std::uint8_t>;

// Where the rules decide, the guess is their answer; where they fall back, it says so, and
// what a second opinion made of the input follows the rule's reason.
TEST(EncodingGuess, SaysWhetherTheRulesDecided) {
    // Each row gives the expected code, whether the rules decided, and the text the reason must
    // begin with; a second-opinion clause may follow it.
    const struct {
        const char* name;
        Bytes bytes;
        TEncodingCode code;
        bool decided;
        const char* reason;
    } cases[] = {
        {"UTF-16 mark", {0xFF, 0xFE, 0x42, 0x30}, ecUnicode, true, "UTF-16 units"},
        {"UTF-8", {0xE3, 0x81, 0x82}, ecUtf8, true, "valid UTF-8 sequences"},
        {"JIS escape", {0x1B, 0x24, 0x42, 0x30, 0x21}, ecJis, true, "JIS escape sequence"},
        {"Shift JIS lead", {0xFF, 0xFF, 0x93, 0xFA}, ecShiftJis, true, "byte scan"},
        {"EUC deciding byte", {0xFF, 0xFF, 0xC6, 0xFC}, ecEuc, true, "byte scan"},
        {"EUC within A1..DF, read as EUC",
         {0xFF, 0xFF, 0xB0, 0xA1, 0xB0, 0xA1},
         ecEuc,
         false,
         "could not tell from EUC; second opinion: reads as Japanese in EUC"},
        {"half-width katakana, ｶﾀｶﾅ",
         {0xB6, 0xC0, 0xB6, 0xC5},
         ecShiftJis,
         false,
         "could not tell from EUC; second opinion: reads as Shift JIS"},
        {"7-bit text", {'+', 'M', 'E', 'E', '-'}, ecAscii, false, "no byte told the encoding"},
        {"UTF-7, 日本語",
         {'+', 'Z', 'e', 'V', 'n', 'L', 'I', 'q', 'e', '-'},
         ecUtf7,
         false,
         "no byte told the encoding; second opinion: +...- runs"},
        {"UTF-16LE, あいう😀",
         {0x42, 0x30, 0x44, 0x30, 0x46, 0x30, 0x3D, 0xD8, 0x00, 0xDE, 0x0A,
          0x00, 0x41, 0x00, 0x42, 0x00, 0x43, 0x00, 0x44, 0x00, 0x45, 0x00,
          0x46, 0x00, 0x47, 0x00, 0x48, 0x00, 0x49, 0x00, 0x4A, 0x00},
         ecUnicode,
         true,
         "byte scan; second opinion: UTF-16 little-endian text"},
        {"empty", {}, ecAscii, false, "no byte told the encoding"},
    };
    // One temporary directory serves every row, and each row overwrites the same file name.
    TTempDir dir;
    for (const auto& c : cases) {
        const TEncodingGuess guess = GuessBytesEncoding(c.bytes);
        EXPECT_EQ(guess.Code, c.code) << c.name;
        // RulesCode must equal what DetectBytesEncoding alone returns, whatever Code ends up
        // being.
        EXPECT_EQ(guess.RulesCode, DetectBytesEncoding(c.bytes)) << c.name;
        EXPECT_EQ(guess.Decided, c.decided) << c.name;
        // Only a prefix is compared, so a row can pin the rule's reason without spelling out what
        // is appended after it.
        EXPECT_EQ(guess.Reason.substr(0, std::string_view(c.reason).size()), c.reason) << c.name;

        const auto path = dir / "sample.txt";
        WriteBytes(path, c.bytes);
        // The file path must reproduce the in-memory guess exactly, reason text included.
        const TEncodingGuess fromFile = GuessFileEncoding(Wide(path));
        EXPECT_EQ(fromFile.Code, guess.Code) << c.name;
        EXPECT_EQ(fromFile.Decided, guess.Decided) << c.name;
        EXPECT_EQ(fromFile.Reason, guess.Reason) << c.name;
    }
}

// A file read by two threads, one part each, of several blocks, answers as the same bytes
// read in turn, whichever part holds what decides.
TEST(EncodingGuess, LargeFilesReadInPartsAnswerAsInTurn) {
    // Six-byte pieces past the size, and other bytes before one of them.
    constexpr std::uint64_t partsFrom = 500000;
    // 500000 / 6 = 83333, plus 1000 gives 84333 pieces, or 505998 bytes before any odd bytes,
    // safely past partsFrom.
    const std::size_t pieces = partsFrom / 6 + 1000;
    // Inserts odd once, just before copy number at; passing at == pieces never inserts it, which
    // gives a uniform file.
    const auto repeat = [&](const Bytes& piece, std::size_t at, const Bytes& odd) {
        Bytes bytes;
        bytes.reserve(pieces * piece.size() + odd.size());
        for (std::size_t i = 0; i < pieces; ++i) {
            if (i == at)
                bytes.insert(bytes.end(), odd.begin(), odd.end());
            bytes.insert(bytes.end(), piece.begin(), piece.end());
        }
        return bytes;
    };
    const Bytes sjis = {0x82, 0xA0, 0x82, 0xA2, 'a', 0x0A};
    const Bytes utf8 = {0xE3, 0x81, 0x82, 'a', 'b', 0x0A};
    const Bytes utf16 = {0x42, 0x30, 0x44, 0x30, 0x0A, 0x00};
    // Near the start, at the middle and near the end, so the odd bytes fall in different parts of
    // the read.
    const std::size_t first = 3, middle = pieces / 2, last = pieces - 3;
    const char* const windows = "byte scan; a character only";
    const struct {
        const char* name;
        Bytes bytes;
        TEncodingCode code;
        const char* reason; // how it begins
    } cases[] = {
        {"Shift JIS", repeat(sjis, pieces, {}), ecShiftJis, "byte scan"},
        {"Windows in the first part", repeat(sjis, first, {0x87, 0x40}), ecShiftJisWindows,
         windows},
        {"Windows by the middle", repeat(sjis, middle, {0x87, 0x40}), ecShiftJisWindows, windows},
        {"Windows in the second part", repeat(sjis, last, {0x87, 0x40}), ecShiftJisWindows,
         windows},
        {"UTF-8", repeat(utf8, pieces, {}), ecUtf8, "valid UTF-8"},
        {"UTF-8 cut in the first part", repeat(utf8, first, {0xE3}), ecShiftJis, "byte scan"},
        {"UTF-8 cut by the middle", repeat(utf8, middle, {0xE3, 0x81}), ecShiftJis, "byte scan"},
        {"UTF-8 cut in the second part", repeat(utf8, last, {0x81}), ecShiftJis, "byte scan"},
        {"UTF-16", repeat(utf16, pieces, {}), ecUnicode, "UTF-16 units"},
        {"UTF-16 mark", repeat(utf16, 0, {0xFF, 0xFE}), ecUnicode, "UTF-16 units"},
        // The probe fails; the second opinion finds UTF-16 all the same.
        {"UTF-16 with Hangul late", repeat(utf16, last, {0x00, 0xAC}), ecUnicode, "byte scan;"},
    };
    TTempDir dir;
    for (const auto& c : cases) {
        // Each input must exceed partsFrom, the value handed to TInputBlocks below.
        ASSERT_GT(c.bytes.size(), partsFrom) << c.name;
        const auto path = dir / "large.txt";
        WriteBytes(path, c.bytes);
        TFileStreamW stream(Wide(path), 0);
        // With 65536 (1 << 16) as the block size argument, a file of about 506000 bytes spans
        // eight blocks.
        TInputBlocks input(stream, std::size_t{1} << 16, partsFrom);
        const TEncodingGuess fromFile = RefineGuess(DetectRules(input), input);
        const TEncodingGuess inTurn = GuessBytesEncoding(c.bytes);
        EXPECT_EQ(fromFile.Code, c.code) << c.name;
        // rfind from position 0 returns 0 only when the reason starts with the expected text.
        EXPECT_EQ(fromFile.Reason.rfind(c.reason, 0), 0u) << c.name << ": " << fromFile.Reason;
        EXPECT_EQ(fromFile.Code, inTurn.Code) << c.name;
        EXPECT_EQ(fromFile.Reason, inTurn.Reason) << c.name;
    }
}

} // namespace
