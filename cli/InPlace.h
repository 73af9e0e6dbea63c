#pragma once
// Converting many files onto themselves, one after the other; a failure stays with its file.

#include "Conversion.h"
#include "EncodingCodes.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

struct TInPlaceOptions {
    std::optional<TEncodingCode> From; // detected per file when empty
    TEncodingCode To = ecUnknown;
    std::optional<std::string> BackupSuffix; // no backup when empty
    bool DryRun = false;
    bool KeepTime = false;
    bool Force = false;
    bool Verbose = false;
    bool AllowLoss = false; // convert files that lose characters (with a warning)
    unsigned Jobs = 1;      // files converted at the same time
    TTextChanges Text;
};

// A file that would lose characters is refused (it stays as it was and counts as failed)
// unless AllowLoss. Reports each failure as "trelvan-cli: FILE: reason" and ends with a summary
// line, both on standard error; --dry-run lines go to standard output. A later name of a file
// already met in the batch (a link, another spelling) is skipped: "FILE: skipped, same file as
// FIRST". Returns 0 when no file failed, else 1.
int ConvertInPlace(const std::vector<std::string_view>& files, const TInPlaceOptions& options);

// What --verbose prints for one input: the encodings, how many characters had no code and
// which encoding would have kept some of them.
std::string VerboseLine(std::string_view input, TEncodingCode source, TEncodingCode to,
                        std::uint64_t withoutCode, std::uint64_t keptByWindowsVariant = 0);
