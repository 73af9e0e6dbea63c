// The streaming conversion (decode, the text's round trip as one table, encode, in blocks)
// and detection over a few megabytes of Japanese text; bytes are those of the source.

#include "BenchText.h"
#include "Converter.h"
#include "Detection.h"
#include "StreamConversion.h"

#include <benchmark/benchmark.h>
#include <cstdint>
#include <random>

namespace {

// Takes the converted bytes and keeps only their count, so the timing covers the conversion and
// not any writing; passing the pointer to DoNotOptimize stops the call from being treated as
// having no effect.
class TNullSink : public TByteSink {
public:
    void Write(const std::uint8_t* bytes, std::size_t count) override {
        benchmark::DoNotOptimize(bytes);
        Written += count;
    }
    std::size_t Written = 0;
};

// The text is encoded once, outside the timed loop; each iteration builds a new source and sink,
// so every conversion starts at the beginning of the text. The byte rate counts the source text's
// bytes, not the output's, so pairs that grow or shrink the text stay comparable.
void BM_Stream(benchmark::State& state, TEncodingCode from, TEncodingCode to) {
    const TJISCBytes text = TextIn(from);
    for (auto _ : state) {
        TSpanSource source(text);
        TNullSink sink;
        ConvertStream(source, from, sink, to);
        benchmark::DoNotOptimize(sink.Written);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}

// Whole-text detection over the same text; the returned code goes to DoNotOptimize so the call is
// kept.
void BM_Detect(benchmark::State& state, TEncodingCode encoding) {
    const TJISCBytes text = TextIn(encoding);
    for (auto _ : state)
        benchmark::DoNotOptimize(DetectBytesEncoding(text));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}

// Each capture adds a name suffix and passes the source and target encodings to BM_Stream; the
// cp932 pairs run the same text through ecShiftJisWindows.
BENCHMARK_CAPTURE(BM_Stream, sjis_to_utf8, ecShiftJis, ecUtf8)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Stream, sjis_to_utf16le, ecShiftJis, ecUnicode)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Stream, euc_to_sjis, ecEuc, ecShiftJis)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Stream, utf8_to_sjis, ecUtf8, ecShiftJis)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Stream, utf16le_to_euc, ecUnicode, ecEuc)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Stream, jis_to_utf8, ecJis, ecUtf8)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Stream, cp932_to_utf8, ecShiftJisWindows, ecUtf8)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Stream, utf8_to_cp932, ecUtf8, ecShiftJisWindows)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Detect, sjis, ecShiftJis)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Detect, euc, ecEuc)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Detect, jis, ecJis)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Detect, utf8, ecUtf8)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Detect, utf16le, ecUnicode)->Unit(benchmark::kMillisecond);

} // namespace
