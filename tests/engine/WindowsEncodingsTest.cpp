// Shift JIS (Windows) and EUC (Windows) against glibc's CP932 and EUC-JP-MS, called here.

#include "CodeMaps.h"
#include "CodecHelpers.h"
#include "Converter.h"
#include "EncodingGuess.h"
#include "FileConversion.h"
#include "StreamConversion.h"
#include "WindowsMapping.h"

#include <algorithm>
#include <cerrno>
#include <gtest/gtest.h>
#include <iconv.h>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;

// One glibc conversion of a whole small input; nothing where glibc refuses any of it.
class TGlibc {
public:
    TGlibc(const char* to, const char* from) : FHandle(iconv_open(to, from)) {
        if (FHandle == reinterpret_cast<iconv_t>(-1))
            throw std::runtime_error(std::string("iconv_open ") + from + " -> " + to);
    }
    ~TGlibc() { iconv_close(FHandle); }
    TGlibc(const TGlibc&) = delete;
    TGlibc& operator=(const TGlibc&) = delete;

    std::optional<Bytes> operator()(Bytes input) {
        iconv(FHandle, nullptr, nullptr, nullptr, nullptr);
        Bytes out(4 * input.size() + 16);
        auto* in = reinterpret_cast<char*>(input.data());
        auto* target = reinterpret_cast<char*>(out.data());
        std::size_t left = input.size();
        std::size_t room = out.size();
        if (iconv(FHandle, &in, &left, &target, &room) == static_cast<std::size_t>(-1) || left != 0)
            return std::nullopt;
        out.resize(out.size() - room);
        return out;
    }

private:
    iconv_t FHandle;
};

Bytes Utf16Bytes(const std::u16string& text) {
    Bytes bytes;
    for (const char16_t unit : text) {
        bytes.push_back(static_cast<std::uint8_t>(unit));
        bytes.push_back(static_cast<std::uint8_t>(unit >> 8));
    }
    return bytes;
}

std::u16string TextOf(const Bytes& utf16le) {
    std::u16string text;
    for (std::size_t i = 0; i + 1 < utf16le.size(); i += 2)
        text.push_back(static_cast<char16_t>(utf16le[i] | utf16le[i + 1] << 8));
    return text;
}

struct TStreamed {
    Bytes Out;
    std::uint64_t Lost;
};
TStreamed Stream(const Bytes& source, TEncodingCode from, TEncodingCode to,
                 std::size_t blockSize = DefaultStreamBlockSize) {
    TSpanSource reader(source);
    TCollectSink sink;
    const TStreamConversionResult result = ConvertStream(reader, from, sink, to, blockSize);
    return {sink.Collected, result.Loss.Count};
}

struct TWindowsEncoding {
    TEncodingCode Code;
    const char* GlibcName;
};
const TWindowsEncoding WindowsEncodings[] = {{ecShiftJisWindows, "CP932"},
                                             {ecEucWindows, "EUC-JP-MS"}};

// Every input of one to three bytes that could form a character: single bytes, pairs with a
// lead from 0x80 on, and the EUC triples behind 0x8F.
std::vector<Bytes> CandidateForms(TEncodingCode encoding) {
    std::vector<Bytes> forms;
    for (int b = 0; b < 0x100; ++b)
        forms.push_back({static_cast<std::uint8_t>(b)});
    for (int lead = 0x80; lead < 0x100; ++lead)
        for (int trail = 0; trail < 0x100; ++trail)
            forms.push_back({static_cast<std::uint8_t>(lead), static_cast<std::uint8_t>(trail)});
    if (encoding == ecEucWindows)
        for (int second = 0x80; second < 0x100; ++second)
            for (int third = 0x80; third < 0x100; ++third)
                forms.push_back(
                    {0x8F, static_cast<std::uint8_t>(second), static_cast<std::uint8_t>(third)});
    return forms;
}

TEST(WindowsEncodings, EveryCharacterGlibcReadsComesOutEqual) {
    for (const auto& [code, name] : WindowsEncodings) {
        TGlibc glibc("UTF-16LE", name);
        std::set<std::u16string> multiByteCharacters;
        Bytes allForms; // every form in a row, so that the fast runs read them too
        for (const Bytes& form : CandidateForms(code)) {
            const std::optional<Bytes> expected = glibc(form);
            // One character only: a pair glibc reads as two single bytes is covered by those.
            if (!expected || expected->size() != 2)
                continue;
            const std::u16string text = TextOf(*expected);
            ASSERT_EQ(ConvertBytesToUnicode(form, code), text)
                << name << " " << ::testing::PrintToString(form);
            const TStreamed streamed = Stream(form, code, ecUnicode);
            ASSERT_EQ(streamed.Out, *expected) << name << " " << ::testing::PrintToString(form);
            ASSERT_EQ(streamed.Lost, 0u);
            if (form.size() > 1 && !(code == ecEucWindows && form[0] == 0x8E))
                multiByteCharacters.insert(text);
            allForms.insert(allForms.end(), form.begin(), form.end());
        }
        EXPECT_EQ(Stream(allForms, code, ecUnicode).Out, glibc(allForms)) << name;
        // The counts glibc's own tables give: nothing was left out of the search.
        EXPECT_EQ(multiByteCharacters.size(), code == ecShiftJisWindows ? 9206u : 14991u) << name;
    }
}

TEST(WindowsEncodings, EveryUnitGlibcWritesGivesTheSameBytesAndTheRestIsLost) {
    for (const auto& [code, name] : WindowsEncodings) {
        TGlibc glibc(name, "UTF-16LE");
        const Bytes replacement = code == ecShiftJisWindows ? Bytes{0x81, 0xA1} : Bytes{0xA2, 0xA3};
        std::size_t written = 0;
        for (std::int32_t unit = 0; unit <= 0xFFFF; ++unit) {
            if (unit >= 0xD800 && unit <= 0xDFFF)
                continue;
            const std::u16string text(1, static_cast<char16_t>(unit));
            const std::optional<Bytes> expected = glibc(Utf16Bytes(text));
            // Big-endian, so that U+FEFF is read as a character and not skipped as a mark.
            const Bytes bigEndian{static_cast<std::uint8_t>(unit >> 8),
                                  static_cast<std::uint8_t>(unit)};
            const TStreamed streamed = Stream(bigEndian, ecUnicodeReversed, code);
            ASSERT_EQ(ConvertUnicodeToBytes(text, code), streamed.Out)
                << name << " U+" << std::hex << unit;
            if (expected) {
                ++written;
                ASSERT_EQ(streamed.Out, *expected) << name << " U+" << std::hex << unit;
                ASSERT_EQ(streamed.Lost, 0u) << name << " U+" << std::hex << unit;
            } else {
                ASSERT_EQ(streamed.Out, replacement) << name << " U+" << std::hex << unit;
                ASSERT_EQ(streamed.Lost, 1u) << name << " U+" << std::hex << unit;
            }
        }
        EXPECT_EQ(written, code == ecShiftJisWindows ? 9406u : 15222u) << name;
    }
}

// What glibc refuses: U+FFFD, counted, and never a byte after it swallowed that could start
// a character of its own.
TEST(WindowsEncodings, BrokenInputBecomesReplacementWithoutSwallowingWhatFollows) {
    struct TCase {
        TEncodingCode Code;
        Bytes Input;
        std::u16string Text;
        std::uint64_t Lost;
    };
    const TCase cases[] = {
        {ecShiftJisWindows,
         {0xFA, 0x9F, 0x0A},
         u"\u590B\n",
         0}, // a Shift JIS single byte leads here
        {ecShiftJisWindows, {0x81, 0x0A, 0x41}, u"\uFFFD\nA", 1},
        {ecShiftJisWindows, {0x85, 0x41}, u"\uFFFDA", 1}, // a lead glibc gives no pairs
        {ecShiftJisWindows, {0x85, 0x9F}, u"\uFFFD", 1},
        {ecShiftJisWindows, {0x81, 0x7F}, u"\uFFFD\x7F", 1},
        {ecShiftJisWindows, {0x80, 0xA0, 0xFD, 0xFE, 0xFF}, u"\uFFFD\uFFFD\uFFFD\uFFFD\uFFFD", 5},
        {ecShiftJisWindows, {0x41, 0x88}, u"A\uFFFD", 1}, // cut off at the end
        {ecShiftJisWindows, {0xF0, 0x40, 0xB1}, u"\uE000\uFF71", 0},
        {ecEucWindows, {0xA1, 0x0A}, u"\uFFFD\n", 1},
        {ecEucWindows, {0xA9, 0xA1, 0x41}, u"\uFFFDA", 1}, // a row glibc leaves empty
        {ecEucWindows, {0x8E, 0x0A}, u"\uFFFD\n", 1},
        {ecEucWindows, {0x8E, 0xE0}, u"\uFFFD\uFFFD", 2},
        {ecEucWindows, {0x8F, 0x0A}, u"\uFFFD\n", 1},
        {ecEucWindows, {0x8F, 0xA2, 0x0A}, u"\uFFFD\n", 1},
        {ecEucWindows, {0x8F, 0xA1, 0xA1, 0x41}, u"\uFFFDA", 1}, // a triple glibc leaves empty
        {ecEucWindows, {0x41, 0x8F, 0xB0}, u"A\uFFFD", 1},
        {ecEucWindows, {0xA0, 0xFF, 0x8F}, u"\uFFFD\uFFFD\uFFFD", 3},
        {ecEucWindows, {0x8F, 0xA2, 0xAF, 0x8E, 0xB1, 0xF5, 0xA1}, u"\u02D8\uFF71\uE000", 0},
    };
    for (const TCase& c : cases) {
        const std::string label = ::testing::PrintToString(c.Input);
        EXPECT_EQ(ConvertBytesToUnicode(c.Input, c.Code), c.Text) << label;
        const TStreamed streamed = Stream(c.Input, c.Code, ecUnicode, 1);
        EXPECT_EQ(TextOf(streamed.Out), c.Text) << label;
        EXPECT_EQ(streamed.Lost, c.Lost) << label;
    }
}

// Every character either variant reads, through UTF-8 and the other variant and back.
TEST(WindowsEncodings, EveryExtensionCharacterSurvivesTheRoundTrip) {
    std::u16string text;
    TGlibc cp932("UTF-16LE", "CP932");
    for (const Bytes& form : CandidateForms(ecShiftJisWindows))
        if (const auto unit = cp932(form); unit && unit->size() == 2 && form.size() == 2)
            text += TextOf(*unit);
    ASSERT_GT(text.size(), 9000u);
    const Bytes windows = ConvertUnicodeToBytes(text, ecShiftJisWindows);
    const Bytes utf8 = Stream(windows, ecShiftJisWindows, ecUtf8).Out;
    const TStreamed euc = Stream(utf8, ecUtf8, ecEucWindows);
    EXPECT_EQ(euc.Lost, 0u);
    const TStreamed direct = Stream(windows, ecShiftJisWindows, ecEucWindows);
    EXPECT_EQ(direct.Out, euc.Out);
    EXPECT_EQ(direct.Lost, 0u);
    const Bytes utf8Again = Stream(euc.Out, ecEucWindows, ecUtf8).Out;
    EXPECT_EQ(utf8Again, utf8);
    const TStreamed back = Stream(utf8Again, ecUtf8, ecShiftJisWindows);
    EXPECT_EQ(back.Out, windows);
    EXPECT_EQ(back.Lost, 0u);
    EXPECT_EQ(ConvertBytesToUnicode(back.Out, ecShiftJisWindows), text);
}

// The ten encodings never see the Windows mapping: between them the maps are the ones they
// always had, and what they cannot carry from a Windows variant is lost.
TEST(WindowsEncodings, TenEncodingsKeepTheirOwnMapping) {
    const TEncodingCode ten[] = {ecAscii,  ecEuc,     ecShiftJis, ecJis,  ecOldJis,
                                 ecNecJis, ecUnicode, ecUtf7,     ecUtf8, ecUnicodeReversed};
    for (const TEncodingCode from : ten)
        for (const TEncodingCode to : ten)
            ASSERT_EQ(&CodeMapsFor(from, to), &CurrentCodeMaps()) << from << " -> " << to;

    const Bytes circled{0x87, 0x40, 0x0A}; // (1) in NEC row 13
    const TStreamed toSjis = Stream(circled, ecShiftJisWindows, ecShiftJis);
    EXPECT_EQ(toSjis.Out, (Bytes{0x81, 0xA1, 0x0A}));
    EXPECT_EQ(toSjis.Lost, 1u);
    const TStreamed toWindows =
        Stream(Bytes{0x88, 0x9F, 0x81, 0x60}, ecShiftJis, ecShiftJisWindows);
    EXPECT_EQ(toWindows.Out, (Bytes{0x88, 0x9F, 0x81, 0x60}));
    EXPECT_EQ(toWindows.Lost, 0u);
}

// Blocks of any size give what the two passes over the whole input give with the same maps;
// beside the ten's byte encodings, also what the whole text gives.
TEST(WindowsEncodings, StreamingEqualsTheWholeInput) {
    std::mt19937 random(932);
    const std::vector<Bytes> pieces = {{0x87, 0x40},
                                       {0xFA, 0x40},
                                       {0xED, 0x40},
                                       {0x82, 0xA0},
                                       {0xB1},
                                       {0x8E, 0xB1},
                                       {0x8F, 0xB0, 0xA1},
                                       {0xA4, 0xA2},
                                       {0x0A},
                                       {0x41},
                                       {0xF0, 0x40},
                                       {0x81},
                                       {0x8F},
                                       {0xE3, 0x81, 0x82}};
    auto whole = [](const Bytes& input, TEncodingCode from, TEncodingCode to) {
        const TCodeMaps& maps = CodeMapsFor(from, to);
        TJISCBytes codes;
        TJISCBytes out;
        DecodeBytes(input, from, codes, &maps);
        EncodeCodes(codes, to, out, &maps);
        return out;
    };
    for (int round = 0; round < 40; ++round) {
        Bytes input;
        for (std::size_t n = random() % 200; n > 0; --n) {
            const Bytes& piece = pieces[random() % pieces.size()];
            input.insert(input.end(), piece.begin(), piece.end());
            if (random() % 8 == 0)
                input.push_back(static_cast<std::uint8_t>(random()));
        }
        for (const auto& [code, name] : WindowsEncodings) {
            for (const TEncodingCode other :
                 {ecUtf8, ecUnicode, ecShiftJis, ecEuc, ecShiftJisWindows, ecEucWindows}) {
                const std::size_t block = 1 + random() % 7;
                const Bytes there = Stream(input, code, other, block).Out;
                const Bytes back = Stream(input, other, code, block).Out;
                EXPECT_EQ(there, whole(input, code, other)) << name << " -> " << other;
                EXPECT_EQ(back, whole(input, other, code)) << other << " -> " << name;
                if (other == ecShiftJis || other == ecEuc || other == code) {
                    EXPECT_EQ(there,
                              ConvertUnicodeToBytes(ConvertBytesToUnicode(input, code), other));
                    EXPECT_EQ(back,
                              ConvertUnicodeToBytes(ConvertBytesToUnicode(input, other), code));
                }
            }
        }
    }
}

} // namespace

namespace {

Bytes Repeated(const Bytes& piece, std::size_t times) {
    Bytes bytes;
    for (std::size_t i = 0; i < times; ++i)
        bytes.insert(bytes.end(), piece.begin(), piece.end());
    return bytes;
}

// The rules' Shift JIS or EUC becomes the Windows variant only for a character that only the
// variant defines, wherever in the input it stands.
TEST(WindowsEncodings, GuessTurnsToTheWindowsVariantOnlyForItsOwnCharacters) {
    const Bytes sjis{0x93, 0xFA, 0x96, 0x7B, 0x8C, 0xEA, 0x0A}; // three kanji and a line break
    const Bytes euc{0xC6, 0xFC, 0xCB, 0xDC, 0xB8, 0xEC, 0x0A};
    const Bytes far = Repeated(sjis, 20000); // past the first block of a read
    struct TCase {
        Bytes Input;
        TEncodingCode Rules;
        TEncodingCode Guess;
    };
    auto with = [](Bytes bytes, const Bytes& tail) {
        bytes.insert(bytes.end(), tail.begin(), tail.end());
        return bytes;
    };
    const TCase cases[] = {
        {sjis, ecShiftJis, ecShiftJis},
        {with(sjis, {0x87, 0x40}), ecShiftJis, ecShiftJisWindows}, // NEC row 13
        {with(sjis, {0xED, 0x40}), ecShiftJis, ecShiftJisWindows}, // NEC-selected IBM
        {with(sjis, {0xFA, 0x9F}), ecShiftJis, ecShiftJisWindows}, // IBM
        {with(sjis, {0xF0, 0x40}), ecShiftJis, ecShiftJis},        // user-defined
        {with(sjis, {0x81, 0x87, 0x40}), ecShiftJis, ecShiftJis},  // 0x87 as a trail
        {with(far, {0x87, 0x40}), ecShiftJis, ecShiftJisWindows},
        {euc, ecEuc, ecEuc},
        {with(euc, {0xAD, 0xA1}), ecEuc, ecEucWindows},       // NEC row 13
        {with(euc, {0x8F, 0xB0, 0xA1}), ecEuc, ecEucWindows}, // JIS X 0212
        {with(euc, {0xF5, 0xA1}), ecEuc, ecEuc},              // user-defined
        {with(euc, {0xA1, 0xAD, 0xA1}), ecEuc, ecEuc},        // 0xAD as a trail
    };
    for (const TCase& c : cases) {
        const TEncodingGuess guess = GuessBytesEncoding(c.Input);
        EXPECT_EQ(guess.RulesCode, c.Rules) << ::testing::PrintToString(c.Input.size());
        EXPECT_EQ(guess.Code, c.Guess) << ::testing::PrintToString(c.Input.size());
    }
}

} // namespace

namespace {

// What Shift JIS and EUC lose and their Windows variants would carry is counted apart, from
// every kind of source, also where the characters come in a later block.
TEST(WindowsEncodings, LossIntoShiftJisOrEucCountsWhatTheVariantWouldKeep) {
    const Bytes later(200000, 'a');
    auto with = [&later](const Bytes& tail) {
        Bytes bytes = later;
        bytes.insert(bytes.end(), tail.begin(), tail.end());
        return bytes;
    };
    struct TCase {
        Bytes Input;
        TEncodingCode From, To;
        std::uint64_t Lost, Kept;
    };
    const TCase cases[] = {
        // (1), WAVE DASH and a kanji: the first two have no code in Shift JIS.
        {{0xE2, 0x91, 0xA0, 0xE3, 0x80, 0x9C, 0xE4, 0xBA, 0x9C}, ecUtf8, ecShiftJis, 2, 2},
        {with({0xE2, 0x91, 0xA0, 0x0A}), ecUtf8, ecEuc, 1, 1},
        {{0x87, 0x40, 0xED, 0x40, 0x0A}, ecShiftJisWindows, ecEuc, 2, 2},
        {{0x87, 0x40}, ecShiftJis, ecShiftJis, 1, 0},         // Shift JIS reads no character there
        {{0xF0, 0x9F, 0x98, 0x80}, ecUtf8, ecShiftJis, 1, 0}, // no variant has it either
        {{0xE2, 0x91, 0xA0}, ecUtf8, ecUtf7, 1, 0},           // no variant to point to
    };
    for (const TCase& c : cases) {
        TSpanSource reader(c.Input);
        TCollectSink sink;
        const TStreamConversionResult result = ConvertStream(reader, c.From, sink, c.To, 4096);
        EXPECT_EQ(result.Loss.Count, c.Lost) << c.From << " -> " << c.To;
        EXPECT_EQ(result.KeptByWindowsVariant, c.Kept) << c.From << " -> " << c.To;
    }
}

} // namespace
