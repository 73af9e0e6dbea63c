// The driver: dispatch by code, the stream forms, and bad input through every codec.

#include "CodecHelpers.h"

#include <climits>
#include <gtest/gtest.h>
#include <random>

namespace {

// A text on which every decoder gives something different.
const TBytes DecodeProbe = {'+', 'M', 'E',  'E',  '-',  0xB0, 0xA1, 0x88, 0x9F, 0x1B,
                            '$', 'B', 0x30, 0x21, 0xE3, 0x81, 0x81, 0x0A, 0x41, 0xE9};
// And codes on which every encoder does.
const TCodes EncodeProbe = {0x0041, 0x3021, 0x00E9, 0x000A, 0x2421, 0x002B};

// ecOldJis and ecNecJis are absent because they decode as ecJis, as AliasesAndUnknownCodes checks.
const TEncodingCode DistinctDecoders[] = {ecAscii, ecEuc,     ecShiftJis,        ecJis,
                                          ecUtf7,  ecUnicode, ecUnicodeReversed, ecUtf8};
// ecAscii is absent because it encodes as ecShiftJis, while the three JIS forms each encode
// differently.
const TEncodingCode DistinctEncoders[] = {ecEuc,  ecShiftJis, ecJis,     ecOldJis,         ecNecJis,
                                          ecUtf7, ecUtf8,     ecUnicode, ecUnicodeReversed};

} // namespace

// Each unordered pair is compared once, with a < b, and a failure names both codes.
TEST(Dispatch, ProbesTellEveryCodecApart) {
    for (const auto a : DistinctDecoders)
        for (const auto b : DistinctDecoders)
            if (a < b) {
                EXPECT_NE(Decode(DecodeProbe, a), Decode(DecodeProbe, b)) << a << " vs " << b;
            }
    for (const auto a : DistinctEncoders)
        for (const auto b : DistinctEncoders)
            if (a < b) {
                EXPECT_NE(Encode(EncodeProbe, a), Encode(EncodeProbe, b)) << a << " vs " << b;
            }
}

// Codes with no codec of their own, negatives and the int extremes included, decode as ecAscii and
// encode as ecShiftJis. 46 acts as ecEuc and 14 as ecUtf8 both ways, while the old and NEC JIS
// forms decode as ecJis but keep their own encoders.
TEST(Dispatch, AliasesAndUnknownCodes) {
    const struct {
        TEncodingCode code;
        TEncodingCode decodesAs;
        TEncodingCode encodesAs;
    } cases[] = {
        {0, ecAscii, ecShiftJis},       {1, ecAscii, ecShiftJis},
        {2, ecAscii, ecShiftJis},       {4, ecAscii, ecShiftJis},
        {5, ecAscii, ecShiftJis},       {15, ecAscii, ecShiftJis},
        {16, ecAscii, ecShiftJis},      {32, ecAscii, ecShiftJis},
        {42, ecAscii, ecShiftJis},      {44, ecAscii, ecShiftJis},
        {45, ecAscii, ecShiftJis},      {47, ecAscii, ecShiftJis},
        {1000, ecAscii, ecShiftJis},    {-1, ecAscii, ecShiftJis},
        {-6, ecAscii, ecShiftJis},      {-43, ecAscii, ecShiftJis},
        {INT_MIN, ecAscii, ecShiftJis}, {INT_MAX, ecAscii, ecShiftJis},
        {ecAscii, ecAscii, ecShiftJis}, {46, ecEuc, ecEuc},
        {ecOldJis, ecJis, ecOldJis},    {ecNecJis, ecJis, ecNecJis},
        {14, ecUtf8, ecUtf8},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Decode(DecodeProbe, c.code), Decode(DecodeProbe, c.decodesAs)) << c.code;
        EXPECT_EQ(Encode(EncodeProbe, c.code), Encode(EncodeProbe, c.encodesAs)) << c.code;
    }
}

TEST(Dispatch, EmptyInputGivesEmptyOutputEverywhere) {
    // Named and unnamed codes alike, -1 included.
    for (const TEncodingCode code : {0, 3, 6, 7, 8, 9, 10, 11, 12, 13, 14, 43, 46, -1}) {
        EXPECT_TRUE(Decode({}, code).empty()) << code;
        EXPECT_TRUE(Encode({}, code).empty()) << code;
    }
}

TEST(EncodeCodes, OddLengthStreamEndsWithASingleByteCode) {
    const TBytes stream{0x21, 0x24, 0x41}; // 0x2421, then 0x41 alone
    // 0x2421 is written as 82 9F in Shift JIS, A4 A1 in EUC and 41 30, U+3041 little-endian, in
    // UTF-16; the lone 0x41 follows as one more code.
    const struct {
        TEncodingCode code;
        TBytes bytes;
    } cases[] = {
        {ecUnicode, {0x41, 0x30, 0x41, 0x00}},
        {ecShiftJis, {0x82, 0x9F, 0x41}},
        {ecEuc, {0xA4, 0xA1, 0x41}},
    };
    for (const auto& c : cases) {
        TJISCBytes out;
        EncodeCodes(stream, c.code, out);
        EXPECT_EQ(out, c.bytes) << c.code;
    }
}

TEST(BufferForms, AppendToWhatIsThere) {
    // Neither buffer form clears its output: the 0xAA already there stays first and the result
    // follows it. ASCII decoding turns each byte into a two-byte code, so 'A' becomes 41 00.
    TJISCBytes codes{0xAA};
    DecodeBytes(BytesOf("AB"), ecAscii, codes);
    EXPECT_EQ(codes, (TBytes{0xAA, 0x41, 0x00, 0x42, 0x00}));

    TJISCBytes bytes{0xAA};
    EncodeCodes(StreamOf({0x3021, 0x0041}), ecEuc, bytes);
    EXPECT_EQ(bytes, (TBytes{0xAA, 0xB0, 0xA1, 0x41}));
}

TEST(StreamForms, DecodeReadsFromThePositionToTheEnd) {
    // Bytes before the position are not read, and under ecAscii E9 becomes the code 0x00E9.
    TMemoryStream source(TBytes{0xAA, 0xBB, 0x41, 0xE9});
    source.SetPosition(2);
    const auto codes = DecodeToJisCodes(source, ecAscii);
    ASSERT_NE(codes, nullptr);
    EXPECT_EQ(source.Position(), 4);
    EXPECT_EQ(codes->Bytes(), (TBytes{0x41, 0x00, 0xE9, 0x00}));
    EXPECT_EQ(codes->Position(), 4);

    TMemoryStream empty;
    // An empty source still yields a stream, empty and at position 0; the test dereferences it
    // without a null check.
    const auto none = DecodeToJisCodes(empty, ecUtf8);
    EXPECT_EQ(none->Size(), 0);
    EXPECT_EQ(none->Position(), 0);
}

TEST(StreamForms, EncodeWritesAtTheTargetPosition) {
    const TBytes stream = StreamOf({0x2121, 0x3021, 0x2421});
    {
        // Appended at the end.
        TMemoryStream codes(stream);
        // From position 2 only 0x3021 and 0x2421 are read, giving 88 9F 82 9F after the two bytes
        // already there.
        codes.SetPosition(2);
        TMemoryStream target(TBytes{1, 2});
        target.SetPosition(2);
        EncodeJisCodes(codes, target, ecShiftJis);
        EXPECT_EQ(codes.Position(), 6);
        EXPECT_EQ(target.Bytes(), (TBytes{1, 2, 0x88, 0x9F, 0x82, 0x9F}));
        EXPECT_EQ(target.Position(), 6);
    }
    {
        // Overwrites from the middle and grows past the end.
        TMemoryStream codes(stream);
        // From position 4 only 0x2421 remains; its two bytes replace 2 and 3, so the size stays 5.
        codes.SetPosition(4);
        TMemoryStream target(TBytes{1, 2, 3, 4, 5});
        target.SetPosition(1);
        EncodeJisCodes(codes, target, ecShiftJis);
        EXPECT_EQ(target.Bytes(), (TBytes{1, 0x82, 0x9F, 4, 5}));
        EXPECT_EQ(target.Position(), 3);

        codes.SetPosition(0);
        // All three codes make six bytes; written from position 4 they overwrite the 5 and add
        // five bytes, so the target grows to 10.
        target.SetPosition(4);
        EncodeJisCodes(codes, target, ecShiftJis);
        EXPECT_EQ(target.Bytes(), (TBytes{1, 0x82, 0x9F, 4, 0x81, 0x40, 0x88, 0x9F, 0x82, 0x9F}));
        EXPECT_EQ(target.Position(), 10);
    }
}

namespace {

// Bytes that steer the state machines: escapes, shift characters, leads, kana, marks.
TBytes RandomText(std::mt19937& random, std::size_t length) {
    // Half the bytes come from this table of 32 escape letters, shift characters, leads, kana and
    // marks.
    static const std::uint8_t steering[] = {0x1B, '$',  '(',  'B',  '@',  'K',  'H',  'J',
                                            '+',  '-',  'A',  '/',  0x0A, 0x0D, 0x8E, 0x8F,
                                            0xB6, 0xCA, 0xDE, 0xDF, 0x81, 0x88, 0x9F, 0xE0,
                                            0xEF, 0xC3, 0xE3, 0xF0, 0x80, 0xBF, 0xFF, 0x00};
    TBytes text(length);
    for (auto& b : text) {
        const auto r = random();
        // Bit 0 of each draw picks the source; the higher bits pick the table entry or, through
        // the cast, a raw byte from bits 8..15.
        b = (r & 1) ? steering[(r >> 1) % std::size(steering)] : static_cast<std::uint8_t>(r >> 8);
    }
    return text;
}

const TEncodingCode EveryCodec[] = {ecAscii,  ecEuc,  ecShiftJis, ecJis,     ecOldJis,
                                    ecNecJis, ecUtf7, ecUtf8,     ecUnicode, ecUnicodeReversed};

} // namespace

// Decoders consume everything and write whole codes, at most one per byte; encoders write
// at least one byte per code. Run under the sanitizers, this also shows that no buffer is
// read or written outside its bounds.
TEST(Robustness, RandomAndTruncatedInputThroughEveryCodec) {
    std::mt19937 random(2024);
    std::vector<TBytes> inputs;
    // 800 short texts, 20 of each length 0..39, then one of 100000 bytes, then every prefix of a
    // 64-byte sample, 65 of them from empty to whole.
    for (std::size_t length = 0; length < 40; ++length)
        for (int i = 0; i < 20; ++i)
            inputs.push_back(RandomText(random, length));
    inputs.push_back(RandomText(random, 100000));
    const TBytes sample = RandomText(random, 64);
    for (std::size_t cut = 0; cut <= sample.size(); ++cut)
        inputs.emplace_back(sample.begin(), sample.begin() + static_cast<std::ptrdiff_t>(cut));

    for (const TEncodingCode code : EveryCodec) {
        for (const TBytes& input : inputs) {
            // Exactly sized, so that a read past the end is a heap overflow.
            TMemoryStream source(TBytes(input.begin(), input.end()));
            const auto decoded = DecodeToJisCodes(source, code);
            // The decoder must read to the end of the source, write whole codes and write at most
            // one code per input byte.
            ASSERT_EQ(source.Position(), source.Size()) << code;
            ASSERT_EQ(decoded->Size() % 2, 0) << code << ": " << Hex(input);
            ASSERT_LE(decoded->Size(), 2 * source.Size()) << code;
            ASSERT_EQ(decoded->Position(), decoded->Size());

            // The same random bytes are read as a code stream, so any code value and odd lengths
            // occur.
            TMemoryStream codes(TBytes(input.begin(), input.end()));
            TMemoryStream target;
            EncodeJisCodes(codes, target, code);
            // An odd length ends in a single-byte code, so the count rounds up: 5 bytes hold 3
            // codes.
            const std::int64_t codeCount = (codes.Size() + 1) / 2;
            ASSERT_EQ(codes.Position(), codes.Size());
            ASSERT_GE(target.Size(), codeCount) << code << ": " << Hex(input);
            ASSERT_LE(target.Size(), 5 * codeCount + 2) << code;
        }
    }
}
