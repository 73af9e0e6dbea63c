#pragma once
// UTF-8 <-> UTF-16 for file names and for text kept as UTF-8; used inside support/ only.

#include <string>
#include <string_view>

// What a decoder makes of a byte that does not start a well-formed UTF-8 sequence.
enum class TInvalidUtf8 {
    Escape,     // the lone surrogate U+DC00 + byte, so that the bytes can be restored
    Replacement // U+FFFD
};

// What an encoder makes of a surrogate that is not part of a pair.
enum class TLoneSurrogate {
    Unescape,    // U+DC80..U+DCFF back to the byte it stands for; others as three bytes
    Replacement, // U+FFFD
    Question     // '?', as a narrow message shows an unrepresentable character
};

std::u16string DecodeUtf8(std::string_view bytes, TInvalidUtf8 invalid);
std::string EncodeUtf8(std::u16string_view text, TLoneSurrogate lone);
