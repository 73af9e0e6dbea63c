#include "SecondOpinion.h"

#include "InputBlocks.h"
#include "JisMapping.h"
#include "tables/SecondOpinionTables.h"

#include <algorithm>
#include <cstring>

namespace {

bool InRange(std::uint8_t b, std::uint8_t low, std::uint8_t high) {
    return b >= low && b <= high;
}

// Costs in quarter bits, as in the tables: a byte that neither reading can place costs 24
// bits, and EUC must read 2^8 times likelier than Shift JIS before it replaces the fallback,
// so that a few ambiguous characters keep the rules' answer.
constexpr int InvalidByteCost = 96;
constexpr int EucMargin = 32;

// The cost of a run of half-width katakana, one kana after another.
class TKanaRun {
public:
    void Kana(std::uint8_t b) {
        const int state = b - 0xA0;
        FCost += KanaPairCost[static_cast<std::size_t>(FState)][static_cast<std::size_t>(state)];
        FState = state;
    }
    void End() {
        if (FState != 0)
            FCost += KanaPairCost[static_cast<std::size_t>(FState)][0];
        FState = 0;
    }
    int Cost() const { return FCost; }

private:
    int FState = 0;
    int FCost = 0;
};

int CharCost(int row, int cell) {
    if (row >= 94)
        return 2 * InvalidByteCost; // the user-defined area
    return JisCharCost[static_cast<std::size_t>(row)][static_cast<std::size_t>(cell)];
}

// The cost of the bytes read one way, as Japanese text would spend it. ASCII costs the same
// either way and is left out; a character cut off by the end is a byte out of place. step
// reads the character at a byte of 0x80 or more (c: the next byte, 0 at the end), adds its
// cost and answers how many bytes it took.
template <class Step> int ReadingCost(std::span<const std::uint8_t> s, Step step) {
    TKanaRun kana;
    int cost = 0;
    std::size_t i = 0;
    while (i < s.size()) {
        const std::uint8_t b = s[i];
        if (b < 0x80) {
            kana.End();
            ++i;
            continue;
        }
        i += step(b, i + 1 < s.size() ? s[i + 1] : std::uint8_t{0}, kana, cost);
    }
    kana.End();
    return cost + kana.Cost();
}

int EucCost(std::span<const std::uint8_t> s) {
    return ReadingCost(
        s, [](std::uint8_t b, std::uint8_t c, TKanaRun& kana, int& cost) -> std::size_t {
            if (b == 0x8E && InRange(c, 0xA1, 0xDF)) {
                kana.Kana(c);
                return 2;
            }
            if (InRange(b, 0xA1, 0xFE) && InRange(c, 0xA1, 0xFE)) {
                kana.End();
                cost += CharCost(b - 0xA1, c - 0xA1);
                return 2;
            }
            cost += InvalidByteCost;
            return 1;
        });
}

int ShiftJisCost(std::span<const std::uint8_t> s) {
    return ReadingCost(
        s, [](std::uint8_t b, std::uint8_t c, TKanaRun& kana, int& cost) -> std::size_t {
            if (InRange(b, 0xA1, 0xDF)) {
                kana.Kana(b);
                return 1;
            }
            if ((InRange(b, 0x81, 0x9F) || InRange(b, 0xE0, 0xFC)) &&
                (InRange(c, 0x40, 0x7E) || InRange(c, 0x80, 0xFC))) {
                kana.End();
                const int row = (b < 0xA0 ? b - 0x81 : b - 0xC1) * 2 + (c >= 0x9F ? 1 : 0);
                const int cell = c >= 0x9F ? c - 0x9F : c - 0x40 - (c >= 0x80 ? 1 : 0);
                cost += CharCost(row, cell);
                return 2;
            }
            cost += InvalidByteCost;
            return 1;
        });
}

bool IsAsciiText(std::uint32_t unit) {
    return unit == 0x09 || unit == 0x0A || unit == 0x0D || (unit >= 0x20 && unit <= 0x7E);
}

// A character of Japanese text that JIS X 0208 holds: kana, kanji, ideographic punctuation
// and full-width forms.
bool IsJapanese(std::uint32_t unit) {
    const bool block = (unit >= 0x3000 && unit <= 0x30FF) || (unit >= 0x4E00 && unit <= 0x9FFF) ||
                       (unit >= 0xFF00 && unit <= 0xFFEF);
    return block && UnicodeToJis(static_cast<std::int32_t>(unit), 0) != 0;
}

int Base64Value(std::uint8_t b) {
    if (InRange(b, 'A', 'Z'))
        return b - 'A';
    if (InRange(b, 'a', 'z'))
        return b - 'a' + 26;
    if (InRange(b, '0', '9'))
        return b - '0' + 52;
    if (b == '+')
        return 62;
    if (b == '/')
        return 63;
    return -1;
}

} // namespace

TSecondOpinion JudgeEucOrShiftJis(std::span<const std::uint8_t> sample) {
    const int euc = EucCost(sample);
    const int shiftJis = ShiftJisCost(sample);
    const std::string bits = std::to_string(std::abs(shiftJis - euc) / 4);
    if (shiftJis - euc > EucMargin)
        return {ecEuc, "reads as Japanese in EUC, " + bits + " bits likelier than as Shift JIS"};
    if (euc >= shiftJis)
        return {ecUnknown, "reads as Shift JIS, " + bits + " bits likelier than as EUC"};
    return {ecUnknown, "reads as EUC only " + bits + " bits likelier than as Shift JIS"};
}

TSecondOpinion JudgeUnmarkedUtf16(std::span<const std::uint8_t> sample) {
    const std::size_t units = sample.size() / 2;
    // Text in an 8-bit encoding holds no zero byte; UTF-16 text with any ASCII in it does.
    if (units == 0 || std::memchr(sample.data(), 0, units * 2) == nullptr)
        return {};
    struct TCount {
        std::size_t Uncoded = 0;
        std::size_t Text = 0;
    };
    TCount little, big;
    for (std::size_t i = 0; i < units * 2; i += 2) {
        const std::uint32_t le = sample[i] | sample[i + 1] << 8;
        const std::uint32_t be = sample[i] << 8 | sample[i + 1];
        little.Uncoded += UnicodeToJis(static_cast<std::int32_t>(le), 0) == 0;
        big.Uncoded += UnicodeToJis(static_cast<std::int32_t>(be), 0) == 0;
        little.Text += IsAsciiText(le);
        big.Text += IsAsciiText(be);
    }
    const bool isLittle =
        little.Uncoded < big.Uncoded || (little.Uncoded == big.Uncoded && little.Text >= big.Text);
    const TCount& order = isLittle ? little : big;
    // A small share: an emoji in a line, a few accented letters in a page.
    if (order.Text == 0 || order.Uncoded * 8 > units)
        return {};
    return {isLittle ? ecUnicode : ecUnicodeReversed,
            std::string("UTF-16 ") + (isLittle ? "little" : "big") + "-endian text, " +
                std::to_string(order.Uncoded) + " of " + std::to_string(units) +
                " units without a JIS code"};
}

TSecondOpinion JudgeUtf7(std::span<const std::uint8_t> sample) {
    if (std::any_of(sample.begin(), sample.end(), [](std::uint8_t b) { return b >= 0x80; }))
        return {};
    std::size_t units = 0;
    std::size_t japanese = 0;
    std::size_t i = 0;
    while (i < sample.size()) {
        if (sample[i++] != '+')
            continue;
        if (i < sample.size() && sample[i] == '-') {
            ++i; // "+-" is the plus sign
            continue;
        }
        std::uint32_t bits = 0;
        int count = 0;
        std::size_t runUnits = 0;
        for (; i < sample.size() && Base64Value(sample[i]) >= 0; ++i) {
            bits = bits << 6 | static_cast<std::uint32_t>(Base64Value(sample[i]));
            count += 6;
            if (count >= 16) {
                count -= 16;
                const std::uint32_t unit = (bits >> count) & 0xFFFF;
                ++runUnits;
                japanese += IsJapanese(unit);
            }
        }
        // A run must end on its last unit with zero bits to spare; one that the sample cuts
        // off is judged by the units it holds.
        const bool cut = i == sample.size();
        if (runUnits == 0 || (!cut && (count >= 6 || (bits & ((1u << count) - 1)) != 0)))
            return {}; // a plus sign that opens no well-formed run: not UTF-7
        units += runUnits;
        if (i < sample.size() && sample[i] == '-')
            ++i;
    }
    if (japanese < 2 || japanese * 2 < units)
        return {};
    return {ecUtf7, "+...- runs decode to Japanese text (" + std::to_string(japanese) + " of " +
                        std::to_string(units) + " units)"};
}

std::vector<std::uint8_t> ReadOpinionSample(TInputBlocks& input) {
    std::vector<std::uint8_t> sample;
    input.Rewind();
    while (sample.size() < SecondOpinionSampleSize) {
        const std::span<const std::uint8_t> block = input.Next();
        if (block.empty())
            break;
        const std::size_t count = std::min(block.size(), SecondOpinionSampleSize - sample.size());
        sample.insert(sample.end(), block.begin(),
                      block.begin() + static_cast<std::ptrdiff_t>(count));
    }
    return sample;
}

bool AsksSecondOpinion(const TRulesAnswer& rules) {
    return rules.Rule == TDetectionRule::ByteScan ||
           rules.Rule == TDetectionRule::UndecidedEucSjis ||
           rules.Rule == TDetectionRule::NoneFound;
}

TSecondOpinion SecondOpinion(const TRulesAnswer& rules, std::span<const std::uint8_t> sample) {
    if (!AsksSecondOpinion(rules))
        return {};
    // The probe rejected the file; for UTF-16 without a mark that holds a few characters
    // without a JIS code, that was the wrong reason, whatever the scan said after it.
    if (TSecondOpinion utf16 = JudgeUnmarkedUtf16(sample); utf16.Code != ecUnknown)
        return utf16;
    if (rules.Rule == TDetectionRule::UndecidedEucSjis)
        return JudgeEucOrShiftJis(sample);
    if (rules.Rule == TDetectionRule::NoneFound)
        return JudgeUtf7(sample);
    return {};
}
