#include "WindowsVariant.h"

#include "InputBlocks.h"
#include "JisMapping.h"
#include "WindowsMapping.h"
#include "tables/WindowsTables.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <vector>

namespace {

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

// The stepping scan, one character after another from p, which starts one, up to end: the
// definition the faster scan below keeps to. Reads up to two bytes past end, which must be
// readable; a character that they complete does not count.
template <class Variant>
bool StepsOntoOnlyWindows(const Variant& variant, const std::uint8_t* p, const std::uint8_t* end) {
    while (p < end) {
        const std::size_t length = variant.Length(p);
        if (length > 1 && length <= static_cast<std::size_t>(end - p) && variant.OnlyWindowsAt(p))
            return true;
        p += length;
    }
    return false;
}

using TBytes16 = std::uint8_t __attribute__((vector_size(16)));

// What a variant's tables say of single bytes, so that the scan can skip ahead: which bytes
// may start a character only the variant defines, and which always end a character (the next
// one starts right after them, whatever stood before).
template <class Variant> class TSkipTables {
public:
    TSkipTables() {
        std::array<std::uint8_t, 3> probe{0, 0, 0xA1}; // a third byte that lets a triple be one
        for (int b = 0; b < 256; ++b) {
            bool longer = false;
            probe[0] = static_cast<std::uint8_t>(b);
            for (int t = 0; t < 256; ++t) {
                probe[1] = static_cast<std::uint8_t>(t);
                const std::size_t length = FVariant.Length(probe.data());
                longer = longer || length > 1;
                // Which triples only the variant defines is left to the stepping.
                FSuspect[b] = FSuspect[b] || length > 2 ||
                              (length == 2 && FVariant.OnlyWindowsAt(probe.data()));
            }
            // A byte of A1..FE may stand inside a triple, before its last byte.
            FEnds[b] = !longer && !(Variant::Triples && b >= 0xA1 && b <= 0xFE);
        }
        MakeRanges();
    }

    const Variant& Steps() const { return FVariant; }
    bool Ends(std::uint8_t b) const { return FEnds[b]; }

    // The first byte from p on, before end, that may start a character only the variant
    // defines; end where none does.
    const std::uint8_t* FindSuspect(const std::uint8_t* p, const std::uint8_t* end) const {
        if (FRanges == 0)
            return end;
        for (; end - p >= 16; p += 16) {
            TBytes16 b;
            std::memcpy(&b, p, 16);
            const auto hit = ((b - FLow[0]) <= FWidth[0]) | ((b - FLow[1]) <= FWidth[1]) |
                             ((b - FLow[2]) <= FWidth[2]);
            std::uint64_t halves[2];
            std::memcpy(halves, &hit, sizeof halves);
            if ((halves[0] | halves[1]) == 0)
                continue;
            for (int i = 0; i < 16; ++i)
                if (FSuspect[p[i]])
                    return p + i;
        }
        while (p != end && !FSuspect[*p])
            ++p;
        return p;
    }

private:
    // The suspect bytes within at most three ranges, merged across the smallest gaps.
    void MakeRanges() {
        std::vector<std::pair<int, int>> ranges;
        for (int b = 0; b < 256; ++b) {
            if (!FSuspect[b])
                continue;
            if (!ranges.empty() && ranges.back().second == b - 1)
                ranges.back().second = b;
            else
                ranges.emplace_back(b, b);
        }
        while (ranges.size() > FLow.size()) {
            std::size_t at = 0;
            for (std::size_t i = 1; i + 1 < ranges.size(); ++i)
                if (ranges[i + 1].first - ranges[i].second <
                    ranges[at + 1].first - ranges[at].second)
                    at = i;
            ranges[at].second = ranges[at + 1].second;
            ranges.erase(ranges.begin() + static_cast<std::ptrdiff_t>(at) + 1);
        }
        FRanges = ranges.size();
        for (std::size_t i = 0; i < FLow.size(); ++i) {
            // Unused places repeat the first range.
            const auto& [low, high] = ranges[i < ranges.size() ? i : 0];
            FLow[i] = static_cast<std::uint8_t>(low);
            FWidth[i] = static_cast<std::uint8_t>(high - low);
        }
    }

    Variant FVariant;
    std::array<bool, 256> FSuspect{};
    std::array<bool, 256> FEnds{};
    std::size_t FRanges = 0;
    std::array<std::uint8_t, 3> FLow{};
    std::array<std::uint8_t, 3> FWidth{};
};

// The stepping scan's answer over [pos, limit) without stepping through every character:
// only a suspect byte can start a character that counts, and whether one starts a character
// follows from the last byte before it that ends one, and from there in steps of two bytes as
// long as every step takes two. pos starts a character; afterwards it is the first start at
// or past limit. Everything a step at a position before limit reads lies in the block.
template <class Variant>
bool SkipsOntoOnlyWindows(const TSkipTables<Variant>& tables, const std::uint8_t* block,
                          std::size_t& pos, std::size_t limit) {
    const Variant& steps = tables.Steps();
    while (pos < limit) {
        const std::size_t suspect =
            static_cast<std::size_t>(tables.FindSuspect(block + pos, block + limit) - block);
        std::size_t start = suspect;
        while (start > pos && !tables.Ends(block[start - 1]))
            --start;
        std::size_t at = start;
        while (at < suspect && steps.Length(block + at) == 2)
            at += 2;
        if (at < suspect) {
            // A character of another length: stepping takes over up to the suspect byte.
            for (pos = at; pos < suspect;)
                pos += steps.Length(block + pos);
        } else if (at == suspect && suspect < limit) {
            const std::size_t length = steps.Length(block + at);
            if (length > 1 && steps.OnlyWindowsAt(block + at))
                return true;
            pos = at + length;
        } else {
            pos = at; // past the suspect byte (inside the character before it), or the end
        }
    }
    return false;
}

template <class Variant> bool HoldsOnlyWindows(TInputBlocks& input) {
    static const TSkipTables<Variant> tables;
    constexpr std::size_t Reach = 2; // the most bytes a step reads past its first
    input.Rewind();
    std::size_t keep = 0;
    for (;;) {
        const std::span<const std::uint8_t> block = input.Next(keep);
        if (block.size() == keep) {
            // The end: what is left steps with zeros after it.
            std::array<std::uint8_t, TInputBlocks::MaxKeep + Reach> tail{};
            std::copy(block.begin(), block.end(), tail.begin());
            return StepsOntoOnlyWindows(tables.Steps(), tail.data(), tail.data() + block.size());
        }
        std::size_t pos = 0;
        if (SkipsOntoOnlyWindows(tables, block.data(), pos,
                                 block.size() > Reach ? block.size() - Reach : 0))
            return true;
        keep = block.size() - pos;
    }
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
    const std::uint8_t* const begin = padded.data();
    const std::uint8_t* const end = begin + bytes.size();
    if (code == ecShiftJis)
        return StepsOntoOnlyWindows(TCp932{}, begin, end) ? ecShiftJisWindows : code;
    if (code == ecEuc)
        return StepsOntoOnlyWindows(TEucMs{}, begin, end) ? ecEucWindows : code;
    return code;
}
