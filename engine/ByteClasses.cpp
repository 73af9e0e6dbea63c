#include "ByteClasses.h"

#include <algorithm>
#include <bit>
#include <vector>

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

template <std::size_t Count>
TByteClasses<Count>::TByteClasses(const std::array<TNibbleSet, Count>& sets) : FSets(sets) {
    for (std::size_t k = 0; k < Count; ++k)
        for (int b = 0; b < 256; ++b)
            FMembers[static_cast<std::size_t>(b)] |=
                static_cast<std::uint8_t>(sets[k].Holds(static_cast<std::uint8_t>(b)) << k);
#if defined(__x86_64__)
    __builtin_cpu_init();
    FAvx2 = __builtin_cpu_supports("avx2");
#endif
}

template class TByteClasses<4>;
