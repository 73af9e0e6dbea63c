#pragma once
// One conversion as the window makes it, from a file or standard input ("-") to a file or
// standard output ("-").

#include "EncodingCodes.h"

#include <optional>
#include <string_view>

// Detects the source's encoding when from is empty; returns the encoding read.
TEncodingCode ConvertOne(std::string_view input, std::optional<TEncodingCode> from,
                         std::string_view output, TEncodingCode to);
