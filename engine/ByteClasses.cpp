#include "ByteClasses.h"

#include <algorithm>
#include <bit>
#include <vector>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

TNibbleSet TNibbleSet::Covering(const TSet& set) {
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
    const auto size = [](const TRows& r) { return std::popcount(r.Highs) * std::popcount(r.Lows); };
    while (rows.size() > 8) {
        // Join the two that add the fewest bytes.
        std::size_t a = 0, b = 1;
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

namespace {

#if defined(__x86_64__)
template <std::size_t Count>
__attribute__((target("avx2"))) void LanesAvx2(const std::array<TNibbleSet, Count>& sets,
                                               const std::uint8_t* p, std::size_t count,
                                               typename TByteClasses<Count>::TMasks* masks) {
    const __m256i halfMask = _mm256_set1_epi8(0x0F);
    __m256i highTables[Count], lowTables[Count];
    for (std::size_t k = 0; k < Count; ++k) {
        highTables[k] = _mm256_broadcastsi128_si256(
            _mm_loadu_si128(reinterpret_cast<const __m128i*>(sets[k].FHigh.data())));
        lowTables[k] = _mm256_broadcastsi128_si256(
            _mm_loadu_si128(reinterpret_cast<const __m128i*>(sets[k].FLow.data())));
    }
    for (std::size_t w = 0; w < count; ++w, p += 64) {
        typename TByteClasses<Count>::TMasks window{};
        for (int h = 0; h < 2; ++h) {
            const __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 32 * h));
            const __m256i lows = _mm256_and_si256(b, halfMask);
            const __m256i highs = _mm256_and_si256(_mm256_srli_epi16(b, 4), halfMask);
            for (std::size_t k = 0; k < Count; ++k) {
                const __m256i in = _mm256_and_si256(_mm256_shuffle_epi8(highTables[k], highs),
                                                    _mm256_shuffle_epi8(lowTables[k], lows));
                const auto out = static_cast<std::uint32_t>(
                    _mm256_movemask_epi8(_mm256_cmpeq_epi8(in, _mm256_setzero_si256())));
                window[k] |= std::uint64_t{~out} << (32 * h);
            }
        }
        masks[w] = window;
    }
}
#endif

} // namespace

template <std::size_t Count>
TByteClasses<Count>::TByteClasses(const std::array<TNibbleSet, Count>& sets) : FSets(sets) {
    for (std::size_t k = 0; k < Count; ++k)
        for (int b = 0; b < 256; ++b)
            FMembers[static_cast<std::size_t>(b)] |=
                static_cast<std::uint8_t>(sets[k].Holds(static_cast<std::uint8_t>(b)) << k);
#if defined(__x86_64__)
    __builtin_cpu_init();
    if (__builtin_cpu_supports("avx2"))
        FLanes = LanesAvx2<Count>;
#endif
}

template <std::size_t Count>
void TByteClasses<Count>::ByteByByte(const std::uint8_t* p, std::size_t count,
                                     TMasks* masks) const {
    for (std::size_t w = 0; w < count; ++w, p += 64) {
        TMasks window{};
        for (int i = 0; i < 64; ++i) {
            const unsigned members = FMembers[p[i]];
            for (std::size_t k = 0; k < Count; ++k)
                window[k] |= std::uint64_t{members >> k & 1} << i;
        }
        masks[w] = window;
    }
}

template class TByteClasses<4>;
