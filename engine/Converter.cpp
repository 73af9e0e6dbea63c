/*
 * Chooses a codec's decode and encode loops by encoding code and runs them over a state attached
 * to the input. Output goes into a byte vector that is first extended by an estimate, grown while
 * the loop writes, and cut back to what was written. The stream functions wrap these for
 * whole-stream conversion.
 */
#include "Converter.h"

#include "codecs/CodecState.h"

#include <algorithm>
#include <array>

namespace {

// Every code not listed (0, 3, the aliases 5, 15 and 32, negative values ...) reads single
// bytes and writes as Shift JIS does; what it loses is ASCII's.
constexpr TCodecLoops DefaultCodec{ecUnknown, DecodeSingleBytes, EncodeAscii, nullptr, 16, 8};

// CodecFor searches this table in order. Codes 46 and 14 reuse the EUC and UTF-8 loops. Each
// entry's two counts are the output bytes per eight input bytes that Expected reserves.
constexpr std::array<TCodecLoops, 13> CodecTable{{
    {ecEuc, DecodeEuc, EncodeEuc, nullptr, 16, 8},
    {46, DecodeEuc, EncodeEuc, nullptr, 16, 8},
    {ecShiftJis, DecodeSjis, EncodeSjis, nullptr, 16, 8},
    {ecJis, DecodeJis, EncodeJis, nullptr, 16, 10},
    {ecOldJis, DecodeJis, EncodeJis, nullptr, 16, 10},
    {ecNecJis, DecodeJis, EncodeJis, nullptr, 16, 10},
    {ecUnicode, DecodeUtf16Le, EncodeUtf16Le, nullptr, 8, 8},
    {ecUnicodeReversed, DecodeUtf16Be, EncodeUtf16Be, nullptr, 8, 8},
    {ecUtf7, DecodeUtf7, EncodeUtf7, FinishUtf7, 16, 12},
    {ecUtf8, DecodeUtf8, EncodeUtf8, nullptr, 16, 12},
    {14, DecodeUtf8, EncodeUtf8, nullptr, 16, 12},
    {ecShiftJisWindows, DecodeCp932, EncodeCp932, nullptr, 16, 8},
    {ecEucWindows, DecodeEucMs, EncodeEucMs, nullptr, 16, 12},
}};

// Example: 100 input bytes at 16 eighths reserve 100 / 8 * 16 = 192 bytes plus two steps' worth.
// The 4 bytes past 96 are left to that headroom and to GrowOutput.
std::size_t Expected(std::size_t inputSize, std::size_t eighths) {
    return inputSize / 8 * eighths + MaxBytesPerStep * 2;
}

template <class TState>
void Attach(TState& state, std::span<const std::uint8_t> input, TEncodingCode encoding) {
    // The position restarts at 0, so the loop reads the whole span.
    state.FInput = input.data();
    state.FPosition = 0;
    state.FSize = input.size();
    state.FEncoding = encoding;
}

} // namespace

const TCodecLoops& CodecFor(TEncodingCode code) {
    for (const auto& entry : CodecTable)
        if (entry.Code == code)
            return entry;
    return DefaultCodec;
}

// The window is the new tail after any bytes already there. Its pointers hold only until bytes is
// resized again.
TOutputWindow OpenOutput(TJISCBytes& bytes, std::size_t expected) {
    const std::size_t used = bytes.size();
    bytes.resize(used + expected);
    return {bytes.data() + used, bytes.data() + bytes.size()};
}

// The offset is taken before the resize, because resizing may move the data and invalidate cursor.
// At least doubling keeps repeated growth cheap.
TOutputWindow GrowOutput(TJISCBytes& bytes, const std::uint8_t* cursor, std::size_t room) {
    const auto used = static_cast<std::size_t>(cursor - bytes.data());
    bytes.resize(std::max(bytes.size() * 2, used + room));
    return {bytes.data() + used, bytes.data() + bytes.size()};
}

// This drops the unused tail of the reserved window.
void CloseOutput(TJISCBytes& bytes, const std::uint8_t* cursor) {
    bytes.resize(static_cast<std::size_t>(cursor - bytes.data()));
}

void DecodeBytes(std::span<const std::uint8_t> bytes, TEncodingCode encoding, TJISCBytes& out,
                 const TCodeMaps* maps) {
    const TCodecLoops& codec = CodecFor(encoding);
    TDecoderState state;
    Attach(state, bytes, encoding);
    if (maps != nullptr)
        state.FUnitCodes = maps->UnitCodes.data();
    state.BeginOutput(out, Expected(bytes.size(), codec.DecodeEighths));
    codec.Decode(state);
    state.EndOutput();
}

void EncodeCodes(std::span<const std::uint8_t> codes, TEncodingCode encoding, TJISCBytes& out,
                 const TCodeMaps* maps) {
    const TCodecLoops& codec = CodecFor(encoding);
    TEncoderState state;
    Attach(state, codes, encoding);
    if (maps != nullptr) {
        state.FCodeMap = maps->Codes.data();
        state.FUnits = maps->Units.data();
    }
    state.BeginOutput(out, Expected(codes.size(), codec.EncodeEighths));
    codec.Encode(state);
    // Only UTF-7 has a finish step. It runs after the loop, so its bytes land before EndOutput
    // trims.
    if (codec.Finish != nullptr)
        codec.Finish(state);
    state.EndOutput();
}

std::unique_ptr<TMemoryStream> DecodeToJisCodes(TMemoryStream& source, TEncodingCode encoding) {
    auto codes = std::make_unique<TMemoryStream>();
    DecodeBytes(source.Remaining(), encoding, codes->Bytes());
    source.SetPosition(source.Size());
    codes->SetPosition(codes->Size());
    return codes;
}

void EncodeJisCodes(TMemoryStream& codes, TMemoryStream& target, TEncodingCode encoding) {
    // This encodes straight into the target only when appending to a different stream. If target
    // were codes, resizing its bytes would move the span being read.
    if (target.Position() == target.Size() && &target != &codes) {
        EncodeCodes(codes.Remaining(), encoding, target.Bytes());
        target.SetPosition(target.Size());
    } else {
        // Writing into the middle of the target overwrites from its position on.
        TJISCBytes bytes;
        EncodeCodes(codes.Remaining(), encoding, bytes);
        target.Write(bytes.data(), static_cast<std::int64_t>(bytes.size()));
    }
    codes.SetPosition(codes.Size());
}
