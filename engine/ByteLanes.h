#pragma once
// Sixteen bytes at a time with GCC's vector extensions, which every target compiles (SSE2 on
// x86-64, NEON on ARM): the detection passes' scans.

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <utility>
#include <vector>

using TBytes16 = std::uint8_t __attribute__((vector_size(16)));
using TMask16 = std::int8_t __attribute__((vector_size(16)));

// Thirty-two bytes: two halves where only SSE2 is there, one register with AVX2, in functions
// cloned for both. No function takes or returns them: that would depend on the clone.
using TBytes32 = std::uint8_t __attribute__((vector_size(32)));
using TMask32 = std::int8_t __attribute__((vector_size(32)));
// Not under ThreadSanitizer: the loader runs a clone's resolver before the sanitizer's runtime
// is there, and the instrumented resolver crashes every program at start.
#if defined(__SANITIZE_THREAD__)
#define TRELVAN_THREAD_SANITIZER
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define TRELVAN_THREAD_SANITIZER
#endif
#endif
#if defined(__x86_64__) && !defined(TRELVAN_THREAD_SANITIZER)
#define TRELVAN_AVX2_CLONES __attribute__((target_clones("avx2", "default")))
#else
#define TRELVAN_AVX2_CLONES
#endif

inline TBytes16 Load16(const std::uint8_t* p) {
    TBytes16 b;
    std::memcpy(&b, p, 16);
    return b;
}

inline bool Any(TMask16 mask) {
    std::uint64_t halves[2];
    std::memcpy(halves, &mask, sizeof halves);
    return (halves[0] | halves[1]) != 0;
}

// Bit i set for lane i set.
inline unsigned Bits(TMask16 mask) {
#ifdef __SSE2__
    using TChars16 = char __attribute__((vector_size(16)));
    return static_cast<unsigned>(__builtin_ia32_pmovmskb128(reinterpret_cast<TChars16>(mask)));
#else
    unsigned bits = 0;
    for (int i = 0; i < 16; ++i)
        bits |= (mask[i] != 0 ? 1u : 0u) << i;
    return bits;
#endif
}

// A set of byte values as Count ranges, tested sixteen bytes at a time, three operations a
// range. A set of more ranges is narrowed to its widest (Within) or widened across its
// narrowest gaps (Covering); one of fewer repeats its first.
template <std::size_t Count> class TByteRanges {
public:
    using TSet = std::array<bool, 256>;

    static TByteRanges Within(const TSet& set) { return TByteRanges(set, false); }
    static TByteRanges Covering(const TSet& set) { return TByteRanges(set, true); }

    // All lanes set for the bytes within.
    TMask16 Has(TBytes16 b) const {
        TMask16 in = (b - FLow[0]) <= FWidth[0];
        for (std::size_t i = 1; i < Count; ++i)
            in |= (b - FLow[i]) <= FWidth[i];
        return in & FLanes;
    }

private:
    TByteRanges(const TSet& set, bool covering) {
        std::vector<std::pair<int, int>> ranges;
        for (int b = 0; b < 256; ++b) {
            if (!set[static_cast<std::size_t>(b)])
                continue;
            if (!ranges.empty() && ranges.back().second == b - 1)
                ranges.back().second = b;
            else
                ranges.emplace_back(b, b);
        }
        while (ranges.size() > Count) {
            std::size_t at = 0;
            if (covering) {
                for (std::size_t i = 1; i + 1 < ranges.size(); ++i)
                    if (ranges[i + 1].first - ranges[i].second <
                        ranges[at + 1].first - ranges[at].second)
                        at = i;
                ranges[at].second = ranges[at + 1].second;
                ++at;
            } else {
                for (std::size_t i = 1; i < ranges.size(); ++i)
                    if (ranges[i].second - ranges[i].first < ranges[at].second - ranges[at].first)
                        at = i;
            }
            ranges.erase(ranges.begin() + static_cast<std::ptrdiff_t>(at));
        }
        for (std::size_t i = 0; i < Count; ++i) {
            const auto [low, high] = ranges.empty() ? std::pair{0, 0} : ranges[i % ranges.size()];
            FLow[i] = TBytes16{} + static_cast<std::uint8_t>(low);
            FWidth[i] = TBytes16{} + static_cast<std::uint8_t>(high - low);
        }
        FLanes = ranges.empty() ? TMask16{} : ~TMask16{}; // an empty set has no lane
    }

    std::array<TBytes16, Count> FLow{};
    std::array<TBytes16, Count> FWidth{};
    TMask16 FLanes;
};
