// Cost of one call of UnicodeToJis and JisToUnicode over text-like mixes of units.

#include "CodeMaps.h"
#include "EncodingCodes.h"
#include "JisMapping.h"
#include "tables/JisTables.h"

#include <benchmark/benchmark.h>
#include <cstdint>
#include <random>
#include <vector>

namespace {

constexpr std::size_t MixSize = 1 << 16;

std::vector<std::int32_t> AssignedKanji() {
    std::vector<std::int32_t> units;
    for (std::uint16_t unit : KanjiTable)
        if (unit != 0)
            units.push_back(unit);
    return units;
}

// Roughly Japanese prose: kanji and hiragana first, some katakana, ASCII and punctuation,
// and a few units without a code (Hangul, CJK extension A, emoji halves).
std::vector<std::int32_t> JapaneseMix() {
    static const std::vector<std::int32_t> kanji = AssignedKanji();
    std::mt19937 random(20240607);
    auto pick = [&](std::int32_t first, std::int32_t last) {
        return std::uniform_int_distribution<std::int32_t>(first, last)(random);
    };
    std::vector<std::int32_t> units;
    units.reserve(MixSize);
    while (units.size() < MixSize) {
        const int kind = pick(0, 99);
        if (kind < 38)
            units.push_back(kanji[static_cast<std::size_t>(pick(0, int(kanji.size()) - 1))]);
        else if (kind < 70)
            units.push_back(pick(0x3041, 0x3093));
        else if (kind < 78)
            units.push_back(pick(0x30A1, 0x30F6));
        else if (kind < 90)
            units.push_back(pick(0x20, 0x7E));
        else if (kind < 96)
            units.push_back(NonKanjiTable[static_cast<std::size_t>(pick(0, 13))]);
        else if (kind < 98)
            units.push_back(pick(0xAC00, 0xD7A3));
        else
            units.push_back(pick(0x3400, 0x4DBF));
    }
    return units;
}

// Units of no code at all: the first-match search's worst case.
std::vector<std::int32_t> NoCodeMix() {
    std::mt19937 random(7);
    std::uniform_int_distribution<std::int32_t> hangul(0xAC00, 0xD7A3);
    std::vector<std::int32_t> units;
    while (units.size() < MixSize)
        if (const std::int32_t unit = hangul(random); unit != 0xC23B)
            units.push_back(unit);
    return units;
}

void ReportPerCall(benchmark::State& state, std::size_t callsPerIteration) {
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * callsPerIteration));
    state.counters["per_call"] = benchmark::Counter(static_cast<double>(callsPerIteration),
                                                    benchmark::Counter::kIsIterationInvariantRate |
                                                        benchmark::Counter::kInvert);
}

void RunUnicodeToJis(benchmark::State& state, const std::vector<std::int32_t>& units) {
    for (auto _ : state) {
        std::int32_t sum = 0;
        for (std::int32_t unit : units)
            sum += UnicodeToJis(unit, JisReplacementCode);
        benchmark::DoNotOptimize(sum);
    }
    ReportPerCall(state, units.size());
}

void BM_UnicodeToJis_JapaneseMix(benchmark::State& state) {
    RunUnicodeToJis(state, JapaneseMix());
}

void BM_UnicodeToJis_NoCode(benchmark::State& state) {
    RunUnicodeToJis(state, NoCodeMix());
}

void BM_JisToUnicode_JapaneseMix(benchmark::State& state) {
    std::vector<std::int32_t> codes;
    for (std::int32_t unit : JapaneseMix())
        codes.push_back(UnicodeToJis(unit, JisReplacementCode));
    for (auto _ : state) {
        std::int32_t sum = 0;
        for (std::int32_t code : codes)
            sum += JisToUnicode(code);
        benchmark::DoNotOptimize(sum);
    }
    ReportPerCall(state, codes.size());
}

// The streaming conversion's tables built again, as a change of code page builds them (with
// the mapping's own indexes): the computing alone, their pages being in memory already. On
// first use a process also pays for touching those pages.
void BM_CodeMapsRebuild(benchmark::State& state) {
    std::uint16_t codePage = CurrentCodePage();
    for (auto _ : state) {
        codePage = codePage == 1257 ? 1252 : 1257;
        SelectCodePage(codePage);
        benchmark::DoNotOptimize(CurrentCodeMaps().Codes.data());
    }
    SelectCodePage(1257);
}

} // namespace

BENCHMARK(BM_UnicodeToJis_JapaneseMix);
BENCHMARK(BM_UnicodeToJis_NoCode);
BENCHMARK(BM_JisToUnicode_JapaneseMix);
BENCHMARK(BM_CodeMapsRebuild)->Unit(benchmark::kMillisecond);
