#include "StreamConversion.h"

#include "FileStreamW.h"
#include "JisMapping.h"
#include "ReplaceFile.h"
#include "codecs/CodecState.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <memory>
#include <mutex>
#include <vector>

namespace {

constexpr std::uint32_t LostCode = 1u << 16;

// What each code becomes on its way through the text: JisToUnicode, then UnicodeToJis with
// the replacement, as the two passes of a whole-file conversion do one after the other;
// bit 16 marks the codes lost on the way. Units holds JisToUnicode itself, for the encoders
// that write units.
struct TCodeMaps {
    std::array<std::uint32_t, 0x10000> Codes;
    std::array<std::uint16_t, 0x10000> Units;
};

void BuildCodeMaps(TCodeMaps& maps) {
    for (std::int32_t code = 0; code <= 0xFFFF; ++code) {
        const std::int32_t unit = JisToUnicode(code);
        std::uint64_t unmapped = 0;
        const std::int32_t back = MapUnitToJis(unit, unmapped);
        const bool lost = code != 0 && (unit == 0 || unmapped != 0);
        maps.Codes[static_cast<std::size_t>(code)] =
            static_cast<std::uint32_t>(back & 0xFFFF) | (lost ? LostCode : 0);
        maps.Units[static_cast<std::size_t>(code)] = static_cast<std::uint16_t>(unit);
    }
}

// Built once per code page, like the mapping's own indexes.
const TCodeMaps& CurrentCodeMaps() {
    static std::mutex guard;
    static std::unique_ptr<TCodeMaps> maps;
    static std::uint16_t builtFor = 0;
    const std::scoped_lock lock(guard);
    if (!maps || builtFor != CurrentCodePage()) {
        if (!maps)
            maps = std::make_unique<TCodeMaps>();
        BuildCodeMaps(*maps);
        builtFor = CurrentCodePage();
    }
    return *maps;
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
    const auto n = std::min<std::int64_t>(FRemaining, static_cast<std::int64_t>(count));
    if (n > 0)
        FStream.ReadBuffer(buffer, n);
    FRemaining -= n;
    return static_cast<std::size_t>(n);
}

void TReplacementSink::Write(const std::uint8_t* bytes, std::size_t count) {
    FFile.Write(bytes, static_cast<std::int64_t>(count));
}

TStreamConversionResult ConvertStream(TByteSource& source, TEncodingCode from, TByteSink& sink,
                                      TEncodingCode to, std::size_t blockSize) {
    blockSize = std::max<std::size_t>(blockSize, 1);
    const TCodecLoops& decoder = CodecFor(from);
    const TCodecLoops& encoder = CodecFor(to);

    // A block's last DecoderLookAhead bytes wait for the next block, in front of it.
    std::vector<std::uint8_t> input(blockSize + DecoderLookAhead);
    TJISCBytes codes;
    TJISCBytes bytes;
    TDecoderState decoding;
    decoding.FEncoding = from;
    TEncoderState encoding;
    encoding.FEncoding = to;
    const TCodeMaps& maps = CurrentCodeMaps();
    encoding.FCodeMap = maps.Codes.data();
    encoding.FUnits = maps.Units.data();

    std::size_t held = 0;
    bool markChecked = from != ecUnicode;
    for (;;) {
        const std::size_t n = source.Read(input.data() + held, blockSize);
        const bool last = n == 0;
        held += n;
        std::size_t start = 0;
        if (!markChecked) {
            // Only a UTF-16 little-endian reading skips the mark, and only at the very start.
            if (held < 2 && !last)
                continue;
            markChecked = true;
            if (held >= 2 && input[0] == 0xFF && input[1] == 0xFE)
                start = 2;
        }

        decoding.FInput = input.data();
        decoding.FPosition = start;
        decoding.FSize = held;
        decoding.FReserve = last ? 0 : DecoderLookAhead;
        codes.clear();
        decoding.BeginOutput(codes, held / 8 * decoder.DecodeEighths + 2 * MaxBytesPerStep);
        decoder.Decode(decoding);
        decoding.EndOutput();
        held -= decoding.FPosition;
        std::memmove(input.data(), input.data() + decoding.FPosition, held);

        encoding.FInput = codes.data();
        encoding.FPosition = 0;
        encoding.FSize = codes.size();
        bytes.clear();
        encoding.BeginOutput(bytes, codes.size() / 8 * encoder.EncodeEighths + 2 * MaxBytesPerStep);
        encoder.Encode(encoding);
        if (last && encoder.Finish != nullptr)
            encoder.Finish(encoding);
        encoding.EndOutput();
        if (!bytes.empty())
            sink.Write(bytes.data(), bytes.size());
        if (last)
            break;
    }
    return {decoding.FUnmapped + encoding.FLostCodes};
}

TStreamConversionResult ConvertFile(const std::u16string& source, TEncodingCode from,
                                    const std::u16string& destination, TEncodingCode to) {
    TFileStreamW input(source, 0);
    TFileStreamSource reader(input);
    // Onto itself, the source's own lock guards the destination until the rename.
    TReplacementFile output(destination, input.Handle());
    TReplacementSink writer(output);
    const TStreamConversionResult result = ConvertStream(reader, from, writer, to);
    output.Commit();
    return result;
}
