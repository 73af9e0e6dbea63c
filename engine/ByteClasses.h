#pragma once
// Sets of byte values tested sixty-four bytes at a time by two sixteen-entry lookups, one by
// each half of the byte: with AVX2 a lookup takes thirty-two bytes in one instruction. Where
// AVX2 is not there, a table of 256 entries answers a byte at a time.

#include <array>
#include <cstddef>
#include <cstdint>

// A set of byte values as at most eight rectangles, each some high halves by some low halves:
// bit k of High[b >> 4] & Low[b & 15] says whether b is in rectangle k.
class TNibbleSet {
public:
    using TSet = std::array<bool, 256>;

    // Exactly the set where its rows (the low halves each high half has) take at most eight
    // patterns; otherwise the rows closest alike are joined, and it holds a few bytes more.
    static TNibbleSet Covering(const TSet& set);

    bool Holds(std::uint8_t b) const { return (FHigh[b >> 4] & FLow[b & 15]) != 0; }

    std::array<std::uint8_t, 16> FHigh{};
    std::array<std::uint8_t, 16> FLow{};
};

// Count sets tested together: bit i of mask k says whether byte i of a window of sixty-four
// is in set k.
template <std::size_t Count> class TByteClasses {
    static_assert(Count <= 8, "a byte of members holds eight sets");

public:
    using TMasks = std::array<std::uint64_t, Count>;

    explicit TByteClasses(const std::array<TNibbleSet, Count>& sets);

    // The masks of count windows, one after another from p.
    void Masks(const std::uint8_t* p, std::size_t count, TMasks* masks) const {
        if (FLanes)
            FLanes(FSets, p, count, masks);
        else
            ByteByByte(p, count, masks);
    }
    // Without the lanes: for comparison in tests.
    void ByteByByte(const std::uint8_t* p, std::size_t count, TMasks* masks) const;

private:
    using TLanes = void (*)(const std::array<TNibbleSet, Count>&, const std::uint8_t*, std::size_t,
                            TMasks*);
    std::array<TNibbleSet, Count> FSets;
    std::array<std::uint8_t, 256> FMembers{}; // bit k for set k
    TLanes FLanes = nullptr;
};
