#include "WindowsVariant.h"

#include "ByteLanes.h"
#include "InputBlocks.h"
#include "JisMapping.h"
#include "WindowsMapping.h"
#include "tables/WindowsTables.h"

#include <algorithm>
#include <array>
#include <bit>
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

// What a variant's tables say of byte values, so that the scan can skip ahead: which bytes may
// start a character only the variant defines (suspects), which always end a character (the
// next one starts right after them, whatever stood before), and which pairs surely make one
// character: a full lead before a trail, or a partial lead before a trail up to PartLast.
template <class Variant> class TSkipTables {
public:
    TSkipTables() {
        std::array<bool, 256> suspect{}, ends{}, trails{}, full{}, part{};
        // Two bytes, and a third that lets a triple be one.
        const auto at = [](int b, int t) {
            return std::array<std::uint8_t, 3>{static_cast<std::uint8_t>(b),
                                               static_cast<std::uint8_t>(t), 0xA1};
        };
        const auto length = [&](int b, int t) { return FVariant.Length(at(b, t).data()); };
        for (int b = 0; b < 256; ++b) {
            for (int t = 0; t < 256; ++t) {
                const std::size_t n = length(b, t);
                // Which triples only the variant defines is left to the stepping.
                suspect[b] =
                    suspect[b] || n > 2 || (n == 2 && FVariant.OnlyWindowsAt(at(b, t).data()));
            }
            ends[b] = EndsCharacter(FVariant, static_cast<std::uint8_t>(b));
        }
        // The trails are the bytes that most leads pair with.
        std::array<int, 256> leads{};
        for (int t = 0; t < 256; ++t)
            for (int b = 0; b < 256; ++b)
                leads[t] += !ends[b] && length(b, t) == 2;
        const int most = *std::max_element(leads.begin(), leads.end());
        for (int t = 0; t < 256; ++t)
            trails[t] = most > 0 && 2 * leads[t] >= most;
        // How far up each lead pairs with every trail; full leads pair with all, and the bound
        // for the partial ones is the one that covers the most pairs.
        std::array<int, 256> upTo{};
        for (int b = 0; b < 256; ++b) {
            upTo[b] = 255;
            for (int t = 0; t < 256 && upTo[b] == 255; ++t)
                if (trails[t] && (ends[b] || length(b, t) != 2))
                    upTo[b] = t - 1;
            full[b] = upTo[b] == 255;
        }
        int best = 0;
        for (int bound = 0; bound < 255; ++bound) {
            int partial = 0;
            int below = 0;
            for (int i = 0; i < 256; ++i) {
                partial += upTo[i] >= bound && upTo[i] < 255;
                below += trails[i] && i <= bound;
            }
            if (partial * below > best) {
                best = partial * below;
                FPartLast = static_cast<std::uint8_t>(bound);
            }
        }
        for (int b = 0; b < 256; ++b)
            part[b] = best > 0 && upTo[b] >= FPartLast && upTo[b] < 255;
        FSuspect = suspect;
        FEnds = ends;
        FAnySuspect = std::find(suspect.begin(), suspect.end(), true) != suspect.end();
        FSuspectRanges = decltype(FSuspectRanges)::Covering(suspect);
        FEndsRanges = decltype(FEndsRanges)::Within(ends);
        FTrails = decltype(FTrails)::Within(trails);
        FFull = decltype(FFull)::Within(full);
        FPart = decltype(FPart)::Within(part);
    }

    const Variant& Steps() const { return FVariant; }

    // The bytes that may start a character only the variant defines before a limit, found
    // sixty-four at a time.
    class TSuspects {
    public:
        TSuspects(const TSkipTables& tables, const std::uint8_t* block, std::size_t limit)
            : FTables(tables), FBlock(block), FLimit(limit) {}

        // The first suspect from at on; the limit where none is.
        std::size_t From(std::size_t at) {
            if (!FTables.FAnySuspect)
                return FLimit;
            for (;;) {
                if (at >= FEnd) {
                    if (FLimit - at < 64) {
                        while (at < FLimit && !FTables.FSuspect[FBlock[at]])
                            ++at;
                        return at;
                    }
                    FBase = at;
                    FEnd = at + 64;
                    FBits = 0;
                    for (std::size_t i = 0; i < 64; i += 16)
                        FBits |=
                            std::uint64_t{Bits(FTables.FSuspectRanges.Has(Load16(FBlock + at + i)))}
                            << i;
                }
                // The lanes may also show bytes just beside the suspects.
                for (std::uint64_t bits = FBits & ~std::uint64_t{0} << (at - FBase); bits != 0;
                     bits &= bits - 1) {
                    const std::size_t i = FBase + static_cast<std::size_t>(std::countr_zero(bits));
                    if (FTables.FSuspect[FBlock[i]])
                        return i;
                }
                at = FEnd;
            }
        }

    private:
        const TSkipTables& FTables;
        const std::uint8_t* FBlock;
        std::size_t FLimit;
        std::size_t FBase = 0; // the lanes in FBits, for the 64 bytes from here
        std::size_t FEnd = 0;  // to here; none yet
        std::uint64_t FBits = 0;
    };

    // The position after the last byte before end, from begin on, that ends a character, or
    // after an earlier one; begin where none does.
    std::size_t AfterLastEnd(const std::uint8_t* block, std::size_t begin, std::size_t end) const {
        // Often one of the last few bytes: Shift JIS has such a byte in most characters.
        for (std::size_t i = end; i > begin && i + 4 > end; --i)
            if (FEnds[block[i - 1]])
                return i;
        for (; end - begin >= 16; end -= 16)
            if (const unsigned bits = Bits(FEndsRanges.Has(Load16(block + end - 16))))
                return end - 16 + static_cast<std::size_t>(32 - std::countl_zero(bits));
        while (end > begin && !FEnds[block[end - 1]])
            --end;
        return end;
    }

    // From at, which starts a character, on in steps of two while the lanes show that each
    // step takes two bytes, up to end.
    std::size_t SkipPairs(const std::uint8_t* block, std::size_t at, std::size_t end) const {
        const TMask16 trailLanes = {0, -1, 0, -1, 0, -1, 0, -1, 0, -1, 0, -1, 0, -1, 0, -1};
        for (; end - at >= 16; at += 16) {
            const TBytes16 lead = Load16(block + at);
            const TBytes16 trail = Load16(block + at + 1);
            const TMask16 pairs =
                FTrails.Has(trail) & (FFull.Has(lead) | (FPart.Has(lead) & (trail <= FPartLast)));
            if (Any(~(pairs | trailLanes)))
                break;
        }
        return at;
    }

private:
    Variant FVariant;
    std::array<bool, 256> FSuspect{};
    std::array<bool, 256> FEnds{};
    bool FAnySuspect = false;
    // As many ranges as the Shift JIS and EUC tables need, or nearly: two find nearly all
    // suspects with few false hits, and nearly all bytes that end a character.
    TByteRanges<2> FSuspectRanges = TByteRanges<2>::Covering({});
    TByteRanges<2> FEndsRanges = TByteRanges<2>::Within({});
    TByteRanges<2> FTrails = TByteRanges<2>::Within({});
    TByteRanges<4> FFull = TByteRanges<4>::Within({});
    TByteRanges<1> FPart = TByteRanges<1>::Within({});
    std::uint8_t FPartLast = 0;
};

template <class Variant> const TSkipTables<Variant>& SkipTables() {
    static const TSkipTables<Variant> tables;
    return tables;
}

// The stepping scan's answer over [pos, limit) without stepping through every character:
// only a suspect byte can start a character that counts, and whether one does follows from a
// known start before it (a byte that ends a character shortly before, or pos) in steps of two
// bytes where the lanes show that characters take two. pos starts a character; afterwards it
// is the first start at or past limit. Everything a step before limit reads is in the block.
template <class Variant>
bool SkipsOntoOnlyWindows(const TSkipTables<Variant>& tables, const std::uint8_t* block,
                          std::size_t& pos, std::size_t limit) {
    const Variant& steps = tables.Steps();
    typename TSkipTables<Variant>::TSuspects suspects(tables, block, limit);
    while (pos < limit) {
        const std::size_t suspect = suspects.From(pos);
        // From the last byte that ends a character shortly before, or from pos; on in pairs as
        // far as the lanes vouch for them, and one step at a time where they do not.
        const std::size_t near = std::max(pos, suspect - std::min<std::size_t>(suspect, 64));
        std::size_t at = tables.AfterLastEnd(block, near, suspect);
        if (at == near)
            at = pos; // none near: pos is the last start known
        while (at < suspect) {
            at = tables.SkipPairs(block, at, suspect);
            const std::size_t stop = std::min(at + 16, suspect);
            while (at < stop && steps.Length(block + at) == 2)
                at += 2;
            if (at < stop)
                at += steps.Length(block + at);
        }
        if (at == suspect && suspect < limit) {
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

template <class Variant> bool HoldsOnlyWindowsInTurn(TInputBlocks& input) {
    constexpr std::size_t Reach = 2; // the most bytes a step reads past its first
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
        // A first block is stepped: the tables pay only on longer inputs.
        const std::size_t limit = block.size() > Reach ? block.size() - Reach : 0;
        if (first ? StepsOntoOnlyWindows(steps, block.data(), pos, limit, block.size())
                  : SkipsOntoOnlyWindows(SkipTables<Variant>(), block.data(), pos, limit))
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
