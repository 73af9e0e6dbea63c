/*
 * Checks that ResizePopulated acts like std::vector::resize: growing to 3 << 20 bytes keeps the
 * old bytes and zero-fills the new ones, and shrinking keeps the leading bytes.
 */
#include "Pages.h"

#include <algorithm>
#include <cstdint>
#include <gtest/gtest.h>
#include <vector>

namespace {

TEST(ResizePopulated, ActsAsResize) {
    constexpr std::ptrdiff_t Large = 3 << 20; // many pages
    std::vector<std::uint8_t> bytes(100, 0xAB);
    ResizePopulated(bytes, Large);
    ASSERT_EQ(bytes.size(), static_cast<std::size_t>(Large));
    EXPECT_EQ(std::count(bytes.begin(), bytes.begin() + 100, 0xAB), 100);
    EXPECT_EQ(std::count(bytes.begin() + 100, bytes.end(), 0), Large - 100);
    bytes.back() = 1;
    ResizePopulated(bytes, 50);
    EXPECT_EQ(bytes, std::vector<std::uint8_t>(50, 0xAB));
}

} // namespace
