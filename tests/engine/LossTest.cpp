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
#include <map>
#include <optional>
#include <random>
#include <utility>

namespace {

// One conversion with its whole expected output and loss report. Line and column are compared only
// when count is not zero.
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

// Pieces one after another.
TBytes Joined(std::initializer_list<std::pair<TBytes, int>> pieces) {
    TBytes bytes;
    for (const auto& [piece, times] : pieces)
        for (int i = 0; i < times; ++i)
            bytes.insert(bytes.end(), piece.begin(), piece.end());
    return bytes;
}

TEST(Loss, EachKindIsCountedWithTheFirstPosition) {
    // Column counts characters, not bytes. In "a lead byte takes the next character", the byte
    // 0x97 written for U+2014 is a Shift JIS lead and absorbs 'x' when read back, so two
    // characters are counted. A source already malformed counts once, even if the destination also
    // fails it.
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
        // Long runs of three-byte sequences are read several at a time.
        {"UTF-8 overlong three-byte forms amid a run",
         ecUtf8,
         ecUtf8,
         {0xE3, 0x81, 0x82, 0xE0, 0x81, 0x81, 0xE3, 0x81, 0x82, 0xE3, 0x81, 0x82, 0xE0, 0x81,
          0x82, 0xE3, 0x81, 0x82, 0xE3, 0x81, 0x82, 0xE3, 0x81, 0x82, 0xE3, 0x81, 0x82},
         {0xE3, 0x81, 0x82, 'A',  0xE3, 0x81, 0x82, 0xE3, 0x81, 0x82, 'B', 0xE3,
          0x81, 0x82, 0xE3, 0x81, 0x82, 0xE3, 0x81, 0x82, 0xE3, 0x81, 0x82},
         2,
         1,
         2},
        {"an overlong form second of the two sequences in a word",
         ecUtf8,
         ecUtf8,
         {0xE3, 0x81, 0x82, 0xE0, 0x81, 0x81, 0xE3, 0x81, 0x82, 0xE3, 0x81, 0x82, 0xE3, 0x81, 0x82,
          0xE3, 0x81, 0x82},
         {0xE3, 0x81, 0x82, 'A', 0xE3, 0x81, 0x82, 0xE3, 0x81, 0x82, 0xE3, 0x81, 0x82, 0xE3, 0x81,
          0x82},
         1,
         1,
         2},
        {"and amid a run long enough to be read sixteen at a time", ecUtf8, ecUtf8,
         Joined({{{0xE3, 0x81, 0x82}, 5},
                 {{0xE0, 0x81, 0x81}, 1},
                 {{0xE3, 0x81, 0x82}, 15},
                 {{0xE0, 0x81, 0x82}, 1},
                 {{0xE3, 0x81, 0x82}, 30}}),
         Joined({{{0xE3, 0x81, 0x82}, 5},
                 {{'A'}, 1},
                 {{0xE3, 0x81, 0x82}, 15},
                 {{'B'}, 1},
                 {{0xE3, 0x81, 0x82}, 30}}),
         2, 1, 6},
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
        // With nothing lost, the report's line and column are not compared.
        if (c.count > 0) {
            EXPECT_EQ(loss.Line, c.line) << c.what;
            EXPECT_EQ(loss.Column, c.column) << c.what;
        }
    }
}

// The first loss as the decoder notes it and as the encoder does, where it must find the
// source bytes again; in blocks of every size, so that it lies in a later block too.
TEST(Loss, TheFirstIsDescribed) {
    // Each case runs through the stream path in blocks of 1, 3 and the default size. With 1 and 3
    // the lost character starts in a later block or spans two, so the report must not depend on
    // where the source was cut.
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
    // Files are matched by name suffix only; a name that matches no suffix is ignored.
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
            // The whole file is read as raw bytes, with no newline translation.
            const TBytes source{std::istreambuf_iterator<char>(file), {}};
            for (const TEncodingCode to : targets) {
                TJISCBytes out;
                const TLossReport loss = ConvertBytes(source, from, to, out).Loss;
                EXPECT_EQ(loss.Count, 0u) << name << " to " << to << ": first at line " << loss.Line
                                          << ", column " << loss.Column;
            }
        }
    }
    // Requires exactly 32 matched files, so that a renamed or missing text cannot pass by being
    // skipped.
    EXPECT_EQ(files, 32);
}

// ---------------------------------------------------------------------------------------
// The slow check: every character followed on its own. The decoders and encoders are taken
// one step at a time for what they read and write; which readings are malformed, which
// characters change and whether the destination reads each back are decided here.

// One decoder step: the bytes it took and the code it wrote (-1: none).
struct TStep {
    // The byte range the step consumed, with End exclusive.
    std::size_t Start;
    std::size_t End;
    std::int32_t Code;
};

// Drives the decoder one step at a time from start and records the bytes each step took and the
// code it wrote. Output codes are two-byte little-endian units, so the count written is bytes / 2.
std::vector<TStep> ReadSteps(const TBytes& bytes, TEncodingCode encoding, std::size_t start) {
    TDecoderState s;
    s.FEncoding = encoding;
    s.FInput = bytes.data();
    s.FSize = bytes.size();
    s.FPosition = start;
    TJISCBytes out;
    s.BeginOutput(out, 16);
    std::vector<TStep> steps;
    auto written = [&s] { return static_cast<std::size_t>(s.FCursor - s.FOutput->data()) / 2; };
    while (s.FPosition < s.FSize) {
        const std::size_t begin = s.FPosition;
        const std::size_t before = written();
        s.FReserve = s.FSize - (begin + 1); // exactly one step
        CodecFor(encoding).Decode(s);
        // More than one code per step would break the one-character-per-step model that the loss
        // check rests on.
        EXPECT_LE(written(), before + 1);
        std::int32_t code = -1;
        if (written() > before) {
            const std::uint8_t* p = s.FOutput->data() + 2 * before;
            code = p[0] | p[1] << 8;
        }
        steps.push_back({begin, s.FPosition, code});
    }
    return steps;
}

// What a reader takes from the steps: per character, whether it was well formed and the code
// point it read (-1: none). A malformed reading that wrote no code is a character of its own.
struct TReading {
    bool Malformed;
    std::int32_t CodePoint;
    std::int32_t Code; // -1: none written
};

// stepMalformed, where given, gets whether each step read something malformed.
std::vector<TReading> Readings(const TBytes& bytes, TEncodingCode e,
                               const std::vector<TStep>& steps,
                               std::vector<bool>* stepMalformed = nullptr) {
    std::vector<TReading> readings;
    // JisToUnicode gives 0 both for code 0 and for codes without a meaning. Only code 0 keeps 0;
    // the rest become -1.
    auto meaning = [](std::int32_t code) {
        const std::int32_t unit = JisToUnicode(code);
        return unit != 0 || code == 0 ? unit : -1;
    };
    auto cont = [](std::uint8_t b) { return (b & 0xC0) == 0x80; };
    // These states carry across steps, as the decoders' own shift and run states do.
    bool twoBytes = false; // 7-bit JIS
    bool run = false;      // UTF-7
    bool justOpened = false;
    std::uint32_t bits = 0;
    int bitCount = 0;
    // A run ends badly when a '+' was followed by no digit, when a whole digit of six or more bits
    // was left unused, or when the leftover bits are not zero.
    auto runEndsBadly = [&] {
        return justOpened || bitCount >= 6 || (bits & ((1u << bitCount) - 1)) != 0;
    };
    for (const TStep& step : steps) {
        const TBytes b(bytes.begin() + static_cast<std::ptrdiff_t>(step.Start),
                       bytes.begin() + static_cast<std::ptrdiff_t>(step.End));
        const std::size_t n = b.size();
        bool ok = true;
        // The decoder's code is the default reading; UTF-8, UTF-16 and UTF-7 overwrite it with
        // what the bytes themselves encode.
        std::int32_t read = step.Code >= 0 ? meaning(step.Code) : -1;
        switch (e) {
        case ecShiftJis: {
            auto lead = [](int x) { return (x >= 0x81 && x <= 0x9F) || (x >= 0xE0 && x <= 0xEF); };
            auto kana = [](int x) { return x >= 0xA1 && x <= 0xDF; };
            // Accepted forms are a single ASCII or half-width kana byte, a lead with a trail in
            // 0x40..0xFC other than 0x7F, or a kana byte joined with a following 0xDE or 0xDF.
            ok = (n == 1 && (b[0] < 0x80 || kana(b[0]))) ||
                 (n == 2 && lead(b[0]) && b[1] >= 0x40 && b[1] <= 0xFC && b[1] != 0x7F) ||
                 (n == 2 && kana(b[0]) && (b[1] == 0xDE || b[1] == 0xDF));
            break;
        }
        case ecEuc: {
            auto pairByte = [](int x) { return x >= 0xA1 && x <= 0xFE; };
            auto kana = [](int x) { return x >= 0xA1 && x <= 0xDF; };
            // Accepted forms are a single ASCII byte, two bytes in 0xA1..0xFE, 0x8E with a kana
            // byte, or two 0x8E kana pairs taken together.
            ok = (n == 1 && b[0] < 0x80) || (n == 2 && pairByte(b[0]) && pairByte(b[1])) ||
                 (n == 2 && b[0] == 0x8E && kana(b[1])) ||
                 (n == 4 && b[0] == 0x8E && kana(b[1]) && b[2] == 0x8E);
            break;
        }
        case ecJis:
        case ecOldJis:
        case ecNecJis: {
            auto jis = [](int x) { return x >= 0x21 && x <= 0x7E; };
            if (b[0] == ESC) {
                const TBytes known[] = {{ESC, '$', '@'}, {ESC, '$', 'B'}, {ESC, '(', 'B'},
                                        {ESC, '(', 'J'}, {ESC, 'K'},      {ESC, 'H'}};
                ok = std::find(std::begin(known), std::end(known), b) != std::end(known);
                // ESC $ and ESC K switch to pairs; any other escape returns to single bytes. A
                // line break also returns to single bytes.
                twoBytes = n > 1 && (b[1] == '$' || b[1] == 'K');
            } else if (b[0] == 0x0A || b[0] == 0x0D) {
                twoBytes = false;
            } else if (twoBytes) {
                ok = n == 2 && jis(b[0]) && jis(b[1]);
            } else {
                ok = b[0] < 0x80;
            }
            break;
        }
        case ecUtf8: {
            if (n == 1) {
                ok = b[0] < 0x80;
                read = b[0];
            } else if (n == 2 && (b[0] & 0xE0) == 0xC0) {
                // Overlong forms read below the minimum. For example, C1 81 gives (1 << 6) | 1 =
                // 0x41, which is below 0x80 and so malformed, although the decoder wrote 'A'.
                read = (b[0] & 0x1F) << 6 | (b[1] & 0x3F);
                ok = cont(b[1]) && read >= 0x80;
            } else if (n == 3 && (b[0] & 0xF0) == 0xE0) {
                read = (b[0] & 0x0F) << 12 | (b[1] & 0x3F) << 6 | (b[2] & 0x3F);
                ok = cont(b[1]) && cont(b[2]) && read >= 0x800;
            } else if ((b[0] & 0xF8) == 0xF0) {
                // Any value above 0xFFFF cannot match what a 16-bit code decodes to, so this
                // sequence is always lost.
                read = 0x10000; // beyond any code
            } else {
                ok = false; // cut off
            }
            break;
        }
        case ecUnicode:
        case ecUnicodeReversed:
            ok = n == 2;
            if (ok)
                read = e == ecUnicode ? b[0] | b[1] << 8 : b[0] << 8 | b[1];
            break;
        case ecUtf7: {
            // For example, in "+AGEA-" the digits A, G and E give 18 bits. The top 16 are 0x0061,
            // which reads as 'a', with 2 zero bits left over. The last A makes 8 leftover bits, 6
            // or more, so the closing '-' adds one malformed reading: the count of 1 that the case
            // expects.
            const std::uint8_t c = b[0];
            const auto digit = c < 0x80 ? Base64DecodeTable[c] : -1;
            if (!run && c == '+') {
                run = justOpened = true;
                bitCount = 0;
            } else if (!run) {
                ok = c < 0x80;
            } else if (digit >= 0) {
                bits = bits << 6 | static_cast<std::uint32_t>(digit);
                bitCount += 6;
                justOpened = false;
                if (bitCount >= 16) {
                    bitCount -= 16;
                    read = static_cast<std::int32_t>(bits >> bitCount & 0xFFFF);
                }
            } else {
                run = false;
                if (c == '-' && justOpened) {
                    // "+-" reads as a literal '+'.
                    read = '+';
                } else {
                    if (runEndsBadly())
                        readings.push_back({true, -1, -1});
                    ok = c < 0x80;
                }
            }
            break;
        }
        default: // ASCII and the codes without a codec of their own
            ok = b[0] < 0x80;
        }
        if (stepMalformed != nullptr)
            stepMalformed->push_back(!ok);
        // Well-formed steps that wrote no code, such as escapes, are not characters.
        if (step.Code >= 0 || !ok)
            readings.push_back({!ok, read, step.Code});
    }
    // A run still open at the end of the input is judged the same way.
    if (e == ecUtf7 && run && runEndsBadly())
        readings.push_back({true, -1, -1});
    return readings;
}

struct TExpectedLoss {
    std::uint64_t Count = 0;
    std::uint64_t Line = 0;
    std::uint64_t Column = 0;
    TBytes Output;
};

// Replays the conversion one character at a time. It decodes the source, chooses each character's
// code as UnicodeToJis would, encodes each code separately, then reads the output back and counts
// every character that was malformed, had no meaning, changed, or did not return from its own
// bytes.
TExpectedLoss SlowLoss(const TBytes& source, TEncodingCode from, TEncodingCode to) {
    // Only a little-endian mark in ecUnicode input is skipped before reading; in any other source
    // a mark is read as a character.
    const std::size_t skip =
        from == ecUnicode && source.size() >= 2 && source[0] == 0xFF && source[1] == 0xFE ? 2 : 0;
    const std::vector<TReading> read = Readings(source, from, ReadSteps(source, from, skip));
    // What the text carries for each character and the code it is written as.
    std::vector<bool> lost;
    std::vector<std::int32_t> written; // codes, one per character with a code
    for (const TReading& r : read) {
        // A malformed reading that wrote nothing is lost and adds nothing to the output.
        if (r.Code < 0) {
            lost.push_back(true);
            continue;
        }
        std::int32_t unit = r.CodePoint;
        if (unit < 0)
            unit = 0xFFFD; // a code without a meaning
        // Units beyond 16 bits (here only the four-byte UTF-8 piece) take the replacement code.
        const std::int32_t code =
            unit > 0xFFFF ? JisReplacementCode : UnicodeToJis(unit, JisReplacementCode);
        lost.push_back(r.Malformed || r.CodePoint < 0 || JisToUnicode(code) != r.CodePoint);
        written.push_back(code);
    }
    // Each code written on its own, the encoder's state carried along.
    TEncoderState encoder;
    encoder.FEncoding = to;
    TJISCBytes out;
    encoder.BeginOutput(out, 16);
    std::vector<std::pair<std::size_t, std::size_t>> segments;
    // Each code goes to the encoder as its own two-byte input, so the bytes it adds can be
    // assigned to that character. Escapes the encoder puts in front fall into the same segment.
    for (const std::int32_t code : written) {
        const std::uint8_t pair[2] = {static_cast<std::uint8_t>(code),
                                      static_cast<std::uint8_t>(code >> 8)};
        const auto begin = static_cast<std::size_t>(encoder.FCursor - encoder.FOutput->data());
        encoder.FInput = pair;
        encoder.FPosition = 0;
        encoder.FSize = 2;
        CodecFor(to).Encode(encoder);
        segments.emplace_back(begin, encoder.FCursor - encoder.FOutput->data());
    }
    // Closing bytes from Finish, where the codec has one, follow the last segment and belong to no
    // character.
    if (CodecFor(to).Finish != nullptr)
        CodecFor(to).Finish(encoder);
    encoder.EndOutput();
    // Read back: each character's bytes must be one well-formed step giving its code.
    std::vector<bool> givenBack(written.size(), true);
    if (to == ecUtf7) {
        // Runs share bytes between characters; the whole must come back as it went.
        TJISCBytes codes;
        // DecodeBytes is used here, not step by step, because a UTF-7 run shares bits between
        // characters.
        DecodeBytes(out, to, codes);
        TCodes expected;
        for (const std::int32_t code : written)
            expected.push_back(static_cast<std::uint16_t>(code));
        EXPECT_EQ(CodesOf(codes), expected) << "UTF-7 loses nothing";
    } else {
        // Escapes may stand in front of a character's own bytes: its steps must end where
        // its bytes end, none malformed, one of them giving its code.
        const std::vector<TStep> steps = ReadSteps(out, to, 0);
        std::vector<bool> malformed;
        Readings(out, to, steps, &malformed);
        std::map<std::size_t, std::size_t> stepAt; // start -> index
        for (std::size_t i = 0; i < steps.size(); ++i)
            stepAt[steps[i].Start] = i;
        for (std::size_t i = 0; i < written.size(); ++i) {
            const auto [begin, end] = segments[i];
            if (begin == end)
                continue; // a byte-order mark written as nothing
            auto it = stepAt.find(begin);
            bool ok = it != stepAt.end();
            int codes = 0;
            // Steps are walked from the one that starts at the segment. Each must stay inside the
            // segment and be well formed, and exactly one may write a code, which must equal the
            // written one. With 0x97 followed by 'x', the step at 0x97 ends past the segment, so
            // that character is not given back.
            for (std::size_t k = ok ? it->second : steps.size(); ok; ++k) {
                ok = k < steps.size() && steps[k].End <= end && !malformed[k];
                if (!ok)
                    break;
                if (steps[k].Code >= 0)
                    ok = ++codes == 1 && steps[k].Code == written[i];
                if (steps[k].End == end)
                    break;
            }
            givenBack[i] = ok && codes == 1;
        }
    }
    TExpectedLoss expected;
    expected.Output = out;
    std::uint64_t line = 1, column = 1;
    // w counts characters with a code, which index givenBack. Line and column advance only for
    // those characters, and code 0x0A starts a new line, so a lost reading without a code takes
    // the column of the character that follows it.
    for (std::size_t i = 0, w = 0; i < read.size(); ++i) {
        const bool hasCode = read[i].Code >= 0;
        const bool isLost = lost[i] || (hasCode && !givenBack[w]);
        // Only the first loss sets the position; later losses only raise the count.
        if (isLost && expected.Count++ == 0) {
            expected.Line = line;
            expected.Column = column;
        }
        if (hasCode) {
            ++w;
            if (read[i].Code == 0x0A) {
                ++line;
                column = 1;
            } else {
                ++column;
            }
        }
    }
    return expected;
}

// The pieces mix bytes that matter to different codecs: escapes and shifts, Shift JIS and EUC
// leads and kana, UTF-7 runs, valid, cut-off and overlong UTF-8, surrogates, marks in both byte
// orders and little-endian UTF-16 pairs.
TBytes RandomInput(std::mt19937& random) {
    static const std::vector<TBytes> Pieces = {{'a'},
                                               {'Z'},
                                               {' '},
                                               {'\n'},
                                               {'\r', '\n'},
                                               {'+'},
                                               {'-'},
                                               {'+', '-'},
                                               {'+', 'M', 'E', 'E'},
                                               {'w', 'Q', 'g'},
                                               {0x00},
                                               {ESC},
                                               {ESC, '$', 'B'},
                                               {ESC, '(', 'J'},
                                               {ESC, 'K'},
                                               {ESC, 'H'},
                                               {ESC, '$'},
                                               {0x30, 0x21},
                                               {0x88, 0x9F},
                                               {0x82},
                                               {0x87, 0x40},
                                               {0xEA, 0xA4},
                                               {0x8E},
                                               {0x8E, 0xB6},
                                               {0x8E, 0xDE},
                                               {0xB6},
                                               {0xDE},
                                               {0xB0, 0xA1},
                                               {0x8F},
                                               {0x80},
                                               {0xA0},
                                               {0xFD},
                                               {0xC3},
                                               {0xC3, 0xA4},
                                               {0xC5, 0xAB},
                                               {0xE2, 0x80, 0x94},
                                               {0xE3, 0x80, 0x9C},
                                               {0xE4, 0xBA, 0x9C},
                                               {0xE3, 0x81, 0x82},
                                               {0xE3, 0x81},
                                               {0xED, 0xA0, 0x80},
                                               {0xF0, 0x9F, 0x98, 0x80},
                                               {0xEF, 0xBB, 0xBF},
                                               {0xFF, 0xFE},
                                               {0xFE, 0xFF},
                                               {0xA0, 0x25},
                                               {0x23, 0x22},
                                               {0xA2, 0x03},
                                               {0x41, 0x30},
                                               {0xE4, 0x00}};
    return AppendRandomPieces(random, Pieces, 90);
}

// A fixed seed keeps the 40 inputs the same on every run. Each input is converted between every
// ordered pair of the 10 codes, each code into itself included, and must match SlowLoss exactly.
// ASSERT stops at the first mismatch, because later pairs would repeat the same cause.
TEST(Loss, CountsEveryCharacterTheOutputDoesNotGiveBack) {
    const TEncodingCode codes[] = {ecAscii,  ecEuc,     ecShiftJis, ecJis,  ecOldJis,
                                   ecNecJis, ecUnicode, ecUtf7,     ecUtf8, ecUnicodeReversed};
    std::mt19937 random(1217);
    for (int n = 0; n < 40; ++n) {
        const TBytes input = RandomInput(random);
        for (const TEncodingCode from : codes) {
            for (const TEncodingCode to : codes) {
                const TExpectedLoss expected = SlowLoss(input, from, to);
                TJISCBytes out;
                const TLossReport loss = ConvertBytes(input, from, to, out).Loss;
                ASSERT_EQ(out, expected.Output) << "input " << n << ", " << from << " to " << to;
                ASSERT_EQ(loss.Count, expected.Count)
                    << "input " << n << ", " << from << " to " << to << ": " << Hex(input);
                if (expected.Count > 0) {
                    ASSERT_EQ(loss.Line, expected.Line)
                        << "input " << n << ", " << from << " to " << to;
                    ASSERT_EQ(loss.Column, expected.Column)
                        << "input " << n << ", " << from << " to " << to;
                }
            }
        }
    }
}

} // namespace
