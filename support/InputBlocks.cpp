#include "InputBlocks.h"

#include "FileStreamW.h"

#include <algorithm>
#include <cstring>

TInputBlocks::TInputBlocks(std::span<const std::uint8_t> bytes, std::size_t blockSize)
    : FMemory(bytes), FBlockSize(std::max<std::size_t>(blockSize, 1)) {}

TInputBlocks::TInputBlocks(TFileStreamW& stream, std::size_t blockSize)
    : FStream(&stream), FBlockSize(std::max<std::size_t>(blockSize, 1)), FStart(stream.Position()),
      FReported(std::max<std::int64_t>(stream.Size() - FStart, 0)) {}

std::span<const std::uint8_t> TInputBlocks::Next(std::size_t keep) {
    keep = std::min({keep, MaxKeep, FLast.size()});
    if (!FStream) {
        const std::size_t from = FNext - keep;
        const std::size_t to = std::min(FNext + FBlockSize, FMemory.size());
        FNext = std::max<std::size_t>(to, FNext);
        return FLast = FMemory.subspan(from, FNext - from);
    }
    if (FNext == 0 && FHaveFirst) {
        FNext = FFirst.size();
        return FLast = FFirst;
    }
    // A pass that started over left the stream where the one before it stopped.
    if (FAt != FNext) {
        FStream->SetPosition(FStart + static_cast<std::int64_t>(FNext));
        FAt = FNext;
    }
    if (FNext == 0) {
        FFirst.resize(FBlockSize);
        FFirst.resize(Fill(FFirst.data()));
        FHaveFirst = true;
        FNext = FFirst.size();
        return FLast = FFirst;
    }
    if (FBuffer.empty())
        FBuffer.resize(MaxKeep + FBlockSize);
    std::uint8_t* const data = FBuffer.data() + MaxKeep;
    std::memmove(data - keep, FLast.data() + FLast.size() - keep, keep);
    const std::size_t got = Fill(data);
    FNext += got;
    return FLast = std::span<const std::uint8_t>(data - keep, keep + got);
}

void TInputBlocks::Rewind() {
    FNext = 0;
    FLast = {};
}

std::size_t TInputBlocks::Fill(std::uint8_t* to) {
    const std::int64_t due = FReported - static_cast<std::int64_t>(FNext);
    if (due <= 0) {
        const auto got =
            static_cast<std::size_t>(FStream->ReadUpTo(to, static_cast<std::int64_t>(FBlockSize)));
        FAt += got;
        return got;
    }
    const auto count = std::min(due, static_cast<std::int64_t>(FBlockSize));
    FStream->ReadBuffer(to, count);
    FAt += static_cast<std::uint64_t>(count);
    return static_cast<std::size_t>(count);
}
