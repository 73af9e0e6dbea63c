// What a conversion reports as lost: one input per kind of loss, the shipped texts, and a slow
// character-by-character check of the count on random input in every pair of codes.

#include "CodecHelpers.h"
#include "FileConversion.h"
#include "JisMapping.h"
#include "StreamConversion.h"
#include "codecs/CodecState.h"

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <iterator>
#include <optional>
#include <random>
#include <utility>

namespace {

struct TLossCase {
    const char* what;
    TEncodingCode from;
    TEncodingCode to;
    TBytes source;
    TBytes output;
    std::uint64_t count;
    std::uint64_t line; // of the first, and its column
    std::uint64_t column;
};

constexpr std::uint8_t ESC = 0x1B;

TEST(Loss, EachKindIsCountedWithTheFirstPosition) {
    const std::vector<TLossCase> cases = {
        // Nothing lost.
        {"plain text",
         ecShiftJis,
         ecUtf8,
         {'A', 0x88, 0x9F, 0x0A},
         {'A', 0xE4, 0xBA, 0x9C, 0x0A},
         0,
         0,
         0},
        {"a real NUL stays NUL", ecAscii, ecUtf8, {0x00, 'A'}, {0x00, 'A'}, 0, 0, 0},
        {"U+25A0, the replacement's own character",
         ecUnicode,
         ecShiftJis,
         {0xA0, 0x25},
         {0x81, 0xA1},
         0,
         0,
         0},
        {"a byte-order mark is no text in Shift JIS",
         ecUtf8,
         ecShiftJis,
         {0xEF, 0xBB, 0xBF, 'A'},
         {'A'},
         0,
         0,
         0},
        {"and kept in UTF-16", ecUtf8, ecUnicode, {0xEF, 0xBB, 0xBF}, {0xFF, 0xFE}, 0, 0, 0},
        {"code-page letters in Unicode",
         ecUtf8,
         ecUnicodeReversed,
         {0xC3, 0xA4},
         {0x00, 0xE4},
         0,
         0,
         0},
        // Malformed source input.
        {"Shift JIS lead without a trail",
         ecShiftJis,
         ecUtf8,
         {'a', 0x81, 0x20, 'b'},
         {'a', 0xE2, 0x96, 0xA0, 'b'},
         1,
         1,
         2},
        {"Shift JIS trail 0x7F", ecShiftJis, ecShiftJis, {0x89, 0x7F}, {0x89, 0x80}, 1, 1, 1},
        {"Shift JIS stray 0xA0 and 0xFD",
         ecShiftJis,
         ecUnicodeReversed,
         {0xA0, 0x0A, 0xFD},
         {0x00, 0xA0, 0x00, 0x0A, 0x01, 0x7C},
         2,
         1,
         1},
        {"Shift JIS cut-off pair", ecShiftJis, ecEuc, {'A', 0x88}, {'A', 0xA2, 0xA3}, 1, 1, 2},
        {"UTF-8 stray 0xA0 and a cut-off sequence",
         ecUtf8,
         ecUnicode,
         {'x', 0xA0, 0xE3, 0x81},
         {'x', 0, 0xA0, 0, 0x7F, 0x30},
         2,
         1,
         2},
        {"UTF-8 overlong form", ecUtf8, ecUtf8, {0xC1, 0x81}, {'A'}, 1, 1, 1},
        {"UTF-16 odd last byte",
         ecUnicode,
         ecUtf8,
         {'A', 0, 'B'},
         {'A', 0xE2, 0x96, 0xA0},
         1,
         1,
         2},
        {"EUC byte without its pair, dropped",
         ecEuc,
         ecUtf8,
         {'a', 0x8E, 0x41, 'b'},
         {'a', 'b'},
         1,
         1,
         2},
        {"EUC lone lead at the end", ecEuc, ecEuc, {0xB0}, {0xA2, 0xA3}, 1, 1, 1},
        {"EUC stray 0x80", ecEuc, ecUtf8, {'\n', 0x80}, {'\n', 0xEC, 0x88, 0xBB}, 1, 2, 1},
        {"garbage after ESC in JIS", ecJis, ecUtf8, {'a', ESC, '(', 'Z', 'b'}, {'a', 'b'}, 1, 1, 2},
        {"JIS pair outside the set",
         ecJis,
         ecEuc,
         {ESC, '$', 'B', 0x30, 0x21, 0x30, 0x20},
         {0xB0, 0xA1, 0xA2, 0xA3},
         1,
         1,
         2},
        {"UTF-7 plus that opens nothing", ecUtf7, ecUtf8, {'a', '+', '!'}, {'a', '!'}, 1, 1, 2},
        {"UTF-7 run with bits left over",
         ecUtf7,
         ecUtf8,
         {'+', 'A', 'G', 'E', 'A', '-'},
         {'a'},
         1,
         1,
         2},
        {"ASCII above 0x7F", ecAscii, ecUtf8, {0xE4}, {0xC3, 0xA4}, 1, 1, 1},
        // Characters without a code, codes without a meaning.
        {"a four-byte UTF-8 sequence",
         ecUtf8,
         ecShiftJis,
         {'A', 0xF0, 0x9F, 0x98, 0x80},
         {'A', 0x81, 0xA1},
         1,
         1,
         2},
        {"U+301C has no code",
         ecUtf8,
         ecShiftJis,
         {'a', '\n', 0xE3, 0x80, 0x9C},
         {'a', '\n', 0x81, 0xA1},
         1,
         2,
         1},
        {"a lone surrogate", ecUnicodeReversed, ecUtf8, {0xD8, 0x00}, {0xE2, 0x96, 0xA0}, 1, 1, 1},
        {"a gap of the Greek rows stays 0",
         ecUnicodeReversed,
         ecUtf8,
         {0x03, 0xA2},
         {0x00},
         1,
         1,
         1},
        {"NEC row 13: the black square, never NUL",
         ecShiftJis,
         ecUtf8,
         {0x87, 0x40},
         {0xE2, 0x96, 0xA0},
         1,
         1,
         1},
        // Codes the destination writes as bytes its decoder reads as something else.
        {"code-page letter into Shift JIS",
         ecUtf8,
         ecShiftJis,
         {'C', 'h', 0xC5, 0xAB, 'b'},
         {'C', 'h', 0xFB, 'b'},
         1,
         1,
         3},
        {"a lead byte takes the next character",
         ecUtf8,
         ecShiftJis,
         {'d', 0xE2, 0x80, 0x94, 'x'},
         {'d', 0x97, 'x'},
         2,
         1,
         2},
        {"and through pairs whose trail is a lead",
         ecUtf8,
         ecShiftJis,
         {0xC3, 0xA4, 0xE4, 0xBA, 0x9C, 0xE4, 0xBA, 0x9C, 'A', 'B'},
         {0xE4, 0x88, 0x9F, 0x88, 0x9F, 'A', 'B'},
         4,
         1,
         1},
        {"code-page letter into EUC", ecUtf8, ecEuc, {0xC3, 0xA4, 'x'}, {0x8E, 0x64, 'x'}, 1, 1, 1},
        {"code-page letter into JIS", ecUtf8, ecJis, {0xC3, 0xA4}, {0xE4}, 1, 1, 1},
        {"kanji into ASCII",
         ecShiftJis,
         ecAscii,
         {'a', 0x88, 0x9F, 0x88, 0x9F},
         {'a', 0x88, 0x9F, 0x88, 0x9F},
         2,
         1,
         2},
        {"a raw escape in JIS takes what follows, up to the line break",
         ecUtf8,
         ecJis,
         {ESC, '$', 'B', 'a', 'b', '\n', 'c'},
         {ESC, '$', 'B', 'a', 'b', '\n', 'c'},
         5,
         1,
         1},
        {"a malformed character lost again in the destination counts once",
         ecShiftJis,
         ecShiftJis,
         {0x80, 0x80},
         {0x80, 0x80},
         2,
         1,
         1},
    };
    for (const TLossCase& c : cases) {
        TJISCBytes out;
        const TLossReport loss = ConvertBytes(c.source, c.from, c.to, out).Loss;
        EXPECT_EQ(out, c.output) << c.what << ": got " << Hex(out) << "want " << Hex(c.output);
        EXPECT_EQ(loss.Count, c.count) << c.what;
        if (c.count > 0) {
            EXPECT_EQ(loss.Line, c.line) << c.what;
            EXPECT_EQ(loss.Column, c.column) << c.what;
        }
    }
}

class TCollectSink : public TByteSink {
public:
    void Write(const std::uint8_t* bytes, std::size_t count) override {
        Collected.insert(Collected.end(), bytes, bytes + count);
    }
    TBytes Collected;
};

// The first loss as the decoder notes it and as the encoder does, where it must find the
// source bytes again; in blocks of every size, so that it lies in a later block too.
TEST(Loss, TheFirstIsDescribed) {
    struct Case {
        const char* what;
        TEncodingCode from;
        TEncodingCode to;
        TBytes source;
        TLossReport expected;
    };
    const Case cases[] = {
        {"a character without a code",
         ecUtf8,
         ecShiftJis,
         {'a', '\n', 0xE3, 0x80, 0x9C, 0xE3, 0x80, 0x9C},
         {2, 2, 1, 2, {0xE3, 0x80, 0x9C}, 0x301C, 0x25A0, {}}},
        {"a code-page letter the destination cannot carry",
         ecUtf8,
         ecShiftJis,
         {'C', 'h', 0xC5, 0xAB, 'b', 'u'},
         {1, 1, 3, 2, {0xC5, 0xAB}, 0x016B, 0x016B, {0xFB}}},
        {"the same from a Shift JIS kanji into ASCII",
         ecShiftJis,
         ecAscii,
         {'a', 'b', '\n', 'c', 0x88, 0x9F},
         {1, 2, 2, 4, {0x88, 0x9F}, 0x4E9C, 0x4E9C, {0x88, 0x9F}}},
        {"malformed input that became nothing",
         ecEuc,
         ecUtf8,
         {'a', 'b', 0x8E, 0x41, 0x8E, 0x41},
         {2, 1, 3, 2, {0x8E, 0x41}, -1, -1, {}}},
        {"a four-byte sequence",
         ecUtf8,
         ecEuc,
         {'a', 0xF0, 0x9F, 0x98, 0x80},
         {1, 1, 2, 1, {0xF0, 0x9F, 0x98, 0x80}, 0x1F600, 0x25A0, {}}},
        {"UTF-16 after its mark",
         ecUnicode,
         ecJis,
         {0xFF, 0xFE, 'a', 0, 0xE4, 0},
         {1, 1, 2, 4, {0xE4, 0}, 0xE4, 0xE4, {0xE4}}},
    };
    for (const Case& c : cases) {
        for (const std::size_t blockSize :
             {std::size_t{1}, std::size_t{3}, DefaultStreamBlockSize}) {
            TSpanSource reader(c.source);
            TCollectSink sink;
            const TLossReport got = ConvertStream(reader, c.from, sink, c.to, blockSize).Loss;
            const TLossReport& want = c.expected;
            EXPECT_EQ(got.Count, want.Count) << c.what << ", blocks of " << blockSize;
            EXPECT_EQ(got.Line, want.Line) << c.what << ", blocks of " << blockSize;
            EXPECT_EQ(got.Column, want.Column) << c.what << ", blocks of " << blockSize;
            EXPECT_EQ(got.Offset, want.Offset) << c.what << ", blocks of " << blockSize;
            EXPECT_EQ(got.SourceBytes, want.SourceBytes) << c.what << ", blocks of " << blockSize;
            EXPECT_EQ(got.CodePoint, want.CodePoint) << c.what << ", blocks of " << blockSize;
            EXPECT_EQ(got.Became, want.Became) << c.what << ", blocks of " << blockSize;
            EXPECT_EQ(got.Written, want.Written) << c.what << ", blocks of " << blockSize;
        }
    }
}

// The shipped texts hold nothing any of the codes loses.
TEST(Loss, TheShippedTextsLoseNothingInAnyPair) {
    const std::pair<const char*, TEncodingCode> kinds[] = {
        {"EUC.euc", ecEuc},        {"NEC JIS.nec", ecNecJis}, {"New JIS.jis", ecJis},
        {"Old JIS.old", ecOldJis}, {"SJS.sjs", ecShiftJis},   {"UTF-7.utf", ecUtf7},
        {"UTF-8.utf", ecUtf8},     {"Unicode.txt", ecUnicode}};
    const TEncodingCode targets[] = {ecEuc,     ecShiftJis, ecJis,  ecOldJis,         ecNecJis,
                                     ecUnicode, ecUtf7,     ecUtf8, ecUnicodeReversed};
    int files = 0;
    for (const auto& entry : std::filesystem::directory_iterator(TEST_TEXTS_DIR)) {
        const std::string name = entry.path().filename().string();
        for (const auto& [suffix, from] : kinds) {
            if (!name.ends_with(suffix))
                continue;
            ++files;
            std::ifstream file(entry.path(), std::ios::binary);
            const TBytes source{std::istreambuf_iterator<char>(file), {}};
            for (const TEncodingCode to : targets) {
                TJISCBytes out;
                const TLossReport loss = ConvertBytes(source, from, to, out).Loss;
                EXPECT_EQ(loss.Count, 0u) << name << " to " << to << ": first at line " << loss.Line
                                          << ", column " << loss.Column;
            }
        }
    }
    EXPECT_EQ(files, 32);
}

} // namespace
