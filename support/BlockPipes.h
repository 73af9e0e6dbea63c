#pragma once
// Reading ahead and writing behind on a thread of their own, so that the system's copying of
// a large file overlaps the work done on its bytes. Blocks travel in order through a few
// buffers; an error on the thread is raised to the caller where the stream reached it.
// A stream that fits in one block never starts a thread, nor do small blocks, whose
// hand-over between threads would cost more than it saves; where no thread can be had, the
// work is done on the caller's thread.

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <functional>
#include <mutex>
#include <span>
#include <thread>
#include <vector>

// The buffers and the turn-taking of two parties over them: the filler hands block i over,
// the drainer hands it back, both in ring order.
class TBlockRing {
public:
    static constexpr std::size_t Depth = 4;
    static constexpr std::size_t SmallBlock = 4096;

    struct TBlock {
        std::vector<std::uint8_t> Bytes;
        std::size_t Size = 0;
        std::exception_ptr Error; // what filling it raised
    };

    TBlock& operator[](std::size_t i) { return FBlocks[i % Depth]; }

    // Wait for the turn on block i; false once the ring is stopped.
    bool WaitToFill(std::size_t i);
    bool WaitToDrain(std::size_t i);
    void HandOver();
    void HandBack();
    // Stops both parties; the first error given is kept and raised by Raise, which does
    // nothing without one.
    void Stop(std::exception_ptr error = nullptr);
    void Raise();

private:
    template <class Ready> bool WaitUntil(Ready ready);

    TBlock FBlocks[Depth];
    std::mutex FLock;
    std::condition_variable FChanged;
    std::size_t FHandedOver = 0;
    std::size_t FHandedBack = 0;
    bool FStopped = false;
    std::exception_ptr FError;
};

class TReadAhead {
public:
    // Up to count bytes into buffer; 0 only at the end.
    using TReadFunction = std::function<std::size_t(std::uint8_t* buffer, std::size_t count)>;

    // Work on each block as soon as it is read, on the thread that read it: the block's index
    // (0, 1, ...; Depth blocks are in flight at most) and its bytes, with the front room
    // before them; the empty last block too. What it throws is raised by Next.
    using TWorkFunction = std::function<void(std::size_t index, std::span<std::uint8_t> block)>;

    // Every block has front bytes of free room before it, for what the caller carries over.
    TReadAhead(TReadFunction read, std::size_t blockSize, std::size_t front = 0,
               TWorkFunction work = nullptr);
    ~TReadAhead();
    TReadAhead(const TReadAhead&) = delete;
    TReadAhead& operator=(const TReadAhead&) = delete;

    // The next block, empty at the end, with Front() bytes of room before its data. It stays
    // valid until the next call, which sends it back to be refilled.
    std::span<std::uint8_t> Next();
    std::size_t Front() const { return FFront; }

private:
    void Fill(TBlockRing::TBlock& block);
    void Run(std::size_t first);

    TReadFunction FRead;
    std::size_t FBlockSize;
    std::size_t FFront;
    TWorkFunction FWork;
    std::size_t FFilled = 0; // blocks read, on one thread at a time
    TBlockRing FRing;
    std::size_t FTaken = 0; // blocks handed to the caller
    bool FEnded = false;
    bool FAlone = false; // no thread could be started
    std::thread FThread;
};

class TWriteBehind {
public:
    // All count bytes, or an exception.
    using TWriteFunction = std::function<void(const std::uint8_t* bytes, std::size_t count)>;

    explicit TWriteBehind(TWriteFunction write);
    // What was handed over and not yet written is dropped.
    ~TWriteBehind();
    TWriteBehind(const TWriteBehind&) = delete;
    TWriteBehind& operator=(const TWriteBehind&) = delete;

    // The buffer to fill next; its size is the caller's to set, and it keeps it.
    std::vector<std::uint8_t>& Buffer();
    // Hands the first count bytes of Buffer() over; raises an earlier write's error.
    void Submit(std::size_t count);
    // Returns once everything handed over is written; raises a write's error.
    void Finish();

private:
    void Run(std::size_t first);

    TWriteFunction FWrite;
    TBlockRing FRing;
    std::size_t FFilled = 0; // blocks handed over
    bool FAlone = false;     // no thread could be started
    std::thread FThread;
};
