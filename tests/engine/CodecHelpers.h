#pragma once
// Small adapters so codec cases read as bytes in, codes out (and back).

#include "Converter.h"
#include "StreamConversion.h"

#include <cstdint>
#include <gtest/gtest.h>
#include <ostream>
#include <random>
#include <string_view>
#include <vector>

using TCodes = std::vector<std::uint16_t>;
using TBytes = std::vector<std::uint8_t>;

// Everything a streaming conversion writes, in one vector.
class TCollectSink : public TByteSink {
public:
    void Write(const std::uint8_t* bytes, std::size_t count) override {
        Collected.insert(Collected.end(), bytes, bytes + count);
    }
    TBytes Collected;
};

inline TBytes BytesOf(std::string_view text) {
    return TBytes(text.begin(), text.end());
}

// A JIS code stream as stored: two bytes per code, low byte first.
inline TBytes StreamOf(const TCodes& codes) {
    TBytes bytes;
    for (const std::uint16_t code : codes) {
        bytes.push_back(static_cast<std::uint8_t>(code & 0xFF));
        bytes.push_back(static_cast<std::uint8_t>(code >> 8));
    }
    return bytes;
}

// Only whole codes: a decoder that leaves half a code behind shows up as a missing code.
inline TCodes CodesOf(const TBytes& stream) {
    TCodes codes;
    for (std::size_t i = 0; i + 1 < stream.size(); i += 2)
        codes.push_back(static_cast<std::uint16_t>(stream[i] | stream[i + 1] << 8));
    return codes;
}

inline TCodes Decode(const TBytes& bytes, TEncodingCode encoding) {
    TJISCBytes out;
    DecodeBytes(bytes, encoding, out);
    return CodesOf(out);
}

inline TBytes Encode(const TCodes& codes, TEncodingCode encoding) {
    TJISCBytes out;
    EncodeCodes(StreamOf(codes), encoding, out);
    return out;
}

// Hex dumps in failure messages.
struct THex {
    const std::vector<std::uint8_t>* Bytes = nullptr;
    const std::vector<std::uint16_t>* Codes = nullptr;
};
inline std::ostream& operator<<(std::ostream& os, const THex& hex) {
    const char* digits = "0123456789ABCDEF";
    if (hex.Bytes != nullptr)
        for (const auto b : *hex.Bytes)
            os << digits[b >> 4] << digits[b & 15] << ' ';
    if (hex.Codes != nullptr)
        for (const auto c : *hex.Codes)
            os << digits[c >> 12] << digits[(c >> 8) & 15] << digits[(c >> 4) & 15]
               << digits[c & 15] << ' ';
    return os;
}
inline THex Hex(const TBytes& bytes) {
    return {&bytes, nullptr};
}
inline THex Hex(const TCodes& codes) {
    return {nullptr, &codes};
}

// Table-driven cases: each names what it pins.
struct TDecodeCase {
    const char* what;
    TEncodingCode encoding;
    TBytes bytes;
    TCodes codes;
};

struct TEncodeCase {
    const char* what;
    TEncodingCode encoding;
    TCodes codes;
    TBytes bytes;
};

inline void ExpectDecodes(const std::vector<TDecodeCase>& cases) {
    for (const auto& c : cases) {
        const TCodes got = Decode(c.bytes, c.encoding);
        EXPECT_EQ(got, c.codes) << c.what << " (code " << c.encoding << "): got " << Hex(got)
                                << "want " << Hex(c.codes);
    }
}

inline void ExpectEncodes(const std::vector<TEncodeCase>& cases) {
    for (const auto& c : cases) {
        const TBytes got = Encode(c.codes, c.encoding);
        EXPECT_EQ(got, c.bytes) << c.what << " (code " << c.encoding << "): got " << Hex(got)
                                << "want " << Hex(c.bytes);
    }
}

// Up to maxPieces draws appended to text, each one of pieces or, one time in pieces.size() + 1,
// a random byte: inputs that mix well-formed and broken sequences of several encodings.
inline TBytes AppendRandomPieces(std::mt19937& random, const std::vector<TBytes>& pieces,
                                 std::size_t maxPieces, TBytes text = {}) {
    std::uniform_int_distribution<std::size_t> length(0, maxPieces);
    std::uniform_int_distribution<std::size_t> pick(0, pieces.size());
    std::uniform_int_distribution<int> anyByte(0, 255);
    for (std::size_t n = length(random); n > 0; --n) {
        const std::size_t i = pick(random);
        if (i == pieces.size())
            text.push_back(static_cast<std::uint8_t>(anyByte(random)));
        else
            text.insert(text.end(), pieces[i].begin(), pieces[i].end());
    }
    return text;
}
