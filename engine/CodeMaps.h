#pragma once
// The tables a streaming conversion looks each code up in: what a code becomes on its way
// through the text, and what each unit of a Unicode source becomes.

#include <array>
#include <cstdint>

inline constexpr std::uint32_t LostCode = 1u << 16;

// What each code becomes on its way through the text: JisToUnicode, then UnicodeToJis with
// the replacement, as the two passes of a whole-file conversion do one after the other;
// bit 16 marks the codes lost on the way. Units holds JisToUnicode of what each code becomes,
// for the encoders that write units.
struct TCodeMaps {
    std::array<std::uint32_t, 0x10000> Codes;
    std::array<std::uint16_t, 0x10000> Units;
    // The decoders' unit -> code mapping ahead, for the current code page.
    std::array<std::uint32_t, 0x10000> UnitCodes;
};

// Built once per code page, like the mapping's own indexes.
const TCodeMaps& CurrentCodeMaps();
