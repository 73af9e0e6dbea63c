/*
 * Tests TReadAhead and TWriteBehind, which move bytes in blocks between a caller and a read or
 * write function. The fakes here make short reads, count their calls and throw on a chosen call.
 * Reading tests take blocks with Next until an empty one comes. Writing tests fill Buffer, hand it
 * over with Submit and end with Finish. The checks cover byte order, where an error surfaces, how
 * far work goes after the caller stops, and a child process in which no thread can be started.
 */
#include "BlockPipes.h"

#include "ChildProcess.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <gtest/gtest.h>
#include <numeric>
#include <random>
#include <stdexcept>
#include <string>
#include <sys/resource.h>
#include <vector>

namespace {

// Fills with 7, 8, 9 and on, wrapping past 255 to 0 as std::uint8_t, so a moved or repeated block
// shows in a comparison; size 3 gives {7, 8, 9}.
std::vector<std::uint8_t> Bytes(std::size_t size) {
    std::vector<std::uint8_t> bytes(size);
    std::iota(bytes.begin(), bytes.end(), std::uint8_t{7});
    return bytes;
}

// Reads from bytes, some reads short; read number failAt (from 1) throws.
struct TFakeSource {
    const std::vector<std::uint8_t>& Bytes;
    std::size_t FailAt = 0;
    std::mt19937 Random{5};
    std::size_t Position = 0;
    // Atomic, since calls may come from another thread than the test. It is counted before the
    // failure check, so the failing read is counted too.
    std::atomic<std::size_t> Reads = 0;

    std::size_t Read(std::uint8_t* buffer, std::size_t count) {
        // FailAt 0 never matches, since Reads is at least 1 at this point.
        if (++Reads == FailAt)
            throw std::runtime_error("read " + std::to_string(FailAt));
        std::size_t n = std::min(count, Bytes.size() - Position);
        // About one read in four with more than one byte is cut to a random length from 1 to n.
        // The fixed seed 5 makes every run cut the same reads.
        if (n > 1 && Random() % 4 == 0)
            n = 1 + Random() % n;
        if (n > 0)
            std::memcpy(buffer, Bytes.data() + Position, n);
        Position += n;
        return n;
    }
};

// Everything the caller takes, with the front room checked as writable.
std::vector<std::uint8_t> TakeAll(TReadAhead& reader) {
    std::vector<std::uint8_t> taken;
    for (std::span<std::uint8_t> block = reader.Next(); !block.empty(); block = reader.Next()) {
        // Writes 0xEE over the Front() bytes before each block, so a front room outside the buffer
        // would show up under a memory checker.
        std::memset(block.data() - reader.Front(), 0xEE, reader.Front());
        taken.insert(taken.end(), block.begin(), block.end());
    }
    EXPECT_TRUE(reader.Next().empty()); // and it stays at the end
    return taken;
}

TEST(ReadAhead, DeliversEveryByteInOrder) {
    // Block sizes 1, 3 and SmallBlock, with totals of zero, just under, at and just over one
    // block, and many blocks plus a remainder. 3 is passed as the depth.
    for (const std::size_t blockSize : {std::size_t{1}, std::size_t{3}, TBlockRing::SmallBlock}) {
        for (const std::size_t size : {std::size_t{0}, std::size_t{1}, blockSize - 1, blockSize,
                                       blockSize + 1, 37 * blockSize + 5}) {
            const std::vector<std::uint8_t> bytes = Bytes(size);
            TFakeSource source{bytes};
            TReadAhead reader([&](std::uint8_t* b, std::size_t n) { return source.Read(b, n); },
                              blockSize, 3);
            EXPECT_EQ(TakeAll(reader), bytes) << blockSize << " " << size;
        }
    }
}

TEST(ReadAhead, RaisesAReadErrorAfterTheBlocksBeforeIt) {
    const std::vector<std::uint8_t> bytes = Bytes(40 * TBlockRing::SmallBlock);
    // failAt 1 fails on the very first read, so nothing is taken.
    for (const std::size_t failAt : {1, 2, 9}) {
        TFakeSource source{bytes, failAt};
        TReadAhead reader([&](std::uint8_t* b, std::size_t n) { return source.Read(b, n); },
                          TBlockRing::SmallBlock);
        std::vector<std::uint8_t> taken;
        try {
            for (std::span<std::uint8_t> block = reader.Next(); !block.empty();
                 block = reader.Next())
                taken.insert(taken.end(), block.begin(), block.end());
            ADD_FAILURE() << "no error at read " << failAt;
        } catch (const std::runtime_error& error) {
            EXPECT_EQ(error.what(), "read " + std::to_string(failAt));
        }
        // All the reads before the failing one reached the caller, and nothing after it.
        EXPECT_EQ(taken, std::vector<std::uint8_t>(bytes.begin(), bytes.begin() + taken.size()));
        // Every byte read before the failure reached the caller, since the amount taken equals the
        // source position.
        EXPECT_EQ(taken.size(), source.Position);
        // No read was made after the failing one.
        EXPECT_EQ(source.Reads, failAt);
    }
}

TEST(ReadAhead, StopsReadingWhenTheCallerStops) {
    const std::vector<std::uint8_t> bytes = Bytes(100 * TBlockRing::SmallBlock);
    TFakeSource source{bytes};
    {
        TReadAhead reader([&](std::uint8_t* b, std::size_t n) { return source.Read(b, n); },
                          TBlockRing::SmallBlock);
        // The reader is destroyed after three blocks, while most of the 100 blocks' worth of bytes
        // are still unread.
        for (int i = 0; i < 3; ++i)
            ASSERT_FALSE(reader.Next().empty());
    }
    // The three taken, and no more than the ring's blocks ahead of them.
    EXPECT_LE(source.Reads, 3 + TBlockRing::Depth);
}

// Collects what is written; write number failAt (from 1) throws.
struct TFakeSink {
    std::size_t FailAt = 0;
    std::vector<std::uint8_t> Written;
    // Counted before the failure check, so the failing write is counted too.
    std::size_t Writes = 0;

    void Write(const std::uint8_t* bytes, std::size_t count) {
        if (++Writes == FailAt)
            throw std::runtime_error("write " + std::to_string(FailAt));
        Written.insert(Written.end(), bytes, bytes + count);
    }
};

// Hands over blocks of the given sizes, cut from Bytes(total).
std::vector<std::uint8_t> SubmitAll(TWriteBehind& writer, const std::vector<std::size_t>& sizes) {
    const std::vector<std::uint8_t> bytes =
        Bytes(std::accumulate(sizes.begin(), sizes.end(), std::size_t{0}));
    std::size_t at = 0;
    for (const std::size_t size : sizes) {
        // The buffer is fetched from the writer before each block. It is grown to at least size
        // and never shrunk, so the comparison fails if Submit writes more than size bytes.
        std::vector<std::uint8_t>& buffer = writer.Buffer();
        buffer.resize(std::max(buffer.size(), size));
        if (size > 0)
            std::memcpy(buffer.data(), bytes.data() + at, size);
        writer.Submit(size);
        at += size;
    }
    return bytes;
}

// Large enough to be written on the thread.
constexpr std::size_t Large = TBlockRing::SmallBlock + 3;

// mixed holds 60 blocks, one in three of size zero; the cases also cover no blocks at all and
// zero-size blocks between others.
TEST(WriteBehind, WritesEveryBlockInOrder) {
    std::vector<std::size_t> mixed;
    for (int i = 0; i < 20; ++i)
        mixed.insert(mixed.end(), {Large, 7, 0});
    const std::vector<std::vector<std::size_t>> cases{
        {}, {5}, {0, 5, 0}, {1, 2, 3, 4, 5, 6, 7, 8, 9}, {Large}, mixed};
    for (const auto& sizes : cases) {
        TFakeSink sink;
        TWriteBehind writer([&](const std::uint8_t* b, std::size_t n) { sink.Write(b, n); });
        const std::vector<std::uint8_t> bytes = SubmitAll(writer, sizes);
        writer.Finish();
        EXPECT_EQ(sink.Written, bytes) << sizes.size();
    }
}

// With 100 Large blocks, the error may come from Submit or from Finish, and both are inside the
// try. Afterwards the sink has made exactly failAt writes, and each of the failAt - 1 before the
// failure wrote one whole block.
TEST(WriteBehind, RaisesAWriteErrorAndWritesNothingAfterIt) {
    for (const std::size_t failAt : {1, 2, 50}) {
        TFakeSink sink;
        sink.FailAt = failAt;
        TWriteBehind writer([&](const std::uint8_t* b, std::size_t n) { sink.Write(b, n); });
        try {
            SubmitAll(writer, std::vector<std::size_t>(100, Large));
            writer.Finish();
            ADD_FAILURE() << "no error at write " << failAt;
        } catch (const std::runtime_error& error) {
            EXPECT_EQ(error.what(), "write " + std::to_string(failAt));
        }
        EXPECT_EQ(sink.Writes, failAt);
        EXPECT_EQ(sink.Written.size(), Large * (failAt - 1));
    }
}

// The writer is destroyed without Finish while blocks may still be pending.
TEST(WriteBehind, DropsUnwrittenBlocksWhenLeftWithoutFinish) {
    TFakeSink sink;
    std::vector<std::uint8_t> bytes;
    {
        TWriteBehind writer([&](const std::uint8_t* b, std::size_t n) { sink.Write(b, n); });
        bytes = SubmitAll(writer, std::vector<std::size_t>(50, Large));
    }
    // Whatever was written before the end is whole blocks, in order.
    EXPECT_EQ(sink.Written.size() % Large, 0u);
    EXPECT_TRUE(std::equal(sink.Written.begin(), sink.Written.end(), bytes.begin()));
}

TEST(BlockPipes, WorkOnTheCallersThreadWhereNoThreadCanBeStarted) {
    const std::optional<std::string> report = RunInChild([] {
        BecomeNobody();
        const rlimit none{0, 0};
        // RLIMIT_NPROC at zero makes starting a thread fail in the child, and both pipes must
        // still move every byte.
        if (setrlimit(RLIMIT_NPROC, &none) != 0)
            return std::string("setrlimit failed");
        const std::vector<std::uint8_t> bytes = Bytes(40 * TBlockRing::SmallBlock + 5);
        TFakeSource source{bytes};
        TReadAhead reader([&](std::uint8_t* b, std::size_t n) { return source.Read(b, n); },
                          TBlockRing::SmallBlock);
        TFakeSink sink;
        TWriteBehind writer([&](const std::uint8_t* b, std::size_t n) { sink.Write(b, n); });
        const std::vector<std::uint8_t> written = SubmitAll(writer, std::vector(20, Large));
        writer.Finish();
        std::string report;
        if (TakeAll(reader) != bytes)
            report += "read ";
        if (sink.Written != written)
            report += "written ";
        // The child reports "same", or names the direction that differed; a crash or hang yields
        // no value and fails the comparison.
        return report.empty() ? std::string("same") : report + "differ";
    });
    EXPECT_EQ(report, "same");
}

} // namespace
