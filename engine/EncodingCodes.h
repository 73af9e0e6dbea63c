#pragma once
// The vocabulary of the engine: encoding codes, their names and the JIS code stream.

#include <cstdint>
#include <string>
#include <vector>

using TEncodingCode = std::int32_t;

inline constexpr TEncodingCode ecUnknown = 0;
inline constexpr TEncodingCode ecAscii = 3;
inline constexpr TEncodingCode ecEuc = 6;
inline constexpr TEncodingCode ecShiftJis = 7;
inline constexpr TEncodingCode ecJis = 8;
inline constexpr TEncodingCode ecOldJis = 9;
inline constexpr TEncodingCode ecNecJis = 10;
inline constexpr TEncodingCode ecUnicode = 11;
inline constexpr TEncodingCode ecUtf7 = 12;
inline constexpr TEncodingCode ecUtf8 = 13;
inline constexpr TEncodingCode ecUnicodeReversed = 43;
// Encodings of our own beside the ten: Shift JIS and EUC with the Windows extensions.
inline constexpr TEncodingCode ecShiftJisWindows = 932;
inline constexpr TEncodingCode ecEucWindows = 51932;

constexpr bool IsWindowsEncoding(TEncodingCode code) {
    return code == ecShiftJisWindows || code == ecEucWindows;
}

// JIS X 0208 row 2 cell 3, BLACK SQUARE: what a character without a code becomes.
inline constexpr std::int32_t JisReplacementCode = 0x2223;
// What the engine's byte and unit readers return once the input is exhausted.
inline constexpr std::int32_t EndOfStream = -1;

// Raw bytes of any encoding, and JIS code streams (16-bit codes, low byte first).
using TJISCBytes = std::vector<std::uint8_t>;

// Display name of a code; aliases share their target's name, anything else is "Unknown".
std::u16string EncodingName(TEncodingCode code);
