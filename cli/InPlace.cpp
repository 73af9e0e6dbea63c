#include "InPlace.h"

#include "Conversion.h"
#include "EncodingGuess.h"
#include "FileStreamW.h"
#include "Jobs.h"
#include "ReplaceFile.h"
#include "StreamConversion.h"
#include "Terminal.h"
#include "Utils.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <map>
#include <optional>
#include <stdexcept>
#include <sys/stat.h>
#include <unistd.h>

namespace {

std::runtime_error SystemError(const std::string& what, int err) {
    return std::runtime_error(what + ": " + std::strerror(err));
}

// Removes a backup by its name unless the conversion it stands for succeeded: it would only
// stand in the way of the next attempt.
class TBackupGuard {
public:
    TBackupGuard() = default;
    TBackupGuard(const TBackupGuard&) = delete;
    TBackupGuard& operator=(const TBackupGuard&) = delete;
    ~TBackupGuard() {
        if (!FPath.empty())
            ::unlink(FPath.c_str());
    }
    void Made(std::string path) { FPath = std::move(path); }
    void Keep() { FPath.clear(); }

private:
    std::string FPath;
};

void Report(const std::string& line) {
    ReportLine(line);
}

std::string Name(TEncodingCode code) {
    return ToUtf8(EncodingName(code));
}

// Discards what would be written, keeping only its size.
class TCountingSink : public TByteSink {
public:
    void Write(const std::uint8_t*, std::size_t count) override { Size += count; }
    std::uint64_t Size = 0;
};

enum class TOutcome { Converted, Skipped };

TOutcome ConvertFile(const std::string& file, const TInPlaceOptions& options) {
    const std::u16string name = FileNameToWide(file);
    TEncodingCode source = options.From ? *options.From : ecUnknown;
    if (!options.From) {
        const TEncodingGuess guess = GuessFileEncoding(name);
        // A fall-back between the two would rewrite the only copy as mojibake.
        if (!guess.Decided && guess.RulesCode == ecShiftJis && !options.Force)
            throw TFileError(file, "cannot tell EUC from Shift JIS; give -f");
        source = guess.Code;
    }
    // Rewriting a file in its own encoding is not harmless: characters without a code
    // would be lost. Changes to its line breaks or mark are asked for all the same.
    if (source == options.To && !options.Force && !options.Text.Any()) {
        const std::string line = file + ": skipped, already " + Name(source);
        if (options.DryRun)
            PrintLine(line);
        else if (options.Verbose)
            Report(line);
        return TOutcome::Skipped;
    }
    const std::string backupName = options.BackupSuffix ? file + *options.BackupSuffix : "";

    if (options.DryRun) {
        TCountingSink written;
        TStreamConversionResult counted;
        {
            TFileStreamW stream(name, 0);
            TFileStreamSource input(stream);
            counted = ConvertText(input, source, written, options.To, options.Text);
        }
        struct stat st {};
        if (!backupName.empty() && ::lstat(backupName.c_str(), &st) == 0)
            throw std::runtime_error("backup " + backupName + " already exists");
        std::string line = file + ": " + Name(source) + " -> " + Name(options.To) + ", " +
                           std::to_string(written.Size) + " bytes";
        if (!backupName.empty())
            line += ", backup " + backupName;
        PrintLine(line);
        if (options.Verbose)
            Report(VerboseLine(file, source, options.To, counted.Loss.Count,
                               counted.KeptByWindowsVariant));
        return TOutcome::Converted;
    }

    struct stat before {};
    if (options.KeepTime && ::stat(file.c_str(), &before) != 0)
        throw SystemError("cannot read the modification time", errno);
    TBackupGuard backup;
    if (!backupName.empty()) {
        // Closed again before the conversion, which takes its own lock.
        TFileStreamW original(name, 0);
        WriteBackup(original.Handle(), FileNameToWide(backupName));
        backup.Made(backupName);
    }
    // The same path as "convert -f SOURCE -t TO FILE FILE".
    TConversionResult result;
    try {
        result = ConvertWithCount(file, source, file, options.To, options.Text, !options.AllowLoss);
    } catch (const TLossRefused& refused) {
        throw TFileError(file, refused.Reason + "; left as it was (--allow-loss converts it)");
    }
    backup.Keep();
    if (options.KeepTime) {
        const struct timespec times[2] = {{0, UTIME_OMIT}, before.st_mtim};
        if (::utimensat(AT_FDCWD, file.c_str(), times, 0) != 0)
            throw SystemError("converted, but cannot keep the modification time", errno);
    }
    if (result.Loss.Count > 0)
        Report("trelvan-cli: " +
               LossLine(file, options.To, result.Loss, result.KeptByWindowsVariant));
    if (options.Verbose)
        Report(
            VerboseLine(file, source, options.To, result.Loss.Count, result.KeptByWindowsVariant));
    return TOutcome::Converted;
}

} // namespace

std::string VerboseLine(std::string_view input, TEncodingCode source, TEncodingCode to,
                        std::uint64_t withoutCode, std::uint64_t keptByWindowsVariant) {
    std::string line = std::string(input) + ": " + Name(source) + " -> " + Name(to) + ", " +
                       std::to_string(withoutCode) +
                       (withoutCode == 1 ? " character" : " characters") + " without a code";
    return line + WindowsVariantHint(to, withoutCode, keptByWindowsVariant);
}

int ConvertInPlace(const std::vector<std::string_view>& files, const TInPlaceOptions& options) {
    // Each file once: a second name of it (a link, "./a" beside "a") would convert the
    // converted content again. Names are matched by what they are before any turn, since the
    // turns may run at the same time.
    std::vector<std::string> sameAs(files.size());
    std::map<std::pair<dev_t, ino_t>, std::string> first;
    for (std::size_t i = 0; i < files.size(); ++i) {
        const std::string file(files[i]);
        struct stat st {};
        if (::stat(file.c_str(), &st) == 0) {
            const auto [entry, added] = first.emplace(std::pair(st.st_dev, st.st_ino), file);
            if (!added)
                sameAs[i] = entry->second;
        }
    }
    enum class TResult { Converted, Skipped, Failed };
    std::vector<TResult> results(files.size());
    RunInOrder(files.size(), options.Jobs, [&](std::size_t i) {
        const std::string file(files[i]);
        if (!sameAs[i].empty()) {
            const std::string line = file + ": skipped, same file as " + sameAs[i];
            if (options.DryRun)
                PrintLine(line);
            else
                Report("trelvan-cli: " + line);
            results[i] = TResult::Skipped;
            return;
        }
        try {
            results[i] = ConvertFile(file, options) == TOutcome::Converted ? TResult::Converted
                                                                           : TResult::Skipped;
        } catch (const std::exception& error) {
            // The file keeps its content; the others go on.
            Report("trelvan-cli: " + FileErrorLine(file, error));
            results[i] = TResult::Failed;
        }
    });
    const auto count = [&results](TResult result) {
        return static_cast<int>(std::count(results.begin(), results.end(), result));
    };
    const int converted = count(TResult::Converted), skipped = count(TResult::Skipped),
              failed = count(TResult::Failed);
    Report("trelvan-cli: " + std::string(options.DryRun ? "dry run: " : "") +
           std::to_string(converted) + (options.DryRun ? " to convert, " : " converted, ") +
           std::to_string(skipped) + " skipped, " + std::to_string(failed) + " failed");
    return failed == 0 ? 0 : 1;
}
