/*
 * Represents byte sets by the two nibbles of a byte so that a SIMD shuffle can test 64 bytes
 * against several sets at once. A byte belongs to a set when FHigh of its high nibble and FLow of
 * its low nibble share a bit. Covering builds such tables for any set, with at most eight bits,
 * joining rows when more would be needed, so the result may hold extra bytes but never loses one.
 * TByteClasses packs two sets into each pair of tables and also fills a scalar table, FMembers,
 * from the packed tables. Masks64 applies them with AVX-512BW.
 */
#include "ByteClasses.h"

#include "ByteLanes.h"

#include <algorithm>
#include <bit>
#include <vector>

// High nibbles whose low-nibble patterns are equal share one row, and each row becomes one bit;
// the result is exact when there are at most most rows, and a superset after joining.
TNibbleSet TNibbleSet::Covering(const TSet& set, std::size_t most) {
    struct TRows {
        std::uint16_t Highs = 0; // which high halves
        std::uint16_t Lows = 0;  // have these low halves
    };
    std::vector<TRows> rows;
    for (int high = 0; high < 16; ++high) {
        std::uint16_t lows = 0;
        for (int low = 0; low < 16; ++low)
            lows |= static_cast<std::uint16_t>(set[static_cast<std::size_t>(high << 4 | low)])
                    << low;
        if (lows == 0)
            continue;
        const auto same =
            std::find_if(rows.begin(), rows.end(), [&](const TRows& r) { return r.Lows == lows; });
        if (same != rows.end())
            same->Highs |= static_cast<std::uint16_t>(1u << high);
        else
            rows.push_back({static_cast<std::uint16_t>(1u << high), lows});
    }
    // The number of bytes a row covers: its high nibbles times its low nibbles.
    const auto size = [](const TRows& r) { return std::popcount(r.Highs) * std::popcount(r.Lows); };
    // Each row needs one bit of a std::uint8_t, so no more than 8 rows can be kept.
    most = std::clamp<std::size_t>(most, 1, 8);
    while (rows.size() > most) {
        // Join the two that add the fewest bytes.
        std::size_t a = 0, b = 1;
        // Each join adds fewer than 256 bytes, so the first pair tried always replaces this start
        // value. For example, a row with highs {4} and lows {1,2} joined to one with highs {5} and
        // lows {1,3} covers 2×3 = 6 bytes instead of 2+2, so 2 bytes are added.
        int fewest = 256;
        for (std::size_t i = 0; i < rows.size(); ++i)
            for (std::size_t j = i + 1; j < rows.size(); ++j) {
                const TRows joined{static_cast<std::uint16_t>(rows[i].Highs | rows[j].Highs),
                                   static_cast<std::uint16_t>(rows[i].Lows | rows[j].Lows)};
                const int added = size(joined) - size(rows[i]) - size(rows[j]);
                if (added < fewest) {
                    fewest = added;
                    a = i;
                    b = j;
                }
            }
        rows[a].Highs |= rows[b].Highs;
        rows[a].Lows |= rows[b].Lows;
        rows.erase(rows.begin() + static_cast<std::ptrdiff_t>(b));
    }
    // Row k sets bit k in FHigh for each of its high nibbles and in FLow for each of its low
    // nibbles.
    TNibbleSet nibbles;
    for (std::size_t k = 0; k < rows.size(); ++k)
        for (int half = 0; half < 16; ++half) {
            if (rows[k].Highs >> half & 1)
                nibbles.FHigh[static_cast<std::size_t>(half)] |= static_cast<std::uint8_t>(1u << k);
            if (rows[k].Lows >> half & 1)
                nibbles.FLow[static_cast<std::size_t>(half)] |= static_cast<std::uint8_t>(1u << k);
        }
    return nibbles;
}

// Expands the tables back to 256 flags; for a table from Covering, this includes any bytes the
// joins added.
TNibbleSet::TSet TNibbleSet::Members() const {
    TSet set{};
    for (int b = 0; b < 256; ++b)
        set[static_cast<std::size_t>(b)] = Holds(static_cast<std::uint8_t>(b));
    return set;
}

// The bits the tables use, read from FHigh alone.
std::uint8_t TNibbleSet::Used() const {
    std::uint8_t used = 0;
    for (const std::uint8_t bits : FHigh)
        used |= bits;
    return used;
}

// Sets 2j and 2j+1 share pair j; when together they would need more than 8 bits, each is first
// reduced to 4 bits with Covering, which may add bytes to it.
template <std::size_t Count>
TByteClasses<Count>::TByteClasses(const std::array<TNibbleSet, Count>& sets) {
    for (std::size_t j = 0; j < Pairs; ++j) {
        TNibbleSet first = sets[2 * j];
        // With an odd Count the last pair's second set is empty.
        TNibbleSet second = 2 * j + 1 < Count ? sets[2 * j + 1] : TNibbleSet{};
        if (std::popcount(first.Used()) + std::popcount(second.Used()) > 8) {
            first = TNibbleSet::Covering(first.Members(), 4);
            second = TNibbleSet::Covering(second.Members(), 4);
        }
        // The second set's bits are moved above the first set's highest bit: if the first uses
        // bits 0 to 2, the shift is 3.
        const int shift = std::bit_width(first.Used());
        for (std::size_t half = 0; half < 16; ++half) {
            FPairs[j].FHigh[half] =
                static_cast<std::uint8_t>(first.FHigh[half] | second.FHigh[half] << shift);
            FPairs[j].FLow[half] =
                static_cast<std::uint8_t>(first.FLow[half] | second.FLow[half] << shift);
        }
        // FBits[k] picks out set k's bits within its pair's tables.
        FBits[2 * j] = first.Used();
        if (2 * j + 1 < Count)
            FBits[2 * j + 1] = static_cast<std::uint8_t>(second.Used() << shift);
    }
    // FMembers is computed from the packed tables, so the scalar lookup gives the same answer as
    // the SIMD path, added bytes included.
    for (std::size_t k = 0; k < Count; ++k)
        for (int b = 0; b < 256; ++b) {
            const auto byte = static_cast<std::uint8_t>(b);
            const bool in =
                (FPairs[k / 2].FHigh[b >> 4] & FPairs[k / 2].FLow[b & 15] & FBits[k]) != 0;
            FMembers[byte] |= static_cast<std::uint8_t>(in << k);
        }
#if defined(__x86_64__)
    // The widest path is chosen once, when the object is built, from the CPU flags.
    FWidest = HasAvx512Bw ? TWidth::Avx512 : HasAvx2 ? TWidth::Avx2 : TWidth::Bytes;
#endif
}

#if defined(__x86_64__)
// count is a number of 64-byte blocks, so p must have 64 × count readable bytes; for each block,
// bit i of entry k of its TMasks says whether byte i is in set k.
template <std::size_t Count>
__attribute__((target("avx512bw"))) void
TByteClasses<Count>::Masks64(const std::uint8_t* p, std::size_t count, TMasks* masks) const {
    const __m512i halfMask = _mm512_set1_epi8(0x0F);
    __m512i highs[Pairs], lows[Pairs], bits[Count];
    for (std::size_t j = 0; j < Pairs; ++j) {
        // The 16-byte table is copied into all four 128-bit lanes because _mm512_shuffle_epi8
        // looks up indices only within each lane.
        highs[j] = _mm512_maskz_broadcast_i32x4(
            0xFFFF, _mm_loadu_si128(reinterpret_cast<const __m128i*>(FPairs[j].FHigh.data())));
        lows[j] = _mm512_maskz_broadcast_i32x4(
            0xFFFF, _mm_loadu_si128(reinterpret_cast<const __m128i*>(FPairs[j].FLow.data())));
    }
    for (std::size_t k = 0; k < Count; ++k)
        bits[k] = _mm512_set1_epi8(static_cast<char>(FBits[k]));
    for (; count > 0; --count, p += 64, ++masks) {
        const __m512i b = _mm512_loadu_si512(p);
        const __m512i low = _mm512_and_si512(b, halfMask);
        // The 16-bit shift brings in bits from the neighbouring byte; masking with 0x0F clears
        // them, leaving indices 0 to 15.
        const __m512i high = _mm512_and_si512(_mm512_srli_epi16(b, 4), halfMask);
        __m512i in[Pairs];
        for (std::size_t j = 0; j < Pairs; ++j)
            in[j] = _mm512_and_si512(_mm512_shuffle_epi8(highs[j], high),
                                     _mm512_shuffle_epi8(lows[j], low));
        for (std::size_t k = 0; k < Count; ++k)
            (*masks)[k] = _mm512_test_epi8_mask(in[k / 2], bits[k]);
    }
}
#endif

// The one instantiation built here is for four sets.
template class TByteClasses<4>;
