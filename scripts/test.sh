#!/usr/bin/env bash
# Builds everything and runs every test: a normal build, then the same suites under
# AddressSanitizer and UndefinedBehaviorSanitizer, then a short run of every fuzz target.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh
jobs=$(nproc)

python3 tools/gen_jis_tables.py --check
python3 tools/draw_pictures.py --check
python3 tools/make_test_texts.py --check
python3 tools/gen_second_opinion_tables.py --check

cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release
cmake --build build/release -j "$jobs"
ctest --test-dir build/release --output-on-failure -j "$jobs"

cmake -S . -B build/sanitize -G Ninja -DCMAKE_BUILD_TYPE=Debug -DTRELVAN_SANITIZE=ON
cmake --build build/sanitize -j "$jobs"
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1 \
  ctest --test-dir build/sanitize --output-on-failure -j "$jobs"

# The suites that run work on threads of their own (reading ahead, writing behind), under
# ThreadSanitizer.
cmake -S . -B build/tsan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DTRELVAN_THREAD_SANITIZE=ON \
  -DTRELVAN_BUILD_GUI=OFF -DTRELVAN_BUILD_BENCH=OFF
cmake --build build/tsan -j "$jobs"
TSAN_OPTIONS=halt_on_error=1 ctest --test-dir build/tsan --output-on-failure -j "$jobs"

# Fuzz smoke run: every fuzz target over its seed corpus and a bounded number of mutated
# inputs, under AddressSanitizer and UndefinedBehaviorSanitizer (tests/fuzz/README.md).
cmake -S . -B build/fuzz-smoke -G Ninja -DCMAKE_CXX_COMPILER=clang++ \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTRELVAN_FUZZ=ON -DTRELVAN_BUILD_TESTS=OFF \
  -DTRELVAN_BUILD_GUI=OFF -DTRELVAN_BUILD_BENCH=OFF
cmake --build build/fuzz-smoke --target fuzzers -j "$jobs"
for target in CodecFuzzer:200000 DetectionFuzzer:100000 StringsFuzzer:60000 FileOpsFuzzer:40000; do
  name=${target%%:*}
  work=build/fuzz-smoke/run/$name
  rm -rf "$work" && mkdir -p "$work"
  # The seeds are only read; new inputs go to the scratch folder, findings beside it.
  build/fuzz-smoke/tests/fuzz/$name "$work" "tests/fuzz/corpus/$name" -runs="${target##*:}" \
    -seed=1 -timeout=10 -rss_limit_mb=2048 -artifact_prefix="$work/" -print_final_stats=1 \
    2>&1 | tail -n 12
done
