#pragma once
// Sixteen bytes at a time with GCC's vector extensions, which every target compiles (SSE2 on
// x86-64, NEON on ARM): the detection passes' scans.

#include <cstdint>
#include <cstring>

using TBytes16 = std::uint8_t __attribute__((vector_size(16)));
using TMask16 = std::int8_t __attribute__((vector_size(16)));

// Thirty-two bytes: two halves where only SSE2 is there, one register with AVX2, in functions
// cloned for both. No function takes or returns them: that would depend on the clone.
using TBytes32 = std::uint8_t __attribute__((vector_size(32)));
using TMask32 = std::int8_t __attribute__((vector_size(32)));
// Not under ThreadSanitizer: the loader runs a clone's resolver before the sanitizer's runtime
// is there, and the instrumented resolver crashes every program at start.
#if defined(__SANITIZE_THREAD__)
#define TRELVAN_THREAD_SANITIZER
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define TRELVAN_THREAD_SANITIZER
#endif
#endif
#if defined(__x86_64__) && !defined(TRELVAN_THREAD_SANITIZER)
#define TRELVAN_AVX2_CLONES __attribute__((target_clones("avx2", "default")))
#else
#define TRELVAN_AVX2_CLONES
#endif

#if defined(__x86_64__)
// What the processor offers past the build's baseline, asked once at start.
inline const bool HasAvx2 = (__builtin_cpu_init(), __builtin_cpu_supports("avx2"));
inline const bool HasAvx512Bw = (__builtin_cpu_init(), __builtin_cpu_supports("avx512bw"));
inline const bool HasAvx512Vbmi = (__builtin_cpu_init(), __builtin_cpu_supports("avx512vbmi"));
#endif

inline TBytes16 Load16(const std::uint8_t* p) {
    TBytes16 b;
    std::memcpy(&b, p, 16);
    return b;
}

inline bool Any(TMask16 mask) {
    std::uint64_t halves[2];
    std::memcpy(halves, &mask, sizeof halves);
    return (halves[0] | halves[1]) != 0;
}
