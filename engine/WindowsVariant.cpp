#include "WindowsVariant.h"

#include "ByteClasses.h"
#include "InputBlocks.h"
#include "JisMapping.h"
#include "WindowsMapping.h"
#include "tables/WindowsTables.h"

#include <algorithm>
#include <array>
#include <bit>
#include <vector>

namespace {

constexpr std::size_t Reach = 2; // the most bytes a step reads past its first

// A character of the variant that the ten encodings' reading of the same bytes does not give.
// The user-defined areas do not count: they say nothing about who wrote the file.
bool OnlyWindows(std::int32_t windowsCode, std::int32_t plainCode) {
    return windowsCode != 0 &&
           !(windowsCode >= WindowsPrivateBase &&
             windowsCode < WindowsPrivateBase + WindowsPrivateUnits) &&
           JisToUnicode(plainCode) == 0;
}

std::int32_t SjisCode(std::int32_t lead, std::int32_t trail) {
    const std::int32_t base = lead < 0xA0 ? 0x70 : 0xB0;
    if (trail < 0x9F)
        return (2 * (lead - base) - 1) << 8 | (trail <= 0x7F ? trail - 0x1F : trail - 0x20);
    return (2 * (lead - base)) << 8 | (trail - 0x7E);
}

// How a variant reads a character: how many bytes from p it takes (1 where it is none), and,
// for one of more bytes, whether only the variant defines it. Up to two bytes past p are
// readable.
struct TCp932 {
    const std::uint16_t* Pairs = Cp932PairTable();
    static constexpr bool Triples = false;

    std::size_t Length(const std::uint8_t* p) const {
        return p[0] >= 0x81 && Pairs[p[0] | p[1] << 8] != 0 ? 2 : 1;
    }
    bool OnlyWindowsAt(const std::uint8_t* p) const {
        const std::int32_t lead = p[0];
        const std::int32_t trail = p[1];
        const bool plainLead = lead <= 0x9F || (lead >= 0xE0 && lead <= 0xEF);
        return OnlyWindows(Pairs[lead | trail << 8], plainLead ? SjisCode(lead, trail) : 0);
    }
};

struct TEucMs {
    const std::uint16_t* Pairs = EucMsPairTable();
    static constexpr bool Triples = true; // 8F and two bytes of A1..FE

    static bool InTriple(std::uint8_t b) { return b >= 0xA1 && b <= 0xFE; }
    std::size_t Length(const std::uint8_t* p) const {
        if (p[0] == 0x8E)
            return 2;
        if (p[0] == 0x8F)
            return InTriple(p[1]) && InTriple(p[2]) ? 3 : 1;
        return p[0] >= 0xA1 && Pairs[p[0] | p[1] << 8] != 0 ? 2 : 1;
    }
    bool OnlyWindowsAt(const std::uint8_t* p) const {
        if (p[0] == 0x8E)
            return false;
        if (p[0] == 0x8F)
            return OnlyWindows(
                EucMsTripleCodes[static_cast<std::size_t>((p[1] - 0xA1) * 94 + (p[2] - 0xA1))], 0);
        return OnlyWindows(Pairs[p[0] | p[1] << 8], (p[0] << 8 | p[1]) & 0x7F7F);
    }
};

// The stepping scan, one character after another from pos, which starts one, to the first
// start at or past limit: the definition the faster scan below keeps to. A character counts
// only where it ends within size bytes; up to two bytes past limit must be readable.
template <class Variant>
bool StepsOntoOnlyWindows(const Variant& variant, const std::uint8_t* block, std::size_t& pos,
                          std::size_t limit, std::size_t size) {
    while (pos < limit) {
        const std::size_t length = variant.Length(block + pos);
        if (length > 1 && pos + length <= size && variant.OnlyWindowsAt(block + pos))
            return true;
        pos += length;
    }
    return false;
}

// Whether a byte always ends a character: it starts none longer than itself and, where there
// are triples, cannot stand inside one before its last byte (A1..FE can).
template <class Variant> bool EndsCharacter(const Variant& variant, std::uint8_t b) {
    if (Variant::Triples && b >= 0xA1 && b <= 0xFE)
        return false;
    for (int t = 0; t < 256; ++t) {
        const std::array<std::uint8_t, 3> bytes{b, static_cast<std::uint8_t>(t), 0xA1};
        if (variant.Length(bytes.data()) > 1)
            return false;
    }
    return true;
}

// What a variant's tables say of byte values, so that the scan can tell where characters
// start sixty-four bytes at a time. Leads are the bytes that may start a longer character
// (and a few more, to make the sets simpler); any other byte makes a character of its own or
// ends one, so that the next one starts after it. The scan takes a lead that starts a
// character to pair with the byte after it. Where that byte is no lead, the next character
// starts after it either way. Where it is one, the pair must really be one: it is looked up
// where the first byte is an unsure lead (one that fails to pair with a lead) or the second
// a poor trail (one that most leads fail to pair with). Suspects may start a character only
// the variant defines.
template <class Variant> class TStartTables {
public:
    TStartTables() : FClasses(MakeSets()) {}

    const Variant& Steps() const { return FVariant; }

    using TMasks = TByteClasses<4>::TMasks;

    const TByteClasses<4>& Classes() const { return FClasses; }

    // The stepping's answer over the window of sixty-four bytes from p, whose first start is
    // skip bytes in (up to two, the rest of a character before). Afterwards skip is how far
    // past the window the next start is. Up to two bytes past the window are read.
    bool WindowOntoOnlyWindows(const std::uint8_t* p, std::size_t& skip,
                               const TMasks& masks) const {
        const std::uint64_t from = ~std::uint64_t{0} << skip;
        // The pairs for a first start at bit 0 and at bit 1 need not wait for the window
        // before to say which it is.
        const std::uint64_t pairsFrom0 = PairsOf(masks[0]);
        const std::uint64_t pairsFrom1 = PairsOf(masks[0] & ~std::uint64_t{1});
        const std::uint64_t pairs = skip == 0   ? pairsFrom0
                                    : skip == 1 ? pairsFrom1
                                                : PairsOf(masks[0] & from);
        const std::uint64_t leadAfter = masks[0] >> 1 | std::uint64_t{FLead[p[64]]} << 63;
        const std::uint64_t poorAfter = masks[3] >> 1 | std::uint64_t{FPoor[p[64]]} << 63;
        for (std::uint64_t bits = pairs & ((masks[2] & leadAfter) | poorAfter); bits != 0;
             bits &= bits - 1) {
            if (!Holds(FPairs, p + std::countr_zero(bits))) {
                // The pairs are wrong from here: step through the window.
                std::size_t pos = skip;
                const bool found = StepsOntoOnlyWindows(FVariant, p, pos, 64, 64 + Reach);
                skip = pos - 64;
                return found;
            }
        }
        for (std::uint64_t bits = masks[1] & from & ~(pairs << 1); bits != 0; bits &= bits - 1) {
            const std::uint8_t* const start = p + std::countr_zero(bits);
            if (Holds(FOnlyWindowsPairs, start) ||
                (!Holds(FPairs, start) && FVariant.Length(start) > 2 &&
                 FVariant.OnlyWindowsAt(start)))
                return true;
        }
        skip = pairs >> 63;
        return false;
    }

private:
    // The leads that pair with the byte after them. Each run of leads starts a character, and
    // from there every other lead pairs with the byte after it. Adding a run's first bit to a
    // run that starts on an odd bit clears the run.
    static std::uint64_t PairsOf(std::uint64_t leads) {
        constexpr std::uint64_t Even = 0x5555555555555555;
        const std::uint64_t firsts = leads & ~(leads << 1);
        const std::uint64_t evenRuns = leads & (leads + (firsts & ~Even));
        return (evenRuns & Even) | (leads & ~evenRuns & ~Even);
    }

    using TSet = std::array<bool, 256>;
    // Bit b | t << 8 for the bytes b and t.
    using TPairs = std::array<std::uint64_t, 1024>;

    static bool Holds(const TPairs& pairs, unsigned pair) {
        return (pairs[pair >> 6] >> (pair & 63) & 1) != 0;
    }
    static bool Holds(const TPairs& pairs, const std::uint8_t* p) {
        return Holds(pairs, p[0] | unsigned{p[1]} << 8);
    }

    std::array<TNibbleSet, 4> MakeSets() {
        TSet leads{}, suspects{};
        // Pairs by second byte: sixty-four first bytes a word.
        for (unsigned pair = 0; pair < 0x10000; pair += 64) {
            std::uint64_t pairs = 0, only = 0;
            for (unsigned b = 0; b < 64; ++b) {
                const std::array<std::uint8_t, 3> bytes{static_cast<std::uint8_t>(pair + b),
                                                        static_cast<std::uint8_t>(pair >> 8), 0xA1};
                const std::size_t n = FVariant.Length(bytes.data());
                if (n < 2)
                    continue;
                leads[bytes[0]] = true;
                pairs |= std::uint64_t{n == 2} << b;
                const bool onlyWindows = n == 2 && FVariant.OnlyWindowsAt(bytes.data());
                only |= std::uint64_t{onlyWindows} << b;
                // Which triples only the variant defines is left to the stepping.
                suspects[bytes[0]] = suspects[bytes[0]] || n > 2 || onlyWindows;
            }
            FPairs[pair >> 6] = pairs;
            FOnlyWindowsPairs[pair >> 6] = only;
        }
        const TNibbleSet leadSet = TNibbleSet::Covering(leads);
        std::vector<unsigned> leadBytes;
        for (unsigned b = 0; b < 256; ++b) {
            FLead[b] = leadSet.Holds(static_cast<std::uint8_t>(b));
            if (FLead[b])
                leadBytes.push_back(b);
        }
        for (const unsigned t : leadBytes) {
            std::size_t pairing = 0;
            for (const unsigned b : leadBytes)
                pairing += Holds(FPairs, b | t << 8);
            FPoor[t] = 2 * pairing < leadBytes.size();
        }
        TSet unsure{};
        for (const unsigned t : leadBytes)
            for (const unsigned b : leadBytes)
                unsure[b] = unsure[b] || (!FPoor[t] && !Holds(FPairs, b | t << 8));
        const TNibbleSet poorSet = TNibbleSet::Covering(FPoor);
        for (int b = 0; b < 256; ++b)
            FPoor[b] = poorSet.Holds(static_cast<std::uint8_t>(b));
        return {leadSet, TNibbleSet::Covering(suspects), TNibbleSet::Covering(unsure), poorSet};
    }

    Variant FVariant;
    TPairs FPairs{};
    TPairs FOnlyWindowsPairs{};
    TSet FLead{};
    TSet FPoor{};
    TByteClasses<4> FClasses;
};

template <class Variant> const TStartTables<Variant>& StartTables() {
    static const TStartTables<Variant> tables;
    return tables;
}

// The stepping scan's answer over [pos, limit), sixty-four bytes at a time and the rest in
// steps. pos starts a character; afterwards it is the first start at or past limit. Two
// bytes past limit are in the block.
template <class Variant>
bool SkipsOntoOnlyWindows(const TStartTables<Variant>& tables, const std::uint8_t* block,
                          std::size_t& pos, std::size_t limit) {
    if (pos < limit && limit - pos >= 64) {
        const std::size_t count = (limit - pos) / 64;
        std::size_t skip = 0;
        if (tables.Classes().Scan(block + pos, count,
                                  [&](const std::uint8_t* window, const auto& masks) {
                                      return tables.WindowOntoOnlyWindows(window, skip, masks);
                                  }))
            return true;
        pos += 64 * count + skip;
    }
    return StepsOntoOnlyWindows(tables.Steps(), block, pos, limit, limit + Reach);
}

template <class Variant> bool HoldsOnlyWindowsInTurn(TInputBlocks& input) {
    const Variant steps;
    input.Rewind();
    std::size_t keep = 0;
    for (bool first = true;; first = false) {
        const std::span<const std::uint8_t> block = input.Next(keep);
        std::size_t pos = 0;
        if (block.size() == keep) {
            // The end: what is left steps with zeros after it.
            std::array<std::uint8_t, TInputBlocks::MaxKeep + Reach> tail{};
            std::copy(block.begin(), block.end(), tail.begin());
            return StepsOntoOnlyWindows(steps, tail.data(), pos, block.size(), block.size());
        }
        // A short first block is stepped: building the tables costs about as much as stepping
        // through StepUpTo bytes.
        constexpr std::size_t StepUpTo = std::size_t{32} << 10;
        const std::size_t limit = block.size() > Reach ? block.size() - Reach : 0;
        if (first && block.size() <= StepUpTo
                ? StepsOntoOnlyWindows(steps, block.data(), pos, limit, block.size())
                : SkipsOntoOnlyWindows(StartTables<Variant>(), block.data(), pos, limit))
            return true;
        keep = block.size() - pos;
    }
}

// A large input in two parts, cut after a byte that ends a character: each part then reads
// as the whole does. Where no such byte stands shortly before the middle, in one. The skip
// tables are left to the parts: a first block may decide without them.
template <class Variant> bool HoldsOnlyWindows(TInputBlocks& input) {
    constexpr std::size_t Near = 4096;
    const std::uint64_t size = input.PartsSize();
    if (size == 0)
        return HoldsOnlyWindowsInTurn<Variant>(input);
    std::array<std::uint8_t, Near> near;
    const std::uint64_t from = size / 2 - std::min<std::uint64_t>(size / 2, Near);
    const std::size_t count = input.ReadAt(from, std::span(near).first(size / 2 - from));
    const Variant steps;
    std::array<bool, 256> known{}, ends{};
    const auto endsCharacter = [&](std::uint8_t b) {
        if (!known[b]) {
            known[b] = true;
            ends[b] = EndsCharacter(steps, b);
        }
        return ends[b];
    };
    std::size_t after = count;
    while (after > 0 && !endsCharacter(near[after - 1]))
        --after;
    if (after == 0)
        return HoldsOnlyWindowsInTurn<Variant>(input);
    const auto [first, second] = ScanInParts(
        input, from + after,
        [](TInputBlocks& part, bool) { return HoldsOnlyWindowsInTurn<Variant>(part); },
        [](bool holds) { return holds; });
    return first || second;
}

} // namespace

TEncodingCode WindowsVariantOf(TEncodingCode code, TInputBlocks& input) {
    if (code == ecShiftJis)
        return HoldsOnlyWindows<TCp932>(input) ? ecShiftJisWindows : code;
    if (code == ecEuc)
        return HoldsOnlyWindows<TEucMs>(input) ? ecEucWindows : code;
    return code;
}

TEncodingCode WindowsVariantByStepping(TEncodingCode code, std::span<const std::uint8_t> bytes) {
    std::vector<std::uint8_t> padded(bytes.begin(), bytes.end());
    padded.resize(padded.size() + 2);
    std::size_t pos = 0;
    if (code == ecShiftJis)
        return StepsOntoOnlyWindows(TCp932{}, padded.data(), pos, bytes.size(), bytes.size())
                   ? ecShiftJisWindows
                   : code;
    if (code == ecEuc)
        return StepsOntoOnlyWindows(TEucMs{}, padded.data(), pos, bytes.size(), bytes.size())
                   ? ecEucWindows
                   : code;
    return code;
}
