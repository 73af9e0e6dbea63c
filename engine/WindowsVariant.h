#pragma once
// Whether Shift JIS or EUC input is in fact its Windows variant.

#include "EncodingCodes.h"

class TByteSource;

// The Windows variant of code (Shift JIS or EUC) when source, read to its end as that
// variant, holds a character that only the variant defines (NEC row 13, the IBM
// extensions, JIS X 0212); otherwise code itself, and source is not read.
TEncodingCode WindowsVariantOf(TEncodingCode code, TByteSource& source);
