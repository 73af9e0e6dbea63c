/*
 * Names encoding codes by a linear search of a fixed table; several codes share one name, and any
 * code not in the table is named "Unknown", just as ecUnknown is.
 */
#include "EncodingCodes.h"

#include <array>

namespace {

struct TNamedCode {
    TEncodingCode code;
    const char16_t* name;
};

constexpr std::array<TNamedCode, 18> NamedCodes{{
    {ecAscii, u"ASCII"},
    {5, u"UTF-8"},
    {ecEuc, u"EUC"},
    {ecShiftJis, u"Shift JIS"},
    {ecJis, u"JIS"},
    {ecOldJis, u"Old JIS"},
    {ecNecJis, u"NEC JIS"},
    {ecUnicode, u"Unicode"},
    {ecUtf7, u"UTF-7"},
    {ecUtf8, u"UTF-8"},
    {14, u"UTF-8"},
    {15, u"UTF-8"},
    {32, u"Reversed Unicode (Motorola)"},
    {ecUnicodeReversed, u"Reversed Unicode (Motorola)"},
    {46, u"EUC"},
    {ecShiftJisWindows, u"Shift JIS (Windows)"},
    {ecEucWindows, u"EUC (Windows)"},
    {ecUnknown, u"Unknown"},
}};

} // namespace

std::u16string EncodingName(TEncodingCode code) {
    // Compared unsigned, so a negative code is just a large unknown one.
    const auto key = static_cast<std::uint32_t>(code);
    // Each code appears once in the table, so the order of the entries decides nothing; a lookup
    // costs at most eighteen compares.
    for (const auto& entry : NamedCodes)
        if (static_cast<std::uint32_t>(entry.code) == key)
            return entry.name;
    return u"Unknown";
}
