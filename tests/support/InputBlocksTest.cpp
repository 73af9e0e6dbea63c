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
        const std::size_t keep = std::min({i % keepEvery, last.size(), TInputBlocks::MaxKeep});
        const std::span<const std::uint8_t> block = input.Next(i % keepEvery);
        EXPECT_TRUE(std::equal(block.begin(), block.begin() + static_cast<std::ptrdiff_t>(keep),
                               last.end() - static_cast<std::ptrdiff_t>(keep)))
            << "block " << i;
        if (block.size() == keep)
            return all;
        all.insert(all.end(), block.begin() + static_cast<std::ptrdiff_t>(keep), block.end());
        last.assign(block.begin(), block.end());
    }
}

class InputBlocks : public ::testing::Test {
protected:
    TTempDir Dir;
};

TEST_F(InputBlocks, MemoryAndFileHandOutTheSameBytesWhateverIsKept) {
    Bytes content(1000);
    for (std::size_t i = 0; i < content.size(); ++i)
        content[i] = static_cast<std::uint8_t>(i * 7);
    const std::u16string name = Dir.File("a.bin", content);
    for (const std::size_t blockSize : {1u, 3u, 64u, 999u, 1000u, 4096u}) {
        for (const std::size_t keepEvery : {1u, 4u, 40u}) {
            TInputBlocks memory(content, blockSize);
            EXPECT_EQ(ReadAll(memory, keepEvery), content) << blockSize;
            TFileStreamW stream(name, 0);
            TInputBlocks file(stream, blockSize);
            EXPECT_EQ(ReadAll(file, keepEvery), content) << blockSize;
            // Again from the start, once all was read and once partway.
            file.Rewind();
            EXPECT_EQ(ReadAll(file, keepEvery), content) << blockSize;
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
    TInputBlocks rest(stream, 2);
    EXPECT_EQ(ReadAll(rest, 1), (Bytes{'b', 'c', 'd'}));

    std::ifstream in("/proc/version", std::ios::binary);
    const Bytes version{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    TFileStreamW proc(u"/proc/version", 0);
    ASSERT_EQ(proc.Size(), 0);
    TInputBlocks blocks(proc, 16);
    EXPECT_EQ(ReadAll(blocks, 3), version);
}

TEST_F(InputBlocks, AFileThatShrinksWhileReadRaisesTheReadError) {
    const std::u16string name = Dir.File("c.bin", Bytes(300, 'x'));
    TFileStreamW stream(name, 0);
    TInputBlocks input(stream, 100);
    EXPECT_EQ(input.Next().size(), 100u);
    std::filesystem::resize_file(Dir / "c.bin", 150);
    try {
        input.Next();
        FAIL() << "no error";
    } catch (const EFileStreamError& error) {
        EXPECT_NE(std::string(error.what()).find("Read error"), std::string::npos) << error.what();
    }
}

} // namespace
