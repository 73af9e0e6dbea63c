#include "EncodingGuess.h"

#include "Detection.h"
#include "TempDir.h"

#include <gtest/gtest.h>
#include <string_view>

namespace {

using Bytes = std::vector<std::uint8_t>;

// Where the rules decide, the guess is their answer; where they fall back, it says so, and
// what a second opinion made of the input follows the rule's reason.
TEST(EncodingGuess, SaysWhetherTheRulesDecided) {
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
    TTempDir dir;
    for (const auto& c : cases) {
        const TEncodingGuess guess = GuessBytesEncoding(c.bytes);
        EXPECT_EQ(guess.Code, c.code) << c.name;
        EXPECT_EQ(guess.RulesCode, DetectBytesEncoding(c.bytes)) << c.name;
        EXPECT_EQ(guess.Decided, c.decided) << c.name;
        EXPECT_EQ(guess.Reason.substr(0, std::string_view(c.reason).size()), c.reason) << c.name;

        const auto path = dir / "sample.txt";
        WriteBytes(path, c.bytes);
        const TEncodingGuess fromFile = GuessFileEncoding(Wide(path));
        EXPECT_EQ(fromFile.Code, guess.Code) << c.name;
        EXPECT_EQ(fromFile.Decided, guess.Decided) << c.name;
        EXPECT_EQ(fromFile.Reason, guess.Reason) << c.name;
    }
}

} // namespace
