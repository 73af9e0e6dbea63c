// The codecs take long runs of alike characters many at a time; these tests hold them to
// plain references written straight from the rules, on long texts made of runs of each kind
// of character, so that every run starts, stops and hands over to the single step at every
// offset, and at cut-off ends.

#include "CodecHelpers.h"
#include "FileConversion.h"
#include "JisMapping.h"
#include "StreamConversion.h"

#include <algorithm>
#include <functional>
#include <gtest/gtest.h>
#include <random>
#include <tuple>

namespace {

using TToken = std::function<TBytes(std::mt19937&)>;

// Both bounds are inclusive, so first must not exceed last; Pick(r, 1, 40) can give any of 40
// values.
int Pick(std::mt19937& random, int first, int last) {
    return std::uniform_int_distribution<int>(first, last)(random);
}
std::uint8_t Byte(std::mt19937& random, int first, int last) {
    return static_cast<std::uint8_t>(Pick(random, first, last));
}

// Runs of 1 to 40 tokens of one kind after another, then an end cut off now and then.
TBytes Runs(std::mt19937& random, const std::vector<TToken>& kinds, std::size_t size = 20000) {
    TBytes text;
    while (text.size() < size) {
        // A kind listed twice in kinds is drawn twice as often, which is how the tests weight
        // pairs over the other kinds.
        const TToken& kind =
            kinds[static_cast<std::size_t>(Pick(random, 0, int(kinds.size()) - 1))];
        for (int n = Pick(random, 1, 40); n > 0; --n) {
            const TBytes token = kind(random);
            text.insert(text.end(), token.begin(), token.end());
        }
    }
    // With the default size the text is at least 20000 bytes here, so cutting 0 to 3 bytes never
    // underflows. The cut can leave a lead byte, an escape or part of a UTF-8 sequence at the end,
    // and the codecs must agree with the references on that too.
    text.resize(text.size() - static_cast<std::size_t>(Pick(random, 0, 3)));
    return text;
}

// The byte at i, or EndOfStream past the end.
std::int32_t At(const TBytes& in, std::size_t i) {
    // The references read trail bytes through At, so a cut-off sequence meets EndOfStream and
    // never reads past the vector.
    return i < in.size() ? in[i] : EndOfStream;
}

// A lead 81..9F or E0..EF with a trail 40..FC becomes a JIS row and cell. For 88 9F, rows = 2 *
// (0x88 - 0x70) = 0x30; the trail is not below 9F, so row stays 0x30 and cell = 0x9F - 0x7E =
// 0x21, giving 0x3021.
TCodes ReferenceSjis(const TBytes& in) {
    TCodes codes;
    for (std::size_t i = 0; i < in.size();) {
        const std::int32_t b = in[i++];
        if ((b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xEF)) {
            // The trail is consumed whether or not it is in range, so a bad pair always takes two
            // bytes and yields one code.
            const std::int32_t t = At(in, i++);
            if (t >= 0x40 && t <= 0xFC) {
                const std::int32_t rows = 2 * (b - (b < 0xA0 ? 0x70 : 0xB0));
                const std::int32_t row = t < 0x9F ? rows - 1 : rows;
                const std::int32_t cell = t <= 0x7F ? t - 0x1F : t < 0x9F ? t - 0x20 : t - 0x7E;
                codes.push_back(static_cast<std::uint16_t>(row << 8 | cell));
            } else {
                // An out-of-range trail keeps both raw bytes in one code, with the lead as the
                // high byte.
                codes.push_back(static_cast<std::uint16_t>(b << 8 | t));
            }
        } else if (b >= 0xA1 && b <= 0xDF) {
            // Never followed by a mark in these texts: the kana alone.
            codes.push_back(Decode({static_cast<std::uint8_t>(b)}, ecShiftJis).at(0));
        } else {
            // Everything else is its own code: ASCII and the bytes 80, A0 and F0..FF.
            codes.push_back(static_cast<std::uint16_t>(b));
        }
    }
    return codes;
}

// An EUC lead A1..FE takes the next byte whatever it is and strips the top bit of both: B0 A1
// gives 0x3021, and B0 41 gives 0x3041.
TCodes ReferenceEuc(const TBytes& in) {
    TCodes codes;
    for (std::size_t i = 0; i < in.size();) {
        const std::int32_t b = in[i++];
        if (b >= 0xA1 && b <= 0xFE) {
            codes.push_back(static_cast<std::uint16_t>((b << 8 | At(in, i++)) & 0x7F7F));
        } else if (b == 0x8E) {
            // A code is written only for a kana trail A1..DF. With any other trail both bytes are
            // consumed and nothing is written, which is what the dropped token relies on.
            const std::int32_t k = At(in, i++);
            if (k >= 0xA1 && k <= 0xDF) // never followed by a mark in these texts
                codes.push_back(Decode({0x8E, static_cast<std::uint8_t>(k)}, ecEuc).at(0));
        } else {
            codes.push_back(static_cast<std::uint16_t>(b));
        }
    }
    return codes;
}

// One reference serves ecJis, ecOldJis and ecNecJis. The text starts in single-byte mode.
TCodes ReferenceJis(const TBytes& in) {
    TCodes codes;
    bool twoBytes = false;
    for (std::size_t i = 0; i < in.size();) {
        const std::int32_t b = in[i++];
        if (b == 0x1B) {
            const std::int32_t s = At(in, i++);
            // ESC $ and ESC ( carry a final byte, which is skipped unread; ESC K and ESC H have
            // none.
            if (s == '$' || s == '(')
                ++i;
            // ESC $ x and ESC K switch to two-byte mode. ESC ( x, ESC H and ESC followed by any
            // other byte switch back to single bytes.
            twoBytes = s == 'K' || s == '$';
        } else if (b == 0x0A || b == 0x0D) {
            // A line break always ends two-byte mode and is written as itself, so no pair spans a
            // line break.
            twoBytes = false;
            codes.push_back(static_cast<std::uint16_t>(b));
        } else if (twoBytes) {
            // Two-byte mode pairs any two bytes, with no range check, the first byte high.
            codes.push_back(static_cast<std::uint16_t>(b << 8 | At(in, i++)));
        } else {
            codes.push_back(static_cast<std::uint16_t>(b));
        }
    }
    return codes;
}

std::uint16_t MapUnit(std::int32_t unit) {
    return static_cast<std::uint16_t>(UnicodeToJis(unit, JisReplacementCode));
}

// Leads are recognised by their high bits only, and continuation bytes are not checked. So C3 41
// gives (3 << 6) | 0x01 = 0xC1, and the overlong E0 81 81 gives 0x41.
TCodes ReferenceUtf8(const TBytes& in) {
    TCodes codes;
    for (std::size_t i = 0; i < in.size();) {
        const std::int32_t b = in[i++];
        std::int32_t unit = b;
        if ((b & 0xE0) == 0xC0) {
            unit = (b & 0x1F) << 6 | (At(in, i++) & 0x3F);
        } else if ((b & 0xF0) == 0xE0) {
            unit = (b & 0x0F) << 12 | (At(in, i) & 0x3F) << 6 | (At(in, i + 1) & 0x3F);
            i += 2;
        } else if ((b & 0xF8) == 0xF0) {
            // A four-byte lead skips three more bytes, whatever they are, and stands for one
            // replacement code.
            unit = JisReplacementCode;
            i += 3;
        }
        // Stray continuation bytes and F8..FF fall through as units of their own byte value.
        codes.push_back(MapUnit(unit));
    }
    return codes;
}

// Bytes are taken two at a time: 42 30 little-endian and 30 42 big-endian both give U+3042. An odd
// last byte is paired with EndOfStream through At.
TCodes ReferenceUtf16(const TBytes& in, bool bigEndian) {
    TCodes codes;
    for (std::size_t i = 0; i < in.size(); i += 2) {
        const std::int32_t first = in[i];
        const std::int32_t second = At(in, i + 1);
        codes.push_back(MapUnit(bigEndian ? 256 * first + second : first + 256 * second));
    }
    return codes;
}

TToken Ascii() {
    return [](std::mt19937& r) { return TBytes{Byte(r, 0x00, 0x7F)}; };
}
TToken AnyByte() {
    return [](std::mt19937& r) { return TBytes{Byte(r, 0x00, 0xFF)}; };
}
// tokens is captured by copy and must not be empty; each call returns one of them with equal
// chance.
TToken OneOf(std::vector<TBytes> tokens) {
    return [tokens](std::mt19937& r) {
        return tokens[static_cast<std::size_t>(Pick(r, 0, int(tokens.size()) - 1))];
    };
}
// A half-width kana that takes no mark, and no mark follows it.
std::uint8_t Kana(std::mt19937& r) {
    return Byte(r, 0xA1, 0xDD);
}
// Each unit is written in its shortest form of one to three bytes, so U+3042 becomes E3 81 82.
// last must stay at or below FFFF.
TToken Utf8Unit(std::int32_t first, std::int32_t last) {
    return [first, last](std::mt19937& r) {
        const std::int32_t u = Pick(r, first, last);
        if (u < 0x80)
            return TBytes{static_cast<std::uint8_t>(u)};
        if (u < 0x800)
            return TBytes{static_cast<std::uint8_t>(0xC0 | u >> 6),
                          static_cast<std::uint8_t>(0x80 | (u & 0x3F))};
        return TBytes{static_cast<std::uint8_t>(0xE0 | u >> 12),
                      static_cast<std::uint8_t>(0x80 | (u >> 6 & 0x3F)),
                      static_cast<std::uint8_t>(0x80 | (u & 0x3F))};
    };
}
TToken Utf16Unit(std::int32_t first, std::int32_t last, bool bigEndian) {
    return [first, last, bigEndian](std::mt19937& r) {
        const std::int32_t u = Pick(r, first, last);
        const auto low = static_cast<std::uint8_t>(u);
        const auto high = static_cast<std::uint8_t>(u >> 8);
        return bigEndian ? TBytes{high, low} : TBytes{low, high};
    };
}

// Each text's whole-text decoding against the reference, and the streaming conversion's
// against the two-step path over the same text, its losses against a byte-at-a-time one.
void ExpectRunsDecode(TEncodingCode encoding, const std::vector<TToken>& kinds,
                      const std::function<TCodes(const TBytes&)>& reference) {
    // Seeding from the encoding gives each codec its own texts, the same on every run, so a
    // failing text number can be reproduced.
    std::mt19937 random(static_cast<unsigned>(encoding) * 7919);
    for (int n = 0; n < 6; ++n) {
        const TBytes text = Runs(random, kinds);
        ASSERT_EQ(Decode(text, encoding), reference(text)) << "code " << encoding << ", text " << n;
        TSpanSource reader(text);
        TCollectSink sink;
        const TLossReport loss = ConvertStream(reader, encoding, sink, ecUnicode).Loss;
        // The streaming output must match, byte for byte, the file decoded to Unicode and then
        // encoded again.
        ASSERT_EQ(sink.Collected,
                  ConvertUnicodeToBytes(ConvertFileBytesToUnicode(text, encoding), ecUnicode))
            << "code " << encoding << ", text " << n;
        // A byte at a time, no run is long enough for the lanes that take many characters at
        // once: they must note the same losses.
        TSpanSource bytewise(text);
        TCollectSink stepped;
        const TLossReport stepLoss = ConvertStream(bytewise, encoding, stepped, ecUnicode, 1).Loss;
        ASSERT_EQ(stepped.Collected, sink.Collected) << "code " << encoding << ", text " << n;
        // Count, offset, line and column go into one tuple so that a failure shows all four side
        // by side.
        EXPECT_EQ(std::make_tuple(loss.Count, loss.Offset, loss.Line, loss.Column),
                  std::make_tuple(stepLoss.Count, stepLoss.Offset, stepLoss.Line, stepLoss.Column))
            << "code " << encoding << ", text " << n;
    }
}

TEST(CodecRuns, ShiftJisDecodesAsTheRulesSay) {
    // Half the pairs use leads 81..9F and half E0..EF, with any trail from 40 to FC.
    const TToken pair = [](std::mt19937& r) {
        return TBytes{Pick(r, 0, 1) != 0 ? Byte(r, 0x81, 0x9F) : Byte(r, 0xE0, 0xEF),
                      Byte(r, 0x40, 0xFC)};
    };
    // Trails 00..3F or FD..FF lie outside 40..FC, so these take the raw-bytes branch of the
    // reference.
    const TToken badPair = [](std::mt19937& r) {
        return TBytes{Byte(r, 0x81, 0x9F),
                      Pick(r, 0, 1) != 0 ? Byte(r, 0, 0x3F) : Byte(r, 0xFD, 0xFF)};
    };
    // None of these is a lead or a kana byte: F0 and FC lie above the E0..EF leads.
    const TToken single = OneOf({{0x80}, {0xA0}, {0xF0}, {0xFC}, {0xFF}});
    const TToken kana = [](std::mt19937& r) { return TBytes{Kana(r)}; };
    ExpectRunsDecode(ecShiftJis, {Ascii(), pair, pair, badPair, single, kana}, ReferenceSjis);
}

TEST(CodecRuns, EucDecodesAsTheRulesSay) {
    // Three trails in four are A1..FE; the fourth can be any byte, which the reference still
    // pairs.
    const TToken pair = [](std::mt19937& r) {
        return TBytes{Byte(r, 0xA1, 0xFE),
                      Pick(r, 0, 3) != 0 ? Byte(r, 0xA1, 0xFE) : Byte(r, 0, 0xFF)};
    };
    const TToken kana = [](std::mt19937& r) { return TBytes{0x8E, Kana(r)}; };
    const TToken dropped = [](std::mt19937& r) { return TBytes{0x8E, Byte(r, 0x00, 0x7F)}; };
    const TToken single = OneOf({{0x80}, {0x8F}, {0xA0}, {0xFF}});
    ExpectRunsDecode(ecEuc, {Ascii(), pair, pair, kana, dropped, single}, ReferenceEuc);
}

TEST(CodecRuns, JisDecodesAsTheRulesSay) {
    const TToken escape = OneOf({{0x1B, '$', 'B'},
                                 {0x1B, '$', '@'},
                                 {0x1B, 'K'},
                                 {0x1B, '(', 'J'},
                                 {0x1B, '(', 'B'},
                                 {0x1B, 'H'}});
    const TToken pair = [](std::mt19937& r) {
        return TBytes{Byte(r, 0x21, 0x7E), Byte(r, 0x21, 0x7E)};
    };
    const TToken lineBreak = OneOf({{0x0A}, {0x0D, 0x0A}});
    // AnyByte brings ESC with unknown letters, stray line breaks and high bytes into either mode.
    for (const TEncodingCode code : {ecJis, ecOldJis, ecNecJis})
        ExpectRunsDecode(code, {escape, pair, pair, Ascii(), lineBreak, AnyByte()}, ReferenceJis);
}

TEST(CodecRuns, Utf8DecodesAsTheRulesSay) {
    // C3 41 and E3 41 81 each hold a byte that is no continuation; 80 and BF are lone
    // continuations; F8 and FF are no lead.
    const TToken stray =
        OneOf({{0x80}, {0xBF}, {0x7F}, {0xF8}, {0xFF}, {0xC3, 0x41}, {0xE3, 0x41, 0x81}});
    const TToken fourBytes = OneOf({{0xF0, 0x9F, 0x98, 0x80}});
    // Hiragana, which all have codes, with an overlong form of a letter now and then: its
    // code is fine, only its form is lost.
    const TToken threeBytes = [](std::mt19937& r) {
        const std::int32_t u = Pick(r, 0, 15) != 0 ? Pick(r, 0x3041, 0x3093) : Pick(r, 'A', 'Z');
        return TBytes{static_cast<std::uint8_t>(0xE0 | u >> 12),
                      static_cast<std::uint8_t>(0x80 | (u >> 6 & 0x3F)),
                      static_cast<std::uint8_t>(0x80 | (u & 0x3F))};
    };
    // The 0800..FFFF range spans every three-byte unit, including those without a code, which
    // MapUnit turns into the replacement code.
    ExpectRunsDecode(ecUtf8,
                     {Ascii(), Utf8Unit(0x3041, 0x30F6), Utf8Unit(0x4E00, 0x9FA0),
                      Utf8Unit(0x0080, 0x07FF), Utf8Unit(0x0800, 0xFFFF), stray, fourBytes,
                      threeBytes},
                     ReferenceUtf8);
}

// ecUnicode is read little-endian and ecUnicodeReversed big-endian, matching the reference's
// bigEndian flag.
TEST(CodecRuns, Utf16DecodesAsTheRulesSay) {
    for (const bool bigEndian : {false, true}) {
        ExpectRunsDecode(
            bigEndian ? ecUnicodeReversed : ecUnicode,
            {Utf16Unit(0x0000, 0x007F, bigEndian), Utf16Unit(0x3041, 0x30F6, bigEndian),
             Utf16Unit(0x4E00, 0x9FA0, bigEndian), Utf16Unit(0x0000, 0xFFFF, bigEndian)},
            [bigEndian](const TBytes& text) { return ReferenceUtf16(text, bigEndian); });
    }
}

TEST(CodecRuns, SingleBytesDecodeAsThemselves) {
    ExpectRunsDecode(ecAscii, {Ascii(), AnyByte()},
                     [](const TBytes& text) { return TCodes(text.begin(), text.end()); });
}

// Every code, in runs of alike codes and then shuffled, and a lone byte at the end.
TBytes EveryCodeStream() {
    // 65536 ascending codes, followed by the same codes shuffled with a fixed seed, make 262144
    // bytes; the extra E9 makes the length odd.
    TCodes codes;
    for (std::int32_t code = 0; code <= 0xFFFF; ++code)
        codes.push_back(static_cast<std::uint16_t>(code));
    TCodes shuffled = codes;
    std::shuffle(shuffled.begin(), shuffled.end(), std::mt19937(5));
    codes.insert(codes.end(), shuffled.begin(), shuffled.end());
    TBytes stream = StreamOf(codes);
    stream.push_back(0xE9);
    return stream;
}

TBytes ReferenceEncode(const TBytes& stream, TEncodingCode encoding) {
    TBytes out;
    const auto put = [&out](std::int32_t b) { out.push_back(static_cast<std::uint8_t>(b)); };
    for (std::size_t i = 0; i < stream.size(); i += 2) {
        // A missing high byte counts as zero, so the odd final byte E9 becomes the single-byte
        // code 0x00E9.
        const std::int32_t c = stream[i] | (i + 1 < stream.size() ? stream[i + 1] << 8 : 0);
        // Only the bits 7F00 decide, so a code such as 0x80E9 counts as single-byte.
        const bool doubleByte = (c & 0x7F00) != 0;
        // A nonzero code with no Unicode mapping becomes U+FFFD, while code 0 stays U+0000. Only
        // the UTF-8 and UTF-16 branches use this value.
        const std::int32_t u = c != 0 && JisToUnicode(c) == 0 ? 0xFFFD : JisToUnicode(c);
        if ((c == 0xFEFF || c == 0xFFFE) && (encoding == ecShiftJis || encoding == ecEuc))
            continue; // a byte-order mark is no text there
        switch (encoding) {
        case ecShiftJis:
            if (doubleByte) {
                const std::int32_t hi = c >> 8;
                std::int32_t lo = c & 0xFF;
                // For 0x3021 the row 0x30 is even, so lo = 0x21 + 0x7E = 0x9F and the lead is
                // (0x31 >> 1) + 0x70 = 0x88, giving 88 9F. For 0x2121 the row is odd, so lo = 0x40
                // and the lead is 0x81, giving 81 40.
                lo += hi % 2 != 0 ? (lo <= 0x5F ? 0x1F : 0x20) : 0x7E;
                const std::int32_t v = (((hi + 1) >> 1) + (hi < 0x5F ? 0x70 : 0xB0)) << 8 | lo;
                put(v >> 8);
                put(v);
            } else {
                put(c);
            }
            break;
        case ecEuc:
            if (doubleByte) {
                // Setting the top bit of row and cell turns 0x3021 into B0 A1.
                put(c >> 8 | 0x80);
                put(c | 0x80);
            } else if ((c & 0x80) != 0) {
                put(0x8E);
                put(c & 0x7F);
            } else {
                put(c);
            }
            break;
        case ecUtf8:
            if (u < 0x80) {
                put(u);
            } else if (u < 0x800) {
                put(0xC0 | u >> 6);
                put(0x80 | (u & 0x3F));
            } else {
                put(0xE0 | u >> 12);
                put(0x80 | (u >> 6 & 0x3F));
                put(0x80 | (u & 0x3F));
            }
            break;
        // The default branch below is reached only by ecUnicodeReversed in this test and writes
        // the high byte first.
        case ecUnicode:
            put(u);
            put(u >> 8);
            break;
        default: // reversed
            put(u >> 8);
            put(u);
        }
    }
    return out;
}

TEST(CodecRuns, EncodersWriteEveryCodeAsTheRulesSay) {
    const TBytes stream = EveryCodeStream();
    for (const TEncodingCode encoding : {ecShiftJis, ecEuc, ecUtf8, ecUnicode, ecUnicodeReversed}) {
        TJISCBytes out;
        EncodeCodes(stream, encoding, out);
        EXPECT_EQ(out, ReferenceEncode(stream, encoding)) << "code " << encoding;
    }
}

} // namespace
