/*
 * Checks TInputBlocks, which hands out the bytes of a memory buffer or a TFileStreamW as a run of
 * blocks through Next, where each call may ask for some of the previous block's trailing bytes to
 * be kept at the front of the next one. ReadAll drives that protocol and rebuilds the content, so
 * the tests compare whole contents rather than block boundaries. The tests also cover Rewind,
 * parts read through ReadAt and Part under a shared stop flag, ScanInParts with its errors and
 * deciding first part, and a file that shrinks during a read.
 */
#include "InputBlocks.h"

#include "FileStreamW.h"
#include "TempDir.h"

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>

namespace {

using Bytes = std::vector<std::uint8_t>;

// Everything the blocks hand out, each block's kept bytes checked against the block before.
Bytes ReadAll(TInputBlocks& input, std::size_t keepEvery) {
    Bytes all;
    Bytes last;
    for (std::size_t i = 0;; ++i) {
        // The kept count is capped three ways: by what is asked (i % keepEvery), by the previous
        // block's size and by TInputBlocks::MaxKeep. With keepEvery 4, call 6 asks for 2, and a
        // previous block of 3 bytes gives keep 2.
        const std::size_t keep = std::min({i % keepEvery, last.size(), TInputBlocks::MaxKeep});
        const std::span<const std::uint8_t> block = input.Next(i % keepEvery);
        // The first keep bytes of the new block must be the last keep bytes of the block before.
        EXPECT_TRUE(std::equal(block.begin(), block.begin() + static_cast<std::ptrdiff_t>(keep),
                               last.end() - static_cast<std::ptrdiff_t>(keep)))
            << "block " << i;
        // ReadAll takes a block with nothing beyond the kept bytes as the end of the input; on the
        // first call keep is 0, so that means an empty block.
        if (block.size() == keep)
            return all;
        // Only the bytes past the kept prefix are new content, while the whole block becomes last
        // so the next call can check its kept prefix against it.
        all.insert(all.end(), block.begin() + static_cast<std::ptrdiff_t>(keep), block.end());
        last.assign(block.begin(), block.end());
    }
}

// Dir.File(name, bytes) gives the wide name of a file holding those bytes inside this test's own
// temporary directory.
class InputBlocks : public ::testing::Test {
protected:
    TTempDir Dir;
};

TEST_F(InputBlocks, MemoryAndFileHandOutTheSameBytesWhateverIsKept) {
    // Byte i is i*7 cut to 8 bits, so neighbouring bytes differ and a block handed out at the
    // wrong offset changes the result.
    Bytes content(1000);
    for (std::size_t i = 0; i < content.size(); ++i)
        content[i] = static_cast<std::uint8_t>(i * 7);
    const std::u16string name = Dir.File("a.bin", content);
    // Block sizes run from one byte up to sizes just under, at and above the 1000-byte content.
    for (const std::size_t blockSize : {1u, 3u, 64u, 999u, 1000u, 4096u}) {
        // keepEvery 1 never keeps anything, since i % 1 is 0; larger values cycle the asked count
        // through 0 to keepEvery-1.
        for (const std::size_t keepEvery : {1u, 4u, 40u}) {
            TInputBlocks memory(content, blockSize);
            EXPECT_EQ(ReadAll(memory, keepEvery), content) << blockSize;
            TFileStreamW stream(name, 0);
            TInputBlocks file(stream, blockSize);
            EXPECT_EQ(ReadAll(file, keepEvery), content) << blockSize;
            // Again from the start, once all was read and once partway.
            file.Rewind();
            EXPECT_EQ(ReadAll(file, keepEvery), content) << blockSize;
            // Two Next calls leave the file partway through before it is rewound.
            file.Rewind();
            file.Next();
            file.Next();
            file.Rewind();
            EXPECT_EQ(ReadAll(file, keepEvery), content) << blockSize;
        }
    }
}

TEST_F(InputBlocks, AFileFromTheStreamsPositionAndPastTheSizeItReports) {
    TFileStreamW stream(Dir.File("b.txt", {'a', 'b', 'c', 'd'}), 0);
    stream.SetPosition(1);
    // Reading starts at the stream's position, so with the position at 1 the 'a' is never handed
    // out.
    TInputBlocks rest(stream, 2);
    EXPECT_EQ(ReadAll(rest, 1), (Bytes{'b', 'c', 'd'}));

    // The stream reports size 0 for /proc/version although it has content, so the blocks must read
    // until the file itself ends and not stop at the reported size.
    std::ifstream in("/proc/version", std::ios::binary);
    const Bytes version{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    TFileStreamW proc(u"/proc/version", 0);
    ASSERT_EQ(proc.Size(), 0);
    TInputBlocks blocks(proc, 16);
    EXPECT_EQ(ReadAll(blocks, 3), version);
}

TEST_F(InputBlocks, PartsHandOutTheirBytesAndAStoppedPartEndsAfterItsFirstBlock) {
    Bytes content(1000);
    for (std::size_t i = 0; i < content.size(); ++i)
        content[i] = static_cast<std::uint8_t>(i * 7);
    const std::u16string name = Dir.File("p.bin", content);
    TFileStreamW stream(name, 0);
    stream.SetPosition(100); // a file's parts count from the stream's position
    const Bytes tail(content.begin() + 100, content.end());
    // The memory source holds exactly the 900 bytes that follow position 100 in the file, so both
    // sources must behave alike.
    TInputBlocks memory(tail, 64, 900);
    TInputBlocks file(stream, 64, 900);
    // One byte more than the 900 that follow the position gives no parts at all, PartsSize 0.
    TInputBlocks small(stream, 64, 901);
    EXPECT_EQ(small.PartsSize(), 0u);
    Bytes near(4);
    for (TInputBlocks* input : {&memory, &file}) {
        ASSERT_EQ(input->PartsSize(), 900u);
        // At offset 897 only 3 of the 4 asked bytes remain, so ReadAt returns 3 and leaves the
        // fourth byte of near as it was.
        EXPECT_EQ(input->ReadAt(897, near), 3u);
        EXPECT_EQ(near, (Bytes{tail[897], tail[898], tail[899], near[3]}));
    }
    std::atomic<bool> stop{false};
    // Each split divides [0, 900) into two parts, and reading them one after the other must give
    // the whole tail back; 63 and 64 sit on each side of the 64-byte block size.
    for (const std::uint64_t split : {1u, 63u, 64u, 450u, 899u}) {
        for (TInputBlocks* input : {&memory, &file}) {
            TInputBlocks first = input->Part(0, split, stop);
            TInputBlocks second = input->Part(split, 900, stop);
            Bytes both = ReadAll(first, 3);
            const Bytes rest = ReadAll(second, 5);
            both.insert(both.end(), rest.begin(), rest.end());
            EXPECT_EQ(both, tail) << split;
        }
    }
    stop = true;
    for (TInputBlocks* input : {&memory, &file}) {
        // With stop set, the part from 100 to 900 hands out only its first 64-byte block,
        // tail[100..164), and then ends.
        TInputBlocks stopped = input->Part(100, 900, stop);
        EXPECT_EQ(ReadAll(stopped, 1), Bytes(tail.begin() + 100, tail.begin() + 164));
    }
}

// The second part's scan on a thread of its own: its answer where the first part does not
// decide, and the errors as reading the parts in turn meets them.
TEST_F(InputBlocks, ScanInPartsAnswersAndRaisesAsReadingInTurn) {
    const std::u16string name = Dir.File("s.bin", Bytes(5000, 'x'));
    TFileStreamW stream(name, 0);
    // Reading the parts in turn decides each row: when the first part decides, a throw from the
    // second is never met, and the first part's throw is met before the second's.
    struct TRun {
        bool FirstDecides, FirstThrows, SecondThrows;
        const char* Raised; // nullptr where the answers come back
    } runs[] = {
        {false, false, false, nullptr}, {true, false, true, nullptr},
        {false, false, true, "second"}, {false, true, false, "first"},
        {true, true, true, "first"},
    };
    for (const std::size_t blockSize : {64u, 4096u}) { // a second thread, or none
        for (const TRun& run : runs) {
            // The 5000 bytes are split at 3000, so the first part reads 3000 bytes and the second
            // 2000.
            TInputBlocks input(stream, blockSize, 1000);
            try {
                const auto [first, second] = ScanInParts(
                    input, 3000,
                    [&](TInputBlocks& part, bool isFirst) {
                        std::size_t read = 0;
                        for (std::span<const std::uint8_t> block = part.Next(); !block.empty();
                             block = part.Next())
                            read += block.size();
                        if (isFirst ? run.FirstThrows : run.SecondThrows)
                            throw std::runtime_error(isFirst ? "first" : "second");
                        // The second lambda takes an odd count as the first part deciding: a
                        // deciding first part returns 3001, while an undeciding one returns an
                        // even 3000.
                        return isFirst && run.FirstDecides ? read + 1 : read;
                    },
                    [](std::size_t read) { return read % 2 == 1; });
                EXPECT_EQ(run.Raised, nullptr) << blockSize;
                EXPECT_EQ(first, run.FirstDecides ? 3001u : 3000u);
                // Once the first part decides, the second part's answer is not checked.
                if (!run.FirstDecides) {
                    EXPECT_EQ(second, 2000u);
                }
            } catch (const std::runtime_error& error) {
                ASSERT_NE(run.Raised, nullptr) << blockSize;
                EXPECT_STREQ(error.what(), run.Raised) << blockSize;
            }
        }
    }
}

TEST_F(InputBlocks, AFileThatShrinksWhileReadRaisesTheReadError) {
    const std::u16string name = Dir.File("c.bin", Bytes(300, 'x'));
    TFileStreamW stream(name, 0);
    TInputBlocks input(stream, 100);
    // The first 100-byte block is read before the file is cut down to 150 bytes.
    EXPECT_EQ(input.Next().size(), 100u);
    std::filesystem::resize_file(Dir / "c.bin", 150);
    // A part read at its own offsets as well.
    std::atomic<bool> stop{false};
    // A fresh TInputBlocks on the same stream yields a part over bytes 100 to 300, which it reads
    // at its own offsets, partly past the new end.
    TInputBlocks part = TInputBlocks(stream, 100, 300).Part(100, 300, stop);
    for (TInputBlocks* blocks : {&input, &part}) {
        try {
            // The short read may surface on either of the two calls, so reaching FAIL means
            // neither of them raised.
            blocks->Next();
            blocks->Next();
            FAIL() << "no error";
        } catch (const EFileStreamError& error) {
            EXPECT_NE(std::string(error.what()).find("Read error"), std::string::npos)
                << error.what();
        }
    }
}

} // namespace
