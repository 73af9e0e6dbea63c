#pragma once
// Operations on UTF-16 file names and byte arrays, and the names of dropped files.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

using TWideStringArray = std::vector<std::u16string>;

bool BytesEqual(std::span<const std::uint8_t> A, std::span<const std::uint8_t> B);

// Keeps the process's arguments for ProgramParameter; called once at start-up.
void SetProgramArguments(int argc, const char* const* argv);
// 0: the resolved path of the running executable. Above 0: that argument as the process
// received it, after the shell's own quoting; empty when there is no such argument.
std::u16string ProgramParameter(int Index);

// The separator is '/'; every other character, ':' included, is part of a name.
std::u16string FileDirectoryPart(const std::u16string& Name); // up to and including the last '/'
std::u16string FileNamePart(const std::u16string& Name);      // after the last '/'
std::u16string RemoveTrailingSeparator(const std::u16string& Name); // one trailing '/'

// True for an existing entry that is not a directory. A name holding '*' or '?' is a
// pattern, and the first entry matching it (in name order) decides.
bool WideFileExists(const std::u16string& Name);

std::u16string RemoveAmpersands(const std::u16string& Text);

// The names in a text/uri-list payload, one element per URL: local file: URLs percent-
// decoded, an empty name for any other URL. Comment lines ('#') are skipped.
TWideStringArray GetDroppedFileNames(const std::string& uriList);

// File names at the system's edge. Names are bytes there, mostly UTF-8: a byte that is not
// part of valid UTF-8 becomes the lone surrogate U+DC80..U+DCFF and turns back into the same
// byte, so that every name on disk survives the trip through UTF-16.
std::string WideToFileName(std::u16string_view Name);
std::u16string FileNameToWide(std::string_view Name);
