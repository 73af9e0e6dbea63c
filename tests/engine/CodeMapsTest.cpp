// The streaming conversion's tables against their definitions, and the encoders that fold
// them into one lookup against the two-step path, for every code and several code pages.

#include "CodeMaps.h"

#include "CodecHelpers.h"
#include "FileConversion.h"
#include "JisMapping.h"
#include "StreamConversion.h"
#include "WindowsMapping.h"
#include "codecs/CodecState.h"
#include "tables/EmbeddedTables.h"
#include "tables/WindowsTables.h"

#include <gtest/gtest.h>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;

// The start-up page, and pages whose letters take rows of JIS X 0208 or move code 0x80..0xFF.
const std::uint16_t CodePages[] = {1257, 1251, 1253, 1252, 1257};

class CodeMaps : public ::testing::Test {
protected:
    void TearDown() override {
        SelectCodePage(1257);
        UseEmbeddedCodeTables(true);
    }
};

// What a unit becomes in a Unicode source, and whether it counts as having no code.
struct TUnitResult {
    std::int32_t Code;
    bool Lost;
};
TUnitResult UnitToCode(std::int32_t unit) {
    if (unit <= 0x7E)
        return {unit, false};
    const std::int32_t code = UnicodeToJis(unit, JisReplacementCode);
    // Lost where the code does not mean the unit: the replacement (except for U+25A0, whose
    // own code it is) or 0, the gaps of the Greek rows.
    return {code, JisToUnicode(code) != unit};
}

TEST_F(CodeMaps, EveryEntryIsItsDefinition) {
    for (const std::uint16_t codePage : CodePages) {
        SelectCodePage(codePage);
        const TCodeMaps& maps = CurrentCodeMaps();
        for (std::int32_t unit = 0; unit <= 0xFFFF; ++unit) {
            const TUnitResult r = UnitToCode(unit);
            ASSERT_EQ(maps.UnitCodes[static_cast<std::size_t>(unit)],
                      static_cast<std::uint32_t>(r.Code) | (r.Lost ? LostCode : 0))
                << "code page " << codePage << ", unit " << unit;
        }
        for (std::int32_t code = 0; code <= 0xFFFF; ++code) {
            // Through the text and back, as the two passes of a whole-file conversion go; a
            // code without a meaning is U+FFFD there.
            std::int32_t unit = JisToUnicode(code);
            if (unit == 0 && code != 0)
                unit = 0xFFFD;
            const TUnitResult back = UnitToCode(unit);
            const bool lost = back.Lost;
            const auto i = static_cast<std::size_t>(code);
            ASSERT_EQ(maps.Codes[i], static_cast<std::uint32_t>(back.Code) | (lost ? LostCode : 0))
                << "code page " << codePage << ", code " << code;
            ASSERT_EQ(maps.Units[i], JisToUnicode(back.Code))
                << "code page " << codePage << ", code " << code;
        }
    }
}

// Inside a JIS two-byte run pairs are copied unchecked, so a JIS source carries nearly every
// code to the encoder: all but those whose high byte is an escape or a line break.
TEST_F(CodeMaps, EncodersGiveEveryCodeAsTheTwoStepPathDoes) {
    Bytes source = {0x1B, '$', 'B'};
    std::vector<std::int32_t> carried;
    for (std::int32_t code = 0; code <= 0xFFFF; ++code) {
        const std::int32_t high = code >> 8;
        if (high == 0x1B || high == 0x0A || high == 0x0D)
            continue;
        source.push_back(static_cast<std::uint8_t>(high));
        source.push_back(static_cast<std::uint8_t>(code));
        carried.push_back(code);
    }
    const TEncodingCode targets[] = {ecShiftJis,        ecAscii, ecEuc,  ecUnicode,
                                     ecUnicodeReversed, ecUtf8,  ecUtf7, ecJis};
    for (const std::uint16_t codePage : CodePages) {
        SelectCodePage(codePage);
        // Into Unicode, lost are the pairs that are no JIS and the codes the map loses.
        auto isJisByte = [](std::int32_t b) { return b >= 0x21 && b <= 0x7E; };
        std::uint64_t lost = 0;
        for (const std::int32_t code : carried) {
            const bool pair = isJisByte(code >> 8) && isJisByte(code & 0xFF);
            lost += !pair || (CurrentCodeMaps().Codes[static_cast<std::size_t>(code)] >> 16) != 0;
        }
        const std::u16string text = ConvertFileBytesToUnicode(source, ecJis);
        for (const TEncodingCode to : targets) {
            TSpanSource reader(source);
            TCollectSink sink;
            const TStreamConversionResult result = ConvertStream(reader, ecJis, sink, to);
            EXPECT_EQ(sink.Collected, ConvertUnicodeToBytes(text, to))
                << "code page " << codePage << ", to " << to;
            if (to == ecUnicode || to == ecUnicodeReversed || to == ecUtf8 || to == ecUtf7) {
                EXPECT_EQ(result.Loss.Count, lost) << "code page " << codePage << ", to " << to;
            }
        }
    }
}

// A map other than the current one is followed step by step, lost bits counted.
TEST_F(CodeMaps, EncodersFollowACodeMapOfTheirOwn) {
    std::vector<std::uint32_t> map(0x10000);
    for (std::size_t code = 0; code < map.size(); ++code)
        map[code] = code % 2 == 0 ? 0x2421 : 0x0041 | LostCode; // HIRAGANA SMALL A, or 'A'
    const Bytes codes = {0x10, 0x00, 0x11, 0x00, 0x22, 0x33, 0x33, 0x22, 0x01};
    const struct {
        TEncodingCode encoding;
        Bytes expected;
    } cases[] = {
        {ecShiftJis, {0x82, 0x9F, 'A', 0x82, 0x9F, 'A', 'A'}},
        {ecEuc, {0xA4, 0xA1, 'A', 0xA4, 0xA1, 'A', 'A'}},
        {ecUtf8, {0xE3, 0x81, 0x81, 'A', 0xE3, 0x81, 0x81, 'A', 'A'}},
        {ecUnicode, {0x41, 0x30, 'A', 0, 0x41, 0x30, 'A', 0, 'A', 0}},
        {ecUnicodeReversed, {0x30, 0x41, 0, 'A', 0x30, 0x41, 0, 'A', 0, 'A'}},
    };
    for (const auto& c : cases) {
        TJISCBytes out;
        TEncoderState state;
        state.FEncoding = c.encoding;
        state.FCodeMap = map.data();
        state.FInput = codes.data();
        state.FSize = codes.size();
        state.BeginOutput(out, 0);
        CodecFor(c.encoding).Encode(state);
        state.EndOutput();
        EXPECT_EQ(out, c.expected) << "code " << c.encoding;
        EXPECT_EQ(state.FLost, 3u) << "code " << c.encoding;
    }
}

// The tables linked in are what the run-time builders make now, and the engine takes them in
// as they are.
TEST_F(CodeMaps, EmbeddedTablesAreTheRunTimeBuild) {
    ASSERT_EQ(EmbeddedCodePage(), 1257u);
    const std::span<const std::uint8_t> embedded = EmbeddedTableBytes();
    const Bytes linked(embedded.begin(), embedded.end());
    UseEmbeddedCodeTables(false);
    const Bytes built = CodeTablesBlob();
    UseEmbeddedCodeTables(true);
    const Bytes taken = CodeTablesBlob();
    // Compared whole: a difference would print megabytes.
    EXPECT_TRUE(built == linked);
    EXPECT_TRUE(taken == linked);
    // Another code page builds its own tables; back at 1257 the embedded ones return.
    SelectCodePage(1251);
    EXPECT_FALSE(CodeTablesBlob() == linked);
    SelectCodePage(1257);
    EXPECT_TRUE(CodeTablesBlob() == linked);
}

// The pair tables, used in place, against the codes they are made of; every other pair is
// none.
TEST(WindowsPairTables, EveryPairIsItsCode) {
    struct TCase {
        const std::uint16_t* Table;
        std::span<const std::uint16_t> Codes;
        std::size_t Trails;
        std::int32_t FirstTrail;
        std::int32_t (*Lead)(std::size_t row);
    };
    const TCase cases[] = {
        {Cp932PairTable(), Cp932PairCodes, Cp932Trails, 0x40,
         [](std::size_t row) {
             return static_cast<std::int32_t>(row < 0x1F ? 0x81 + row : 0xE0 + row - 0x1F);
         }},
        {EucMsPairTable(), EucMsPairCodes, 94, 0xA1,
         [](std::size_t row) { return static_cast<std::int32_t>(0xA1 + row); }},
    };
    for (const TCase& c : cases) {
        std::vector<std::uint16_t> expected(0x10000);
        for (std::size_t i = 0; i < c.Codes.size(); ++i)
            expected[static_cast<std::size_t>(
                c.Lead(i / c.Trails) | (c.FirstTrail + static_cast<std::int32_t>(i % c.Trails))
                                           << 8)] = c.Codes[i];
        for (std::size_t pair = 0; pair < expected.size(); ++pair)
            ASSERT_EQ(c.Table[pair], expected[pair]) << "pair " << std::hex << pair;
    }
}

} // namespace
