// Sets of byte values tested sixty-four at a time: the lanes must say what the byte-by-byte
// test says, and what the sets say; a set that needs more rectangles than it gets may only grow.

#include "ByteClasses.h"

#include <gtest/gtest.h>
#include <random>
#include <vector>

namespace {

using TSet = TNibbleSet::TSet;

TSet Ranges(std::initializer_list<std::pair<int, int>> ranges) {
    TSet set{};
    for (const auto& [low, high] : ranges)
        for (int b = low; b <= high; ++b)
            set[static_cast<std::size_t>(b)] = true;
    return set;
}

TEST(ByteClasses, AFewRowPatternsAreHeldExactlyAndMoreOnlyGrow) {
    std::mt19937 random(7);
    const TSet few = Ranges({{0x81, 0x84}, {0x87, 0x9F}, {0xE0, 0xEA}, {0xED, 0xFC}});
    const TNibbleSet exact = TNibbleSet::Covering(few);
    for (int b = 0; b < 256; ++b)
        EXPECT_EQ(exact.Holds(static_cast<std::uint8_t>(b)), few[static_cast<std::size_t>(b)]) << b;
    for (int round = 0; round < 200; ++round) {
        TSet any{};
        for (auto& in : any)
            in = random() % 5 == 0; // sixteen rows of their own, nearly always
        const TNibbleSet grown = TNibbleSet::Covering(any);
        int more = 0;
        for (int b = 0; b < 256; ++b) {
            const bool holds = grown.Holds(static_cast<std::uint8_t>(b));
            if (any[static_cast<std::size_t>(b)]) {
                ASSERT_TRUE(holds) << "round " << round << " byte " << b;
            }
            more += holds && !any[static_cast<std::size_t>(b)];
        }
        EXPECT_LT(more, 200) << "round " << round; // grown, not everything
        const TNibbleSet narrow = TNibbleSet::Covering(any, 3);
        for (int b = 0; b < 256; ++b)
            if (any[static_cast<std::size_t>(b)]) {
                ASSERT_TRUE(narrow.Holds(static_cast<std::uint8_t>(b))) << round << " " << b;
            }
    }
}

TEST(ByteClasses, LanesAgreeWithTheSetsForEveryByteAndWindow) {
    std::mt19937 random(64);
    // The first two share their lookups exactly; the last two have too many rectangles
    // between them, and are narrowed.
    TSet scattered{};
    for (auto& in : scattered)
        in = random() % 5 == 0;
    const std::array<TSet, 4> sets = {
        Ranges({{0x81, 0x9F}, {0xE0, 0xFC}}),
        Ranges({{0x87, 0x87}, {0xED, 0xEE}, {0xFA, 0xFC}}),
        Ranges({{0x00, 0x00}, {0x8E, 0x8F}, {0xFF, 0xFF}}),
        scattered,
    };
    std::array<TNibbleSet, 4> nibbles;
    for (std::size_t k = 0; k < sets.size(); ++k)
        nibbles[k] = TNibbleSet::Covering(sets[k]);
    const TByteClasses<4> classes(nibbles);
    // Every byte value in every lane, then random windows, several in one call.
    std::vector<std::uint8_t> bytes(64 * 40); // more windows than one batch of masks
    for (std::size_t i = 0; i < 256; ++i)
        bytes[i] = static_cast<std::uint8_t>(i);
    for (std::size_t i = 256; i < bytes.size(); ++i)
        bytes[i] = static_cast<std::uint8_t>(random());
    using TWidth = TByteClasses<4>::TWidth;
    for (std::size_t offset = 0; offset < 3; ++offset) {
        const std::size_t count = (bytes.size() - offset) / 64;
        const auto scan = [&](TWidth width) {
            std::vector<TByteClasses<4>::TMasks> masks;
            auto into = [&masks](const std::uint8_t*, const TByteClasses<4>::TMasks& window) {
                masks.push_back(window);
                return false;
            };
            EXPECT_FALSE(classes.Scan(bytes.data() + offset, count, into, width));
            EXPECT_EQ(masks.size(), count);
            return masks;
        };
        const auto stepped = scan(TWidth::Bytes);
        ASSERT_EQ(stepped.size(), count);
        for (std::size_t w = 0; w < count; ++w)
            for (std::size_t k = 0; k < sets.size(); ++k)
                for (std::size_t i = 0; i < 64; ++i) {
                    const bool in = sets[k][bytes[offset + 64 * w + i]];
                    const bool step = (stepped[w][k] >> i & 1) != 0;
                    if (k < 2) {
                        ASSERT_EQ(step, in) << w << " " << k << " " << i;
                    } else if (in) {
                        ASSERT_TRUE(step) << w << " " << k << " " << i;
                    }
                }
        // Each width this processor has says exactly what the byte-by-byte test says.
        for (const TWidth width : {TWidth::Avx2, TWidth::Avx512}) {
            if (width <= classes.Widest()) {
                EXPECT_EQ(scan(width), stepped) << static_cast<int>(width);
            }
        }
    }
}

} // namespace
