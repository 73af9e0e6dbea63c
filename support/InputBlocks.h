#pragma once
// An input's bytes a block at a time, for passes that each read it from the start: bytes in
// memory are handed out in place; a file is read on the caller's thread into one small buffer
// that stays in the cache, and its first block is kept, so that a pass that stops early and
// the next one that starts over cost no second read.

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

class TFileStreamW;

class TInputBlocks {
public:
    // The most bytes of one block that the next may start with again.
    static constexpr std::size_t MaxKeep = 16;

    TInputBlocks(std::span<const std::uint8_t> bytes, std::size_t blockSize);
    // The stream from its position now to its end: at least the size it has now (a file
    // that shrinks meanwhile raises the stream's read error) and on past it for a file that
    // holds more than it reports (/proc).
    explicit TInputBlocks(TFileStreamW& stream, std::size_t blockSize = std::size_t{1} << 16);

    // The next block, starting with the last keep bytes of the one before (at most MaxKeep
    // and that block's size), so that a pass can finish what a block cut off. At the end it
    // holds the kept bytes alone, and nothing more once nothing is kept. Valid until the next
    // call.
    std::span<const std::uint8_t> Next(std::size_t keep = 0);
    // Back to the first block.
    void Rewind();

private:
    std::size_t Fill(std::uint8_t* to);

    std::span<const std::uint8_t> FMemory;
    TFileStreamW* FStream = nullptr;
    std::size_t FBlockSize;
    std::int64_t FStart = 0;             // the stream's position at the input's first byte
    std::int64_t FReported = 0;          // the bytes it must hold
    std::uint64_t FNext = 0;             // the input's offset of the next byte to hand out
    std::uint64_t FAt = 0;               // the input's offset the stream is at
    std::span<const std::uint8_t> FLast; // the block handed out last
    std::vector<std::uint8_t> FFirst;    // the first block of a file, read once
    bool FHaveFirst = false;
    std::vector<std::uint8_t> FBuffer; // MaxKeep bytes of room, then a block
};
