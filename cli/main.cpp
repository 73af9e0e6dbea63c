// trelvan-cli: the window's detection and conversion for scripts and terminals.

#include "Conversion.h"
#include "EncodingCodes.h"
#include "EncodingGuess.h"
#include "FormTexts.h"
#include "InPlace.h"
#include "SelfTest.h"
#include "Terminal.h"
#include "Utils.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <exception>
#include <map>
#include <new>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <unistd.h>
#include <vector>

namespace {

constexpr const char* Usage =
    "usage: trelvan-cli convert [-f ENC] -t ENC [--verbose] INPUT [OUTPUT]\n"
    "       trelvan-cli convert [-f ENC] -t ENC --in-place [--backup[=SUFFIX]] [--dry-run]\n"
    "                           [--keep-time] [--force] [--verbose] FILE...\n"
    "       trelvan-cli detect [--code] [--summary] FILE...\n"
    "       trelvan-cli list\n"
    "       trelvan-cli selftest [DIR]\n"
    "       trelvan-cli --help | --version\n";

constexpr const char* Help =
    "Detects the Japanese encoding of text files and converts them.\n"
    "\n"
    "  convert [-f ENC] -t ENC [--verbose] INPUT [OUTPUT]\n"
    "      Converts INPUT from ENC (detected when -f is not given) into the encoding of -t\n"
    "      and writes OUTPUT, replacing it only once the new content is complete.\n"
    "      INPUT '-' reads standard input; OUTPUT '-' or none writes standard output.\n"
    "  convert [-f ENC] -t ENC --in-place [options] FILE...\n"
    "      Converts each FILE onto itself. A file that fails is reported and left as it\n"
    "      was; the others go on. A summary line follows on standard error.\n"
    "      --backup[=SUFFIX]  keep the original as FILE + SUFFIX (default '~'); an\n"
    "                         existing backup is an error for that file\n"
    "      --dry-run          print what each file would become, change nothing\n"
    "      --keep-time        keep each file's modification time\n"
    "      --force            also convert files already in the encoding of -t\n"
    "  --verbose\n"
    "      Prints, for each input, the encoding read and the number of characters that\n"
    "      had no code (they became a black square or U+0000), on standard error.\n"
    "  detect [--code] [--summary] FILE...\n"
    "      Prints the detected encoding's name, or its number with --code. With several\n"
    "      files, one 'FILE: answer' line each. FILE '-' reads standard input. --summary\n"
    "      ends with one 'COUNT<TAB>answer' line per encoding found.\n"
    "  list\n"
    "      Prints the encodings offered: number, name and default extension.\n"
    "  selftest [DIR]\n"
    "      Runs the self-test over the numbered sets in DIR (by default the \"Test texts\"\n"
    "      folder beside the program), prints every failure and the number of tests run.\n"
    "\n"
    "ENC is an encoding number or a name (any case): ascii, euc (euc-jp), sjis (shift_jis),\n"
    "jis (iso-2022-jp), oldjis, necjis, unicode (utf-16, utf-16le), utf-16be, utf-7, utf-8.\n"
    "\n"
    "Exit status: 0 success, 1 a file or conversion error, 2 a usage error.\n";

// Thrown for a wrong command line: the message, then the usage, and exit status 2.
struct TUsageError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

std::string Lower(std::string_view text) {
    std::string result(text);
    for (char& c : result)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return result;
}

TEncodingCode ParseEncoding(std::string_view text) {
    static constexpr struct {
        const char* name;
        TEncodingCode code;
    } Names[] = {
        {"ascii", ecAscii},
        {"euc", ecEuc},
        {"euc-jp", ecEuc},
        {"sjis", ecShiftJis},
        {"shift_jis", ecShiftJis},
        {"jis", ecJis},
        {"iso-2022-jp", ecJis},
        {"oldjis", ecOldJis},
        {"necjis", ecNecJis},
        {"unicode", ecUnicode},
        {"utf-16", ecUnicode},
        {"utf-16le", ecUnicode},
        {"utf-16be", ecUnicodeReversed},
        {"utf-7", ecUtf7},
        {"utf-8", ecUtf8},
    };
    const std::string name = Lower(text);
    for (const auto& entry : Names)
        if (name == entry.name)
            return entry.code;
    // Any 32-bit integer is a code: aliases and unknown codes behave as the engine says.
    try {
        std::size_t used = 0;
        const long long value = std::stoll(name, &used, 10);
        if (used == name.size() && value >= INT32_MIN && value <= INT32_MAX)
            return static_cast<TEncodingCode>(value);
    } catch (const std::logic_error&) {
    }
    throw TUsageError("unknown encoding '" + std::string(text) + "'");
}

int Convert(std::span<char*> args) {
    TInPlaceOptions batch;
    std::optional<TEncodingCode> to;
    bool inPlace = false;
    std::vector<std::string_view> names;
    bool options = true;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string_view arg = args[i];
        if (options && (arg == "-f" || arg == "-t")) {
            if (i + 1 == args.size())
                throw TUsageError(std::string(arg) + " needs an encoding");
            (arg == "-f" ? batch.From : to) = ParseEncoding(args[++i]);
        } else if (options && arg == "--in-place") {
            inPlace = true;
        } else if (options && arg == "--backup") {
            batch.BackupSuffix.emplace(1, '~');
        } else if (options && arg.starts_with("--backup=")) {
            batch.BackupSuffix = std::string(arg.substr(9));
            if (batch.BackupSuffix->empty())
                throw TUsageError("--backup= needs a SUFFIX");
        } else if (options && arg == "--dry-run") {
            batch.DryRun = true;
        } else if (options && arg == "--keep-time") {
            batch.KeepTime = true;
        } else if (options && arg == "--force") {
            batch.Force = true;
        } else if (options && arg == "--verbose") {
            batch.Verbose = true;
        } else if (options && arg == "--") {
            options = false;
        } else if (options && arg.size() > 1 && arg[0] == '-') {
            throw TUsageError("unknown option '" + std::string(arg) + "'");
        } else {
            names.push_back(arg);
        }
    }
    if (!to)
        throw TUsageError("convert needs -t ENC");
    batch.To = *to;

    if (inPlace) {
        if (names.empty())
            throw TUsageError("convert --in-place needs at least one FILE");
        for (const std::string_view name : names)
            if (name == "-")
                throw TUsageError("standard input cannot be converted in place");
        return ConvertInPlace(names, batch);
    }
    if (batch.BackupSuffix || batch.DryRun || batch.KeepTime || batch.Force)
        throw TUsageError("--backup, --dry-run, --keep-time and --force need --in-place");
    if (names.empty() || names.size() > 2)
        throw TUsageError("convert needs INPUT and at most one OUTPUT");

    const TConversionResult result =
        ConvertWithCount(names[0], batch.From, names.size() == 2 ? names[1] : "-", batch.To);
    if (batch.Verbose)
        std::fprintf(
            stderr, "%s\n",
            VerboseLine(names[0], result.Source, batch.To, result.UnmappedCharacters).c_str());
    return 0;
}

int Detect(std::span<char*> args) {
    bool code = false, summary = false;
    std::vector<std::string_view> names;
    for (const std::string_view arg : args) {
        if (arg == "--code")
            code = true;
        else if (arg == "--summary")
            summary = true;
        else if (arg.size() > 1 && arg[0] == '-')
            throw TUsageError("unknown option '" + std::string(arg) + "'");
        else
            names.push_back(arg);
    }
    if (names.empty())
        throw TUsageError("detect needs at least one FILE");

    int status = 0;
    std::map<TEncodingCode, int> counts;
    const auto shown = [code](TEncodingCode answer) {
        return code ? std::to_string(answer) : ToUtf8(EncodingName(answer));
    };
    for (const std::string_view name : names) {
        try {
            const TEncodingCode answer =
                name == "-" ? GuessBytesEncoding(ReadStandardInput()).Code
                            : GuessFileEncoding(FileNameToWide(std::string(name))).Code;
            Print(names.size() == 1 ? shown(answer) : std::string(name) + ": " + shown(answer));
            ++counts[answer];
        } catch (const std::runtime_error& error) {
            // One unreadable file does not hide the answers for the others.
            std::fprintf(stderr, "trelvan-cli: %s\n", error.what());
            status = 1;
        }
    }
    if (summary)
        for (const auto& [answer, count] : counts)
            Print(std::to_string(count) + '\t' + shown(answer));
    return status;
}

int List() {
    for (std::size_t i = 0; i < EncodingList.size(); ++i)
        Print(std::to_string(EncodingList[i]) + '\t' + ToUtf8(EncodingName(EncodingList[i])) +
              '\t' + ToUtf8(EncodingExtensions[i]));
    return 0;
}

// The self-test's questions answered in the terminal: every failure is printed and the run
// goes on.
class TTerminalHost : public TSelfTestHost {
public:
    bool AskYesNo(const std::u16string&, const std::u16string& text) override {
        ++Failures;
        Print(ToUtf8(text) + " yes");
        return true;
    }
    void Inform(const std::u16string&, const std::u16string& text) override { Print(ToUtf8(text)); }
    void Warn(const std::u16string&, const std::u16string& text) override {
        std::fprintf(stderr, "trelvan-cli: %s\n", ToUtf8(text).c_str());
        Warned = true;
    }
    void SetProgressMaximum(int) override {}
    void SetProgressPosition(int) override {}
    void ProcessPendingEvents() override {}

    int Failures = 0;
    bool Warned = false;
};

int SelfTest(std::span<char*> args) {
    if (args.size() > 1)
        throw TUsageError("selftest takes at most one DIR");
    std::u16string dir = args.empty() ? TestTextsDir() : FileNameToWide(args[0]);
    if (dir.empty() || dir.back() != u'/')
        dir += u'/';
    TTerminalHost host;
    RunSelfTest(true, dir, host);
    return host.Failures == 0 && !host.Warned ? 0 : 1;
}

int Run(std::span<char*> args) {
    if (args.empty())
        throw TUsageError("a command is needed");
    const std::string_view command = args[0];
    const auto rest = args.subspan(1);
    if (command == "--help" || command == "-h") {
        std::fputs(Usage, stdout);
        std::fputs(Help, stdout);
        return 0;
    }
    if (command == "--version") {
        Print("trelvan-cli " TRELVAN_VERSION);
        return 0;
    }
    if (command == "convert")
        return Convert(rest);
    if (command == "detect")
        return Detect(rest);
    if (command == "list" && rest.empty())
        return List();
    if (command == "selftest")
        return SelfTest(rest);
    throw TUsageError("unknown command '" + std::string(command) + "'");
}

} // namespace

int main(int argc, char** argv) {
    SetProgramArguments(argc, argv);
    // Past a file-size limit a write then fails and the replacement cleans up, instead of the
    // signal ending the program with a temporary file left behind.
    std::signal(SIGXFSZ, SIG_IGN);
    try {
        return Run(std::span(argv + 1, static_cast<std::size_t>(argc - 1)));
    } catch (const TUsageError& error) {
        std::fprintf(stderr, "trelvan-cli: %s\n%s", error.what(), Usage);
        return 2;
    } catch (const std::bad_alloc&) {
        std::fprintf(stderr, "trelvan-cli: not enough memory to hold the input\n");
        return 1;
    } catch (const std::exception& error) {
        std::fprintf(stderr, "trelvan-cli: %s\n", error.what());
        return 1;
    }
}
