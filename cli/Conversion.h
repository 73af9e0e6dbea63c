#pragma once
// One conversion as the window makes it, from a file or standard input ("-") to a file or
// standard output ("-"), streamed in constant memory.

#include "EncodingCodes.h"

#include <cstdint>
#include <optional>
#include <string_view>

struct TConversionResult {
    TEncodingCode Source = ecUnknown; // the encoding read, detected when none was given
    // Characters that had no code on the way (TStreamConversionResult).
    std::uint64_t UnmappedCharacters = 0;
};

// Detects the source's encoding when from is empty. Standard input is read whole only then,
// since detection needs all of it.
TConversionResult ConvertWithCount(std::string_view input, std::optional<TEncodingCode> from,
                                   std::string_view output, TEncodingCode to);
