#pragma once
// Shared by the codec files only: the per-call state of both passes, the primitives the
// steps use, the byte classes and the small fixed tables.

#include "ByteLanes.h"
#include "CodeMaps.h"
#include "EncodingCodes.h"
#include "JisMapping.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cassert>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <string_view>
#include <vector>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

// ---------------------------------------------------------------------------------------
// Output

// Where the next byte goes and where the writable room ends.
struct TOutputWindow {
    std::uint8_t* Cursor;
    std::uint8_t* Limit;
};

// Opens a window at the end of bytes with room for at least expected bytes.
TOutputWindow OpenOutput(TJISCBytes& bytes, std::size_t expected);
// Grows bytes so that room bytes fit after cursor; returns the moved window.
TOutputWindow GrowOutput(TJISCBytes& bytes, const std::uint8_t* cursor, std::size_t room);
// Cuts bytes back to what was written before cursor.
void CloseOutput(TJISCBytes& bytes, const std::uint8_t* cursor);

// No step writes more than this many bytes; every loop makes that much room per step, so
// the writes themselves need no checks.
inline constexpr std::size_t MaxBytesPerStep = 8;

// ---------------------------------------------------------------------------------------
// Loss accounting
//
// A character is lost when the destination's own decoder, reading what was written, would
// not give back what the source's decoder read. Each codec notes its own share in its rare
// branches, so that the fast loops stay as they are:
// - a decoder calls NoteLost at the end of any step that read something other than a
//   well-formed character of its encoding, or a unit without a code (MapUnit says so);
// - an encoder rule sets LostBytes for the codes its decoder would read back as something
//   else; the code map adds the codes lost on the way through the text. An encoder whose
//   bytes can run into the next character's (a lone Shift JIS lead, a raw escape in JIS)
//   reads its own output back while that lasts.
// A code the decoder noted is not counted again by the encoder: one character, one count.

struct TLossLog {
    std::uint64_t Count = 0;
    // Indices in the current block's code stream of the codes the decoder noted, ascending.
    std::vector<std::uint32_t> Decoded;
    std::size_t Merged = 0; // how far the encoder has looked in Decoded
    // The earliest note of the current block, while no earlier block had one.
    bool Settled = false;
    bool Noted = false;
    bool ByDecoder = false;
    std::size_t Index = 0; // of its code; for a note without a code, of the code after it
    // Decoder notes: the step's bytes in the block's input and the code point read (-1: none).
    std::size_t ByteStart = 0;
    std::size_t ByteEnd = 0;
    std::int32_t Read = -1;
    bool WroteCode = false;
    // Encoder notes: the bytes written for it.
    std::array<std::uint8_t, MaxBytesPerStep> Written{};
    std::size_t WrittenCount = 0;

    bool Earlier(std::size_t index) const { return !Settled && (!Noted || index < Index); }
    void BeginBlock() {
        Decoded.clear();
        Merged = 0;
    }
};

// The primitives shared by both states. Input is a contiguous span read by position; the
// output is raw room at the end of a byte vector. Everything that must survive from one
// step to the next lives here, not in the loops, so that feeding the input in blocks only
// has to add the bytes a step left pending at a block's end.
struct TCodecState {
    const std::uint8_t* FInput = nullptr;
    std::size_t FPosition = 0;
    std::size_t FSize = 0;
    TJISCBytes* FOutput = nullptr;
    std::uint8_t* FCursor = nullptr;
    std::uint8_t* FLimit = nullptr;
    TEncodingCode FEncoding = ecUnknown;
    std::uint32_t FBitAccumulator = 0;
    std::uint8_t FBitCount = 0;
    // Where this pass's output starts in FOutput: code indices count from there.
    std::size_t FOutputStart = 0;
    // Losses go to FLoss when set, else they are only counted here.
    TLossLog* FLoss = nullptr;
    std::uint64_t FLost = 0;

    void BeginOutput(TJISCBytes& output, std::size_t expected) {
        FOutput = &output;
        FOutputStart = output.size();
        const TOutputWindow window = OpenOutput(output, expected);
        FCursor = window.Cursor;
        FLimit = window.Limit;
    }
    void EndOutput() { CloseOutput(*FOutput, FCursor); }

    void MakeRoom() {
        if (static_cast<std::size_t>(FLimit - FCursor) < MaxBytesPerStep) [[unlikely]] {
            const TOutputWindow window = GrowOutput(*FOutput, FCursor, MaxBytesPerStep);
            FCursor = window.Cursor;
            FLimit = window.Limit;
        }
    }

    // The low width bytes of value, least significant first.
    void WriteCode(std::int32_t value, int width) {
        assert(FLimit - FCursor >= width);
        *FCursor++ = static_cast<std::uint8_t>(value);
        if (width == 2)
            *FCursor++ = static_cast<std::uint8_t>(value >> 8);
    }

    void PutBits(std::uint32_t value, unsigned count) {
        FBitAccumulator = (FBitAccumulator << count) | (value & ((1u << count) - 1));
        FBitCount = static_cast<std::uint8_t>(FBitCount + count);
    }
    // The count oldest pending bits; the accumulator keeps them, only the count drops.
    std::uint32_t TakeBits(unsigned count) {
        FBitCount = static_cast<std::uint8_t>(FBitCount - count);
        return (FBitAccumulator >> FBitCount) & ((1u << count) - 1);
    }
};

struct TDecoderState : TCodecState {
    std::int32_t FCurrentByte = 0;
    std::int32_t FSecondByte = 0;
    bool FModeFlag = false;
    bool FJustOpened = false;
    // A step starts only where more than this many bytes are left. Fed in blocks, every
    // block but the last keeps DecoderLookAhead back, so that no step meets a block's end
    // where the whole input goes on.
    std::size_t FReserve = 0;
    // Where the current step began.
    std::size_t FStepStart = 0;
    // When set, MapUnit of every unit 0..0xFFFF ahead: the code, and LostCode where the unit
    // has none that gives it back.
    const std::uint32_t* FUnitCodes = nullptr;

    // The code of a unit; lost says it has none that gives it back.
    std::int32_t MapUnit(std::int32_t unit, bool& lost) const;

    // At the end of a step that read a character badly; read is the code point it read (-1
    // where there is none), wroteCode whether the step wrote a code for it.
    void NoteLost(std::int32_t read, bool wroteCode = true) {
        NoteLostAt(FStepStart, FPosition, FCursor, read, wroteCode);
    }
    // The same for a step that read bytes start..end and left the cursor at cursor.
    void NoteLostAt(std::size_t start, std::size_t end, const std::uint8_t* cursor,
                    std::int32_t read, bool wroteCode = true);

    std::int32_t ReadNextByte() {
        if (FPosition >= FSize)
            return EndOfStream;
        return FInput[FPosition++];
    }
    // Only ever follows a read that returned a byte.
    void StepBack() { --FPosition; }
};

struct TEncoderState : TCodecState {
    std::int32_t FCurrentCode = 0;
    bool FShiftFlag = false;
    // When set, each code read is first replaced by the low 16 bits of its entry; bit 16
    // marks the code as lost.
    const std::uint32_t* FCodeMap = nullptr;
    // With FCodeMap: the code as read, before the map, and the unit of each code as read
    // once mapped, so that the encoders that write units look it up without a call.
    std::int32_t FSourceCode = 0;
    const std::uint16_t* FUnits = nullptr;

    // Reading the output back where it ran into the next character: a Shift JIS lead byte
    // still waiting for its trail; a 7-bit JIS reader's state (FReadStep: 0 between steps,
    // 1 after ESC, 2 after ESC $ or ESC (, 3 inside a pair) while it differs from the writer's.
    bool FCarry = false;
    bool FDesync = false;
    std::uint8_t FReadStep = 0;
    bool FReadTwoBytes = false;
    bool FReadNextTwoBytes = false;

    // The UTF-16 unit of the current code.
    std::int32_t CurrentUnit() const;

    // The code at index was lost; count bytes at written are what it became.
    void NoteLost(std::size_t index, const std::uint8_t* written, std::size_t count);
    // Packed bytes as NoteLost takes them.
    void NotePackedLost(std::size_t index, std::uint32_t bytes) {
        std::uint8_t b[4];
        for (std::size_t i = 0; i < 4; ++i)
            b[i] = static_cast<std::uint8_t>(bytes >> (8 * i));
        NoteLost(index, b, bytes >> PackedCountShift);
    }

    // Two bytes, low first; a lone last byte is a code 0..255.
    std::int32_t ReadNextCode() {
        std::int32_t code = FInput[FPosition++];
        if (FPosition < FSize)
            code |= FInput[FPosition++] << 8;
        return code;
    }
};

// The loops every codec instantiates with its own step, so the step is inlined. The state
// is worked on as a local copy: nothing else can then alias it while bytes are stored.
template <class Step> inline void RunDecoder(TDecoderState& state, Step step) {
    TDecoderState s = state;
    const std::size_t limit = s.FSize > s.FReserve ? s.FSize - s.FReserve : 0;
    while (s.FPosition < limit) {
        s.FStepStart = s.FPosition;
        s.FCurrentByte = s.FInput[s.FPosition++]; // there is one: no end to test for
        s.MakeRoom();
        step(s);
    }
    state = s;
}

// The step returns whether its bytes do not carry the code.
template <class Step> inline void RunEncoder(TEncoderState& state, Step step) {
    TEncoderState s = state;
    while (s.FPosition < s.FSize) {
        const std::size_t index = s.FPosition / 2;
        s.FCurrentCode = s.ReadNextCode();
        bool lost = false;
        if (s.FCodeMap != nullptr) {
            s.FSourceCode = s.FCurrentCode;
            const std::uint32_t entry = s.FCodeMap[s.FCurrentCode];
            s.FCurrentCode = static_cast<std::int32_t>(entry & 0xFFFF);
            lost = (entry & LostCode) != 0;
        }
        s.MakeRoom();
        const std::uint8_t* const written = s.FCursor;
        if (step(s) || lost) [[unlikely]]
            s.NoteLost(index, written, static_cast<std::size_t>(s.FCursor - written));
    }
    state = s;
}

// Both mappings give every value up to 0x7E back unchanged; spare those the call.
inline std::int32_t MapUnitToJis(std::int32_t unit) {
    return unit <= 0x7E ? unit : UnicodeToJis(unit, JisReplacementCode);
}
// A code without a Unicode meaning is U+FFFD in the text, never U+0000; the code 0 is NUL.
inline constexpr std::int32_t NoMeaningUnit = 0xFFFD;
inline std::int32_t MapJisToUnit(std::int32_t code) {
    if (code <= 0x7E)
        return code;
    const std::int32_t unit = JisToUnicode(code);
    return unit != 0 ? unit : NoMeaningUnit;
}
// A code's Unicode meaning as a loss note gives it: -1 where it has none.
inline std::int32_t MeaningOf(std::int32_t code) {
    const std::int32_t unit = JisToUnicode(code);
    return unit != 0 || code == 0 ? unit : -1;
}
// The decoders' form: lost says the code does not give the unit back (none, the replacement
// or 0 for the gaps of the Greek rows); U+25A0, whose own code is the replacement, is kept.
inline std::int32_t MapUnitToJis(std::int32_t unit, bool& lost) {
    lost = false;
    if (unit <= 0x7E)
        return unit;
    const std::int32_t code = UnicodeToJis(unit, JisReplacementCode);
    lost = JisToUnicode(code) != unit;
    return code;
}

inline std::int32_t TDecoderState::MapUnit(std::int32_t unit, bool& lost) const {
    if (FUnitCodes != nullptr && static_cast<std::uint32_t>(unit) <= 0xFFFF) {
        const std::uint32_t entry = FUnitCodes[unit];
        lost = (entry & LostCode) != 0;
        return static_cast<std::int32_t>(entry & 0xFFFF);
    }
    return MapUnitToJis(unit, lost);
}

inline void TDecoderState::NoteLostAt(std::size_t start, std::size_t end,
                                      const std::uint8_t* cursor, std::int32_t read,
                                      bool wroteCode) {
    if (FLoss == nullptr) {
        ++FLost;
        return;
    }
    TLossLog& log = *FLoss;
    ++log.Count;
    const std::size_t index = static_cast<std::size_t>(cursor - FOutput->data()) - FOutputStart;
    const std::size_t code = index / 2 - (wroteCode ? 1 : 0);
    if (wroteCode)
        log.Decoded.push_back(static_cast<std::uint32_t>(code));
    if (log.Earlier(code)) {
        log.Noted = true;
        log.ByDecoder = true;
        log.Index = code;
        log.ByteStart = start;
        log.ByteEnd = std::min(end, FSize);
        log.Read = read;
        log.WroteCode = wroteCode;
        log.WrittenCount = 0;
    }
}

inline void TEncoderState::NoteLost(std::size_t index, const std::uint8_t* written,
                                    std::size_t count) {
    if (FLoss == nullptr) {
        ++FLost;
        return;
    }
    TLossLog& log = *FLoss;
    const auto& decoded = log.Decoded;
    while (log.Merged < decoded.size() && decoded[log.Merged] < index)
        ++log.Merged;
    if (log.Merged < decoded.size() && decoded[log.Merged] == index)
        return; // the decoder counted it
    ++log.Count;
    if (log.Earlier(index)) {
        log.Noted = true;
        log.ByDecoder = false;
        log.Index = index;
        log.Read = -1;
        log.WrittenCount = std::min(count, log.Written.size());
        std::copy_n(written, log.WrittenCount, log.Written.begin());
    }
}

inline std::int32_t TEncoderState::CurrentUnit() const {
    return FUnits != nullptr ? FUnits[FSourceCode] : MapJisToUnit(FCurrentCode);
}

// ---------------------------------------------------------------------------------------
// Runs: the loops above, with the common steps taken in a tight loop over locals and room
// made once per stretch instead of once per step.

inline constexpr bool LittleEndian = std::endian::native == std::endian::little;

// One code as a decoder writes it, low byte first.
inline void StoreCode(std::uint8_t* out, std::uint32_t code) {
    if constexpr (LittleEndian) {
        const auto value = static_cast<std::uint16_t>(code);
        std::memcpy(out, &value, 2);
    } else {
        out[0] = static_cast<std::uint8_t>(code);
        out[1] = static_cast<std::uint8_t>(code >> 8);
    }
}

// Two and four bytes, the first lowest.
inline std::uint32_t LoadLe16(const std::uint8_t* p) {
    if constexpr (LittleEndian) {
        std::uint16_t value;
        std::memcpy(&value, p, 2);
        return value;
    }
    return static_cast<std::uint32_t>(p[0] | p[1] << 8);
}
inline std::uint32_t LoadLe32(const std::uint8_t* p) {
    if constexpr (LittleEndian) {
        std::uint32_t value;
        std::memcpy(&value, p, 4);
        return value;
    }
    return static_cast<std::uint32_t>(p[0] | p[1] << 8 | p[2] << 16) | std::uint32_t{p[3]} << 24;
}
inline std::uint64_t LoadLe64(const std::uint8_t* p) {
    if constexpr (LittleEndian) {
        std::uint64_t value;
        std::memcpy(&value, p, 8);
        return value;
    }
    return LoadLe32(p) | std::uint64_t{LoadLe32(p + 4)} << 32;
}

// Sixteen bytes at a time, as eight 16-bit lanes low byte first: eight byte pairs in, eight
// codes out. Only where lanes are stored as the stream stores codes, little-endian; elsewhere
// the runs take one step at a time.
using TLanes = std::uint16_t __attribute__((vector_size(16)));
using TLaneMask = std::int16_t __attribute__((vector_size(16)));
using TBytes16 = std::uint8_t __attribute__((vector_size(16)));
using TByteMask = std::int8_t __attribute__((vector_size(16)));
using TBytes8 = std::uint8_t __attribute__((vector_size(8)));
inline constexpr std::size_t LaneCount = 8;
inline constexpr bool LaneRuns = LittleEndian;

template <class TVector> inline TVector LoadVector(const std::uint8_t* p) {
    TVector v;
    std::memcpy(&v, p, sizeof v);
    return v;
}
template <class TVector> inline void StoreVector(std::uint8_t* p, TVector v) {
    std::memcpy(p, &v, sizeof v);
}
// How many elements from the first are all ones, counted in bits.
template <class TMask> inline std::size_t LeadingOneBits(TMask mask) {
    std::uint64_t half[2];
    std::memcpy(half, &mask, sizeof half);
    return half[0] != ~std::uint64_t{0} ? static_cast<std::size_t>(std::countr_one(half[0]))
                                        : 64 + static_cast<std::size_t>(std::countr_one(half[1]));
}
inline std::size_t LeadingLanes(TLaneMask mask) {
    return LeadingOneBits(mask) / 16;
}

// A double-byte decoder's lanes: a class whose Pairs(pairs, codes, converted) takes byte pairs,
// low byte first, and says which lanes hold a pair it converts (all ones), their codes in
// codes. TRELVAN_PAIR_LANES({ body }) defines Pairs for eight lanes and, with AVX-512, for
// thirty-two, the same body for each with TL its lanes' type: vector code is compiled for the
// target of the function it is written in, before it is inlined, so the wide one is written
// in a function for AVX-512. Vectors go by reference: as values, sixty-four bytes wide, they
// would change the calling convention.
#if defined(__x86_64__)
using TWideLanes = std::uint16_t __attribute__((vector_size(64)));
using TWideLaneMask = std::int16_t __attribute__((vector_size(64)));
inline constexpr std::size_t WideLaneCount = 32;
#define TRELVAN_WIDE_PAIR_LANES(...)                                                               \
    __attribute__((target("avx512bw"), always_inline)) static void Pairs(                          \
        const TWideLanes& pairs, TWideLanes& codes, TWideLaneMask& converted) {                    \
        using TL = TWideLanes;                                                                     \
        __VA_ARGS__                                                                                \
    }
#else
#define TRELVAN_WIDE_PAIR_LANES(...)
#endif
#define TRELVAN_PAIR_LANES(...)                                                                    \
    [[gnu::always_inline]] static void Pairs(const TLanes& pairs, TLanes& codes,                   \
                                             TLaneMask& converted) {                               \
        using TL = TLanes;                                                                         \
        __VA_ARGS__                                                                                \
    }                                                                                              \
    TRELVAN_WIDE_PAIR_LANES(__VA_ARGS__)

// Pairs of a Shift JIS lead and trail, and SjisToJis's arithmetic lane by lane.
struct TSjisLanes {
    TRELVAN_PAIR_LANES({
        const TL lead = pairs & 0xFF;
        const TL trail = pairs >> 8;
        const auto below9F = static_cast<TL>(trail < 0x9F); // all ones: -1 in the sums
        const auto below80 = static_cast<TL>(trail < 0x80);
        const TL base = 0x70 + (static_cast<TL>(lead >= 0xA0) & 0x40);
        const TL row = 2 * (lead - base) + below9F;
        const TL cell = trail - 0x7E + (below9F & 0x5E) + (below80 & 1);
        codes = row << 8 | cell;
        converted = (((lead >= 0x81) & (lead <= 0x9F)) | ((lead >= 0xE0) & (lead <= 0xEF))) &
                    (trail >= 0x40) & (trail <= 0xFC) & (trail != 0x7F);
    })
};

// The pairs at the start of the sixteen bytes from in that Lanes converts, as codes in out;
// how many (up to 8).
template <class Lanes> std::size_t PairLanes(const std::uint8_t* in, std::uint8_t* out) {
    TLanes codes;
    TLaneMask converted;
    Lanes::Pairs(LoadVector<TLanes>(in), codes, converted);
    const std::size_t count = LeadingLanes(converted);
    if (count > 0)
        StoreVector(out, codes);
    return count;
}
#if defined(__x86_64__)
// The same for sixty-four bytes (up to 32).
template <class Lanes>
__attribute__((target("avx512bw"))) std::size_t WidePairLanes(const std::uint8_t* in,
                                                              std::uint8_t* out) {
    TWideLanes pairs, codes;
    TWideLaneMask converted;
    std::memcpy(&pairs, in, sizeof pairs);
    Lanes::Pairs(pairs, codes, converted);
    const auto count = static_cast<std::size_t>(
        std::countr_one(_mm512_movepi16_mask(reinterpret_cast<__m512i>(converted))));
    if (count > 0)
        std::memcpy(out, &codes, sizeof codes);
    return count;
}
#endif

// Of the sixteen bytes, those at the start for which single holds (a byte mask) are each
// written as their own code; returns how many (up to 16). Room for sixteen codes is needed.
inline std::size_t WidenLeading(TBytes16 bytes, TByteMask single, std::uint8_t* out) {
    const std::size_t count = LeadingOneBits(single) / 8;
    if (count > 0) {
        TBytes8 half[2];
        std::memcpy(half, &bytes, sizeof half);
        StoreVector(out, __builtin_convertvector(half[0], TLanes));
        StoreVector(out + 16, __builtin_convertvector(half[1], TLanes));
    }
    return count;
}

// A run of single bytes below Limit, each its own code, widened sixteen at a time where the
// first two (pair, low first) are such bytes and sixteen are left before end; false where
// that does not hold and nothing was done.
template <std::uint32_t Limit>
inline bool WidenSingleBytes(const std::uint8_t* in, std::size_t& pos, std::size_t end,
                             std::uint8_t*& out, std::uint32_t pair) {
    if (!LaneRuns || (pair & 0xFF) >= Limit || (pair >> 8) >= Limit || end - pos < 16)
        return false;
    const auto bytes = LoadVector<TBytes16>(in + pos);
    const std::size_t n = WidenLeading(bytes, bytes < static_cast<std::uint8_t>(Limit), out);
    pos += n;
    out += 2 * n;
    return true;
}

// The fast run of the two double-byte decoders: pairs, eight or thirty-two at a time where
// Lanes converts them, and single bytes, sixteen ASCII at a time; stops at a byte kind leaves to
// the step. kind(b) is a TByteKind; pairCode(lead, trail) is the code of one pair, or NotAPair for
// a malformed one, which the step takes.
inline constexpr std::uint32_t NotAPair = ~0u;
enum class TByteKind : std::uint8_t { Single, Lead, Step };
template <class Lanes, class Kind, class PairCode>
inline void DecodePairsRun(TDecoderState& s, std::size_t end, Kind kind, PairCode pairCode) {
    const std::uint8_t* const in = s.FInput;
    std::size_t pos = s.FPosition;
    std::uint8_t* out = s.FCursor;
    while (pos < end) {
        // The first byte picks the way, so that a window is only tried where it pays.
        const std::uint32_t pair = LoadLe16(in + pos);
        const std::uint32_t b = pair & 0xFF;
        const TByteKind k = kind(b);
        if (k == TByteKind::Lead) {
            if (LaneRuns && end - pos >= 2 * LaneCount) {
#if defined(__x86_64__)
                const std::size_t n = HasAvx512Bw && end - pos >= 2 * WideLaneCount
                                          ? WidePairLanes<Lanes>(in + pos, out)
                                          : PairLanes<Lanes>(in + pos, out);
#else
                const std::size_t n = PairLanes<Lanes>(in + pos, out);
#endif
                if (n > 0) {
                    pos += 2 * n;
                    out += 2 * n;
                    continue;
                }
            }
            const std::uint32_t code = pairCode(b, pair >> 8);
            if (code == NotAPair)
                break;
            StoreCode(out, code);
            pos += 2;
        } else if (k == TByteKind::Single) {
            if (WidenSingleBytes<0x80>(in, pos, end, out, pair))
                continue;
            StoreCode(out, b);
            pos += 1;
        } else {
            break;
        }
        out += 2;
    }
    s.FPosition = pos;
    s.FCursor = out;
}

// DecodePairsRun for the Windows variants: ASCII single, a lead where isLead says so, pairs
// looked up in their pair table (0: not a pair); everything else goes to the step.
template <bool (*IsLead)(std::int32_t), class Lanes>
inline void DecodeTablePairsRun(TDecoderState& s, std::size_t end, const std::uint16_t* pairs) {
    DecodePairsRun<Lanes>(
        s, end,
        [](std::uint32_t b) {
            return b < 0x80                               ? TByteKind::Single
                   : IsLead(static_cast<std::int32_t>(b)) ? TByteKind::Lead
                                                          : TByteKind::Step;
        },
        [pairs](std::uint32_t lead, std::uint32_t trail) -> std::uint32_t {
            const std::uint32_t code = pairs[lead | trail << 8];
            return code != 0 ? code : NotAPair;
        });
}

// RunDecoder with a fast run: run(s, end) takes steps from s.FPosition while that is below end
// and stops early at any byte it leaves to step. Below end, a step may read LookAhead bytes
// past its first and still be inside the input, and there is room for a code per byte.
template <std::size_t LookAhead, class Run, class Step>
inline void RunDecoderRuns(TDecoderState& state, Run run, Step step) {
    TDecoderState s = state;
    const std::size_t limit = s.FSize > s.FReserve ? s.FSize - s.FReserve : 0;
    const std::size_t safe = std::min(limit, s.FSize > LookAhead ? s.FSize - LookAhead : 0);
    while (s.FPosition < limit) {
        if (s.FPosition < safe) {
            // Every step reads a byte at least and writes one code.
            const auto codes = static_cast<std::size_t>(s.FLimit - s.FCursor) / 2;
            run(s, std::min(safe, s.FPosition + codes));
            if (s.FPosition >= limit)
                break;
        }
        s.FStepStart = s.FPosition;
        s.FCurrentByte = s.FInput[s.FPosition++];
        s.MakeRoom();
        step(s);
    }
    state = s;
}

// Packed bytes out: four stored, their count kept. Room for a whole word is always made.
inline std::uint8_t* PutPackedBytes(std::uint8_t* out, std::uint32_t bytes) {
    if constexpr (LittleEndian) {
        std::memcpy(out, &bytes, 4);
    } else {
        out[0] = static_cast<std::uint8_t>(bytes);
        out[1] = static_cast<std::uint8_t>(bytes >> 8);
        out[2] = static_cast<std::uint8_t>(bytes >> 16);
    }
    return out + (bytes >> PackedCountShift);
}

// Shift JIS's reader state after bytes, carry saying a lead byte waits for its trail: the
// lead takes the next byte, whatever it is.
constexpr bool IsSjisLeadByte(std::int32_t b);
inline bool CarryAfter(bool carry, std::uint32_t bytes) {
    for (std::uint32_t n = bytes >> PackedCountShift; n > 0; --n, bytes >>= 8)
        carry = !carry && IsSjisLeadByte(static_cast<std::int32_t>(bytes & 0xFF));
    return carry;
}

// Each code of first..last again, for the notes: lost when its bytes are (LostBytes) or, with
// LeadCarry, when a lead byte before it takes its first byte.
template <bool LeadCarry, class Entry>
void NotePackedStretch(TEncoderState& state, const std::uint8_t* first, const std::uint8_t* last,
                       Entry entry) {
    for (const std::uint8_t* p = first; p != last; p += 2) {
        const std::uint32_t bytes = entry(LoadLe16(p));
        bool lost = (bytes & LostBytes) != 0;
        if constexpr (LeadCarry) {
            // A code written as nothing (a byte-order mark) leaves the lead waiting.
            lost = lost || (state.FCarry && (bytes >> PackedCountShift) != 0);
            state.FCarry = CarryAfter(state.FCarry, bytes);
        }
        if (lost)
            state.NotePackedLost(static_cast<std::size_t>(p - state.FInput) / 2, bytes);
    }
}

// RunEncoder for the encoders without state from one code to the next, whose step writes the
// packed bytes entry(code) gives; MaxBytes is the most a step writes, TwoBytes says every step
// writes exactly two. LeadCarry: the destination is read as Shift JIS.
template <std::size_t MaxBytes, bool TwoBytes, bool LeadCarry, class Entry>
inline void RunPackedEncoder(TEncoderState& state, Entry entry) {
    const std::uint8_t* const in = state.FInput;
    const std::size_t size = state.FSize;
    std::size_t pos = state.FPosition;
    std::uint8_t* out = state.FCursor;
    while (pos < size) {
        state.FCursor = out;
        state.MakeRoom();
        out = state.FCursor;
        if (size - pos == 1) { // a lone last byte is a code 0..255
            const std::uint32_t bytes = entry(in[pos]);
            if ((bytes & LostBytes) != 0 ||
                (LeadCarry && state.FCarry && (bytes >> PackedCountShift) != 0))
                state.NotePackedLost(pos / 2, bytes);
            pos += 1;
            out = PutPackedBytes(out, bytes);
            break;
        }
        const auto room = static_cast<std::size_t>(state.FLimit - out);
        const std::size_t fit = TwoBytes ? room / 2 : (room - 4) / MaxBytes + 1;
        const std::size_t steps = std::min(fit, (size - pos) / 2);
        const std::uint8_t* const first = in + pos;
        const std::uint8_t* const last = first + 2 * steps;
        pos += 2 * steps;
        // Lost codes are rare: only a stretch that had one is looked at again to note them.
        std::uint32_t seen = 0;
#pragma GCC unroll 4
        for (const std::uint8_t* p = first; p != last; p += 2) {
            const std::uint32_t bytes = entry(LoadLe16(p));
            seen |= bytes;
            if constexpr (TwoBytes) {
                StoreCode(out, bytes);
                out += 2;
            } else {
                out = PutPackedBytes(out, bytes);
            }
        }
        if ((seen & LostBytes) != 0 || (LeadCarry && state.FCarry)) [[unlikely]]
            NotePackedStretch<LeadCarry>(state, first, last, entry);
    }
    state.FPosition = pos;
    state.FCursor = out;
}

// An encoder that is one rule from a code (and its unit, where UsesUnit) to packed bytes, run
// the fastest way the state allows: the fused table of the current code map, else the map
// looked up step by step as RunEncoder does, else the codes as they are.
template <std::size_t MaxBytes, bool TwoBytes, bool UsesUnit, bool LeadCarry, TFusedRule Rule>
inline void RunRuleEncoder(TEncoderState& state, TFusedTarget target) {
    if (state.FCodeMap == nullptr) {
        RunPackedEncoder<MaxBytes, TwoBytes, LeadCarry>(state, [](std::uint32_t code) {
            const auto c = static_cast<std::int32_t>(code);
            return Rule(c, UsesUnit ? MapJisToUnit(c) : 0);
        });
        return;
    }
    if (const TFusedBytes fused = FusedBytes(state.FCodeMap, target, Rule);
        fused.Entries != nullptr) {
        RunPackedEncoder<MaxBytes, TwoBytes, LeadCarry>(
            state, [fused](std::uint32_t code) { return fused[code]; });
        return;
    }
    const std::uint32_t* const map = state.FCodeMap;
    const std::uint16_t* const units = state.FUnits;
    RunPackedEncoder<MaxBytes, TwoBytes, LeadCarry>(state, [map, units](std::uint32_t code) {
        const std::uint32_t entry = map[code];
        const auto mapped = static_cast<std::int32_t>(entry & 0xFFFF);
        const std::int32_t unit = !UsesUnit          ? 0
                                  : units != nullptr ? units[code]
                                                     : MapJisToUnit(mapped);
        return Rule(mapped, unit) | ((entry & LostCode) != 0 ? LostBytes : 0);
    });
}

// ---------------------------------------------------------------------------------------
// Byte classes; each takes a 32-bit value so that EndOfStream fails every test.

constexpr bool IsEucLeadByte(std::int32_t b) {
    return b >= 0xA1 && b <= 0xFE;
}
constexpr bool IsHalfwidthKanaByte(std::int32_t b) {
    return b >= 0xA1 && b <= 0xDF;
}
// 0xF0..0xFC lead user-defined rows in some variants; here they are single bytes.
constexpr bool IsSjisLeadByte(std::int32_t b) {
    return (b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xEF);
}
constexpr bool IsSjisTrailByte(std::int32_t b) {
    return b >= 0x40 && b <= 0xFC;
}
constexpr bool IsVoiceableKana(std::int32_t b) {
    return (b >= 0xB6 && b <= 0xC4) || (b >= 0xCA && b <= 0xCE) || b == 0xB3;
}
constexpr bool IsSemiVoiceableKana(std::int32_t b) {
    return b >= 0xCA && b <= 0xCE;
}
// Written as nothing by the encoders of the JIS family: a byte-order mark is no text there.
constexpr bool IsByteOrderMark(std::int32_t code) {
    return code == 0xFEFF || code == 0xFFFE;
}
// Bit 15 is not part of the mask: 0x8041 is a single-byte code.
constexpr bool IsDoubleByteCode(std::int32_t code) {
    return (code & 0x7F00) != 0;
}

// ---------------------------------------------------------------------------------------
// Shift JIS arithmetic

// Lead and trail in, JIS row and cell out. "q <= 0x7F" lets the invalid trail 0x7F meet
// 0x80 on the same cell.
constexpr void SjisToJis(std::int32_t& p, std::int32_t& q) {
    const std::int32_t base = p < 0xA0 ? 0x70 : 0xB0;
    if (q < 0x9F) {
        p = 2 * (p - base) - 1;
        q = q <= 0x7F ? q - 0x1F : q - 0x20;
    } else {
        p = 2 * (p - base);
        q = q - 0x7E;
    }
}

// Lead in bits 8 and up, trail in bits 0..7. Codes outside JIS X 0208 go through the same
// arithmetic, so the trail may carry into the lead.
constexpr std::int32_t JisToSjis(std::int32_t code) {
    std::int32_t hi = code >> 8;
    std::int32_t lo = code & 0xFF;
    if (hi & 1)
        lo += lo <= 0x5F ? 0x1F : 0x20;
    else
        lo += 0x7E;
    hi = ((hi + 1) >> 1) + (hi < 0x5F ? 0x70 : 0xB0);
    return (hi << 8) | lo;
}

// Shift JIS pair (lead << 8 | trail) of the full-width twin of each byte 0xA1..0xDF.
inline constexpr std::array<std::uint16_t, 63> HalfwidthKanaTable{
    0x8142, 0x8175, 0x8176, 0x8141, 0x8145, 0x8392, 0x8340,         // A1..A7
    0x8342, 0x8344, 0x8346, 0x8348, 0x8383, 0x8385, 0x8387, 0x8362, // A8..AF
    0x815B, 0x8341, 0x8343, 0x8345, 0x8347, 0x8349, 0x834A, 0x834C, // B0..B7
    0x834E, 0x8350, 0x8352, 0x8354, 0x8356, 0x8358, 0x835A, 0x835C, // B8..BF
    0x835E, 0x8360, 0x8363, 0x8365, 0x8367, 0x8369, 0x836A, 0x836B, // C0..C7
    0x836C, 0x836D, 0x836E, 0x8371, 0x8374, 0x8377, 0x837A, 0x837D, // C8..CF
    0x837E, 0x8380, 0x8381, 0x8382, 0x8384, 0x8386, 0x8388, 0x8389, // D0..D7
    0x838A, 0x838B, 0x838C, 0x838D, 0x838F, 0x8393, 0x814A, 0x814B, // D8..DF
};

// lead: the half-width kana byte k on entry, the JIS row on return; trail: the JIS cell.
// A following voiced or semi-voiced mark is folded in when k takes it; the look-ahead
// wants two bytes left even for Shift JIS, where the mark is a single byte.
template <bool ShiftJis>
inline void FoldHalfwidthKana(TDecoderState& s, std::int32_t& lead, std::int32_t& trail) {
    const std::int32_t k = lead;
    bool voiced = false;
    bool semiVoiced = false;
    if (s.FPosition + 1 < s.FSize) {
        if constexpr (ShiftJis) {
            const std::int32_t m = s.ReadNextByte();
            if (m == 0xDE && IsVoiceableKana(k))
                voiced = true;
            else if (m == 0xDF && IsSemiVoiceableKana(k))
                semiVoiced = true;
            else
                s.StepBack();
        } else {
            const std::int32_t x = s.ReadNextByte();
            if (x != 0x8E) {
                s.StepBack();
            } else {
                const std::int32_t m = s.ReadNextByte();
                if (m == 0xDE && IsVoiceableKana(k)) {
                    voiced = true;
                } else if (m == 0xDF && IsSemiVoiceableKana(k)) {
                    semiVoiced = true;
                } else {
                    s.StepBack();
                    s.StepBack();
                }
            }
        }
    }
    const std::uint16_t pair = HalfwidthKanaTable[static_cast<std::size_t>(k - 0xA1)];
    lead = pair >> 8;
    trail = pair & 0xFF;
    if (voiced) {
        if ((trail >= 0x4A && trail <= 0x67) || (trail >= 0x6E && trail <= 0x7A))
            trail += 1;
        else if (lead == 0x83 && trail == 0x45)
            trail = 0x94; // U becomes VU
    } else if (semiVoiced) {
        if (trail >= 0x6E && trail <= 0x7A)
            trail += 2;
    }
    SjisToJis(lead, trail);
}

// ---------------------------------------------------------------------------------------
// 7-bit JIS shifts

inline void WriteKanjiIn(TEncoderState& s) {
    if (s.FShiftFlag)
        return;
    s.FShiftFlag = true;
    s.WriteCode(0x1B, 1);
    if (s.FEncoding == ecNecJis) {
        s.WriteCode(0x4B, 1); // ESC K
    } else {
        s.WriteCode(0x24, 1);
        s.WriteCode(s.FEncoding == ecOldJis ? 0x40 : 0x42, 1); // ESC $ @ or ESC $ B
    }
}

inline void WriteKanjiOut(TEncoderState& s) {
    if (!s.FShiftFlag)
        return;
    s.FShiftFlag = false;
    s.WriteCode(0x1B, 1);
    if (s.FEncoding == ecNecJis) {
        s.WriteCode(0x48, 1); // ESC H
    } else {
        s.WriteCode(0x28, 1);
        s.WriteCode(0x4A, 1); // ESC ( J
    }
}

// ---------------------------------------------------------------------------------------
// UTF-7 tables

inline constexpr std::int32_t Utf7ShiftChar = 0x2B; // '+'
inline constexpr std::int32_t Utf7EndChar = 0x2D;   // '-'
inline constexpr std::string_view Base64Alphabet =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Digit value of each byte 0..127, -1 where it is no base-64 character.
inline constexpr std::array<std::int8_t, 128> Base64DecodeTable = [] {
    std::array<std::int8_t, 128> table{};
    table.fill(-1);
    for (std::size_t i = 0; i < Base64Alphabet.size(); ++i)
        table[static_cast<unsigned char>(Base64Alphabet[i])] = static_cast<std::int8_t>(i);
    return table;
}();

// 0 for the characters written as themselves, 1 for those that go into a base-64 run.
// Only RFC 2152's set D and the white space are direct; set O is always encoded.
inline constexpr std::array<std::uint8_t, 128> Utf7EncodeTable = [] {
    std::array<std::uint8_t, 128> table{};
    table.fill(1);
    constexpr std::string_view direct = "\t\n\r "
                                        "ABCDEFGHIJKLMNOPQRSTUVWXYZ"
                                        "abcdefghijklmnopqrstuvwxyz"
                                        "0123456789'(),-./:?";
    for (const char c : direct)
        table[static_cast<unsigned char>(c)] = 0;
    return table;
}();

// The most bytes a decoder step reads after its first: a UTF-8 lead's three, or the EUC
// kana 0x8E k with its look-ahead 0x8E m.
inline constexpr std::size_t DecoderLookAhead = 3;

// ---------------------------------------------------------------------------------------
// The loops of each codec, one pair per file.

void DecodeSingleBytes(TDecoderState& state);
void DecodeUtf16Le(TDecoderState& state);
void DecodeUtf16Be(TDecoderState& state);
void DecodeUtf8(TDecoderState& state);
void DecodeEuc(TDecoderState& state);
void DecodeSjis(TDecoderState& state);
void DecodeJis(TDecoderState& state);
void DecodeUtf7(TDecoderState& state);
void DecodeCp932(TDecoderState& state);
void DecodeEucMs(TDecoderState& state);

void EncodeUtf16Le(TEncoderState& state);
void EncodeUtf16Be(TEncoderState& state);
void EncodeUtf8(TEncoderState& state);
void EncodeEuc(TEncoderState& state);
void EncodeSjis(TEncoderState& state);
void EncodeAscii(TEncoderState& state);
void EncodeJis(TEncoderState& state);
void EncodeUtf7(TEncoderState& state);
void EncodeCp932(TEncoderState& state);
void EncodeEucMs(TEncoderState& state);
// Closes a base-64 run still open after the last code.
void FinishUtf7(TEncoderState& state);

// The loops of one TEncodingCode, and a first guess of the output size per input byte in
// eighths (the loops grow it anyway).
struct TCodecLoops {
    TEncodingCode Code;
    void (*Decode)(TDecoderState&);
    void (*Encode)(TEncoderState&);
    void (*Finish)(TEncoderState&); // runs once after the last code, or nullptr
    std::size_t DecodeEighths;
    std::size_t EncodeEighths;
};
const TCodecLoops& CodecFor(TEncodingCode code);
