#pragma once
// One UTF-16 unit <-> one JIS code stream value, and the single-byte code page that gives
// the codes 0x80..0xFF their meaning.

#include <array>
#include <cstdint>

using TCodePageTable = std::array<std::uint16_t, 128>;

// Sets the code page (1250..1258; anything else selects 1252). The engine starts with 1257,
// its indexes computed while compiling; any other builds them at run time.
void SelectCodePage(std::uint16_t codePage);
std::uint16_t CurrentCodePage();
const TCodePageTable& CurrentCodePageTable();

// UnicodeToJis's answers for the current code page, by unit: the code + 1, 0 where a unit has
// none.
const std::array<std::uint16_t, 0x10000>& JisIndex();
// By unit: 1 where UnicodeToJis gives a code other than 0, else 0. A byte each, so that a scan
// tests a unit with one load and no compare.
const std::array<std::uint8_t, 0x10000>& CodedUnits();
// JisToUnicode's answers for the current code page, by code.
const std::array<std::uint16_t, 0x10000>& UnitIndex();
// The JIS code of a UTF-16 unit, or fallBack when it has none.
std::int32_t UnicodeToJis(std::int32_t unit, std::int32_t fallBack);
// The UTF-16 unit of a JIS code, or 0 when it has none.
std::int32_t JisToUnicode(std::int32_t code);
