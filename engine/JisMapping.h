#pragma once
// One UTF-16 unit <-> one JIS code stream value, and the single-byte code page that gives
// the codes 0x80..0xFF their meaning.

#include <array>
#include <cstdint>

using TCodePageTable = std::array<std::uint16_t, 128>;

// Sets the code page (1250..1258; anything else selects 1252). The engine selects 1257
// once, before anything can convert.
void SelectCodePage(std::uint16_t codePage);
std::uint16_t CurrentCodePage();
const TCodePageTable& CurrentCodePageTable();

// The JIS code of a UTF-16 unit, or fallBack when it has none.
std::int32_t UnicodeToJis(std::int32_t unit, std::int32_t fallBack);
// The UTF-16 unit of a JIS code, or 0 when it has none.
std::int32_t JisToUnicode(std::int32_t code);
