// trelvan-cli: the window's detection and conversion for scripts and terminals.

#include "CommandLine.h"
#include "Conversion.h"
#include "EncodingCodes.h"
#include "EncodingNames.h"
#include "FormTexts.h"
#include "InPlace.h"
#include "Jobs.h"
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
#include <stdexcept>
#include <string>
#include <string_view>
#include <sys/stat.h>
#include <vector>

namespace {

// Looks the text up as a name first, then as a decimal number; anything else is a usage error that
// suggests the closest name and points to the list of names.
TEncodingCode ParseEncoding(std::string_view text) {
    if (const auto code = FindEncodingName(text))
        return *code;
    // Any 32-bit integer is a code: aliases and unknown codes behave as the engine says.
    try {
        std::size_t used = 0;
        const long long value = std::stoll(std::string(text), &used, 10);
        // used must cover the whole text, so "12x" is refused; a value such as "3000000000" is
        // outside 32 bits and falls through to the error, while a negative number is accepted.
        if (used == text.size() && value >= INT32_MIN && value <= INT32_MAX)
            return static_cast<TEncodingCode>(value);
    } catch (const std::logic_error&) {
    }
    throw TUsageError("unknown encoding '" + std::string(text) + "'; the closest is '" +
                          ClosestEncodingName(text) + "'",
                      "trelvan-cli list --names");
}

// ---------------------------------------------------------------------------------------
// The commands: a table of options each, and a Run function that reads them by index.

constexpr const char* JobsHelp =
    "work on N files at the same time, on threads; the output keeps the order of the files "
    "(default 1)";
// The help has always shown the range thus.
constexpr const char* JobsValue = "N:UINT in [1 - 1024]";
constexpr unsigned MostJobs = 1024;
// Convert and detect take it alike.
constexpr TOption JobsOption = {.Long = "jobs",
                                .Takes = TTakes::Value,
                                .ValueName = JobsValue,
                                .Help = JobsHelp,
                                .Most = MostJobs};

// Shared by the convert command's footer and the program's own footer.
constexpr const char* EncodingNote =
    "ENC is an encoding's name as 'list' and 'detect' print it, a name iconv or nkf give it\n"
    "(sjis, euc-jp, utf8, utf-16le, ...: 'trelvan-cli list --names' shows them all), in any\n"
    "case, or its number.";

constexpr TOption ConvertOptions[] = {
    {.Short = 'f',
     .Takes = TTakes::Value,
     .ValueName = "ENC",
     .Help = "the source encoding; detected when not given"},
    {.Short = 't', .Takes = TTakes::Value, .ValueName = "ENC", .Help = "the destination encoding"},
    {.Short = 'o',
     .Long = "output",
     .Takes = TTakes::Value,
     .ValueName = "FILE",
     .Help = "write FILE (replaced only once its new content is complete); '-' is standard "
             "output, as no OUTPUT is"},
    {.Long = "eol",
     .Takes = TTakes::Value,
     .ValueName = "lf|crlf|cr",
     .Help = "write every line break (CR LF, CR or LF) as LF, CR LF or CR"},
    {.Long = "bom",
     .Help = "start a UTF-8 or UTF-16 destination with a byte-order mark",
     .Excludes = "no-bom"},
    {.Long = "no-bom",
     .Help = "leave out the byte-order mark the source starts with",
     .Excludes = "bom"},
    {.Long = "verbose",
     .Help = "print, for each input, the encoding read and the number of characters lost "
             "(those the destination would not give back as the source read them), on "
             "standard error"},
    {.Long = "strict",
     .Help = "a lost character is an error: exit status 1, the destination keeps its previous "
             "content"},
    {.Long = "allow-loss",
     .Help = "with --in-place: also convert files that lose characters (each with a warning); "
             "without it they are left as they were and count as failed"},
    {.Long = "in-place",
     .Help = "convert each FILE onto itself; a file that fails is reported and left as it "
             "was, the others go on; a summary line follows on standard error"},
    {.Long = "backup",
     .Takes = TTakes::OptionalValue,
     .ValueName = "SUFFIX",
     .Help = "with --in-place: keep the original as FILE + SUFFIX (default '~'); an existing "
             "backup is an error for that file",
     .Default = "~"},
    {.Long = "dry-run",
     .Help = "with --in-place: print what each file would become, change nothing"},
    {.Long = "keep-time", .Help = "with --in-place: keep each file's modification time"},
    {.Long = "force",
     .Help = "with --in-place: also convert files already in the encoding of -t, and files "
             "that cannot tell EUC from Shift JIS without -f"},
    JobsOption,
};

namespace ConvertOption {
// Positions in ConvertOptions, worked out from the option names, so RunConvert reads the right
// entries even if the table's order changes.
constexpr std::size_t From = OptionIndex(ConvertOptions, "f"),
                      To = OptionIndex(ConvertOptions, "t"),
                      Output = OptionIndex(ConvertOptions, "output"),
                      Eol = OptionIndex(ConvertOptions, "eol"),
                      Bom = OptionIndex(ConvertOptions, "bom"),
                      NoBom = OptionIndex(ConvertOptions, "no-bom"),
                      Verbose = OptionIndex(ConvertOptions, "verbose"),
                      Strict = OptionIndex(ConvertOptions, "strict"),
                      AllowLoss = OptionIndex(ConvertOptions, "allow-loss"),
                      InPlace = OptionIndex(ConvertOptions, "in-place"),
                      Backup = OptionIndex(ConvertOptions, "backup"),
                      DryRun = OptionIndex(ConvertOptions, "dry-run"),
                      KeepTime = OptionIndex(ConvertOptions, "keep-time"),
                      Force = OptionIndex(ConvertOptions, "force"),
                      Jobs = OptionIndex(ConvertOptions, "jobs");
} // namespace ConvertOption

// A missing or empty --eol keeps the line breaks; the name is compared in lower case, so "CRLF"
// works too. The error is reached only with a non-empty text, so std::string(text) never gets a
// null pointer.
TLineBreaks ParseLineBreaks(const char* text) {
    const std::string name = AsciiLower(text != nullptr ? text : "");
    if (name.empty())
        return TLineBreaks::Keep;
    if (name == "lf")
        return TLineBreaks::Lf;
    if (name == "crlf")
        return TLineBreaks::CrLf;
    if (name == "cr")
        return TLineBreaks::Cr;
    throw TUsageError("--eol takes lf, crlf or cr, not '" + std::string(text) + "'");
}

// Gathers every option into a TInPlaceOptions even for a single conversion, then either hands the
// files to ConvertInPlace or checks that no in-place-only option was given and converts one INPUT
// to one OUTPUT.
int RunConvert(const TCommandLine& line) {
    const char* from = line.Value(ConvertOption::From);
    const char* to = line.Value(ConvertOption::To);
    // An empty -t value is refused like a missing one.
    if (to == nullptr || *to == '\0')
        throw TUsageError("convert needs -t ENC");
    TInPlaceOptions batch;
    // An empty -f counts as absent, leaving From empty so the source encoding is detected.
    if (from != nullptr && *from != '\0')
        batch.From = ParseEncoding(from);
    batch.To = ParseEncoding(to);
    batch.Text.LineBreaks = ParseLineBreaks(line.Value(ConvertOption::Eol));
    const bool bom = line.Flag(ConvertOption::Bom);
    // --bom takes precedence here; the two options also exclude each other in the table.
    batch.Text.Mark = bom                               ? TByteOrderMark::Write
                      : line.Flag(ConvertOption::NoBom) ? TByteOrderMark::Drop
                                                        : TByteOrderMark::Keep;
    // Checked only after the destination is parsed, since it depends on that encoding.
    if (bom && !HasByteOrderMark(batch.To))
        throw TUsageError("--bom needs a UTF-8 or UTF-16 destination");
    // A non-null value sets a backup suffix; a null value leaves BackupSuffix empty, and the
    // in-place code then makes no backup.
    if (const char* suffix = line.Value(ConvertOption::Backup))
        batch.BackupSuffix = suffix;
    batch.DryRun = line.Flag(ConvertOption::DryRun);
    batch.KeepTime = line.Flag(ConvertOption::KeepTime);
    batch.Force = line.Flag(ConvertOption::Force);
    batch.Verbose = line.Flag(ConvertOption::Verbose);
    batch.AllowLoss = line.Flag(ConvertOption::AllowLoss);
    // 1 is the value when --jobs is not given.
    batch.Jobs = line.Number(ConvertOption::Jobs, 1);
    const std::vector<std::string_view>& names = line.Operands();
    const char* const outputGiven = line.Value(ConvertOption::Output);
    // An empty -o value is treated the same as no -o at all.
    const std::string_view output = outputGiven != nullptr ? outputGiven : "";

    if (line.Flag(ConvertOption::InPlace)) {
        if (names.empty())
            throw TUsageError("convert --in-place needs at least one FILE");
        if (!output.empty())
            throw TUsageError("--in-place writes each FILE onto itself: no -o");
        // '-' is refused wherever it appears among the files, not only as the first one.
        for (const std::string_view name : names)
            if (name == "-")
                throw TUsageError("standard input cannot be converted in place");
        return ConvertInPlace(names, batch);
    }
    // Any of these options without --in-place is a usage error; Jobs != 1 still lets an explicit
    // "--jobs 1" through.
    if (batch.BackupSuffix || batch.DryRun || batch.KeepTime || batch.Force || batch.Jobs != 1 ||
        batch.AllowLoss)
        throw TUsageError(
            "--backup, --dry-run, --keep-time, --force, --jobs and --allow-loss need --in-place");
    // Two names with -o would give two outputs, so they are refused; three or more names are
    // always refused.
    if (names.size() > 2 || (names.size() == 2 && !output.empty()))
        throw TUsageError("convert takes one INPUT and one OUTPUT (" +
                          std::to_string(names.size()) +
                          " names given; use --in-place to convert many files)");

    // No names reads and writes the standard streams; "a" writes a to standard output; "a b"
    // writes b; "a -o c" writes c.
    const std::string_view input = names.empty() ? "-" : names[0];
    const std::string_view destination = !output.empty()     ? output
                                         : names.size() == 2 ? names[1]
                                                             : "-";
    // The --strict flag is handed to ConvertWithCount; when the call returns normally, lost
    // characters only get a warning line below, and the exit status stays 0.
    const TConversionResult result = ConvertWithCount(input, batch.From, destination, batch.To,
                                                      batch.Text, line.Flag(ConvertOption::Strict));
    // Lost characters are worth a word, not a failure (--strict makes them one).
    if (result.Loss.Count > 0)
        std::fprintf(stderr, "trelvan-cli: %s\n",
                     LossLine(input, batch.To, result.Loss, result.KeptByWindowsVariant).c_str());
    // The verbose line comes after any loss warning, both on standard error.
    if (batch.Verbose)
        std::fprintf(stderr, "%s\n",
                     VerboseLine(input, result.Source, batch.To, result.Loss.Count,
                                 result.KeptByWindowsVariant)
                         .c_str());
    return 0;
}

constexpr TOption DetectOptions[] = {
    {.Long = "code",
     .Help = "print the encoding's number instead of its name",
     .Excludes = "charset"},
    {.Long = "charset",
     .Help = "print the name iconv gives the same encoding, or 'none' where iconv has none "
             "(NEC JIS)",
     .Excludes = "code"},
    {.Long = "explain",
     .Help = "add which rule or second look gave each answer, and whether it is only a "
             "fall-back"},
    {.Long = "summary", .Help = "end with one 'COUNT<TAB>answer' line per encoding found"},
    JobsOption,
};

namespace DetectOption {
constexpr std::size_t Code = OptionIndex(DetectOptions, "code"),
                      Charset = OptionIndex(DetectOptions, "charset"),
                      Explain = OptionIndex(DetectOptions, "explain"),
                      Summary = OptionIndex(DetectOptions, "summary"),
                      Jobs = OptionIndex(DetectOptions, "jobs");
} // namespace DetectOption

// No operand means standard input; the turns may run on threads, and each turn writes only its own
// slot of answers, which is read only after RunInOrder returns.
int RunDetect(const TCommandLine& line) {
    std::vector<std::string_view> files = line.Operands();
    if (files.empty())
        files.push_back("-");
    const bool code = line.Flag(DetectOption::Code), charset = line.Flag(DetectOption::Charset),
               explain = line.Flag(DetectOption::Explain);
    int status = 0;
    std::map<TEncodingCode, int> counts;
    // --charset is checked before --code; an encoding without an iconv name shows as "none".
    const auto shown = [code, charset](TEncodingCode answer) {
        if (charset) {
            const std::string_view name = IconvName(answer);
            return name.empty() ? std::string("none") : std::string(name);
        }
        return code ? std::to_string(answer) : ToUtf8(EncodingName(answer));
    };
    std::vector<std::optional<TEncodingCode>> answers(files.size());
    RunInOrder(files.size(), line.Number(DetectOption::Jobs, 1), [&](std::size_t i) {
        const std::string name(files[i]);
        try {
            TInput input(name);
            const TEncodingGuess guess = input.Guess();
            const TEncodingCode answer = guess.Code;
            std::string text = shown(answer);
            if (explain)
                text += " (" + guess.Reason + ")";
            // One file prints the bare answer, as scripts expect; several files print "FILE:
            // answer" lines.
            PrintLine(files.size() == 1 ? text : name + ": " + text);
            answers[i] = answer;
        } catch (const std::runtime_error& error) {
            // One unreadable file does not hide the answers for the others.
            ReportLine("trelvan-cli: " + FileErrorLine(name, error));
        }
    });
    // A slot left empty is a file whose turn reported an error, which makes the exit status 1.
    for (const auto& answer : answers) {
        if (answer)
            ++counts[*answer];
        else
            status = 1;
    }
    // counts is a std::map, so the summary is in the order of the encoding numbers, not of how
    // often each was found.
    if (line.Flag(DetectOption::Summary))
        for (const auto& [answer, count] : counts)
            Print(std::to_string(count) + '\t' + shown(answer));
    return status;
}

constexpr TOption ListOptions[] = {
    {.Long = "names", .Help = "print every name -f and -t take, with the encoding's own name"},
};

namespace ListOption {
constexpr std::size_t Names = OptionIndex(ListOptions, "names");
} // namespace ListOption

// With --names each accepted name is printed beside its encoding's name; the result of
// FindEncodingName is dereferenced, so every name EncodingNameList returns must be one it finds.
int RunList(const TCommandLine& line) {
    if (line.Flag(ListOption::Names)) {
        for (const std::string& name : EncodingNameList())
            Print(name + '\t' + ToUtf8(EncodingName(*FindEncodingName(name))));
        return 0;
    }
    // EncodingList and EncodingExtensions are read at the same index, so the two must stay in the
    // same order.
    for (std::size_t i = 0; i < EncodingList.size(); ++i)
        Print(std::to_string(EncodingList[i]) + '\t' + ToUtf8(EncodingName(EncodingList[i])) +
              '\t' + ToUtf8(EncodingExtensions[i]));
    return 0;
}

// The self-test's questions answered in the terminal: every failure is printed and the run
// goes on.
class TTerminalHost : public TSelfTestHost {
public:
    // Every question the self-test asks is counted as a failure, printed with " yes" and answered
    // yes, so the run goes on to its remaining tests.
    bool AskYesNo(const std::u16string&, const std::u16string& text) override {
        ++Failures;
        Print(ToUtf8(text) + " yes");
        return true;
    }
    void Inform(const std::u16string&, const std::u16string& text) override { Print(ToUtf8(text)); }
    // The only warning is that no test data was found; the window's text names the default
    // folder, wrong for a folder given.
    void Warn(const std::u16string&, const std::u16string& text) override {
        // With a DIR given, the host's own message names that folder instead of the text passed
        // in; either way the warning makes the exit status 1.
        const std::string line =
            GivenDir ? PrintableName(*GivenDir) + ": no test data found" : ToUtf8(text);
        std::fprintf(stderr, "trelvan-cli: %s\n", line.c_str());
        Warned = true;
    }
    // The terminal has no progress bar or event loop, so these do nothing.
    void SetProgressMaximum(int) override {}
    void SetProgressPosition(int) override {}
    void ProcessPendingEvents() override {}

    std::optional<std::string> GivenDir;
    int Failures = 0;
    bool Warned = false;
};

// Only the first operand is used as the folder; an empty name is a usage error, and a folder that
// cannot be read or is no directory is raised as a file error, which main reports with status 1.
int RunSelfTest(const TCommandLine& line) {
    const std::optional<std::string> given =
        line.Operands().empty() ? std::nullopt
                                : std::optional<std::string>(line.Operands().front());
    if (given && given->empty())
        throw TUsageError("selftest needs a DIR name, not an empty one");
    if (given) {
        struct stat st {};
        if (::stat(given->c_str(), &st) != 0)
            throw TFileError(*given, std::strerror(errno));
        if (!S_ISDIR(st.st_mode))
            throw TFileError(*given, std::strerror(ENOTDIR));
    }
    std::u16string dir = given ? FileNameToWide(*given) : TestTextsDir();
    // The test code gets a folder ending in '/', whether given or by default.
    if (dir.back() != u'/')
        dir += u'/';
    TTerminalHost host;
    host.GivenDir = given;
    RunSelfTest(true, dir, host);
    // Exit status 1 when any test failed or no test data was found.
    return host.Failures == 0 && !host.Warned ? 0 : 1;
}

// ---------------------------------------------------------------------------------------
// The command line

constexpr TCommand Commands[] = {
    {.Name = "convert",
     .Description = "Converts INPUT, or each FILE with --in-place, into the encoding of -t.",
     .Synopsis = "convert [OPTIONS] -t ENC [INPUT [OUTPUT]]\n"
                 "convert [OPTIONS] -t ENC --in-place FILE...",
     .Options = ConvertOptions,
     .Operand = "FILE",
     .ManyOperands = true,
     .OperandHelp = "INPUT and OUTPUT, or with --in-place the files",
     .Footer = {"INPUT '-' reads standard input; OUTPUT '-' or none writes standard output.\n"
                "OUTPUT is replaced only once its new content is complete.",
                EncodingNote},
     .Run = RunConvert},
    {.Name = "detect",
     .Description =
         "Prints the detected encoding's name; with several files, one 'FILE: answer' line each.",
     .Synopsis = "detect [OPTIONS] [FILE...]",
     .Options = DetectOptions,
     .Operand = "FILE",
     .ManyOperands = true,
     .OperandHelp = "the files to read; '-' or none is standard input",
     .Run = RunDetect},
    {.Name = "list",
     .Description = "Prints the encodings offered: number, name and extension.",
     .Synopsis = "list [--names]",
     .Options = ListOptions,
     .Run = RunList},
    {.Name = "selftest",
     .Description = "Runs the self-test, prints every failure and the number of tests run.",
     .Synopsis = "selftest [DIR]",
     .Options = {},
     .Operand = "DIR",
     .OperandHelp = "the folder of numbered test sets; by default the \"Test texts\" folder "
                    "beside the program",
     .Run = RunSelfTest},
};

constexpr TOption ProgramOptions[] = {
    {.Long = "version", .Help = "print the version and exit"},
};

namespace ProgramOption {
constexpr std::size_t Version = OptionIndex(ProgramOptions, "version");
} // namespace ProgramOption

constexpr TCommand Program = {
    .Description = "Detects the Japanese encoding of text files and converts them.",
    .Synopsis = "COMMAND --help\n--help | --version",
    .Options = ProgramOptions,
    .Footer = {EncodingNote, "Exit status: 0 success, 1 a file or conversion error, 2 a usage "
                             "error."},
};

// Help is printed and the program ends with 0 before any command runs; a usage error raised
// without a See hint gets the hint for the command, or for the program when no command was named.
int Run(int argc, char** argv) {
    // The constructor runs outside the try, so a usage error it raises reaches main without a hint
    // being filled in here.
    const TCommandLine line(argc, argv, Program, Commands);
    if (line.HelpAsked()) {
        std::fputs(line.Help().c_str(), stdout);
        return 0;
    }
    const TCommand* command = line.Command();
    try {
        if (command != nullptr)
            return command->Run(line);
        if (line.Flag(ProgramOption::Version)) {
            // TRELVAN_VERSION is a string literal macro joined to "trelvan-cli " at compile time.
            Print("trelvan-cli " TRELVAN_VERSION);
            return 0;
        }
        throw TUsageError("a command is needed");
    } catch (TUsageError& error) {
        if (error.See.empty())
            error.See = HelpHint(command);
        throw;
    }
}

} // namespace

// Turns exceptions into the exit statuses the footer states: 2 for usage errors, 1 for memory and
// every other error.
int main(int argc, char** argv) {
    SetProgramArguments(argc, argv);
    // Past a file-size limit a write then fails and the replacement cleans up, instead of the
    // signal ending the program with a temporary file left behind.
    std::signal(SIGXFSZ, SIG_IGN);
    try {
        return Run(argc, argv);
    } catch (const TUsageError& error) {
        std::fprintf(stderr, "trelvan-cli: %s (see '%s')\n", error.what(), error.See.c_str());
        return 2;
    } catch (const std::bad_alloc&) {
        std::fprintf(stderr, "trelvan-cli: not enough memory to hold the input\n");
        return 1;
    } catch (const std::exception& error) {
        std::fprintf(stderr, "trelvan-cli: %s\n", error.what());
        return 1;
    }
}
