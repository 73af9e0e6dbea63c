#pragma once
// The encoding the programs show and use for an input: the detection rules' answer, refined
// where the input says more than the rules look at. Every program asks here; the self-test
// asks the rules alone.

#include "EncodingCodes.h"

#include <cstdint>
#include <span>
#include <string>

class TInputBlocks;
struct TRulesAnswer;

struct TEncodingGuess {
    TEncodingCode Code = ecAscii;      // the answer
    TEncodingCode RulesCode = ecAscii; // what DetectFileEncoding says
    bool Decided = true;               // false where the answer is a fall-back
    std::string Reason;                // which rule or second look gave it, for people
};

TEncodingGuess GuessFileEncoding(const std::u16string& fileName);
TEncodingGuess GuessBytesEncoding(std::span<const std::uint8_t> bytes);

// The rules' answer turned into the guess: each refinement step may replace it, reading the
// input again from its start.
TEncodingGuess RefineGuess(const TRulesAnswer& rules, TInputBlocks& input);
