#pragma once
// Whether Shift JIS or EUC input is in fact its Windows variant.

#include "EncodingCodes.h"

#include <cstdint>
#include <span>

class TInputBlocks;

// The Windows variant of code (Shift JIS or EUC) when the input, read from its start to its
// end as that variant, holds a character that only the variant defines (NEC row 13, the IBM
// extensions, JIS X 0212); otherwise code itself, and the input is not read.
TEncodingCode WindowsVariantOf(TEncodingCode code, TInputBlocks& input);

// The same answer by reading every character in turn: the definition, kept for comparison.
TEncodingCode WindowsVariantByStepping(TEncodingCode code, std::span<const std::uint8_t> bytes);
