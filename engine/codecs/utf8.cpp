// UTF-8 up to three bytes per unit; four-byte sequences become the replacement code.

#include "CodecState.h"

#include <algorithm>
#include <array>
#include <cstring>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace {

constexpr bool IsContinuation(std::int32_t b) {
    return (b & 0xC0) == 0x80; // EndOfStream fails it
}

// Continuation bytes are not checked, only their low six bits count; a missing one is
// EndOfStream and gives six one-bits (a lone 0xC3 at the end is U+00FF). What is not a
// well-formed sequence (stray and missing continuations, overlong forms) is noted as lost.
void DecodeUtf8Step(TDecoderState& s) {
    const std::int32_t b = s.FCurrentByte;
    std::int32_t unit;
    std::int32_t read;
    bool wellFormed;
    if ((b & 0xE0) == 0xC0) {
        s.FSecondByte = s.ReadNextByte();
        unit = ((b & 0x1F) << 6) | (s.FSecondByte & 0x3F);
        read = unit;
        wellFormed = IsContinuation(s.FSecondByte) && unit >= 0x80;
    } else if ((b & 0xF0) == 0xE0) {
        s.FSecondByte = s.ReadNextByte();
        const std::int32_t third = s.ReadNextByte();
        unit = ((b & 0x0F) << 12) | ((s.FSecondByte & 0x3F) << 6) | (third & 0x3F);
        read = unit;
        wellFormed = IsContinuation(s.FSecondByte) && IsContinuation(third) && unit >= 0x800;
    } else if ((b & 0xF8) == 0xF0) {
        const std::int32_t second = s.ReadNextByte();
        const std::int32_t third = s.ReadNextByte();
        const std::int32_t fourth = s.ReadNextByte();
        read =
            ((b & 0x07) << 18) | ((second & 0x3F) << 12) | ((third & 0x3F) << 6) | (fourth & 0x3F);
        unit = JisReplacementCode; // U+2223, which has no code of its own: always lost
        wellFormed = true;
    } else {
        unit = b; // ASCII, and stray bytes taken as U+0080..U+00FF
        read = unit;
        wellFormed = b < 0x80;
    }
    bool lost = false;
    s.WriteCode(s.MapUnit(unit, lost), 2);
    if (lost || !wellFormed) [[unlikely]]
        s.NoteLost(read);
}

// A three-byte sequence's unit, whatever its continuation bytes, as the step reads it.
constexpr std::uint32_t ThreeByteUnit(std::uint32_t w) {
    return (w & 0x0F) << 12 | (w >> 2 & 0x0FC0) | (w >> 16 & 0x3F);
}
// Non-zero where a three-byte sequence is malformed: a missing continuation, an overlong form.
constexpr std::uint32_t ThreeByteFault(std::uint32_t w) {
    return ((w & 0xC0C000) ^ 0x808000) | static_cast<std::uint32_t>(ThreeByteUnit(w) < 0x800);
}

// Two three-byte sequences in the low six bytes of a word: the leads 1110 and the
// continuations 10 where TwoLeadsMask keeps them.
constexpr std::uint64_t TwoLeadsMask = 0xC0C0'F0C0'C0F0;
constexpr std::uint64_t TwoLeads = 0x8080'E080'80E0;
// Their units, the first in bits 0..15 and the second in bits 32..47: ThreeByteUnit in each
// half, the bits a shift carries across the halves masked off.
constexpr std::uint64_t TwoThreeByteUnits(std::uint64_t six) {
    const std::uint64_t w = (six & 0xFF'FFFF) | (six << 8 & 0xFF'FFFF'0000'0000);
    return (w & 0x0F'0000'000F) << 12 | (w >> 2 & 0x0FC0'0000'0FC0) | (w >> 16 & 0x3F'0000'003F);
}
// Non-zero where a unit is below 0x800, an overlong form: adding 0xF800 to its bits 11..15
// carries into bit 16 only where they are not all zero.
constexpr std::uint64_t OverlongUnits(std::uint64_t units) {
    constexpr std::uint64_t High = 0xF800'0000'F800;
    constexpr std::uint64_t Carry = 0x1'0000'0001'0000;
    return ~((units & High) + High) & Carry;
}

#if defined(__x86_64__)
// Sixteen three-byte sequences at a time with AVX-512, while forty-eight bytes hold nothing
// else: their units into units (up to most sixteens), overlong forms noted in overlong.
// Answers how many sixteens; at least sixty-four bytes from in are readable for each.
__attribute__((target("avx512vbmi,avx512bw"))) std::size_t
ThreeByteUnits48(const std::uint8_t* in, std::size_t most, std::uint32_t* units, bool& overlong) {
    // Byte k of a lead's dword is byte k of its sequence; byte 3 is left zero.
    alignas(64) static constexpr auto Picks = [] {
        std::array<std::uint8_t, 64> picks{};
        for (std::size_t i = 0; i < 64; ++i)
            picks[i] = static_cast<std::uint8_t>(i % 4 == 3 ? 0 : i / 4 * 3 + i % 4);
        return picks;
    }();
    // Leads 1110 and continuations 10 in the first forty-eight bytes; the rest anything.
    alignas(64) static constexpr auto Shape = [] {
        std::array<std::uint8_t, 128> shape{};
        for (std::size_t i = 0; i < 48; ++i) {
            shape[i] = i % 3 == 0 ? 0xF0 : 0xC0;
            shape[64 + i] = i % 3 == 0 ? 0xE0 : 0x80;
        }
        return shape;
    }();
    const __m512i picks = _mm512_load_si512(Picks.data());
    const __m512i mask = _mm512_load_si512(Shape.data());
    const __m512i expected = _mm512_load_si512(Shape.data() + 64);
    __mmask16 low = 0;
    std::size_t done = 0;
    for (; done < most; ++done, in += 48, units += 16) {
        const __m512i b = _mm512_loadu_si512(in);
        if (_mm512_cmpneq_epi8_mask(_mm512_and_si512(b, mask), expected) != 0)
            break;
        const __m512i w = _mm512_maskz_permutexvar_epi8(0x7777'7777'7777'7777, picks, b);
        using TWords = std::uint32_t __attribute__((vector_size(64)));
        const auto words = reinterpret_cast<TWords>(w);
        const TWords unit = (words & 0x0F) << 12 | (words >> 2 & 0x0FC0) | (words >> 16 & 0x3F);
        low |= _mm512_cmplt_epu32_mask(reinterpret_cast<__m512i>(unit), _mm512_set1_epi32(0x800));
        std::memcpy(units, &unit, sizeof unit);
    }
    overlong = overlong || low != 0;
    return done;
}
#endif

// ASCII, two- and three-byte sequences, malformed ones too, read as the step reads them;
// 0x7F, stray bytes and four-byte sequences go to the step. Map(unit) is the decoder's
// unit -> code mapping, LostCode set where the unit is lost.
template <class Map> void DecodeUtf8RunWith(TDecoderState& s, std::size_t end, Map map) {
    const std::uint8_t* const in = s.FInput;
    std::size_t pos = s.FPosition;
    std::uint8_t* out = s.FCursor;
    while (pos < end) {
        std::uint32_t w = LoadLe32(in + pos); // LookAhead 3: all four are input
        if ((w & 0xF0) == 0xE0) {
            // Three-byte sequences, the bulk of Japanese text, in a loop of their own; losses
            // are rare, so only a stretch that had one is looked at again to note them.
            const std::size_t first = pos;
            std::uint8_t* const firstOut = out;
            std::uint32_t seen = 0;
            std::uint64_t faults = 0; // OverlongUnits flags bit 48 too
#if defined(__x86_64__)
            if (HasAvx512Vbmi) {
                // Sixteen at a time, up to four sixteens a batch.
                std::array<std::uint32_t, 64> units;
                bool overlong = false;
                for (std::size_t sixteens = 4; sixteens == 4 && end - pos >= 64;) {
                    sixteens =
                        ThreeByteUnits48(in + pos, std::min<std::size_t>((end - pos - 16) / 48, 4),
                                         units.data(), overlong);
                    for (std::size_t i = 0; i < 16 * sixteens; ++i) {
                        const std::uint32_t entry = map(units[i]);
                        seen |= entry;
                        StoreCode(out + 2 * i, entry);
                    }
                    pos += 48 * sixteens;
                    out += 32 * sixteens;
                }
                faults |= overlong;
            }
#endif
            // Then, and where there is no AVX-512, four well-formed ones at a time while they
            // last: two at each of pos and pos + 6, their six bytes tested at once for the leads
            // 1110 and the continuations 10, and their units worked out side by side in the two
            // halves of one word. The last byte read is below end + 3. The rest of the run, one
            // at a time.
            while (end - pos >= 12) {
                const std::uint64_t first2 = LoadLe64(in + pos);
                const std::uint64_t next2 = LoadLe64(in + pos + 6);
                if ((((first2 & TwoLeadsMask) ^ TwoLeads) | ((next2 & TwoLeadsMask) ^ TwoLeads)) !=
                    0)
                    break;
                const std::uint64_t units01 = TwoThreeByteUnits(first2);
                const std::uint64_t units23 = TwoThreeByteUnits(next2);
                faults |= OverlongUnits(units01) | OverlongUnits(units23);
                const std::uint32_t e0 = map(static_cast<std::uint32_t>(units01 & 0xFFFF));
                const std::uint32_t e1 = map(static_cast<std::uint32_t>(units01 >> 32));
                const std::uint32_t e2 = map(static_cast<std::uint32_t>(units23 & 0xFFFF));
                const std::uint32_t e3 = map(static_cast<std::uint32_t>(units23 >> 32));
                seen |= e0 | e1 | e2 | e3;
                StoreCode(out, e0);
                StoreCode(out + 2, e1);
                StoreCode(out + 4, e2);
                StoreCode(out + 6, e3);
                pos += 12;
                out += 8;
            }
            while (pos < end && ((w = LoadLe32(in + pos)) & 0xF0) == 0xE0) {
                const std::uint32_t entry = map(ThreeByteUnit(w));
                seen |= entry;
                faults |= ThreeByteFault(w);
                StoreCode(out, entry);
                pos += 3;
                out += 2;
            }
            if ((seen & LostCode) != 0 || faults != 0) [[unlikely]] {
                for (std::size_t p = first; p < pos; p += 3) {
                    const std::uint32_t v = LoadLe32(in + p);
                    if ((map(ThreeByteUnit(v)) & LostCode) != 0 || ThreeByteFault(v) != 0)
                        s.NoteLostAt(p, p + 3, firstOut + 2 * ((p - first) / 3) + 2,
                                     static_cast<std::int32_t>(ThreeByteUnit(v)));
                }
            }
            continue;
        }
        const std::uint32_t b = w & 0xFF;
        std::uint32_t code;
        if (b < 0x7F) {
            // Every unit up to 0x7E is its own code; a window pays from two of them on.
            if (WidenSingleBytes<0x7F>(in, pos, end, out, w & 0xFFFF))
                continue;
            code = b;
            pos += 1;
        } else if ((b & 0xE0) == 0xC0) {
            const std::uint32_t unit = (w & 0x1F) << 6 | (w >> 8 & 0x3F);
            code = map(unit);
            if ((code & LostCode) != 0 || (w & 0xC000) != 0x8000 || b < 0xC2) [[unlikely]]
                s.NoteLostAt(pos, pos + 2, out + 2, static_cast<std::int32_t>(unit));
            pos += 2;
        } else {
            break;
        }
        StoreCode(out, code);
        out += 2;
    }
    s.FPosition = pos;
    s.FCursor = out;
}

void DecodeUtf8Run(TDecoderState& s, std::size_t end) {
    if (const std::uint32_t* const codes = s.FUnitCodes; codes != nullptr) {
        DecodeUtf8RunWith(s, end, [codes](std::uint32_t unit) { return codes[unit]; });
    } else {
        DecodeUtf8RunWith(s, end, [](std::uint32_t unit) {
            bool lost = false;
            const std::int32_t code = MapUnitToJis(static_cast<std::int32_t>(unit), lost);
            return static_cast<std::uint32_t>(code) | (lost ? LostCode : 0);
        });
    }
}

constexpr std::uint32_t Utf8Bytes(std::int32_t, std::int32_t unit) {
    const auto u = static_cast<std::uint32_t>(unit) & 0xFFFF;
    if ((u & 0xFF80) == 0)
        return PackedBytes(1, u);
    if ((u & 0xF800) == 0)
        return PackedBytes(2, 0xC0 | u >> 6, 0x80 | (u & 0x3F));
    return PackedBytes(3, 0xE0 | u >> 12, 0x80 | (u >> 6 & 0x3F), 0x80 | (u & 0x3F));
}

} // namespace

void DecodeUtf8(TDecoderState& state) {
    RunDecoderRuns<3>(state, DecodeUtf8Run, DecodeUtf8Step);
}
void EncodeUtf8(TEncoderState& state) {
    RunRuleEncoder<3, false, true, false, Utf8Bytes>(state, TFusedTarget::Utf8);
}
