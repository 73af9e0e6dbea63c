// Decode and encode throughput of every encoding over a few megabytes of Japanese text, in
// both ways the loops run: whole text (DecodeBytes, EncodeCodes) and as the streaming
// conversion runs them, block by block with the code maps. Decoding counts the bytes of the
// encoded text read, encoding the bytes of JIS code stream read; items are characters.

#include "BenchText.h"
#include "CodeMaps.h"
#include "Converter.h"
#include "codecs/CodecState.h"

#include <algorithm>
#include <benchmark/benchmark.h>
#include <cstdint>
#include <string>

namespace {

constexpr std::size_t BlockSize = 1 << 16;

void SetRates(benchmark::State& state, std::size_t bytes) {
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes));
    state.SetItemsProcessed(
        static_cast<std::int64_t>(state.iterations() * (JapaneseCodes().size() / 2)));
}

std::string Name(const char* kind, TEncodingCode encoding) {
    const std::u16string name = EncodingName(encoding);
    return std::string(kind) + "/" + std::string(name.begin(), name.end());
}

void BM_Decode(benchmark::State& state, TEncodingCode encoding) {
    const TJISCBytes text = TextIn(encoding);
    TJISCBytes codes;
    for (auto _ : state) {
        codes.clear();
        DecodeBytes(text, encoding, codes);
        benchmark::DoNotOptimize(codes.data());
    }
    SetRates(state, text.size());
    state.counters["text_MB"] = static_cast<double>(text.size()) / 1e6;
}

void BM_Encode(benchmark::State& state, TEncodingCode encoding) {
    const TJISCBytes& codes = JapaneseCodes();
    TJISCBytes text;
    for (auto _ : state) {
        text.clear();
        EncodeCodes(codes, encoding, text);
        benchmark::DoNotOptimize(text.data());
    }
    SetRates(state, codes.size());
    state.counters["text_MB"] = static_cast<double>(text.size()) / 1e6;
}

// The decoder over blocks of the text, each left in a buffer that keeps its size.
void BM_StreamDecode(benchmark::State& state, TEncodingCode encoding) {
    const TJISCBytes text = TextIn(encoding);
    const TCodecLoops& codec = CodecFor(encoding);
    TJISCBytes codes(2 * BlockSize + 2 * MaxBytesPerStep);
    for (auto _ : state) {
        TDecoderState decoder;
        decoder.FEncoding = encoding;
        decoder.FUnitCodes = CurrentCodeMaps().UnitCodes.data();
        decoder.FInput = text.data();
        decoder.FSize = 0;
        while (decoder.FSize < text.size()) {
            decoder.FSize = std::min(text.size(), decoder.FSize + BlockSize);
            decoder.FReserve = decoder.FSize < text.size() ? DecoderLookAhead : 0;
            decoder.FOutput = &codes;
            decoder.FCursor = codes.data();
            decoder.FLimit = codes.data() + codes.size();
            codec.Decode(decoder);
            benchmark::DoNotOptimize(codes.data());
        }
    }
    SetRates(state, text.size());
}

// The encoder over blocks of codes, each code through the text's round trip on its way.
void BM_StreamEncode(benchmark::State& state, TEncodingCode encoding) {
    const TJISCBytes& codes = JapaneseCodes();
    const TCodecLoops& codec = CodecFor(encoding);
    TJISCBytes bytes(2 * BlockSize + 2 * MaxBytesPerStep);
    for (auto _ : state) {
        TEncoderState encoder;
        encoder.FEncoding = encoding;
        const TCodeMaps& maps = CurrentCodeMaps();
        encoder.FCodeMap = maps.Codes.data();
        encoder.FUnits = maps.Units.data();
        encoder.FInput = codes.data();
        for (std::size_t start = 0; start < codes.size(); start += BlockSize) {
            encoder.FPosition = start;
            encoder.FSize = std::min(codes.size(), start + BlockSize);
            encoder.FOutput = &bytes;
            encoder.FCursor = bytes.data();
            encoder.FLimit = bytes.data() + bytes.size();
            codec.Encode(encoder);
            benchmark::DoNotOptimize(bytes.data());
        }
        benchmark::DoNotOptimize(encoder.FLost);
    }
    SetRates(state, codes.size());
}

[[maybe_unused]] const bool Registered = [] {
    const TEncodingCode encodings[] = {ecAscii,  ecEuc,     ecShiftJis,        ecJis,  ecOldJis,
                                       ecNecJis, ecUnicode, ecUnicodeReversed, ecUtf7, ecUtf8};
    for (const TEncodingCode e : encodings) {
        benchmark::RegisterBenchmark(Name("Decode", e).c_str(), BM_Decode, e)
            ->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark(Name("Encode", e).c_str(), BM_Encode, e)
            ->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark(Name("StreamDecode", e).c_str(), BM_StreamDecode, e)
            ->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark(Name("StreamEncode", e).c_str(), BM_StreamEncode, e)
            ->Unit(benchmark::kMillisecond);
    }
    return true;
}();

} // namespace
