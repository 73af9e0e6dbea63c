#pragma once
// The text every benchmark measures: a few megabytes of Japanese, the same on every run.

#include "Converter.h"

#include <cstdint>
#include <random>

inline constexpr std::size_t TextCharacters = 2'000'000;

// A JIS code stream: mostly hiragana, some katakana and level-1 kanji, words of ASCII and
// a line break every forty-odd characters. Fixed seed, so every run measures the same text.
inline const TJISCBytes& JapaneseCodes() {
    static const TJISCBytes codes = [] {
        std::mt19937 random(1);
        TJISCBytes stream;
        stream.reserve(2 * TextCharacters);
        const auto put = [&stream](std::uint16_t code) {
            stream.push_back(static_cast<std::uint8_t>(code & 0xFF));
            stream.push_back(static_cast<std::uint8_t>(code >> 8));
        };
        std::size_t column = 0;
        for (std::size_t n = 0; n < TextCharacters; ++n) {
            if (++column > 40 + random() % 10) {
                put(0x0D);
                put(0x0A);
                ++n;
                column = 0;
                continue;
            }
            const auto kind = random() % 100;
            if (kind < 50) {
                put(static_cast<std::uint16_t>(0x2421 + random() % 83)); // hiragana
            } else if (kind < 65) {
                put(static_cast<std::uint16_t>(0x2521 + random() % 86)); // katakana
            } else if (kind < 85) {
                // Level-1 kanji, rows 0x30..0x4E.
                put(static_cast<std::uint16_t>((0x30 + random() % 31) << 8 |
                                               (0x21 + random() % 94)));
            } else {
                put(static_cast<std::uint16_t>(
                    "abcdefghijklmnopqrstuvwxyz ,.0123456789"[random() % 39]));
            }
        }
        return stream;
    }();
    return codes;
}

// The same text in an encoding.
inline TJISCBytes TextIn(TEncodingCode encoding) {
    TJISCBytes text;
    EncodeCodes(JapaneseCodes(), encoding, text);
    return text;
}
