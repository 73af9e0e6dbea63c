#pragma once
// The names a user may give for an encoding: the names the programs print, our short names,
// and the names and aliases iconv and nkf know. One table, so that every program accepts the
// same names.

#include "EncodingCodes.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The code a name stands for. Case, '-', '_' and spaces do not count ("Shift JIS",
// "shift-jis" and "SJIS" are one name each for Shift JIS, "utf8" is "UTF-8").
std::optional<TEncodingCode> FindEncodingName(std::string_view name);

// Every name, as it is best written, in the table's order: for completion and suggestions.
std::vector<std::string> EncodingNameList();

// The known name closest to one that is not known.
std::string ClosestEncodingName(std::string_view name);

// The text with A..Z lowered and every other byte as it is, whatever the locale.
std::string AsciiLower(std::string_view text);

// The name iconv gives the same bytes, empty where iconv has none (NEC JIS).
std::string_view IconvName(TEncodingCode code);
