#pragma once
// Sets of byte values tested sixty-four bytes at a time by two sixteen-entry lookups, one by
// each half of the byte: with AVX2 a lookup takes thirty-two bytes in one instruction, with
// AVX-512 all sixty-four, and a test gives a set's mask at once. Where neither is there, a
// table of 256 entries answers a byte at a time.

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

// A set of byte values as at most eight rectangles, each some high halves by some low halves:
// bit k of High[b >> 4] & Low[b & 15] says whether b is in rectangle k.
class TNibbleSet {
public:
    using TSet = std::array<bool, 256>;

    // Exactly the set where its rows (the low halves each high half has) take at most most
    // patterns; otherwise the rows closest alike are joined, and it holds a few bytes more.
    static TNibbleSet Covering(const TSet& set, std::size_t most = 8);

    bool Holds(std::uint8_t b) const { return (FHigh[b >> 4] & FLow[b & 15]) != 0; }
    TSet Members() const;
    // The rectangles' bits.
    std::uint8_t Used() const;

    std::array<std::uint8_t, 16> FHigh{};
    std::array<std::uint8_t, 16> FLow{};
};

// Count sets tested together: bit i of mask k says whether byte i of a window of sixty-four
// is in set k. Two sets share one pair of lookups: where they have more than eight rectangles
// between them, each is narrowed to four and may hold a few bytes more.
template <std::size_t Count> class TByteClasses {
    static_assert(Count <= 8, "a byte of members holds eight sets");

public:
    using TMasks = std::array<std::uint64_t, Count>;
    // How many bytes one lookup takes: one, thirty-two or sixty-four.
    enum class TWidth { Bytes, Avx2, Avx512 };

    explicit TByteClasses(const std::array<TNibbleSet, Count>& sets);

    // The widest lanes this processor has.
    TWidth Widest() const { return FWidest; }

    // Calls visit(window, masks) for count windows one after another from p until it answers
    // true; whether it did. A width beyond Widest() is taken as Widest().
    template <class Visit> bool Scan(const std::uint8_t* p, std::size_t count, Visit visit) const {
        return Scan(p, count, visit, FWidest);
    }
    template <class Visit>
    bool Scan(const std::uint8_t* p, std::size_t count, Visit& visit, TWidth width) const {
        width = std::min(width, FWidest);
#if defined(__x86_64__)
        if (width == TWidth::Avx512)
            return ScanLanes64(p, count, visit);
        if (width == TWidth::Avx2)
            return ScanLanes(p, count, visit);
#endif
        return ScanByteByByte(p, count, visit);
    }

private:
    template <class Visit>
    bool ScanByteByByte(const std::uint8_t* p, std::size_t count, Visit& visit) const {
        for (; count > 0; --count, p += 64) {
            TMasks masks{};
            for (int i = 0; i < 64; ++i) {
                const unsigned members = FMembers[p[i]];
                for (std::size_t k = 0; k < Count; ++k)
                    masks[k] |= std::uint64_t{members >> k & 1} << i;
            }
            if (visit(p, masks))
                return true;
        }
        return false;
    }

#if defined(__x86_64__)
    template <class Visit>
    __attribute__((target("avx2"))) bool ScanLanes(const std::uint8_t* p, std::size_t count,
                                                   Visit& visit) const {
        const __m256i halfMask = _mm256_set1_epi8(0x0F);
        __m256i highs[Pairs], lows[Pairs], bits[Count];
        for (std::size_t j = 0; j < Pairs; ++j) {
            highs[j] = _mm256_broadcastsi128_si256(
                _mm_loadu_si128(reinterpret_cast<const __m128i*>(FPairs[j].FHigh.data())));
            lows[j] = _mm256_broadcastsi128_si256(
                _mm_loadu_si128(reinterpret_cast<const __m128i*>(FPairs[j].FLow.data())));
        }
        for (std::size_t k = 0; k < Count; ++k)
            bits[k] = _mm256_set1_epi8(static_cast<char>(FBits[k]));
        for (; count > 0; --count, p += 64) {
            std::uint32_t outside[2][Count];
            for (int h = 0; h < 2; ++h) {
                const __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 32 * h));
                const __m256i low = _mm256_and_si256(b, halfMask);
                const __m256i high = _mm256_and_si256(_mm256_srli_epi16(b, 4), halfMask);
                __m256i in[Pairs];
                for (std::size_t j = 0; j < Pairs; ++j)
                    in[j] = _mm256_and_si256(_mm256_shuffle_epi8(highs[j], high),
                                             _mm256_shuffle_epi8(lows[j], low));
                for (std::size_t k = 0; k < Count; ++k)
                    outside[h][k] =
                        static_cast<std::uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(
                            _mm256_and_si256(in[k / 2], bits[k]), _mm256_setzero_si256())));
            }
            TMasks masks;
            for (std::size_t k = 0; k < Count; ++k)
                masks[k] = ~(outside[0][k] | std::uint64_t{outside[1][k]} << 32);
            if (visit(p, masks))
                return true;
        }
        return false;
    }

    // Up to Batch windows' masks at a time, kept apart from the visit: compiled for AVX-512,
    // the visit's bit arithmetic would be moved into mask registers, several times slower.
    static constexpr std::size_t Batch = 16;
    void Masks64(const std::uint8_t* p, std::size_t count, TMasks* masks) const;

    template <class Visit>
    bool ScanLanes64(const std::uint8_t* p, std::size_t count, Visit& visit) const {
        std::array<TMasks, Batch> batch;
        while (count > 0) {
            const std::size_t n = std::min(count, Batch);
            Masks64(p, n, batch.data());
            for (std::size_t w = 0; w < n; ++w, p += 64)
                if (visit(p, batch[w]))
                    return true;
            count -= n;
        }
        return false;
    }
#endif

    static constexpr std::size_t Pairs = (Count + 1) / 2;
    std::array<TNibbleSet, Pairs> FPairs;     // sets 2j and 2j + 1
    std::array<std::uint8_t, Count> FBits{};  // set k's rectangles in its pair
    std::array<std::uint8_t, 256> FMembers{}; // bit k for set k
    TWidth FWidest = TWidth::Bytes;
};
