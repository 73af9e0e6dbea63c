// EUC, Shift JIS and 7-bit JIS, decode and encode, malformed and cut-off input included.

#include "CodecHelpers.h"

#include <gtest/gtest.h>

namespace {

// The escape byte that starts every JIS mode switch in the tables below.
constexpr std::uint8_t ESC = 0x1B;

} // namespace

TEST(EucDecode, PairsKanaAndMalformedInput) {
    // Each row gives a name, an encoding code, input bytes and the expected 16-bit values; a pair
    // loses both top bits, so 0xB0 0xA1 becomes 0x3021. A kana behind 0x8E merges with a following
    // 0x8E mark when it accepts it, and otherwise the mark's own value follows. A final lead gives
    // 0x7F7F, 0x8E before a non-kana byte drops both bytes, a final 0x8E is dropped, and 0x8F and
    // other single bytes pass through as they are.
    ExpectDecodes({
        {"kanji", ecEuc, {0xB0, 0xA1}, {0x3021}},
        {"alias 46", 46, {0xB0, 0xA1}, {0x3021}},
        {"kana takes voiced mark", ecEuc, {0x8E, 0xB6, 0x8E, 0xDE, 0x41}, {0x252C, 0x0041}},
        {"A refuses voiced mark", ecEuc, {0x8E, 0xB1, 0x8E, 0xDE, 0x41}, {0x2522, 0x212B, 0x0041}},
        {"HA takes semi-voiced mark", ecEuc, {0x8E, 0xCA, 0x8E, 0xDF, 0x41}, {0x2551, 0x0041}},
        {"KA refuses semi-voiced mark", ecEuc, {0x8E, 0xB6, 0x8E, 0xDF}, {0x252B, 0x212C}},
        {"no 0x8E after kana", ecEuc, {0x8E, 0xB6, 0x41, 0x42}, {0x252B, 0x0041, 0x0042}},
        {"one byte after kana: no look-ahead", ecEuc, {0x8E, 0xB6, 0x8E}, {0x252B}},
        {"0x8E before a non-kana byte drops both", ecEuc, {0x8E, 0x41, 0x42}, {0x0042}},
        {"0x8E as last byte", ecEuc, {0x41, 0x8E}, {0x0041}},
        {"lead as last byte", ecEuc, {0x41, 0xB0}, {0x0041, 0x7F7F}},
        {"second byte not checked", ecEuc, {0xB0, 0x41}, {0x3041}},
        {"0x8F is a byte of its own", ecEuc, {0x8F, 0xB0, 0xA1}, {0x008F, 0x3021}},
        {"single bytes",
         ecEuc,
         {0x00, 0x0A, 0x80, 0xA0, 0xFF},
         {0x0000, 0x000A, 0x0080, 0x00A0, 0x00FF}},
    });
}

TEST(SjisDecode, PairsKanaAndMalformedInput) {
    // Pairs land on the same values as EUC: 0x88 0x9F gives 0x3021. A single-byte kana merges with
    // a following 0xDE or 0xDF only where the kana accepts it, and a mark alone gives 0x212B or
    // 0x212C. An invalid trail keeps both raw bytes as one value (0x81 0x0A gives 0x810A), a final
    // lead gives 0xFFFF, trails 0x7F and 0x80 give the same value, and 0xF0 is read as a single
    // byte.
    ExpectDecodes({
        {"kanji", ecShiftJis, {0x88, 0x9F}, {0x3021}},
        {"even row", ecShiftJis, {0x82, 0xA0}, {0x2422}},
        {"first cell", ecShiftJis, {0x81, 0x40}, {0x2121}},
        {"lead 0xE0", ecShiftJis, {0xE0, 0x40}, {0x5F21}},
        {"last kanji", ecShiftJis, {0xEA, 0xA4}, {0x7426}},
        {"VU", ecShiftJis, {0x83, 0x94}, {0x2574}},
        {"KA + voiced", ecShiftJis, {0xB6, 0xDE, 0x41}, {0x252C, 0x0041}},
        {"HA + semi-voiced", ecShiftJis, {0xCA, 0xDF, 0x41}, {0x2551, 0x0041}},
        {"HA + voiced", ecShiftJis, {0xCA, 0xDE, 0x41}, {0x2550, 0x0041}},
        {"U + voiced is VU", ecShiftJis, {0xB3, 0xDE, 0x41}, {0x2574, 0x0041}},
        {"A refuses voiced mark", ecShiftJis, {0xB1, 0xDE, 0x41}, {0x2522, 0x212B, 0x0041}},
        {"KA refuses semi-voiced mark", ecShiftJis, {0xB6, 0xDF, 0x41}, {0x252B, 0x212C, 0x0041}},
        {"marks alone", ecShiftJis, {0xDE, 0xDF, 0x41}, {0x212B, 0x212C, 0x0041}},
        {"punctuation, WO, long vowel",
         ecShiftJis,
         {0xA1, 0xA4, 0xA5, 0xA6, 0xB0},
         {0x2123, 0x2122, 0x2126, 0x2572, 0x213C}},
        {"kana as last byte", ecShiftJis, {0x41, 0xB1}, {0x0041, 0x2522}},
        {"kana + mark as last two bytes", ecShiftJis, {0xB6, 0xDE}, {0x252B, 0x212B}},
        {"invalid trail kept raw", ecShiftJis, {0x81, 0x0A}, {0x810A}},
        {"lead as last byte", ecShiftJis, {0x41, 0x88}, {0x0041, 0xFFFF}},
        {"trail 0x7F", ecShiftJis, {0x81, 0x7F}, {0x2160}},
        {"trail 0x80", ecShiftJis, {0x81, 0x80}, {0x2160}},
        {"0xF0 is no lead", ecShiftJis, {0xF0, 0x40}, {0x00F0, 0x0040}},
        {"single bytes", ecShiftJis, {0x80, 0xA0, 0xFD, 0xFF}, {0x0080, 0x00A0, 0x00FD, 0x00FF}},
    });
}

TEST(JisDecode, EscapesModesAndCutOffSequences) {
    // Rows leave the code at 0; the loop below fills it in. ESC $ B, ESC $ @ and ESC K start
    // two-byte mode. ESC ( J, ESC ( B, ESC H, any other escape, or a CR or LF, which is itself
    // kept, go back to single bytes. Pairs are taken unchecked, so after ESC $ ( the byte D pairs
    // with 0x30 and the lone 0x21 gives 0xFFFF. An escape cut off at the end gives nothing.
    const std::vector<TDecodeCase> cases = {
        {"line feed ends two-byte mode",
         0,
         {ESC, '$', 'B', 0x30, 0x21, 0x0A, 0x30, 0x21},
         {0x3021, 0x000A, 0x0030, 0x0021}},
        {"old escape and CR", 0, {ESC, '$', '@', 0x30, 0x21, 0x0D, 0x41}, {0x3021, 0x000D, 0x0041}},
        {"NEC escapes", 0, {ESC, 'K', 0x30, 0x21, ESC, 'H', 0x41}, {0x3021, 0x0041}},
        {"ESC ( J", 0, {ESC, '$', 'B', 0x30, 0x21, ESC, '(', 'J', 0x41}, {0x3021, 0x0041}},
        {"ESC ( B", 0, {ESC, '$', 'B', 0x30, 0x21, ESC, '(', 'B', 0x41}, {0x3021, 0x0041}},
        {"ESC ( I has no kana meaning", 0, {ESC, '(', 'I', 0xB1}, {0x00B1}},
        {"any other ESC x leaves the mode",
         0,
         {ESC, '$', 'B', ESC, 'A', 0x30, 0x21},
         {0x0030, 0x0021}},
        {"pair bytes not checked", 0, {ESC, '$', 'B', 0x30, 0x0D, 0x31}, {0x300D, 0xFFFF}},
        {"four-byte designation", 0, {ESC, '$', '(', 'D', 0x30, 0x21}, {0x4430, 0xFFFF}},
        {"shift bytes are plain bytes",
         0,
         {0x0E, 0x41, 0x0F, 0xE9},
         {0x000E, 0x0041, 0x000F, 0x00E9}},
        {"cut-off pair", 0, {ESC, '$', 'B', 0x30}, {0xFFFF}},
        {"ESC last", 0, {0x41, ESC}, {0x0041}},
        {"ESC $ last", 0, {ESC, '$'}, {}},
        {"ESC ( last", 0, {ESC, '('}, {}},
    };
    // The three codes share one decoder.
    for (const TEncodingCode code : {ecJis, ecOldJis, ecNecJis}) {
        // Copies the shared rows and sets the code under test on each, so one table covers all
        // three JIS variants.
        std::vector<TDecodeCase> forCode = cases;
        for (auto& c : forCode)
            c.encoding = code;
        ExpectDecodes(forCode);
    }
}

TEST(JisDecode, EveryCallStartsInSingleByteMode) {
    const TBytes escapeOnly{ESC, '$', 'B'};
    // An escape alone yields no values.
    EXPECT_EQ(Decode(escapeOnly, ecJis), TCodes{});
    // No mode carries over between calls, so 0x30 0x21 read afresh is two single bytes.
    EXPECT_EQ(Decode({0x30, 0x21}, ecJis), (TCodes{0x0030, 0x0021}));
}

TEST(EucEncode, PairsAndSingleBytes) {
    // A value whose high byte is 0x80 loses it and the rest is written alone: 0x8041 writes 0x41,
    // and 0x8080 leaves 0x80, whose bit 7 sends it behind 0x8E with that bit cleared, giving 0x8E
    // 0x00. Likewise 0x00E9 writes 0x8E 0x69. Other double-byte values gain both top bits, 0xFFFF
    // included, and U+FEFF and U+FFFE write nothing.
    ExpectEncodes({
        {"kanji", ecEuc, {0x3021}, {0xB0, 0xA1}},
        {"alias 46", 46, {0x3021}, {0xB0, 0xA1}},
        {"kana and line feed", ecEuc, {0x2421, 0x000A}, {0xA4, 0xA1, 0x0A}},
        {"code-page character behind 0x8E", ecEuc, {0x00E9}, {0x8E, 0x69}},
        {"bit 15 alone is no double-byte code", ecEuc, {0x8041}, {0x41}},
        {"bit 15 with bit 7", ecEuc, {0x8080}, {0x8E, 0x00}},
        {"any double-byte value", ecEuc, {0xFFFF}, {0xFF, 0xFF}},
        {"byte-order marks are nothing", ecEuc, {0xFEFF, 0x0041, 0xFFFE}, {0x41}},
    });
}

TEST(SjisEncode, PairsAndSingleBytes) {
    // Cell 0x2160 writes trail 0x80, the one of the two trails that decoding maps to that cell, so
    // the pair round-trips. ecAscii writes with the same rules, and byte-order marks write nothing
    // in either.
    ExpectEncodes({
        {"kanji", ecShiftJis, {0x3021}, {0x88, 0x9F}},
        {"kana", ecShiftJis, {0x2421}, {0x82, 0x9F}},
        {"first cell", ecShiftJis, {0x2121}, {0x81, 0x40}},
        {"last kanji", ecShiftJis, {0x7426}, {0xEA, 0xA4}},
        {"row 0x5F", ecShiftJis, {0x5F21}, {0xE0, 0x40}},
        {"cell 0x60 of an odd row", ecShiftJis, {0x2160}, {0x81, 0x80}},
        {"code-page character", ecShiftJis, {0x00E9}, {0xE9}},
        {"bit 15 alone", ecShiftJis, {0x8041}, {0x41}},
        // The arithmetic runs on unchecked: trail 0x11F carries into the lead.
        {"0xFFFF", ecShiftJis, {0xFFFF}, {0x31, 0x1F}},
        {"ASCII writes as Shift JIS", ecAscii, {0x0041, 0x3021}, {0x41, 0x88, 0x9F}},
        {"byte-order marks are nothing", ecShiftJis, {0xFEFF, 0x0041, 0xFFFE}, {0x41}},
        {"nor in ASCII", ecAscii, {0xFEFF, 0x0041, 0xFFFE}, {0x41}},
    });
}

TEST(JisEncode, EscapesOfEachVariant) {
    // Each variant opens two-byte mode with its own escape and closes it before a single byte: new
    // and old close with ESC ( J, NEC with ESC H. An escape is written only when the mode changes,
    // none at the end of the text, and a byte-order mark between two cells does not close the
    // mode. 0x8041 writes its low byte without any escape.
    ExpectEncodes({
        {"new",
         ecJis,
         {0x0041, 0x3021, 0x3021, 0x000D, 0x000A},
         {0x41, ESC, '$', 'B', 0x30, 0x21, 0x30, 0x21, ESC, '(', 'J', 0x0D, 0x0A}},
        {"old",
         ecOldJis,
         {0x0041, 0x3021, 0x3021, 0x000D, 0x000A},
         {0x41, ESC, '$', '@', 0x30, 0x21, 0x30, 0x21, ESC, '(', 'J', 0x0D, 0x0A}},
        {"NEC",
         ecNecJis,
         {0x0041, 0x3021, 0x3021, 0x000D, 0x000A},
         {0x41, ESC, 'K', 0x30, 0x21, 0x30, 0x21, ESC, 'H', 0x0D, 0x0A}},
        {"no escape back at the end", ecJis, {0x3021}, {ESC, '$', 'B', 0x30, 0x21}},
        {"escape back before a single byte",
         ecJis,
         {0x3021, 0x00E9},
         {ESC, '$', 'B', 0x30, 0x21, ESC, '(', 'J', 0xE9}},
        {"no escapes without double bytes", ecJis, {0x0041, 0x000A, 0x8041}, {0x41, 0x0A, 0x41}},
        {"byte-order marks are nothing, not even an escape",
         ecNecJis,
         {0x3021, 0xFEFF, 0x3021, 0xFFFE},
         {ESC, 'K', 0x30, 0x21, 0x30, 0x21}},
    });
}

// Every JIS X 0208 cell survives each byte encoding both ways.
TEST(JapaneseCodecs, EveryCellRoundTrips) {
    // Both loops run 0x21..0x7E, 94 by 94 = 8836 cells, each encoded and decoded back in one pass
    // per code.
    for (const TEncodingCode code : {ecEuc, ecShiftJis, ecJis, ecOldJis, ecNecJis}) {
        TCodes cells;
        for (std::uint16_t hi = 0x21; hi <= 0x7E; ++hi)
            for (std::uint16_t lo = 0x21; lo <= 0x7E; ++lo)
                cells.push_back(static_cast<std::uint16_t>(hi << 8 | lo));
        EXPECT_EQ(Decode(Encode(cells, code), code), cells) << "code " << code;
    }
}

// And every valid Shift JIS pair comes back as itself, except trail 0x7F, which shares
// its cell with 0x80.
TEST(SjisDecode, EveryPairRoundTrips) {
    // Leads 0x81..0xEF without 0xA0..0xDF, which decode as single bytes, each with every trail
    // 0x40..0xFC.
    for (int lead = 0x81; lead <= 0xEF; ++lead) {
        if (lead >= 0xA0 && lead <= 0xDF)
            continue;
        for (int trail = 0x40; trail <= 0xFC; ++trail) {
            const TBytes pair{static_cast<std::uint8_t>(lead), static_cast<std::uint8_t>(trail)};
            const TCodes codes = Decode(pair, ecShiftJis);
            // Every pair in range decodes to exactly one value, none split or dropped.
            ASSERT_EQ(codes.size(), 1u);
            // Trail 0x7F decodes to the same cell as 0x80, and encoding that cell writes 0x80.
            const TBytes expected = trail == 0x7F ? TBytes{pair[0], 0x80} : pair;
            ASSERT_EQ(Encode(codes, ecShiftJis), expected) << Hex(pair);
        }
    }
}

// Stateful snippets, checked in both directions.
TEST(JisCodec, SnippetsBothWays) {
    // Pairs the encoder must produce and the decoder must read back; the old and NEC rows show the
    // mode closing before a line end or letter and reopening for the next cell.
    const std::vector<TEncodeCase> pairs = {
        {"new",
         ecJis,
         {0x0041, 0x3021, 0x3021, 0x000D, 0x000A},
         {0x41, ESC, '$', 'B', 0x30, 0x21, 0x30, 0x21, ESC, '(', 'J', 0x0D, 0x0A}},
        {"old",
         ecOldJis,
         {0x3021, 0x000A, 0x3022},
         {ESC, '$', '@', 0x30, 0x21, ESC, '(', 'J', 0x0A, ESC, '$', '@', 0x30, 0x22}},
        {"NEC",
         ecNecJis,
         {0x2422, 0x0041, 0x2423, 0x000A},
         {ESC, 'K', 0x24, 0x22, ESC, 'H', 0x41, ESC, 'K', 0x24, 0x23, ESC, 'H', 0x0A}},
    };
    for (const auto& p : pairs) {
        EXPECT_EQ(Encode(p.codes, p.encoding), p.bytes) << p.what;
        EXPECT_EQ(Decode(p.bytes, p.encoding), p.codes) << p.what;
    }
}

// Long alternating runs outgrow the first guess of the output size.
TEST(JisEncode, LongAlternatingTextMatchesItsSnippet) {
    // One cell and one letter cost nine bytes: a three-byte escape, the pair, a three-byte return
    // and the letter.
    const TBytes snippet{ESC, '$', 'B', 0x30, 0x21, ESC, '(', 'J', 0x41};
    TCodes codes;
    TBytes expected;
    // 5000 repetitions: 10000 values that must become 45000 bytes.
    for (int i = 0; i < 5000; ++i) {
        codes.insert(codes.end(), {0x3021, 0x0041});
        expected.insert(expected.end(), snippet.begin(), snippet.end());
    }
    EXPECT_EQ(Encode(codes, ecJis), expected);
}
