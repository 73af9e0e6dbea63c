#pragma once
// The mapping of the Windows variants (Shift JIS (Windows), EUC (Windows)): their codes <->
// UTF-16 units, and the tables their codecs read and write by. Used only where a conversion
// involves one of them; the ten encodings keep JisMapping.

#include "EncodingCodes.h"

#include <cstdint>

// The unit of a code, or 0 when it has none.
std::int32_t WindowsJisToUnicode(std::int32_t code);
// The code of a unit, or fallBack when it has none.
std::int32_t WindowsUnicodeToJis(std::int32_t unit, std::int32_t fallBack);

// 65,536 entries each, built once; the pair tables come with the program. Pair tables are indexed
// by the two bytes as a little-endian 16-bit value (first byte lowest) and hold the code, 0 where
// the pair is not one; encode tables hold the packed bytes of each code (CodeMaps.h), LostBytes
// where it has none.
const std::uint16_t* Cp932PairTable();
const std::uint16_t* EucMsPairTable();
const std::uint32_t* Cp932EncodeTable();
const std::uint32_t* EucMsEncodeTable();
