#include "StreamConversion.h"

#include "BlockPipes.h"
#include "CodeMaps.h"
#include "FileStreamW.h"
#include "JisMapping.h"
#include "Pages.h"
#include "ReplaceFile.h"
#include "codecs/CodecState.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <memory>
#include <mutex>
#include <tuple>
#include <vector>

namespace {

// Where a source's size sets the block size: a page, however small the source.
constexpr std::size_t SmallestBlock = 4096;

// The whole of buffer as the room a pass writes into, grown to expected bytes first. The
// buffer keeps its size from block to block, so that it is neither cleared nor zeroed again;
// what was written ends at the state's cursor.
void OpenWindow(TCodecState& state, TJISCBytes& buffer, std::size_t expected) {
    expected += 2 * MaxBytesPerStep;
    if (buffer.size() < expected)
        ResizePopulated(buffer, expected);
    state.FOutput = &buffer;
    state.FCursor = buffer.data();
    state.FLimit = buffer.data() + buffer.size();
}

// The Windows variant of a destination that has one.
TEncodingCode WindowsVariant(TEncodingCode to) {
    return to == ecShiftJis ? ecShiftJisWindows : to == ecEuc ? ecEucWindows : ecUnknown;
}

// The characters a block loses when written in variant instead: the block read again from
// the state its reading started with, and written into scratch buffers.
std::uint64_t LostInVariant(TDecoderState reading, TEncodingCode variant, TJISCBytes& codes,
                            TJISCBytes& bytes) {
    const TCodeMaps& maps = CodeMapsFor(reading.FEncoding, variant);
    TLossLog log;
    log.Settled = true; // the count only
    reading.FUnitCodes = maps.UnitCodes.data();
    reading.FLoss = &log;
    OpenWindow(reading, codes, reading.FSize / 8 * CodecFor(reading.FEncoding).DecodeEighths);
    CodecFor(reading.FEncoding).Decode(reading);
    TEncoderState writing;
    writing.FEncoding = variant;
    writing.FCodeMap = maps.Codes.data();
    writing.FUnits = maps.Units.data();
    writing.FLoss = &log;
    writing.FInput = codes.data();
    writing.FSize = static_cast<std::size_t>(reading.FCursor - codes.data());
    OpenWindow(writing, bytes, writing.FSize / 8 * CodecFor(variant).EncodeEighths);
    CodecFor(variant).Encode(writing);
    return log.Count;
}

// Where lines stand at the end of the codes seen so far: how many line breaks, and how many
// codes since the last.
struct TLinePosition {
    std::uint64_t Breaks = 0;
    std::uint64_t SinceBreak = 0;
};

constexpr std::uint16_t LineFeed = 0x0A;

std::uint16_t CodeAt(const std::uint8_t* codes, std::size_t index) {
    return static_cast<std::uint16_t>(LoadLe16(codes + 2 * index));
}

// Counts the line breaks of the first count codes into position, eight codes at a time.
void AdvanceLines(TLinePosition& position, const std::uint8_t* codes, std::size_t count) {
    std::uint64_t breaks = 0;
    std::size_t i = 0;
    if constexpr (LaneRuns) {
        // Summed in 16-bit lanes, emptied before one could overflow.
        constexpr std::size_t Chunk = LaneCount * 0x8000;
        while (count - i >= LaneCount) {
            const std::size_t end = i + std::min(Chunk, (count - i) / LaneCount * LaneCount);
            TLanes sum{};
            for (; i < end; i += LaneCount)
                sum -= static_cast<TLanes>(LoadVector<TLanes>(codes + 2 * i) == LineFeed);
            for (std::size_t lane = 0; lane < LaneCount; ++lane)
                breaks += sum[lane];
        }
    }
    for (; i < count; ++i)
        breaks += CodeAt(codes, i) == LineFeed ? 1 : 0;
    if (breaks == 0) {
        position.SinceBreak += count;
        return;
    }
    position.Breaks += breaks;
    std::size_t last = count;
    while (CodeAt(codes, last - 1) != LineFeed)
        --last;
    position.SinceBreak = count - last;
}

// The bytes of the step that wrote code index, decoding again from block, the state a block
// started in, one step at a time.
std::pair<std::size_t, std::size_t> LocateStep(const TCodecLoops& decoder, TDecoderState block,
                                               std::size_t index) {
    TJISCBytes scratch;
    block.FLoss = nullptr;
    OpenWindow(block, scratch, 0);
    const std::size_t limit = block.FSize - block.FReserve;
    while (block.FPosition < limit) {
        const std::size_t start = block.FPosition;
        block.FReserve = block.FSize - (start + 1);
        decoder.Decode(block);
        if (static_cast<std::size_t>(block.FCursor - block.FOutput->data()) / 2 > index)
            return {start, block.FPosition};
    }
    return {limit, limit};
}

// The report of the first loss, noted in the block that started in state block at absolute
// offset base and decoded into codes.
void DescribeFirstLoss(TLossReport& report, const TLossLog& log, const TCodecLoops& decoder,
                       const TDecoderState& block, std::uint64_t base, const TJISCBytes& codes,
                       std::size_t codeCount, TLinePosition lines, const TCodeMaps& maps) {
    const std::size_t index = log.Index;
    TLinePosition before = lines;
    AdvanceLines(before, codes.data(), index);
    report.Line = before.Breaks + 1;
    report.Column = before.SinceBreak + 1;
    std::size_t start = log.ByteStart;
    std::size_t end = log.ByteEnd;
    report.CodePoint = log.Read;
    const bool wroteCode = log.ByDecoder ? log.WroteCode : true;
    if (!log.ByDecoder) {
        std::tie(start, end) = LocateStep(decoder, block, index);
        report.CodePoint = MeaningOf(CodeAt(codes.data(), index));
        report.Written.assign(log.Written.begin(),
                              log.Written.begin() + static_cast<std::ptrdiff_t>(log.WrittenCount));
    }
    report.Offset = base + start;
    report.SourceBytes.assign(block.FInput + start, block.FInput + end);
    report.Became = wroteCode && index < codeCount ? maps.Units[CodeAt(codes.data(), index)] : -1;
}

} // namespace

std::size_t TSpanSource::Read(std::uint8_t* buffer, std::size_t count) {
    const std::size_t n = std::min(count, FBytes.size());
    if (n > 0)
        std::memcpy(buffer, FBytes.data(), n);
    FBytes = FBytes.subspan(n);
    return n;
}

TFileStreamSource::TFileStreamSource(TFileStreamW& stream)
    : FStream(stream), FRemaining(std::max<std::int64_t>(stream.Size() - stream.Position(), 0)) {}

std::size_t TFileStreamSource::Read(std::uint8_t* buffer, std::size_t count) {
    if (FRemaining == 0)
        return static_cast<std::size_t>(FStream.ReadUpTo(buffer, static_cast<std::int64_t>(count)));
    const auto n = std::min<std::int64_t>(FRemaining, static_cast<std::int64_t>(count));
    FStream.ReadBuffer(buffer, n);
    FRemaining -= n;
    return static_cast<std::size_t>(n);
}

std::optional<std::uint64_t> TFileStreamSource::Remaining() const {
    if (FRemaining == 0)
        return std::nullopt;
    return static_cast<std::uint64_t>(FRemaining);
}

void TReplacementSink::Write(const std::uint8_t* bytes, std::size_t count) {
    FFile.Write(bytes, static_cast<std::int64_t>(count));
}

namespace {

// A block as the reading thread decoded it: its codes, the state its reading started in (whose
// input is the block's bytes, with those carried from the block before in front), where that
// input starts in the source, and what the decoder noted, counted from the block's start.
struct TDecodedBlock {
    TJISCBytes Codes;
    std::size_t CodeCount = 0;
    TDecoderState Start;
    std::uint64_t Base = 0;
    TLossLog Notes;
};

// Decodes each block as it is read, on the reading thread, so that decoding one block and
// encoding the one before it overlap.
class TBlockDecoder {
public:
    TBlockDecoder(TEncodingCode from, const TCodeMaps& maps)
        : FDecoder(CodecFor(from)), FMarkChecked(from != ecUnicode) {
        FState.FEncoding = from;
        FState.FUnitCodes = maps.UnitCodes.data();
    }

    TDecodedBlock& operator[](std::size_t index) { return FBlocks[index % TBlockRing::Depth]; }

    void Decode(std::size_t index, std::span<std::uint8_t> block) {
        TDecodedBlock& decoded = (*this)[index];
        const bool last = block.empty();
        std::uint8_t* const input = last ? FCarried.data() : block.data() - FHeld;
        if (!last)
            std::memcpy(input, FCarried.data(), FHeld);
        FHeld += block.size();
        std::size_t start = 0;
        decoded.CodeCount = 0;
        decoded.Notes = {};
        decoded.Base = FBase;
        if (!FMarkChecked) {
            // Only a UTF-16 little-endian reading skips the mark, and only at the very start.
            if (FHeld < 2 && !last) {
                std::memcpy(FCarried.data(), input, FHeld);
                decoded.Start = FState;
                return;
            }
            FMarkChecked = true;
            if (FHeld >= 2 && input[0] == 0xFF && input[1] == 0xFE)
                start = 2;
        }
        FState.FInput = input;
        FState.FPosition = start;
        FState.FSize = FHeld;
        FState.FReserve = last ? 0 : DecoderLookAhead;
        FState.FLoss = &decoded.Notes;
        OpenWindow(FState, decoded.Codes, FHeld / 8 * FDecoder.DecodeEighths);
        decoded.Start = FState;
        FDecoder.Decode(FState);
        decoded.CodeCount = static_cast<std::size_t>(FState.FCursor - decoded.Codes.data()) / 2;
        FBase += FState.FPosition;
        FHeld -= FState.FPosition;
        if (!last)
            std::memmove(FCarried.data(), input + FState.FPosition, FHeld);
    }

private:
    const TCodecLoops& FDecoder;
    TDecoderState FState;
    bool FMarkChecked;
    // A block's last DecoderLookAhead bytes wait for the next block, in front of it.
    std::array<std::uint8_t, DecoderLookAhead> FCarried{};
    std::size_t FHeld = 0;
    std::uint64_t FBase = 0;
    std::array<TDecodedBlock, TBlockRing::Depth> FBlocks;
};

// The decoder's notes of a block taken into the log the encoder goes on with, as if the
// decoder had written them there.
void TakeNotes(TLossLog& log, TLossLog& notes) {
    log.Count += notes.Count;
    log.Decoded.swap(notes.Decoded);
    log.Merged = 0;
    if (!log.Settled && notes.Noted) {
        log.Noted = true;
        log.ByDecoder = true;
        log.Index = notes.Index;
        log.ByteStart = notes.ByteStart;
        log.ByteEnd = notes.ByteEnd;
        log.Read = notes.Read;
        log.WroteCode = notes.WroteCode;
        log.WrittenCount = 0;
    }
}

} // namespace

TStreamConversionResult ConvertStream(TByteSource& source, TEncodingCode from, TByteSink& sink,
                                      TEncodingCode to, std::size_t blockSize) {
    const TCodecLoops& decoder = CodecFor(from);
    const TCodecLoops& encoder = CodecFor(to);
    // One byte more than the source holds, so that its first block comes back short, ends
    // the reading and starts no thread for it.
    if (const std::optional<std::uint64_t> remaining = source.Remaining())
        blockSize = static_cast<std::size_t>(std::min<std::uint64_t>(
            blockSize, std::max<std::uint64_t>(*remaining + 1, SmallestBlock)));
    const TCodeMaps& maps = CodeMapsFor(from, to);
    TBlockDecoder decoded(from, maps);
    // Every block has room in front for the bytes the one before it left.
    TReadAhead reader(
        [&source](std::uint8_t* buffer, std::size_t count) { return source.Read(buffer, count); },
        blockSize, DecoderLookAhead,
        [&decoded](std::size_t index, std::span<std::uint8_t> block) {
            decoded.Decode(index, block);
        });
    TWriteBehind writer(
        [&sink](const std::uint8_t* bytes, std::size_t count) { sink.Write(bytes, count); });
    TLossLog log;
    TEncoderState encoding;
    encoding.FEncoding = to;
    encoding.FLoss = &log;
    encoding.FCodeMap = maps.Codes.data();
    encoding.FUnits = maps.Units.data();
    const TEncodingCode variant = WindowsVariant(to);
    TJISCBytes variantCodes;
    TJISCBytes variantBytes;
    std::uint64_t keptByVariant = 0;
    TStreamConversionResult result;
    // Until the first loss: the lines before the block.
    TLinePosition lines;

    for (std::size_t index = 0;; ++index) {
        const bool last = reader.Next().empty();
        TDecodedBlock& block = decoded[index];
        const std::uint64_t lostBefore = log.Count;
        TakeNotes(log, block.Notes);

        encoding.FInput = block.Codes.data();
        encoding.FPosition = 0;
        encoding.FSize = 2 * block.CodeCount;
        TJISCBytes& bytes = writer.Buffer();
        OpenWindow(encoding, bytes, 2 * block.CodeCount / 8 * encoder.EncodeEighths);
        encoder.Encode(encoding);
        if (last && encoder.Finish != nullptr)
            encoder.Finish(encoding);
        writer.Submit(static_cast<std::size_t>(encoding.FCursor - bytes.data()));
        // Losses are rare: only a block that had some is read again for the hint. Its input
        // is still in place; only the bytes carried over were copied away.
        const std::uint64_t lost = log.Count - lostBefore;
        if (lost > 0 && variant != ecUnknown) {
            const std::uint64_t lostThere =
                LostInVariant(block.Start, variant, variantCodes, variantBytes);
            keptByVariant += lost > lostThere ? lost - lostThere : 0;
        }

        if (!log.Settled) {
            if (log.Noted) {
                DescribeFirstLoss(result.Loss, log, decoder, block.Start, block.Base, block.Codes,
                                  block.CodeCount, lines, maps);
                log.Settled = true;
            } else {
                AdvanceLines(lines, block.Codes.data(), block.CodeCount);
            }
        }
        if (last)
            break;
    }
    writer.Finish();
    result.Loss.Count = log.Count;
    result.KeptByWindowsVariant = keptByVariant;
    return result;
}

namespace {

class TVectorSink : public TByteSink {
public:
    explicit TVectorSink(TJISCBytes& bytes) : FBytes(bytes) {}
    void Write(const std::uint8_t* bytes, std::size_t count) override {
        FBytes.insert(FBytes.end(), bytes, bytes + count);
    }

private:
    TJISCBytes& FBytes;
};

} // namespace

TStreamConversionResult ConvertBytes(std::span<const std::uint8_t> bytes, TEncodingCode from,
                                     TEncodingCode to, TJISCBytes& out) {
    out.clear();
    TSpanSource source(bytes);
    TVectorSink sink(out);
    return ConvertStream(source, from, sink, to);
}

TStreamConversionResult ConvertFile(const std::u16string& source, TEncodingCode from,
                                    const std::u16string& destination, TEncodingCode to,
                                    const TReplaceQuestion& replace) {
    TFileStreamW input(source, 0);
    TFileStreamSource reader(input);
    // Onto itself, the source's own lock guards the destination until the rename.
    TReplacementFile output(destination, input.Handle());
    output.WatchSource(input.Handle(), source);
    TReplacementSink writer(output);
    TStreamConversionResult result = ConvertStream(reader, from, writer, to);
    if (!replace || replace(result)) {
        output.Commit();
        result.Replaced = true;
    }
    return result;
}
