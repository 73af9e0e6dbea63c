/*
 * Implements a ring of Depth buffers shared by a filler and a drainer, and read-ahead and
 * write-behind pipes over it. The ring counts blocks handed over and handed back under one mutex:
 * block i may be filled while i < handedBack + Depth and drained while i < handedOver, and Stop
 * wakes both parties and makes each wait return false. TReadAhead reads on the caller's thread
 * until a block comes back full and large, then a thread reads the following blocks while Next
 * hands them out in order. TWriteBehind writes on the caller's thread until a second large block
 * arrives, after which a thread writes and Finish waits for it and raises its error.
 */
#include "BlockPipes.h"

#include "Pages.h"

#include <system_error>
#include <utility>

namespace {

// False where the system has no thread to give; the work then stays on the caller's thread.
template <class Work> bool StartThread(std::thread& thread, Work work) {
    try {
        thread = std::thread(std::move(work));
        return true;
    } catch (const std::system_error&) {
        return false;
    }
}

} // namespace

template <class Ready> bool TBlockRing::WaitUntil(Ready ready) {
    std::unique_lock lock(FLock);
    // The predicate guards against spurious wakeups; a stop makes the wait return false even when
    // the block is ready.
    FChanged.wait(lock, [&] { return FStopped || ready(); });
    return !FStopped;
}

bool TBlockRing::WaitToFill(std::size_t i) {
    // With Depth 4 and nothing handed back, blocks 0 to 3 may be filled; block 4 reuses slot 0 and
    // waits until block 0 is handed back.
    return WaitUntil([&] { return i < FHandedBack + Depth; });
}

bool TBlockRing::WaitToDrain(std::size_t i) {
    return WaitUntil([&] { return i < FHandedOver; });
}

void TBlockRing::HandOver() {
    {
        const std::scoped_lock lock(FLock);
        ++FHandedOver;
    }
    // Notified after the lock is released; notify_all because both parties wait on this one
    // condition.
    FChanged.notify_all();
}

void TBlockRing::HandBack() {
    {
        const std::scoped_lock lock(FLock);
        ++FHandedBack;
    }
    FChanged.notify_all();
}

void TBlockRing::Stop(std::exception_ptr error) {
    {
        const std::scoped_lock lock(FLock);
        FStopped = true;
        if (!FError)
            FError = std::move(error);
    }
    FChanged.notify_all();
}

void TBlockRing::Raise() {
    const std::scoped_lock lock(FLock);
    // The error stays stored, so every later Raise throws it again.
    if (FError)
        std::rethrow_exception(FError);
}

TReadAhead::TReadAhead(TReadFunction read, std::size_t blockSize, std::size_t front,
                       TWorkFunction work)
    : FRead(std::move(read)), FBlockSize(blockSize > 0 ? blockSize : 1), FFront(front),
      FWork(std::move(work)) {}

TReadAhead::~TReadAhead() {
    // Stopping first wakes a reader waiting in WaitToFill, so that the join returns even when the
    // caller stopped taking blocks.
    FRing.Stop();
    if (FThread.joinable())
        FThread.join();
}

void TReadAhead::Fill(TBlockRing::TBlock& block) {
    // The buffer grows only when it is too small, so a reused slot keeps its size.
    if (block.Bytes.size() < FFront + FBlockSize)
        ResizePopulated(block.Bytes, FFront + FBlockSize);
    block.Size = FRead(block.Bytes.data() + FFront, FBlockSize);
    if (FWork)
        FWork(FFilled, {block.Bytes.data() + FFront, block.Size});
    ++FFilled;
}

void TReadAhead::Run(std::size_t first) {
    for (std::size_t i = first; FRing.WaitToFill(i); ++i) {
        TBlockRing::TBlock& block = FRing[i];
        try {
            Fill(block);
        } catch (...) {
            // Kept in the block, not the ring, so Next raises it only after handing out every
            // earlier block.
            block.Error = std::current_exception();
        }
        FRing.HandOver();
        if (block.Size == 0 || block.Error)
            return;
    }
}

std::span<std::uint8_t> TReadAhead::Next() {
    // Handing back the previous block frees its slot, which is why a span is valid only until the
    // next call.
    if (FTaken > 0)
        FRing.HandBack();
    if (FEnded)
        return {};
    TBlockRing::TBlock& block = FRing[FTaken];
    if (!FThread.joinable()) {
        // Reads stay on this thread until a block comes back full.
        Fill(block);
        FRing.HandOver();
        // A first read of 65536 bytes into a 65536-byte block starts the thread at block 1; a
        // short first read keeps every read on this thread, and after a failed start FAlone
        // prevents retries.
        if (block.Size == FBlockSize && FBlockSize >= TBlockRing::SmallBlock && !FAlone)
            FAlone = !StartThread(FThread, [this, next = FTaken + 1] { Run(next); });
    } else if (!FRing.WaitToDrain(FTaken)) {
        return {}; // only when stopped, which the destructor alone does
    }
    ++FTaken;
    if (block.Error) {
        FEnded = true;
        // FEnded is set first, so later calls return empty instead of reading past the error.
        std::rethrow_exception(block.Error);
    }
    FEnded = block.Size == 0;
    return {block.Bytes.data() + FFront, block.Size};
}

TWriteBehind::TWriteBehind(TWriteFunction write) : FWrite(std::move(write)) {}

TWriteBehind::~TWriteBehind() {
    FRing.Stop();
    if (FThread.joinable())
        FThread.join();
}

std::vector<std::uint8_t>& TWriteBehind::Buffer() {
    if (!FRing.WaitToFill(FFilled))
        FRing.Raise();
    return FRing[FFilled].Bytes;
}

void TWriteBehind::Submit(std::size_t count) {
    if (count == 0)
        return;
    if (!FRing.WaitToFill(FFilled))
        FRing.Raise();
    TBlockRing::TBlock& block = FRing[FFilled];
    block.Size = count;
    // Writes stay on this thread until a second, large block comes.
    if (!FThread.joinable() && FFilled > 0 && count >= TBlockRing::SmallBlock && !FAlone)
        FAlone = !StartThread(FThread, [this, first = FFilled] { Run(first); });
    // Without a thread, the block is written here and counted as both handed over and handed back,
    // keeping the counters in step for a later thread and for Finish.
    if (FThread.joinable()) {
        FRing.HandOver();
    } else {
        FWrite(block.Bytes.data(), count);
        FRing.HandOver();
        FRing.HandBack(); // written already
    }
    ++FFilled;
}

void TWriteBehind::Run(std::size_t first) {
    // Writes in ring order; a failed write stops the ring with its error, which the caller's next
    // Buffer, Submit or Finish raises.
    for (std::size_t i = first; FRing.WaitToDrain(i); ++i) {
        const TBlockRing::TBlock& block = FRing[i];
        try {
            FWrite(block.Bytes.data(), block.Size);
        } catch (...) {
            FRing.Stop(std::current_exception());
            return;
        }
        FRing.HandBack();
    }
}

void TWriteBehind::Finish() {
    // Every block is back once the ring has room for Depth more, or a write failed.
    FRing.WaitToFill(FFilled + TBlockRing::Depth - 1);
    FRing.Stop();
    if (FThread.joinable())
        FThread.join();
    // Raised after the join, so the error of the last write is seen too.
    FRing.Raise();
}
