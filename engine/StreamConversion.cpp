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
#include <vector>

namespace {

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
    reading.FUnitCodes = maps.UnitCodes.data();
    reading.FUnmapped = 0;
    OpenWindow(reading, codes, reading.FSize / 8 * CodecFor(reading.FEncoding).DecodeEighths);
    CodecFor(reading.FEncoding).Decode(reading);
    TEncoderState writing;
    writing.FEncoding = variant;
    writing.FCodeMap = maps.Codes.data();
    writing.FUnits = maps.Units.data();
    writing.FInput = codes.data();
    writing.FSize = static_cast<std::size_t>(reading.FCursor - codes.data());
    OpenWindow(writing, bytes, writing.FSize / 8 * CodecFor(variant).EncodeEighths);
    CodecFor(variant).Encode(writing);
    return reading.FUnmapped + writing.FLostCodes;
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

void TReplacementSink::Write(const std::uint8_t* bytes, std::size_t count) {
    FFile.Write(bytes, static_cast<std::int64_t>(count));
}

TStreamConversionResult ConvertStream(TByteSource& source, TEncodingCode from, TByteSink& sink,
                                      TEncodingCode to, std::size_t blockSize) {
    const TCodecLoops& decoder = CodecFor(from);
    const TCodecLoops& encoder = CodecFor(to);
    // Every block has room in front for the bytes the one before it left.
    TReadAhead reader(
        [&source](std::uint8_t* buffer, std::size_t count) { return source.Read(buffer, count); },
        blockSize, DecoderLookAhead);
    TWriteBehind writer(
        [&sink](const std::uint8_t* bytes, std::size_t count) { sink.Write(bytes, count); });
    TJISCBytes codes;
    TDecoderState decoding;
    decoding.FEncoding = from;
    TEncoderState encoding;
    encoding.FEncoding = to;
    const TCodeMaps& maps = CodeMapsFor(from, to);
    encoding.FCodeMap = maps.Codes.data();
    encoding.FUnits = maps.Units.data();
    decoding.FUnitCodes = maps.UnitCodes.data();
    const TEncodingCode variant = WindowsVariant(to);
    TJISCBytes variantCodes;
    TJISCBytes variantBytes;
    std::uint64_t keptByVariant = 0;

    // A block's last DecoderLookAhead bytes wait for the next block, in front of it.
    std::array<std::uint8_t, DecoderLookAhead> carried{};
    std::size_t held = 0;
    bool markChecked = from != ecUnicode;
    for (;;) {
        const std::span<std::uint8_t> block = reader.Next();
        const bool last = block.empty();
        std::uint8_t* const input = last ? carried.data() : block.data() - held;
        if (!last)
            std::memcpy(input, carried.data(), held);
        held += block.size();
        std::size_t start = 0;
        if (!markChecked) {
            // Only a UTF-16 little-endian reading skips the mark, and only at the very start.
            if (held < 2 && !last) {
                std::memcpy(carried.data(), input, held);
                continue;
            }
            markChecked = true;
            if (held >= 2 && input[0] == 0xFF && input[1] == 0xFE)
                start = 2;
        }

        decoding.FInput = input;
        decoding.FPosition = start;
        decoding.FSize = held;
        decoding.FReserve = last ? 0 : DecoderLookAhead;
        OpenWindow(decoding, codes, held / 8 * decoder.DecodeEighths);
        const TDecoderState blockStart = decoding;
        const std::uint64_t lostBefore = decoding.FUnmapped + encoding.FLostCodes;
        decoder.Decode(decoding);
        const auto codeCount = static_cast<std::size_t>(decoding.FCursor - codes.data());
        held -= decoding.FPosition;
        std::memmove(carried.data(), input + decoding.FPosition, held);

        encoding.FInput = codes.data();
        encoding.FPosition = 0;
        encoding.FSize = codeCount;
        TJISCBytes& bytes = writer.Buffer();
        OpenWindow(encoding, bytes, codeCount / 8 * encoder.EncodeEighths);
        encoder.Encode(encoding);
        if (last && encoder.Finish != nullptr)
            encoder.Finish(encoding);
        writer.Submit(static_cast<std::size_t>(encoding.FCursor - bytes.data()));
        // Losses are rare: only a block that had some is read again for the hint. Its input
        // is still in place; only the bytes carried over were copied away.
        const std::uint64_t lost = decoding.FUnmapped + encoding.FLostCodes - lostBefore;
        if (lost > 0 && variant != ecUnknown) {
            const std::uint64_t lostThere =
                LostInVariant(blockStart, variant, variantCodes, variantBytes);
            keptByVariant += lost > lostThere ? lost - lostThere : 0;
        }
        if (last)
            break;
    }
    writer.Finish();
    return {decoding.FUnmapped + encoding.FLostCodes, keptByVariant};
}

TStreamConversionResult ConvertFile(const std::u16string& source, TEncodingCode from,
                                    const std::u16string& destination, TEncodingCode to) {
    TFileStreamW input(source, 0);
    TFileStreamSource reader(input);
    // Onto itself, the source's own lock guards the destination until the rename.
    TReplacementFile output(destination, input.Handle());
    output.WatchSource(input.Handle(), source);
    TReplacementSink writer(output);
    const TStreamConversionResult result = ConvertStream(reader, from, writer, to);
    output.Commit();
    return result;
}
