#include "Detection.h"

#include "FileStreamW.h"
#include "InputBlocks.h"
#include "JisMapping.h"
#include "TempDir.h"

#include <gtest/gtest.h>
#include <random>

namespace {

using Bytes = std::vector<std::uint8_t>;

struct TCase {
    const char* name;
    Bytes bytes;
    TEncodingCode expected;
};

// FF FF is a unit without a code and a byte no UTF-8 text has, and the byte scan passes over
// it: the cases behind it reach the byte scan unchanged.
Bytes ToByteScan(Bytes bytes) {
    bytes.insert(bytes.begin(), {0xFF, 0xFF});
    return bytes;
}

class DetectionFiles : public ::testing::Test {
protected:
    TEncodingCode DetectFile(const Bytes& bytes) {
        const auto path = Dir / "sample.txt";
        WriteBytes(path, bytes);
        return DetectFileEncoding(Wide(path));
    }
    TTempDir Dir;
};

TEST_F(DetectionFiles, WholeDetection) {
    const TCase cases[] = {
        {"empty file", {}, ecAscii},
        {"FF FE mark, whatever follows", {0xFF, 0xFE, 0xB0, 0xA1}, ecUnicode},
        {"FE FF mark, whatever follows", {0xFE, 0xFF, 0x1B, 0x24, 0x42}, ecUnicodeReversed},
        {"one byte with a code is one unit of UTF-16", {'A'}, ecUnicode},
        {"one NUL byte", {0x00}, ecAscii},
        {"one DEL byte", {0x7F}, ecAscii},
        {"UTF-16LE Japanese without a mark", {0x42, 0x30, 0x44, 0x30, 0x9E, 0x8A}, ecUnicode},
        {"units with both bytes high are not UTF-16", {0x9E, 0x8A, 0x9E, 0x8A}, ecShiftJis},
        {"UTF-8 with its mark", {0xEF, 0xBB, 0xBF, 0xE3, 0x81, 0x82}, ecUtf8},
        {"7-bit text (UTF-7 too) is ASCII", {'+', 'M', 'E', 'E', '-', '!'}, ecAscii},
        {"New JIS escape", {0x1B, 0x24, 0x42, 0x30, 0x21}, ecJis},
        {"Old JIS escape", {0x1B, 0x24, 0x40, 0x30, 0x21}, ecOldJis},
        {"NEC JIS escape", {0x1B, 0x4B, 0x30, 0x21}, ecNecJis},
        {"EUC kanji with a deciding byte", {'a', 0xC6, 0xFC, 0xCB, 0xDC}, ecEuc},
        {"EUC within A1..DF stays undecided: Shift JIS", {'a', 0xB0, 0xA1, 0xB0, 0xA1}, ecShiftJis},
        {"Shift JIS lead byte", {0x93, 0xFA, 0x96, 0x7B}, ecShiftJis},
        {"only 80, A0 and FF", {0x80, 0xA0, 0xFF, 0x80}, ecAscii},
    };
    for (const auto& c : cases)
        EXPECT_EQ(DetectFile(c.bytes), c.expected) << c.name;
}

TEST(ByteScan, DecidesAsTheRulesSay) {
    const TCase cases[] = {
        {"ESC ( B passes over", {0x1B, '(', 'B', 'x'}, ecAscii},
        {"ESC $ A passes over", {0x1B, '$', 'A', 'x'}, ecAscii},
        {"ESC at the end", {'x', 0x1B}, ecAscii},
        {"8E with a kana byte", {0x8E, 0xA1}, ecShiftJis},
        {"8E with an ASCII letter", {0x8E, 0x41}, ecShiftJis},
        {"8E with a control byte", {0x8E, 0x30}, ecAscii},
        {"8E at the end", {'x', 0x8E}, ecAscii},
        {"lead byte 81", {0x81}, ecShiftJis},
        {"A1..DF then F0..FE", {0xB0, 0xF0}, ecEuc},
        {"kana byte at the end", {'x', 0xB1}, ecShiftJis},
        {"A1..DF then ASCII", {0xB1, 0x41}, ecShiftJis},
        {"A1..DF then A0", {0xB1, 0xA0}, ecAscii},
        {"A1..DF then FF", {0xB1, 0xFF}, ecAscii},
        {"trail scan meets FD", {0xC0, 0xE0, 0xE5, 0xFD}, ecEuc},
        {"trail scan meets 81", {0xC0, 0xE0, 0xE5, 0x81}, ecShiftJis},
        {"trail scan passes over 8E", {0xC0, 0xE0, 0x8E, 0xFE}, ecEuc},
        {"trail scan ends on a low byte", {0xC0, 0xE0, 0x30, 0x81}, ecShiftJis},
        {"trail scan's low byte is consumed", {0xC0, 0xE0, 0x1B, '$', 'B'}, ecShiftJis},
        {"trail scan to the end", {0xC0, 0xE0, 0x41}, ecShiftJis},
        {"E0..EF then 40", {0xE0, 0x40}, ecShiftJis},
        {"E0..EF then A0", {0xE0, 0xA0}, ecShiftJis},
        {"E0..EF then FD", {0xEF, 0xFD}, ecEuc},
        {"E0..EF then A1..FC", {0xE0, 0xA1, 'x'}, ecShiftJis},
        {"E0..EF then 30", {0xE0, 0x30}, ecAscii},
        {"E0..EF then FF", {0xE0, 0xFF}, ecAscii},
        {"F0..FE", {'x', 0xFE}, ecEuc},
        {"the first deciding byte wins", {0xF0, 0x81}, ecEuc},
        {"an escape after a decision is not read", {0x81, 0x1B, '$', 'B'}, ecShiftJis},
    };
    for (const auto& c : cases)
        EXPECT_EQ(DetectBytesEncoding(ToByteScan(c.bytes)), c.expected) << c.name;
}

TEST(Utf8Test, NeedsOneCompleteMultiByteSequence) {
    const struct {
        Bytes bytes;
        bool utf8;
    } cases[] = {
        {{'a', 'b'}, false},
        {{0xC3, 0xA9}, true},
        {{0xC0, 0x80}, true}, // overlong forms are accepted
        {{0xF7, 0xBF, 0xBF, 0xBF}, true},
        {{0xE3, 0x81, 0x82, 'a'}, true},
        {{0xC3}, false},
        {{0xC3, 0x41}, false},
        {{0xE3, 0x81}, false},
        {{0x80}, false},
        {{0xF8, 0x80, 0x80, 0x80, 0x80}, false},
    };
    for (const auto& c : cases) {
        Bytes bytes = c.bytes;
        // Put an unmapped unit in front so the UTF-16 probe never decides.
        bytes.insert(bytes.begin(), {0x00, 0x00});
        EXPECT_EQ(DetectBytesEncoding(bytes) == ecUtf8, c.utf8)
            << ::testing::PrintToString(c.bytes);
    }
}

TEST_F(DetectionFiles, PassesReadFromTheStreamsPosition) {
    const auto path = Dir / "passes.txt";
    WriteBytes(path, {'x', 0xC3, 0xA9, 0x42, 0x30});
    TFileStreamW stream(Wide(path), 0);
    stream.SetPosition(1);
    EXPECT_TRUE(IsUtf8Text(stream));
    stream.SetPosition(3);
    EXPECT_EQ(DetectUtf16(stream), ecUnicode);
    stream.SetPosition(0);
    EXPECT_EQ(DetectUtf16(stream), 0);
}

TEST_F(DetectionFiles, FileAndMemoryAgreeAcrossBufferBoundaries) {
    std::mt19937 random(7);
    const std::uint8_t alphabet[] = {'a',  0x0A, 0x1B, '$',  'B',  0x8E, 0x81, 0xA1, 0xB0,
                                     0xC3, 0xA9, 0xE0, 0xE3, 0xF0, 0xFD, 0xFF, 0x30, 0x42};
    for (const std::size_t size : {0u, 1u, 2u, 3u, 65535u, 65536u, 65537u, 200001u}) {
        for (int round = 0; round < 4; ++round) {
            Bytes bytes(size);
            // Long runs of one byte make the deciding byte land anywhere, also past 64 KiB.
            const std::uint8_t fill = alphabet[random() % std::size(alphabet)];
            for (auto& b : bytes)
                b = random() % 512 == 0 ? alphabet[random() % std::size(alphabet)] : fill;
            EXPECT_EQ(DetectFile(bytes), DetectBytesEncoding(bytes)) << "size " << size;
        }
    }
}

TEST_F(DetectionFiles, DecidingByteFarIntoALargeFile) {
    Bytes bytes(300000, 'a');
    bytes.push_back(0xB0);
    bytes.push_back(0xF0);
    EXPECT_EQ(DetectFile(bytes), ecEuc);
}

TEST_F(DetectionFiles, MissingFileRaisesTheOpenError) {
    const auto path = Dir / "missing.txt";
    try {
        DetectFileEncoding(Wide(path));
        FAIL() << "no error";
    } catch (const EFOpenError& error) {
        EXPECT_EQ(std::string(error.what()), "TFileStreamW: Cannot open file \"" + path.string() +
                                                 "\". No such file or directory");
    }
}

// The two passes as the rules state them, a byte or a unit at a time.
TEncodingCode LiteralUtf16Probe(const Bytes& bytes) {
    std::size_t i = 0;
    const auto next = [&]() -> std::int32_t {
        if (i == bytes.size())
            return -1;
        const std::int32_t low = bytes[i++];
        return i == bytes.size() ? low : low | bytes[i++] << 8;
    };
    std::int32_t unit = next();
    if (unit == 0xFEFF)
        return ecUnicode;
    if (unit == 0xFFFE)
        return ecUnicodeReversed;
    bool allHigh = true;
    for (; unit != -1; unit = next()) {
        if (UnicodeToJis(unit, 0) == 0)
            return 0;
        allHigh = allHigh && (unit & 0x8080) == 0x8080;
    }
    return allHigh ? 0 : ecUnicode;
}

bool LiteralUtf8Test(const Bytes& bytes) {
    bool seen = false;
    for (std::size_t i = 0; i < bytes.size();) {
        const std::uint8_t b = bytes[i++];
        int count = (b & 0x80) == 0      ? 0
                    : (b & 0xE0) == 0xC0 ? 1
                    : (b & 0xF0) == 0xE0 ? 2
                    : (b & 0xF8) == 0xF0 ? 3
                                         : -1;
        if (count < 0)
            return false;
        seen = seen || count > 0;
        for (; count > 0; --count)
            if (i == bytes.size() || (bytes[i++] & 0xC0) != 0x80)
                return false;
    }
    return seen;
}

// The same input cut in two parts near the middle, each read by a thread of its own.
TEncodingCode InParts(const Bytes& bytes, std::size_t blockSize) {
    TInputBlocks input(bytes, blockSize, 16);
    return DetectRules(input).Code;
}

TEST(DetectionPasses, BlockwisePassesAnswerAsTheLiteralRules) {
    // Text that keeps each pass undecided for long: units that have codes, UTF-8 sequences,
    // seven-bit runs, and now and then a byte that decides; split into blocks of every size.
    std::mt19937 random(11);
    // Neighbours go well together; each round draws from a window of one to three of them.
    const std::vector<Bytes> pieces = {{0x9E, 0x8A}, {0xA4, 0xA2}, {0x42, 0x30},
                                       {0xB0, 0x4E}, {'a', 'b'},   {0xE3, 0x81, 0x82},
                                       {0xC3, 0xA9}, {'a'},        {0xF0, 0x9F, 0x98, 0x80},
                                       {0x80},       {0x00},       {0x1B, '$', 'B'},
                                       {0xFF, 0xFE}, {0xFE, 0xFF}};
    for (int round = 0; round < 600; ++round) {
        Bytes bytes;
        if (round % 2 == 1)
            bytes = {0x00, 0x00}; // a unit without a code: the UTF-8 test decides
        const std::size_t first = random() % pieces.size();
        const std::size_t width = std::min<std::size_t>(1 + random() % 3, pieces.size() - first);
        for (std::size_t n = random() % 100; n > 0; --n) {
            const Bytes& piece = pieces[first + random() % width];
            bytes.insert(bytes.end(), piece.begin(), piece.end());
        }
        if (round % 3 == 0 && !bytes.empty())
            bytes.resize(random() % bytes.size()); // cut anywhere, a sequence too
        const TEncodingCode probe = LiteralUtf16Probe(bytes);
        const TEncodingCode expected = probe != 0 ? probe
                                       : LiteralUtf8Test(bytes)
                                           ? ecUtf8
                                           : DetectBytesEncoding(ToByteScan(bytes));
        for (const std::size_t blockSize : {1u, 2u, 3u, 5u, 8u, 9u, 64u, 1u << 18}) {
            ASSERT_EQ(DetectBytesEncoding(bytes, blockSize), expected)
                << ::testing::PrintToString(bytes) << " in blocks of " << blockSize;
            ASSERT_EQ(InParts(bytes, blockSize), expected)
                << ::testing::PrintToString(bytes) << " in parts, blocks of " << blockSize;
        }
    }
}

TEST(DetectionPasses, OneUnitWithoutACodeAnywhereInALongRun) {
    // Hiragana A throughout, and at one place a unit without a code (U+AC00, Hangul), the unit
    // 0 or a Greek gap (code 0), at every offset of the words the probe reads together, in the
    // first run of units it looks at once and in the shorter last one.
    for (const std::uint16_t stranger : {0xAC00, 0x0000, 0x03A2}) {
        for (std::size_t at = 0; at < 300; ++at) {
            Bytes bytes;
            for (std::size_t i = 0; i < 300; ++i) {
                const std::uint16_t unit = i == at ? stranger : 0x3042;
                bytes.push_back(static_cast<std::uint8_t>(unit));
                bytes.push_back(static_cast<std::uint8_t>(unit >> 8));
            }
            ASSERT_EQ(LiteralUtf16Probe(bytes), 0) << at;
            EXPECT_NE(DetectBytesEncoding(bytes), ecUnicode) << stranger << " at " << at;
            EXPECT_NE(InParts(bytes, 16), ecUnicode) << stranger << " at " << at << " in parts";
        }
    }
}

TEST(DetectionPasses, AUtf8SequenceCutByTheMiddleIsJudgedWhole) {
    // Hiragana A throughout, and at every offset around the middle a sequence cut short, a
    // stray continuation byte, a four-byte sequence or a byte no UTF-8 text has.
    const struct {
        Bytes bytes;
        bool utf8;
    } cases[] = {
        {{0xE3, 0x81}, false},
        {{0x80}, false},
        {{0xF0, 0x9F, 0x98, 0x80}, true},
        {{0xF8}, false},
    };
    for (const auto& c : cases) {
        for (std::size_t at = 0; at < 60; ++at) {
            Bytes bytes = {0x00, 0x00}; // the UTF-16 probe never decides
            for (int i = 0; i < 40; ++i)
                bytes.insert(bytes.end(), {0xE3, 0x81, 0x82});
            bytes.insert(bytes.begin() + static_cast<std::ptrdiff_t>(32 + at), c.bytes.begin(),
                         c.bytes.end());
            const bool expected = LiteralUtf8Test(bytes);
            EXPECT_EQ(expected, c.utf8 && at % 3 == 0) << "at " << at;
            for (const std::size_t blockSize : {7u, 64u, 1000u})
                EXPECT_EQ(InParts(bytes, blockSize) == ecUtf8, expected)
                    << ::testing::PrintToString(c.bytes) << " at " << at << " blocks of "
                    << blockSize;
        }
    }
}

TEST(DetectionPasses, EveryByteValueAtEveryPlaceOfTheUtf8Lanes) {
    // Each byte value followed by none to three continuation bytes, at every place of the
    // thirty-two bytes the test looks at together: among hiragana, where leads are everywhere,
    // and among 7-bit text, where it is the only candidate for a lead.
    const Bytes hiragana = [] {
        Bytes bytes;
        for (int i = 0; i < 40; ++i)
            bytes.insert(bytes.end(), {0xE3, 0x81, 0x82});
        return bytes;
    }();
    const Bytes continuations = {0x80, 0xBF, 0x9F};
    for (const Bytes& background : {hiragana, Bytes(120, 'a')}) {
        for (int value = 0; value < 256; ++value) {
            for (std::size_t count = 0; count <= 3; ++count) {
                Bytes inserted = {static_cast<std::uint8_t>(value)};
                inserted.insert(inserted.end(), continuations.begin(),
                                continuations.begin() + static_cast<std::ptrdiff_t>(count));
                for (std::size_t at = 0; at < 36; ++at) {
                    Bytes bytes = {0x00, 0x00}; // the UTF-16 probe never decides
                    bytes.insert(bytes.end(), background.begin(), background.end());
                    bytes.insert(bytes.begin() + static_cast<std::ptrdiff_t>(40 + at),
                                 inserted.begin(), inserted.end());
                    const bool expected = LiteralUtf8Test(bytes);
                    for (const std::size_t blockSize : {64u, 1u << 18})
                        ASSERT_EQ(DetectBytesEncoding(bytes, blockSize) == ecUtf8, expected)
                            << ::testing::PrintToString(inserted) << " at " << at
                            << " in blocks of " << blockSize;
                }
            }
        }
    }
}

TEST(DetectionPasses, TheUtf16ProbeFollowsTheSelectedCodePage) {
    // U+0150 has a code through code page 1250's table, not through 1257's.
    Bytes bytes;
    for (int i = 0; i < 70000; ++i)
        bytes.insert(bytes.end(), {0x50, 0x01, 0x42, 0x30});
    for (const std::uint16_t codePage : {1250, 1257, 1250}) {
        SelectCodePage(codePage);
        const bool coded = UnicodeToJis(0x0150, 0) != 0;
        EXPECT_EQ(coded, codePage == 1250);
        EXPECT_EQ(DetectBytesEncoding(bytes) == ecUnicode, coded) << codePage;
    }
    SelectCodePage(1257);
}

TEST(ByteScan, ADecidingSequenceAnywhereInSevenBitText) {
    // The scan passes over 7-bit runs in strides; what decides must be seen at every offset.
    const struct {
        Bytes bytes;
        TEncodingCode expected;
    } cases[] = {
        {{0x1B, '$', 'B'}, ecJis},
        {{0x1B, 'K'}, ecNecJis},
        {{0x93, 0xFA}, ecShiftJis},
        {{0xB0, 0xF0}, ecEuc},
    };
    for (const auto& c : cases) {
        for (std::size_t at = 0; at < 70; ++at) {
            Bytes bytes(100, 'a');
            bytes.insert(bytes.begin() + static_cast<std::ptrdiff_t>(at), c.bytes.begin(),
                         c.bytes.end());
            for (const std::size_t blockSize : {7u, 16u, 1u << 18})
                EXPECT_EQ(DetectBytesEncoding(ToByteScan(bytes), blockSize), c.expected)
                    << "at " << at << " in blocks of " << blockSize;
        }
    }
}

} // namespace
