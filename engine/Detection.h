#pragma once
// Guesses a file's encoding: the UTF-16 probe, the UTF-8 test, then the byte scan. Each pass
// may decide; the first deciding byte wins and nothing after it is read.

#include "EncodingCodes.h"

#include <cstdint>
#include <span>
#include <string>

class TFileStreamW;
class TInputBlocks;

// Which pass gave the answer. The last two are fall-backs, not judgements: EUC-or-Shift-JIS
// pairs that nothing told apart (answered Shift JIS), and no byte that told anything (ASCII).
enum class TDetectionRule { Utf16Probe, Utf8Test, Escape, ByteScan, UndecidedEucSjis, NoneFound };
struct TRulesAnswer {
    TEncodingCode Code;
    TDetectionRule Rule;
};

TEncodingCode DetectFileEncoding(const std::u16string& fileName);
// The stream is read from its start; its position afterwards is unspecified.
TEncodingCode DetectStreamEncoding(TFileStreamW& stream);
// The same answer for bytes already in memory (standard input, tests), taken a block of
// blockSize bytes at a time as a file is.
TEncodingCode DetectBytesEncoding(std::span<const std::uint8_t> bytes,
                                  std::size_t blockSize = std::size_t{1} << 18);
// The same answers with the pass that gave them.
TRulesAnswer DetectRules(TInputBlocks& input);
TRulesAnswer DetectStreamRules(TFileStreamW& stream);
TRulesAnswer DetectBytesRules(std::span<const std::uint8_t> bytes,
                              std::size_t blockSize = std::size_t{1} << 18);

// The passes, each reading from the stream's current position.
TEncodingCode DetectUtf16(TFileStreamW& stream); // 11, 43 or 0
bool IsUtf8Text(TFileStreamW& stream);
