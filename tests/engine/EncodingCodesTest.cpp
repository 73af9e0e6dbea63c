/*
 * Checks that EncodingName gives each numbered code its display name, alias codes such as 13, 14,
 * 15, 43 and 46 included, and gives "Unknown" to every other listed code, negative and large ones
 * too.
 */
#include "EncodingCodes.h"

#include <gtest/gtest.h>

TEST(EncodingName, NamesEveryCodeAndAlias) {
    const struct {
        TEncodingCode code;
        const char16_t* name;
    } cases[] = {
        {0, u"Unknown"},
        {1, u"Unknown"},
        {4, u"Unknown"},
        {16, u"Unknown"},
        {44, u"Unknown"},
        {47, u"Unknown"},
        {1000, u"Unknown"},
        {-1, u"Unknown"},
        {-43, u"Unknown"},
        {3, u"ASCII"},
        {5, u"UTF-8"},
        {13, u"UTF-8"},
        {14, u"UTF-8"},
        {15, u"UTF-8"},
        {6, u"EUC"},
        {46, u"EUC"},
        {7, u"Shift JIS"},
        {8, u"JIS"},
        {9, u"Old JIS"},
        {10, u"NEC JIS"},
        {11, u"Unicode"},
        {12, u"UTF-7"},
        {32, u"Reversed Unicode (Motorola)"},
        {43, u"Reversed Unicode (Motorola)"},
    };
    // Several rows expect the same name, so the streamed code shows which row failed.
    for (const auto& c : cases)
        EXPECT_EQ(EncodingName(c.code), c.name) << "code " << c.code;
}
