// Decode and encode throughput of every encoding over a few megabytes of Japanese text.
// Decoding counts the bytes of the encoded text read, encoding the bytes of JIS code
// stream read; items are characters.

#include "BenchText.h"
#include "Converter.h"

#include <benchmark/benchmark.h>
#include <cstdint>
#include <random>
#include <string>

namespace {

void SetRates(benchmark::State& state, std::size_t bytes) {
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes));
    state.SetItemsProcessed(
        static_cast<std::int64_t>(state.iterations() * (JapaneseCodes().size() / 2)));
}

void BM_Decode(benchmark::State& state, TEncodingCode encoding) {
    TJISCBytes text;
    EncodeCodes(JapaneseCodes(), encoding, text);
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

[[maybe_unused]] const bool Registered = [] {
    const struct {
        const char* name;
        TEncodingCode code;
    } encodings[] = {
        {"ascii", ecAscii},     {"euc", ecEuc},
        {"sjis", ecShiftJis},   {"jis", ecJis},
        {"oldjis", ecOldJis},   {"necjis", ecNecJis},
        {"utf16le", ecUnicode}, {"utf16be", ecUnicodeReversed},
        {"utf7", ecUtf7},       {"utf8", ecUtf8},
    };
    for (const auto& e : encodings) {
        benchmark::RegisterBenchmark((std::string("Decode/") + e.name).c_str(), BM_Decode, e.code)
            ->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark((std::string("Encode/") + e.name).c_str(), BM_Encode, e.code)
            ->Unit(benchmark::kMillisecond);
    }
    return true;
}();

} // namespace
