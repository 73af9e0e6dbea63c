/*
 * Implements TInputBlocks. Memory inputs hand out subspans of the bytes. Stream inputs read each
 * block into FBuffer behind MaxKeep bytes of room, so the kept tail of the previous block can be
 * copied in front of it. A stream's first block is read once into FFirst and replayed after
 * Rewind. Part builds an independent reader that works through pread at offsets and shares a stop
 * flag, and ScanInParts uses it.
 */
#include "InputBlocks.h"

#include "FileStreamW.h"

#include <algorithm>
#include <cstring>

// The block size is at least 1, so Next always advances while bytes remain.
TInputBlocks::TInputBlocks(std::span<const std::uint8_t> bytes, std::size_t blockSize,
                           std::uint64_t partsFrom)
    : FMemory(bytes), FBlockSize(std::max<std::size_t>(blockSize, 1)), FPartsFrom(partsFrom) {}

// A file's blocks are no larger than it says it is, and a page at least: a small file's
// buffers are then neither zeroed nor faulted in for room it never fills.
TInputBlocks::TInputBlocks(TFileStreamW& stream, std::size_t blockSize, std::uint64_t partsFrom)
    : FStream(&stream), FPartsFrom(partsFrom), FStart(stream.Position()),
      FReported(std::max<std::int64_t>(stream.Size() - FStart, 0)) {
    constexpr std::uint64_t Page = 4096;
    // Example: a file reporting 1000 bytes with blockSize 65536 gets min(65536, max(1001, 4096)) =
    // 4096; a 1 MiB file gets 65536.
    FBlockSize = static_cast<std::size_t>(std::min<std::uint64_t>(
        std::max<std::size_t>(blockSize, 1),
        std::max<std::uint64_t>(static_cast<std::uint64_t>(FReported) + 1, Page)));
}

std::span<const std::uint8_t> TInputBlocks::Next(std::size_t keep) {
    // Example: keep 20 after a block of 5 bytes keeps 5.
    keep = std::min({keep, MaxKeep, FLast.size()});
    // Stop is honoured only after the first block, so a stopped part still hands that block out.
    const bool stopped = FNext > 0 && FStop && FStop->load(std::memory_order_relaxed);
    // exchange empties the callback, so it runs once and only when a later block with bytes left
    // is asked for.
    if (FNext > 0 && FNext < Size() && FOnSecondBlock)
        std::exchange(FOnSecondBlock, nullptr)();
    if (!FStream) {
        // In memory the kept bytes lie just before FNext. Example: FNext 100, keep 3, block 64
        // gives [97, 164).
        const std::size_t from = FNext - keep;
        const std::size_t to = stopped ? FNext : std::min(FNext + FBlockSize, FMemory.size());
        FNext = std::max<std::size_t>(to, FNext);
        return FLast = FMemory.subspan(from, FNext - from);
    }
    if (FNext == 0 && FHaveFirst) {
        FNext = FFirst.size();
        return FLast = FFirst;
    }
    // A pass that started over left the stream where the one before it stopped.
    if (FAt != FNext && !FAtOffsets) {
        // Parts read at offsets, so their stream position never matters.
        FStream->SetPosition(FStart + static_cast<std::int64_t>(FNext));
        FAt = FNext;
    }
    if (FNext == 0) {
        // Sized to a block, then cut to the bytes actually read.
        FFirst.resize(FBlockSize);
        FFirst.resize(Fill(FFirst.data()));
        FHaveFirst = true;
        FNext = FFirst.size();
        return FLast = FFirst;
    }
    if (FBuffer.empty())
        FBuffer.resize(MaxKeep + FBlockSize);
    std::uint8_t* const data = FBuffer.data() + MaxKeep;
    // memmove, because a previous block shorter than keep has its tail overlapping the destination
    // in FBuffer.
    std::memmove(data - keep, FLast.data() + FLast.size() - keep, keep);
    // A stopped input hands out only the kept bytes.
    const std::size_t got = stopped ? 0 : Fill(data);
    FNext += got;
    return FLast = std::span<const std::uint8_t>(data - keep, keep + got);
}

void TInputBlocks::Rewind() {
    FNext = 0;
    FLast = {};
}

std::uint64_t TInputBlocks::PartsSize() const {
    const std::uint64_t size = Size();
    // Example: with the default 16 MiB, a 20 MiB file gives 20 MiB and a 10 MiB one 0. A part
    // gives 0, so a part is never cut again.
    return size >= std::max<std::uint64_t>(FPartsFrom, 16) && !FAtOffsets ? size : 0;
}

std::size_t TInputBlocks::ReadAt(std::uint64_t offset, std::span<std::uint8_t> to) const {
    const auto count =
        static_cast<std::size_t>(std::min<std::uint64_t>(to.size(), PartsSize() - offset));
    if (!FStream) {
        std::copy_n(FMemory.begin() + static_cast<std::ptrdiff_t>(offset), count, to.begin());
        return count;
    }
    FStream->ReadBufferAt(to.data(), static_cast<std::int64_t>(count),
                          FStart + static_cast<std::int64_t>(offset));
    return count;
}

TInputBlocks TInputBlocks::Part(std::uint64_t offset, std::uint64_t end,
                                const std::atomic<bool>& stop) const {
    TInputBlocks part = FStream ? TInputBlocks(*FStream, FBlockSize)
                                : TInputBlocks(FMemory.subspan(offset, end - offset), FBlockSize);
    if (FStream) {
        part.FStart = FStart + static_cast<std::int64_t>(offset);
        part.FReported = static_cast<std::int64_t>(end - offset);
        // Only the part that reaches PartsSize reads on past the reported size; an earlier part
        // stops exactly at its end.
        part.FToEnd = end == PartsSize();
    }
    part.FAtOffsets = true;
    part.FStop = &stop;
    return part;
}

std::uint64_t TInputBlocks::Size() const {
    return FStream ? static_cast<std::uint64_t>(FReported) : std::uint64_t{FMemory.size()};
}

// Example: reported 100000 with block 65536 fills 65536, then 34464 exactly (a shrunk file makes
// ReadBuffer throw), then reads up to a block past the end only when FToEnd is set.
std::size_t TInputBlocks::Fill(std::uint8_t* to) {
    const std::int64_t due = FReported - static_cast<std::int64_t>(FNext);
    const std::int64_t at = FStart + static_cast<std::int64_t>(FNext);
    const auto block = static_cast<std::int64_t>(FBlockSize);
    if (due <= 0) {
        if (!FToEnd)
            return 0;
        const auto got = static_cast<std::size_t>(FAtOffsets ? FStream->ReadUpToAt(to, block, at)
                                                             : FStream->ReadUpTo(to, block));
        FAt += got;
        return got;
    }
    const auto count = std::min(due, block);
    if (FAtOffsets)
        FStream->ReadBufferAt(to, count, at);
    else
        FStream->ReadBuffer(to, count);
    // FAt follows the stream's position, so Next knows when it must seek.
    FAt += static_cast<std::uint64_t>(count);
    return static_cast<std::size_t>(count);
}
