#include "WindowsVariant.h"

#include "JisMapping.h"
#include "StreamConversion.h"
#include "WindowsMapping.h"
#include "tables/WindowsTables.h"

#include <array>
#include <cstring>
#include <vector>

namespace {

// A character of the variant that the ten encodings' reading of the same bytes does not give.
// The user-defined areas do not count: they say nothing about who wrote the file.
bool OnlyWindows(std::int32_t windowsCode, std::int32_t plainCode) {
    return windowsCode != 0 &&
           !(windowsCode >= WindowsPrivateBase &&
             windowsCode < WindowsPrivateBase + WindowsPrivateUnits) &&
           JisToUnicode(plainCode) == 0;
}

std::int32_t SjisCode(std::int32_t lead, std::int32_t trail) {
    const std::int32_t base = lead < 0xA0 ? 0x70 : 0xB0;
    if (trail < 0x9F)
        return (2 * (lead - base) - 1) << 8 | (trail <= 0x7F ? trail - 0x1F : trail - 0x20);
    return (2 * (lead - base)) << 8 | (trail - 0x7E);
}

// How many bytes from p the character there takes (1 where it is none), and whether only the
// variant defines it. Up to two bytes past p are readable, zeros past the end.
struct TStep {
    std::size_t Length;
    bool OnlyWindows;
};

TStep Cp932Step(const std::uint8_t* p, const std::uint16_t* pairs) {
    const std::int32_t lead = p[0];
    const std::int32_t trail = p[1];
    const std::int32_t code = pairs[lead | trail << 8];
    if (lead < 0x81 || code == 0)
        return {1, false};
    const bool plainLead = lead <= 0x9F || (lead >= 0xE0 && lead <= 0xEF);
    return {2, OnlyWindows(code, plainLead ? SjisCode(lead, trail) : 0)};
}

TStep EucMsStep(const std::uint8_t* p, const std::uint16_t* pairs) {
    const std::int32_t first = p[0];
    if (first == 0x8E)
        return {2, false};
    if (first == 0x8F) {
        if (p[1] < 0xA1 || p[1] > 0xFE || p[2] < 0xA1 || p[2] > 0xFE)
            return {1, false};
        const std::int32_t code =
            EucMsTripleCodes[static_cast<std::size_t>((p[1] - 0xA1) * 94 + (p[2] - 0xA1))];
        return {3, OnlyWindows(code, 0)};
    }
    const std::int32_t code = first >= 0xA1 ? pairs[first | p[1] << 8] : 0;
    if (code == 0)
        return {1, false};
    return {2, OnlyWindows(code, (first << 8 | p[1]) & 0x7F7F)};
}

} // namespace

TEncodingCode WindowsVariantOf(TEncodingCode code, TByteSource& source) {
    if (code != ecShiftJis && code != ecEuc)
        return code;
    const bool sjis = code == ecShiftJis;
    const std::uint16_t* const pairs = sjis ? Cp932PairTable() : EucMsPairTable();
    constexpr std::size_t Block = 1 << 16;
    constexpr std::size_t Tail = 2; // the most bytes a step reads past its first
    std::vector<std::uint8_t> buffer(Tail + Block + Tail);
    std::size_t held = 0; // bytes at the start left over from the block before
    for (;;) {
        const std::size_t got = source.Read(buffer.data() + held, Block);
        const bool last = got == 0;
        const std::size_t size = held + got;
        std::memset(buffer.data() + size, 0, Tail);
        // Short of the end, a step starts only where all it may read is here.
        const std::size_t limit = last ? size : (size > Tail ? size - Tail : 0);
        std::size_t pos = 0;
        while (pos < limit) {
            const TStep step = sjis ? Cp932Step(buffer.data() + pos, pairs)
                                    : EucMsStep(buffer.data() + pos, pairs);
            if (step.OnlyWindows && pos + step.Length <= size)
                return sjis ? ecShiftJisWindows : ecEucWindows;
            pos += step.Length;
        }
        if (last)
            return code;
        held = size - std::min(pos, size);
        std::memmove(buffer.data(), buffer.data() + size - held, held);
    }
}
