// UTF-16 (both orders), UTF-8, UTF-7 and the single-byte pass-through.

#include "CodecHelpers.h"
#include "JisMapping.h"

#include <gtest/gtest.h>
#include <random>

namespace {

// Selects a code page for its lifetime, and on destruction restores the one in force at
// construction, so a test that changes it does not affect later tests.
class TCodePageScope {
public:
    explicit TCodePageScope(std::uint16_t codePage) : FSaved(CurrentCodePage()) {
        SelectCodePage(codePage);
    }
    ~TCodePageScope() { SelectCodePage(FSaved); }

private:
    std::uint16_t FSaved;
};

} // namespace

// Each byte becomes the code of the same value: 0xE9 is never taken as a lead, and the unknown
// code decodes the same way.
TEST(SingleByteDecode, EveryByteIsOneCode) {
    ExpectDecodes({
        {"ASCII", ecAscii, {0x41, 0x42}, {0x0041, 0x0042}},
        {"never one code of two bytes", ecAscii, {0x41, 0xE9}, {0x0041, 0x00E9}},
        {"unknown", ecUnknown, {0x00, 0x7F, 0xFF}, {0x0000, 0x007F, 0x00FF}},
        {"empty", ecAscii, {}, {}},
    });
}

// Results are internal codes, not Unicode: bytes 41 30 form the unit U+3041, which decodes to
// 0x2421. DEL and each surrogate half give 0x2223 here.
TEST(Utf16Decode, UnitsByteOrdersAndOddLengths) {
    ExpectDecodes({
        {"little-endian", ecUnicode, {0x41, 0x30}, {0x2421}},
        {"big-endian", ecUnicodeReversed, {0x30, 0x41}, {0x2421}},
        {"byte-order marks carried",
         ecUnicode,
         {0xFF, 0xFE, 0xFE, 0xFF, 0x41, 0x00},
         {0xFEFF, 0xFFFE, 0x0041}},
        {"surrogates mapped one by one", ecUnicode, {0x3D, 0xD8, 0x00, 0xDE}, {0x2223, 0x2223}},
        {"DEL has no code", ecUnicode, {0x7F, 0x00}, {0x2223}},
        {"odd little-endian", ecUnicode, {0x41, 0x30, 0x42}, {0x2421, 0xFF42}},
        {"odd big-endian, b = 0", ecUnicodeReversed, {0x00}, {0xFFFF}},
        {"odd big-endian, no code", ecUnicodeReversed, {0x30, 0x41, 0x41}, {0x2421, 0x2223}},
        // 256 * 0x53 - 1 is U+52FF, a kanji.
        {"odd big-endian, a kanji", ecUnicodeReversed, {0x53}, {0x4C5E}},
    });
}

// A lone last byte meets EndOfStream (-1) in the unit arithmetic.
TEST(Utf16Decode, OddLastByteForEveryValue) {
    // A lone little-endian byte b combines with EndOfStream as b | (-1 << 8), which is 0xFF00 + b.
    // Big-endian gives 256 × b − 1, mapped to a JIS code; for b = 0 that is −1, seen as 0xFFFF
    // above.
    for (int b = 0; b < 256; ++b) {
        const TBytes lone{static_cast<std::uint8_t>(b)};
        EXPECT_EQ(Decode(lone, ecUnicode), TCodes{static_cast<std::uint16_t>(0xFF00 + b)});
        const auto bigEndian =
            static_cast<std::uint16_t>(UnicodeToJis(256 * b - 1, JisReplacementCode));
        EXPECT_EQ(Decode(lone, ecUnicodeReversed), TCodes{bigEndian}) << "b = " << b;
    }
}

// Continuation bytes are not checked, and a missing one counts as 0x3F. For example, 0xE3 0x81
// gives (3 << 12) | (1 << 6) | 0x3F = 0x307F. A four-byte form becomes one replacement, and the
// byte after it survives.
TEST(Utf8Decode, SequencesAndMalformedInput) {
    ExpectDecodes({
        {"three bytes", ecUtf8, {0xE3, 0x81, 0x81}, {0x2421}},
        {"alias 14", 14, {0xE3, 0x81, 0x81}, {0x2421}},
        {"two bytes", ecUtf8, {0xC3, 0xA4}, {0x00E4}},
        {"four bytes are one replacement",
         ecUtf8,
         {0xF0, 0x9F, 0x98, 0x80, 0x41},
         {0x2223, 0x0041}},
        {"byte-order mark", ecUtf8, {0xEF, 0xBB, 0xBF, 0x41}, {0xFEFF, 0x0041}},
        {"overlong NUL", ecUtf8, {0xC0, 0x80}, {0x0000}},
        {"continuations not checked", ecUtf8, {0xE3, 0x01, 0x01}, {0x2421}},
        {"stray continuation is U+00A0", ecUtf8, {0xA0}, {0x00A0}},
        {"0xFC is U+00FC", ecUtf8, {0xFC}, {0x00FC}},
        // Missing continuation bytes contribute six one-bits each.
        {"lone 0xCE is U+03BF", ecUtf8, {0x41, 0xCE}, {0x0041, 0x264F}},
        {"lone 0xD0 is U+043F", ecUtf8, {0xD0}, {0x2761}},
        {"0xE3 0x81 cut off is U+307F", ecUtf8, {0xE3, 0x81}, {0x245F}},
        {"cut-off four bytes", ecUtf8, {0xF0, 0x9F}, {0x2223}},
    });
}

TEST(Utf8Decode, LoneC3AtEndIsUplusFF) {
    // U+00FF has a single-byte code in 1252, so the unit shows through.
    const TCodePageScope scope(1252);
    // A lone 0xC3 gives (0x03 << 6) | 0x3F = 0xFF, so the result is U+00FF only because code page
    // 1252 has a single byte for it.
    EXPECT_EQ(Decode({0xC3}, ecUtf8), TCodes{0x00FF});
}

TEST(Utf16Encode, BothByteOrders) {
    // The code 0x007F, which has no meaning, is written as U+FFFD, while the code 0 is written as
    // a real U+0000.
    ExpectEncodes({
        {"little-endian", ecUnicode, {0x2421, 0x0041}, {0x41, 0x30, 0x41, 0x00}},
        {"big-endian", ecUnicodeReversed, {0x2421, 0x2223}, {0x30, 0x41, 0x25, 0xA0}},
        {"no meaning is U+FFFD, never U+0000", ecUnicode, {0x007F}, {0xFD, 0xFF}},
        {"the code 0 is U+0000", ecUnicode, {0x0000}, {0x00, 0x00}},
        {"byte-order mark carried", ecUnicodeReversed, {0xFEFF}, {0xFE, 0xFF}},
    });
}

TEST(Utf8Encode, OneToThreeBytes) {
    // Both the ecUtf8 code and alias 14 encode the same way. The code 0x2140 is written as the
    // single byte 0x5C, and the replacement code as U+25A0 in three bytes.
    ExpectEncodes({
        {"kana", ecUtf8, {0x2421}, {0xE3, 0x81, 0x81}},
        {"alias 14", 14, {0x2421}, {0xE3, 0x81, 0x81}},
        {"ASCII", ecUtf8, {0x0041}, {0x41}},
        {"code page", ecUtf8, {0x00E4}, {0xC3, 0xA4}},
        {"replacement", ecUtf8, {0x2223}, {0xE2, 0x96, 0xA0}},
        {"byte-order mark", ecUtf8, {0xFEFF}, {0xEF, 0xBB, 0xBF}},
        {"reverse solidus", ecUtf8, {0x2140}, {0x5C}},
        {"no meaning is U+FFFD, never a zero byte", ecUtf8, {0x007F}, {0xEF, 0xBF, 0xBD}},
    });
}

// Reversed Unicode is Unicode with each unit's bytes swapped, whatever the codes.
TEST(Utf16Encode, ReversedIsSwappedUnicode) {
    // The 4001 random bytes serve as codes whatever their meaning; only the relation between the
    // two byte orders is checked.
    std::mt19937 random(7);
    TBytes stream(4001);
    for (auto& b : stream)
        b = static_cast<std::uint8_t>(random());
    TJISCBytes little;
    TJISCBytes big;
    EncodeCodes(stream, ecUnicode, little);
    EncodeCodes(stream, ecUnicodeReversed, big);
    ASSERT_EQ(little.size(), big.size());
    // The output has 2001 units of two bytes each, and both outputs must have this length before
    // their bytes are compared pairwise.
    ASSERT_EQ(little.size(), 2 * 2001u);
    for (std::size_t i = 0; i < little.size(); i += 2) {
        EXPECT_EQ(little[i], big[i + 1]);
        EXPECT_EQ(little[i + 1], big[i]);
    }
}

TEST(Utf7Decode, RunsAndWhatClosesThem) {
    // A '-' that closes a run is dropped, while any other byte outside the base64 set closes it
    // and is kept. "+MEE" carries 18 bits: the first 16 give U+3041, and the two left over are
    // dropped.
    ExpectDecodes({
        {"run", ecUtf7, BytesOf("+MEEwQg-"), {0x2421, 0x2422}},
        {"run then letter", ecUtf7, BytesOf("+MEEwQg-A"), {0x2421, 0x2422, 0x0041}},
        {"plus", ecUtf7, BytesOf("A+-B"), {0x0041, 0x002B, 0x0042}},
        {"plus alone", ecUtf7, BytesOf("+-"), {0x002B}},
        {"two pluses", ecUtf7, BytesOf("+-+-"), {0x002B, 0x002B}},
        {"encoded ASCII", ecUtf7, BytesOf("+AEE-"), {0x0041}},
        {"open at the end", ecUtf7, BytesOf("+MEE"), {0x2421}},
        {"fewer than 16 bits", ecUtf7, BytesOf("+ME"), {}},
        {"shift alone", ecUtf7, BytesOf("+"), {}},
        {"minus outside a run", ecUtf7, BytesOf("a-b"), {0x0061, 0x002D, 0x0062}},
        {"space closes", ecUtf7, BytesOf("+MEEwQg A"), {0x2421, 0x2422, 0x0020, 0x0041}},
        {"line break closes", ecUtf7, BytesOf("+MEEwQg\r\n"), {0x2421, 0x2422, 0x000D, 0x000A}},
        {"high byte outside a run", ecUtf7, {0xE9}, {0x00E9}},
        {"high byte closes a run", ecUtf7, {'+', 'M', 'E', 'E', 0xE9}, {0x2421, 0x00E9}},
        {"leftover bits dropped at the next run", ecUtf7, BytesOf("+MEE-+MEE-"), {0x2421, 0x2421}},
        {"plus inside a run", ecUtf7, BytesOf("+MEEAKw-"), {0x2421, 0x002B}},
        {"surrogate pair", ecUtf7, BytesOf("+2D3eAA-"), {0x2223, 0x2223}},
    });
}

TEST(Utf7Encode, DirectSetAndRuns) {
    // Every run is closed with '-', even at the end of the text. A '+' outside a run is written as
    // "+-", and inside one it is encoded. '~' and '!' go into runs, while the apostrophe, question
    // mark, tab and space are written directly.
    ExpectEncodes({
        {"run", ecUtf7, {0x2421, 0x2422}, BytesOf("+MEEwQg-")},
        {"run then letter", ecUtf7, {0x2421, 0x2422, 0x0041}, BytesOf("+MEEwQg-A")},
        {"closed at the end", ecUtf7, {0x2421}, BytesOf("+MEE-")},
        {"line break", ecUtf7, {0x2421, 0x000D, 0x000A}, BytesOf("+MEE-\r\n")},
        {"plus", ecUtf7, {0x0041, 0x002B, 0x0042}, BytesOf("A+-B")},
        {"plus inside a run", ecUtf7, {0x2421, 0x002B}, BytesOf("+MEEAKw-")},
        {"tilde", ecUtf7, {0x007E}, BytesOf("+AH4-")},
        {"set O", ecUtf7, {0x0021}, BytesOf("+ACE-")},
        {"direct set", ecUtf7, {0x0027, 0x003F, 0x0009, 0x0020}, BytesOf("'?\t ")},
        {"no meaning is U+FFFD", ecUtf7, {0x007F}, BytesOf("+//0-")},
        {"empty", ecUtf7, {}, {}},
    });
}

TEST(Utf7Codec, SnippetsBothWays) {
    // Each pair must hold both ways: the codes encode to the bytes, and the bytes decode back to
    // the codes.
    const std::vector<TEncodeCase> pairs = {
        {"run", ecUtf7, {0x2421, 0x2422}, BytesOf("+MEEwQg-")},
        {"run, letter", ecUtf7, {0x2421, 0x2422, 0x0041}, BytesOf("+MEEwQg-A")},
        {"padded", ecUtf7, {0x2421, 0x000D, 0x000A}, BytesOf("+MEE-\r\n")},
        {"plus", ecUtf7, {0x0041, 0x002B, 0x0042}, BytesOf("A+-B")},
        {"plus in a run", ecUtf7, {0x2421, 0x002B}, BytesOf("+MEEAKw-")},
        {"two runs", ecUtf7, {0x3021, 0x002E, 0x2422}, BytesOf("+Tpw-.+MEI-")},
        {"run ending on a whole sextet", ecUtf7, {0x2421, 0x2422, 0x2423}, BytesOf("+MEEwQjBD-")},
    };
    for (const auto& p : pairs) {
        EXPECT_EQ(Encode(p.codes, p.encoding), p.bytes) << p.what;
        EXPECT_EQ(Decode(p.bytes, p.encoding), p.codes) << p.what;
    }
}

// Long alternating runs outgrow the first guess of the output size.
TEST(Utf7Encode, LongAlternatingTextMatchesItsSnippet) {
    const TBytes snippet = BytesOf("+MEE-A");
    TCodes codes;
    TBytes expected;
    // 5000 repetitions of a kana followed by a letter give 30000 bytes, six per repetition, with a
    // run opened and closed each time.
    for (int i = 0; i < 5000; ++i) {
        codes.insert(codes.end(), {0x2421, 0x0041});
        expected.insert(expected.end(), snippet.begin(), snippet.end());
    }
    EXPECT_EQ(Encode(codes, ecUtf7), expected);
}
