#pragma once
// An input's bytes a block at a time, for passes that each read it from the start: bytes in
// memory are handed out in place; a file is read on the caller's thread into one small buffer
// that stays in the cache, and its first block is kept, so that a pass that stops early and
// the next one that starts over cost no second read. A large file can be cut in two parts,
// each read at its own offsets through a buffer of its own, so that two threads scan it.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <functional>
#include <span>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

class TFileStreamW;

class TInputBlocks {
public:
    // The most bytes of one block that the next may start with again.
    static constexpr std::size_t MaxKeep = 16;
    // From this size on a regular file is scanned in two parts: below it a second thread
    // saved nothing on a busy machine of two cores.
    static constexpr std::uint64_t PartsFrom = std::uint64_t{16} << 20;

    // Bytes in memory are cut in parts from partsFrom bytes on (tests); by default never.
    TInputBlocks(std::span<const std::uint8_t> bytes, std::size_t blockSize,
                 std::uint64_t partsFrom = UINT64_MAX);
    // The stream from its position now to its end: at least the size it has now (a file
    // that shrinks meanwhile raises the stream's read error) and on past it for a file that
    // holds more than it reports (/proc). It is cut in parts from partsFrom bytes on.
    explicit TInputBlocks(TFileStreamW& stream, std::size_t blockSize = std::size_t{1} << 16,
                          std::uint64_t partsFrom = PartsFrom);
    TInputBlocks(TInputBlocks&&) = default;

    // The next block, starting with the last keep bytes of the one before (at most MaxKeep
    // and that block's size), so that a pass can finish what a block cut off. At the end it
    // holds the kept bytes alone, and nothing more once nothing is kept. Valid until the next
    // call.
    std::span<const std::uint8_t> Next(std::size_t keep = 0);
    // Back to the first block.
    void Rewind();

    // The input's size where it is large enough to scan in two parts, otherwise 0.
    std::uint64_t PartsSize() const;
    // Up to to.size() bytes from offset, below PartsSize; how many there were.
    std::size_t ReadAt(std::uint64_t offset, std::span<std::uint8_t> to) const;
    // The bytes from offset to end (to the input's end where end is PartsSize), read without
    // disturbing this input or another part. Once stop is set it ends after its first block.
    TInputBlocks Part(std::uint64_t offset, std::uint64_t end, const std::atomic<bool>& stop) const;
    // Called once, when a block after the first is asked for and there is more.
    void OnSecondBlock(std::function<void()> call) { FOnSecondBlock = std::move(call); }

private:
    std::uint64_t Size() const; // the bytes it holds, or must hold
    std::size_t Fill(std::uint8_t* to);

    std::span<const std::uint8_t> FMemory;
    TFileStreamW* FStream = nullptr;
    std::size_t FBlockSize;
    std::uint64_t FPartsFrom = PartsFrom;
    std::int64_t FStart = 0;    // the stream's position at the input's first byte
    std::int64_t FReported = 0; // the bytes it must hold
    bool FToEnd = true;         // on past FReported to the end of the file
    bool FAtOffsets = false;    // read at offsets, as a part
    const std::atomic<bool>* FStop = nullptr;
    std::function<void()> FOnSecondBlock;
    std::uint64_t FNext = 0;             // the input's offset of the next byte to hand out
    std::uint64_t FAt = 0;               // the input's offset the stream is at
    std::span<const std::uint8_t> FLast; // the block handed out last
    std::vector<std::uint8_t> FFirst;    // the first block of a file, read once
    bool FHaveFirst = false;
    std::vector<std::uint8_t> FBuffer; // MaxKeep bytes of room, then a block
};

// Scans an input cut at split (scan(part, whether it is the first)): the part before it on the
// calling thread, the part from it on
// on a second thread that starts once the first part asks for its second block (a first
// block may already decide), or after the first part where no thread can start. An answer
// that decides the whole stops the other part at its next block. Answers the two parts'
// answers; the second is the scan's own only where the first does not decide. Errors are
// raised as reading the parts in turn raises them: the first part's, then, where its answer
// does not decide, the second's.
template <class Scan, class Decides>
auto ScanInParts(const TInputBlocks& input, std::uint64_t split, Scan scan, Decides decides)
    -> std::pair<decltype(scan(std::declval<TInputBlocks&>(), true)),
                 decltype(scan(std::declval<TInputBlocks&>(), true))> {
    using TAnswer = decltype(scan(std::declval<TInputBlocks&>(), true));
    std::atomic<bool> stop{false};
    TInputBlocks first = input.Part(0, split, stop);
    TInputBlocks second = input.Part(split, input.PartsSize(), stop);
    std::pair<TAnswer, TAnswer> answers{};
    std::exception_ptr secondError;
    const auto scanSecond = [&] {
        try {
            answers.second = scan(second, false);
            if (decides(answers.second))
                stop.store(true, std::memory_order_relaxed);
        } catch (...) {
            secondError = std::current_exception();
        }
    };
    std::thread worker;
    first.OnSecondBlock([&] {
        try {
            worker = std::thread(scanSecond);
        } catch (const std::system_error&) {
            // One thread then.
        }
    });
    try {
        answers.first = scan(first, true);
    } catch (...) {
        if (worker.joinable()) {
            stop.store(true, std::memory_order_relaxed);
            worker.join();
        }
        throw;
    }
    const bool decided = decides(answers.first);
    if (decided)
        stop.store(true, std::memory_order_relaxed);
    if (worker.joinable())
        worker.join();
    else if (!decided)
        scanSecond();
    if (!decided && secondError)
        std::rethrow_exception(secondError);
    return answers;
}
