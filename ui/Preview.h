#pragma once
// The first lines of a file as a source encoding reads them, with the characters that do not
// come through a conversion into the destination unchanged. No Qt: the window shows it.

#include "EncodingCodes.h"

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

inline constexpr std::size_t PreviewByteLimit = 16 * 1024;
inline constexpr std::size_t PreviewLineLimit = 100;

struct TPreviewText {
    std::u16string Text; // line ends as '\n'
    // Positions in Text, ascending: units the source reading had no character for, or that
    // the destination's encoder and decoder do not give back.
    std::vector<std::size_t> Lost;
};

// head is the file's start; whole says that it is the entire file. A cut head ends at its last
// line feed, so that no character is split.
TPreviewText MakePreview(std::span<const std::uint8_t> head, bool whole, TEncodingCode source,
                         TEncodingCode destination);
// Reads at most PreviewByteLimit bytes of the file.
TPreviewText ReadPreview(const std::u16string& fileName, TEncodingCode source,
                         TEncodingCode destination);
