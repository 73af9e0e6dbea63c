#pragma once
// The tables a streaming conversion looks each code up in: what a code becomes on its way
// through the text, and what each unit of a Unicode source becomes.

#include "EncodingCodes.h"

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

inline constexpr std::uint32_t LostCode = 1u << 16;

// What each code becomes on its way through the text: JisToUnicode (U+FFFD for a code
// without a meaning), then UnicodeToJis with the replacement, as the two passes of a
// whole-file conversion do one after the other; bit 16 (LostCode) marks the codes whose
// meaning does not come back. Units holds JisToUnicode of what each code becomes, for the
// encoders that write units.
struct TCodeMaps {
    std::span<const std::uint32_t> Codes;
    std::span<const std::uint16_t> Units;
    // The decoders' unit -> code mapping ahead, for the current code page; LostCode where
    // the code does not give the unit back.
    std::span<const std::uint32_t> UnitCodes;
};

// 65,536 entries each, built once per code page (at the embedded one, taken from the
// program's data).
const TCodeMaps& CurrentCodeMaps();
// The maps of a conversion from one encoding to another: each side reads and writes units by
// its own mapping, the Windows variants' where it is one of them; a Unicode encoding takes
// the mapping of the other side. Between the ten encodings, CurrentCodeMaps().
const TCodeMaps& CodeMapsFor(TEncodingCode from, TEncodingCode to);

// The bytes an encoder step writes, packed: the first in bits 0..7, up to three, LostBytes
// where the code they stand for was lost on the way, and their count from PackedCountShift.
inline constexpr std::uint32_t LostBytes = 1u << 27;
inline constexpr unsigned PackedCountShift = 28;
constexpr std::uint32_t PackedBytes(std::uint32_t count, std::uint32_t first,
                                    std::uint32_t second = 0, std::uint32_t third = 0) {
    return count << PackedCountShift | (third & 0xFF) << 16 | (second & 0xFF) << 8 | (first & 0xFF);
}

// The encoders whose step is a single lookup, each with a table of its own.
enum class TFusedTarget { Utf16Le, Utf16Be, Utf8, ShiftJis, Euc, Cp932, EucMs, Ascii, Count };
// The packed bytes an encoder writes for a code and the unit JisToUnicode gives for it.
using TFusedRule = std::uint32_t (*)(std::int32_t code, std::int32_t unit);

// The packed bytes of what each code as read becomes, lost bit included: one lookup in place
// of the code map, the unit and the encoder's own rule. Entries hold each value xor Empty, so
// that the rows of codes without a meaning, all alike, are never written and cost no memory.
struct TFusedBytes {
    const std::uint32_t* Entries = nullptr;
    std::uint32_t Empty = 0;
    std::uint32_t operator[](std::size_t code) const { return Entries[code] ^ Empty; }
};

// The table of target, built with rule on first use (always the same rule for a target),
// when codeMap is the Codes of CurrentCodeMaps() or CodeMapsFor(); for any other map, one
// with no Entries.
TFusedBytes FusedBytes(const std::uint32_t* codeMap, TFusedTarget target, TFusedRule rule);

// The tables of the current code page that the engine embeds, written as the build embeds
// them (tools/gen_code_tables): those of the conversions' map sets and fused tables, and the
// Windows variants' pair tables. Built here by the conversions that use them.
std::vector<std::uint8_t> CodeTablesBlob();
// Test seam: false builds every table at run time as at any other code page, true (the
// default) takes the embedded ones where they fit. The maps and fused tables follow on their
// next use; the pair tables stay as first taken.
void UseEmbeddedCodeTables(bool use);
