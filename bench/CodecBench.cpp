// Decode and encode throughput of every encoding over a few megabytes of Japanese text.
// Decoding counts the bytes of the encoded text read, encoding the bytes of JIS code
// stream read; items are characters.

#include "Converter.h"

#include <benchmark/benchmark.h>
#include <cstdint>
#include <random>
#include <string>

namespace {

constexpr std::size_t TextCharacters = 2'000'000;

// A JIS code stream: mostly hiragana, some katakana and level-1 kanji, words of ASCII and
// a line break every forty-odd characters. Fixed seed, so every run measures the same text.
const TJISCBytes& JapaneseCodes() {
    static const TJISCBytes codes = [] {
        std::mt19937 random(1);
        TJISCBytes stream;
        stream.reserve(2 * TextCharacters);
        const auto put = [&stream](std::uint16_t code) {
            stream.push_back(static_cast<std::uint8_t>(code & 0xFF));
            stream.push_back(static_cast<std::uint8_t>(code >> 8));
        };
        std::size_t column = 0;
        for (std::size_t n = 0; n < TextCharacters; ++n) {
            if (++column > 40 + random() % 10) {
                put(0x0D);
                put(0x0A);
                ++n;
                column = 0;
                continue;
            }
            const auto kind = random() % 100;
            if (kind < 50) {
                put(static_cast<std::uint16_t>(0x2421 + random() % 83)); // hiragana
            } else if (kind < 65) {
                put(static_cast<std::uint16_t>(0x2521 + random() % 86)); // katakana
            } else if (kind < 85) {
                // Level-1 kanji, rows 0x30..0x4E.
                put(static_cast<std::uint16_t>((0x30 + random() % 31) << 8 |
                                               (0x21 + random() % 94)));
            } else {
                put(static_cast<std::uint16_t>(
                    "abcdefghijklmnopqrstuvwxyz ,.0123456789"[random() % 39]));
            }
        }
        return stream;
    }();
    return codes;
}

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
