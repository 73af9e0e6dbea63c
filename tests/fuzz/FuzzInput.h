#pragma once
// Helpers shared by the fuzz targets: picking codes from input bytes, in-memory files, and
// a check that aborts (so libFuzzer records the input) with a readable reason.

#include "EncodingCodes.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <span>
#include <string>
#include <sys/mman.h>
#include <unistd.h>

#define FUZZ_CHECK(condition)                                                                      \
    do {                                                                                           \
        if (!(condition)) {                                                                        \
            std::fprintf(stderr, "%s:%d: check failed: %s\n", __FILE__, __LINE__, #condition);     \
            std::abort();                                                                          \
        }                                                                                          \
    } while (false)

// Every code the engine treats in its own way, the aliases, and codes nobody defines.
inline constexpr TEncodingCode FuzzCodes[] = {ecUnknown,
                                              ecAscii,
                                              ecEuc,
                                              ecShiftJis,
                                              ecJis,
                                              ecOldJis,
                                              ecNecJis,
                                              ecUnicode,
                                              ecUtf7,
                                              ecUtf8,
                                              ecUnicodeReversed,
                                              ecShiftJisWindows,
                                              ecEucWindows,
                                              5,
                                              14,
                                              15,
                                              32,
                                              46,
                                              1,
                                              -1,
                                              100,
                                              INT32_MIN,
                                              INT32_MAX};

// Consumes the first byte of data (when there is one) to choose a code.
inline TEncodingCode TakeCode(std::span<const std::uint8_t>& data) {
    if (data.empty())
        return ecUnknown;
    const TEncodingCode code = FuzzCodes[data[0] % std::size(FuzzCodes)];
    data = data.subspan(1);
    return code;
}

// The answers detection may give.
inline bool IsDetectionAnswer(TEncodingCode code) {
    for (const TEncodingCode answer : {11, 43, 13, 8, 9, 10, 7, 6, 3})
        if (code == answer)
            return true;
    return false;
}

// A regular file held only in memory, reachable by a name through /proc, so that the file
// operations run without touching the disk on every input.
class TMemoryFile {
public:
    TMemoryFile() : FFd(memfd_create("trelvan-fuzz", MFD_CLOEXEC)) { FUZZ_CHECK(FFd >= 0); }
    ~TMemoryFile() { close(FFd); }
    TMemoryFile(const TMemoryFile&) = delete;
    TMemoryFile& operator=(const TMemoryFile&) = delete;

    void Fill(std::span<const std::uint8_t> bytes) {
        FUZZ_CHECK(ftruncate(FFd, 0) == 0);
        FUZZ_CHECK(pwrite(FFd, bytes.data(), bytes.size(), 0) ==
                   static_cast<ssize_t>(bytes.size()));
    }
    std::u16string Name() const {
        const std::string name = "/proc/self/fd/" + std::to_string(FFd);
        return std::u16string(name.begin(), name.end());
    }

private:
    int FFd;
};

// UTF-16 units taken from the bytes two at a time, low byte first; an odd last byte is left.
inline std::u16string UnitsOf(std::span<const std::uint8_t> bytes) {
    std::u16string text(bytes.size() / 2, u'\0');
    for (std::size_t i = 0; i < text.size(); ++i)
        text[i] = static_cast<char16_t>(bytes[2 * i] | bytes[2 * i + 1] << 8);
    return text;
}
