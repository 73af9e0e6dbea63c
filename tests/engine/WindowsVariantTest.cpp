// The Windows-variant check skips ahead by byte values; it must answer as reading every
// character in turn does, for any bytes and wherever blocks end.

#include "WindowsVariant.h"

#include "InputBlocks.h"

#include <gtest/gtest.h>
#include <initializer_list>
#include <random>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;

TEncodingCode Skipping(TEncodingCode code, const Bytes& bytes, std::size_t blockSize) {
    TInputBlocks input(bytes, blockSize);
    return WindowsVariantOf(code, input);
}

// Cut in two parts near the middle, each read by a thread of its own.
TEncodingCode InParts(TEncodingCode code, const Bytes& bytes, std::size_t blockSize) {
    TInputBlocks input(bytes, blockSize, 16);
    return WindowsVariantOf(code, input);
}

// Whether skipping, in one part and in two, answers expected for each block size.
testing::AssertionResult AnswersAs(TEncodingCode expected, TEncodingCode code, const Bytes& bytes,
                                   std::initializer_list<std::size_t> blockSizes) {
    for (const std::size_t blockSize : blockSizes) {
        if (Skipping(code, bytes, blockSize) != expected)
            return testing::AssertionFailure() << "block " << blockSize;
        if (InParts(code, bytes, blockSize) != expected)
            return testing::AssertionFailure() << "block " << blockSize << " in parts";
    }
    return testing::AssertionSuccess();
}

// count pairs of lead and trail, with inserted at the byte offset at.
Bytes PairsWith(std::uint8_t lead, std::uint8_t trail, int count, const Bytes& inserted,
                std::size_t at) {
    Bytes bytes;
    for (int i = 0; i < count; ++i)
        bytes.insert(bytes.end(), {lead, trail});
    bytes.insert(bytes.begin() + static_cast<std::ptrdiff_t>(at), inserted.begin(), inserted.end());
    return bytes;
}

// Bytes where reading in pairs goes wrong most easily: long runs of lead bytes, pairs and
// triples no table defines, the Windows-only characters' first bytes as trails, and 8E/8F.
Bytes Hostile(std::mt19937& random, bool euc) {
    static const std::uint8_t sjis[] = {0x87, 0x40, 0x82, 0xA0, 0x41, 0x85, 0x86, 0x81, 0xFA,
                                        0xFC, 0xED, 0xEE, 0x9F, 0xE0, 0xEA, 0xFD, 0xF0, 0x80};
    static const std::uint8_t eucBytes[] = {0x8E, 0x8F, 0xAD, 0xA1, 0xB0, 0xFE, 0xF3, 0xA4,
                                            0xF4, 0xA9, 0xCF, 0xD4, 0x41, 0xA0, 0xF9, 0xFC};
    const std::span<const std::uint8_t> alphabet =
        euc ? std::span<const std::uint8_t>(eucBytes) : std::span<const std::uint8_t>(sjis);
    // Mostly one ordinary lead and trail, so that runs grow long and Windows-only characters
    // stay rare enough that both answers come out.
    const std::uint8_t lead = euc ? 0xB0 : 0x88;
    Bytes bytes(random() % 2000);
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        const unsigned pick = random() % 100;
        bytes[i] = pick < 4    ? alphabet[random() % alphabet.size()]
                   : pick < 5  ? static_cast<std::uint8_t>(random())
                   : pick < 90 ? lead
                               : static_cast<std::uint8_t>(euc ? 0xA1 : 0x9F);
    }
    return bytes;
}

TEST(WindowsVariant, SkippingAnswersAsSteppingForAnyBytes) {
    std::mt19937 random(18);
    for (const TEncodingCode code : {ecShiftJis, ecEuc}) {
        int windows = 0;
        int plain = 0;
        for (int round = 0; round < 3000; ++round) {
            Bytes bytes = Hostile(random, code == ecEuc);
            if (round % 3 == 0)
                for (auto& b : bytes)
                    b = static_cast<std::uint8_t>(random()); // any bytes at all
            const TEncodingCode expected = WindowsVariantByStepping(code, bytes);
            (expected == code ? plain : windows)++;
            ASSERT_TRUE(AnswersAs(expected, code, bytes, {1, 3, 17, 64, 300, 100000}))
                << code << " round " << round;
        }
        // Both answers came out often, so neither could pass by itself.
        EXPECT_GT(windows, 300) << code;
        EXPECT_GT(plain, 300) << code;
    }
}

TEST(WindowsVariant, OneWindowsCharacterAnywhereInALongRunOfPairs) {
    // Every offset, both parities, around and past the 16-byte lanes and the block ends.
    // Inside a pair the bytes end one character and start the next; a triple after a byte
    // it cannot pair with is read as one all the same.
    const struct {
        TEncodingCode Code;
        std::uint8_t Lead, Trail;
        Bytes Windows;
        bool InsideIsPlain;
    } cases[] = {
        {ecShiftJis, 0x82, 0xA0, {0x87, 0x40}, true},
        {ecShiftJis, 0x88, 0x9F, {0xFA, 0x40}, true},
        {ecEuc, 0xB0, 0xAD, {0xAD, 0xA1}, true},
        {ecEuc, 0xA4, 0xA2, {0x8F, 0xB0, 0xA1}, false},
    };
    for (const auto& c : cases) {
        for (std::size_t at = 0; at < 80; ++at) {
            const Bytes bytes = PairsWith(c.Lead, c.Trail, 40, c.Windows, at);
            const TEncodingCode expected = WindowsVariantByStepping(c.Code, bytes);
            EXPECT_EQ(expected == c.Code, c.InsideIsPlain && at % 2 == 1) << c.Code << " at " << at;
            EXPECT_TRUE(AnswersAs(expected, c.Code, bytes, {5, 16, 33, 1000}))
                << c.Code << " at " << at;
        }
    }
}

TEST(WindowsVariant, APairMissingAtARowEndMovesTheCharactersAfterIt) {
    // A row that is not full lacks its last cells: such a pair is a byte alone, and the next
    // character starts at its second byte. What follows then reads as a Windows-only
    // character, or not. Inserted at every place of two windows, past the first block.
    const struct {
        TEncodingCode Code;
        std::uint8_t Lead, Trail;
        Bytes Inserted;
        TEncodingCode Answer; // where inserted between two characters
    } cases[] = {
        // Hiragana ends at 82 F1; F2 87 is a user-defined pair, not NEC's 87 40.
        {ecShiftJis, 0x88, 0x9F, {0x82, 0xF2, 0x87, 0x40}, ecShiftJis},
        // Hiragana ends at A4 F3; F4 A1 is a kanji, then NEC's AD A1.
        {ecEuc, 0xB0, 0xA1, {0xA4, 0xF4, 0xA1, 0xAD, 0xA1}, ecEucWindows},
    };
    for (const auto& c : cases) {
        for (std::size_t at = 600; at < 600 + 130; ++at) {
            const Bytes bytes = PairsWith(c.Lead, c.Trail, 600, c.Inserted, at);
            const TEncodingCode expected = WindowsVariantByStepping(c.Code, bytes);
            if (at % 2 == 0) {
                EXPECT_EQ(expected, c.Answer) << c.Code << " at " << at;
            }
            EXPECT_TRUE(AnswersAs(expected, c.Code, bytes, {300, 512})) << c.Code << " at " << at;
        }
    }
}

TEST(WindowsVariant, OtherEncodingsAreNotRead) {
    const Bytes bytes = {0x87, 0x40};
    TInputBlocks input(bytes, 16);
    EXPECT_EQ(WindowsVariantOf(ecUtf8, input), ecUtf8);
    EXPECT_EQ(WindowsVariantByStepping(ecShiftJis, bytes), ecShiftJisWindows);
}

} // namespace
