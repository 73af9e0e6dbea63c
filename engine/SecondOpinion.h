#pragma once
// Second opinions for the files where the detection rules end in a fallback: text that reads
// both as EUC and as Shift JIS, UTF-16 without a mark that holds a few characters without a
// JIS code, and 7-bit text that is UTF-7. Each looks only at a sample of the file's first
// bytes and answers the same for the same bytes.

#include "Detection.h"
#include "EncodingCodes.h"

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

class TInputBlocks;

// The bytes an opinion reads from a file's start: enough to judge by, cheap on any file.
inline constexpr std::size_t SecondOpinionSampleSize = std::size_t{1} << 16;

// The sample: the input's first bytes, up to SecondOpinionSampleSize.
std::vector<std::uint8_t> ReadOpinionSample(TInputBlocks& input);

struct TSecondOpinion {
    TEncodingCode Code = ecUnknown; // ecUnknown: the rules' answer stands
    std::string Reason;             // what the opinion saw; empty where it had nothing to weigh
};

// Whether the opinions are asked: for the byte scan's answers only (the UTF-16 probe rejected
// the file); the UTF-16 opinion for all of them, the others for the fall-backs alone.
bool AsksSecondOpinion(const TRulesAnswer& rules);
// Asks the opinions that fit how the rules ended.
TSecondOpinion SecondOpinion(const TRulesAnswer& rules, std::span<const std::uint8_t> sample);

// The opinions one by one; each answers ecUnknown where it leaves the text alone.
TSecondOpinion JudgeEucOrShiftJis(std::span<const std::uint8_t> sample);
TSecondOpinion JudgeUnmarkedUtf16(std::span<const std::uint8_t> sample);
TSecondOpinion JudgeUtf7(std::span<const std::uint8_t> sample);
