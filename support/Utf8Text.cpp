/*
 * Converts between UTF-8 bytes and UTF-16 text. Each sequence is checked against the strict
 * well-formed byte ranges, so overlong forms, surrogate code points and values above U+10FFFF are
 * treated as bad bytes. DecodeUtf8 either replaces each bad byte with U+FFFD or escapes it as
 * U+DC00 plus the byte. EncodeUtf8's Unescape mode turns those escapes back into bytes, so byte
 * names survive a round trip through UTF-16.
 */
#include "Utf8Text.h"

#include <cstdint>

namespace {

// Length of the well-formed sequence at bytes[i], or 0; writes its code point.
std::size_t WellFormedAt(std::string_view bytes, std::size_t i, char32_t& cp) {
    const auto byte = [&](std::size_t k) { return static_cast<std::uint8_t>(bytes[k]); };
    const std::uint8_t b0 = byte(i);
    if (b0 < 0x80) {
        cp = b0;
        return 1;
    }
    std::size_t len;
    std::uint8_t lo = 0x80, hi = 0xBF; // allowed range of the second byte
    // C0 and C1 could only give overlong two-byte forms, so two-byte leads start at C2.
    if (b0 >= 0xC2 && b0 <= 0xDF) {
        len = 2;
        cp = b0 & 0x1F;
    } else if (b0 >= 0xE0 && b0 <= 0xEF) {
        len = 3;
        cp = b0 & 0x0F;
        if (b0 == 0xE0)
            lo = 0xA0; // overlong below
        else if (b0 == 0xED)
            hi = 0x9F; // surrogates are not characters
    } else if (b0 >= 0xF0 && b0 <= 0xF4) {
        len = 4;
        cp = b0 & 0x07;
        if (b0 == 0xF0)
            lo = 0x90;
        else if (b0 == 0xF4)
            hi = 0x8F; // nothing above U+10FFFF
    } else {
        return 0;
    }
    // A sequence cut off by the end of the input is bad, and each of its bytes is then handled
    // alone.
    if (bytes.size() - i < len)
        return 0;
    for (std::size_t k = 1; k < len; ++k) {
        const std::uint8_t b = byte(i + k);
        if (k == 1 ? (b < lo || b > hi) : (b < 0x80 || b > 0xBF))
            return 0;
        // Six payload bits per continuation byte: E2 82 AC gives 2, then 130, then 0x20AC.
        cp = (cp << 6) | (b & 0x3F);
    }
    return len;
}

// A lone surrogate passed here comes out in its three-byte form, which WellFormedAt rejects
// because ED may be followed only by 80..9F.
void AppendUtf8(std::string& out, char32_t cp) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

} // namespace

std::u16string DecodeUtf8(std::string_view bytes, TInvalidUtf8 invalid) {
    std::u16string text;
    // Each byte yields at most one UTF-16 unit (four bytes give two), so this reserve is enough.
    text.reserve(bytes.size());
    std::size_t i = 0;
    while (i < bytes.size()) {
        char32_t cp = 0;
        const std::size_t len = WellFormedAt(bytes, i, cp);
        // Bytes below 0x80 are always well-formed, so an escape always lies in U+DC80..U+DCFF, the
        // range Unescape turns back.
        if (len == 0) {
            // One byte at a time, so that every byte of a broken sequence can be restored.
            text += invalid == TInvalidUtf8::Escape
                        ? static_cast<char16_t>(0xDC00 + static_cast<std::uint8_t>(bytes[i]))
                        : u'\uFFFD';
            ++i;
            continue;
        }
        // Split into a surrogate pair: U+1F600 leaves 0xF600, giving D83D and DE00.
        if (cp >= 0x10000) {
            cp -= 0x10000;
            text += static_cast<char16_t>(0xD800 + (cp >> 10));
            text += static_cast<char16_t>(0xDC00 + (cp & 0x3FF));
        } else {
            text += static_cast<char16_t>(cp);
        }
        i += len;
    }
    return text;
}

std::string EncodeUtf8(std::u16string_view text, TLoneSurrogate lone) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char16_t u = text[i];
        if (u < 0xD800 || u > 0xDFFF) {
            AppendUtf8(out, u);
            continue;
        }
        // A high surrogate joins only with a low one right after it; anything else falls to the
        // lone-surrogate handling below.
        if (u <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
            AppendUtf8(out, 0x10000 + ((char32_t(u) - 0xD800) << 10) + (text[i + 1] - 0xDC00));
            ++i;
            continue;
        }
        switch (lone) {
        case TLoneSurrogate::Unescape:
            // This is the range DecodeUtf8's escapes use; u - 0xDC00 gives back the byte
            // 0x80..0xFF.
            if (u >= 0xDC80 && u <= 0xDCFF)
                out += static_cast<char>(u - 0xDC00);
            else
                AppendUtf8(out, u); // no byte of its own: kept as its three-byte form
            break;
        case TLoneSurrogate::Replacement: AppendUtf8(out, 0xFFFD); break;
        case TLoneSurrogate::Question: out += '?'; break;
        }
    }
    return out;
}
