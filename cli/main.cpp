// trelvan-cli: the window's detection and conversion for scripts and terminals.

#include "Conversion.h"
#include "EncodingCodes.h"
#include "EncodingNames.h"
#include "FormTexts.h"
#include "Help.h"
#include "InPlace.h"
#include "Jobs.h"
#include "SelfTest.h"
#include "Terminal.h"
#include "Utils.h"

#include <CLI/CLI.hpp>
#include <algorithm>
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

// A wrong command line: one line on standard error and exit status 2. The line ends with
// what to read next, by default the help of the command at fault.
struct TUsageError : std::runtime_error {
    explicit TUsageError(const std::string& message, std::string see = "")
        : std::runtime_error(message), See(std::move(see)) {}
    std::string See;
};

TEncodingCode ParseEncoding(std::string_view text) {
    if (const auto code = FindEncodingName(text))
        return *code;
    // Any 32-bit integer is a code: aliases and unknown codes behave as the engine says.
    try {
        std::size_t used = 0;
        const long long value = std::stoll(std::string(text), &used, 10);
        if (used == text.size() && value >= INT32_MIN && value <= INT32_MAX)
            return static_cast<TEncodingCode>(value);
    } catch (const std::logic_error&) {
    }
    throw TUsageError("unknown encoding '" + std::string(text) + "'; the closest is '" +
                          ClosestEncodingName(text) + "'",
                      "trelvan-cli list --names");
}

// ---------------------------------------------------------------------------------------
// What the command line can name. CLI11 knows a command or an option by its exact name only
// (a short option also inside a cluster such as "-ft"), so what no argument names is left
// undeclared: declaring every option of every command was half of a small file's conversion.
// The help lists everything, so where it may be asked for, everything is declared.

class TNamed {
public:
    TNamed(int argc, char** argv) : FArgs(argv + 1, argv + argc) { FHelp = (*this)("-h,--help"); }

    bool Command(std::string_view name) const {
        return FHelp || std::find(FArgs.begin(), FArgs.end(), name) != FArgs.end();
    }

    // names as CLI11 takes them: "-o,--output", "--backup{~}"
    bool operator()(std::string_view names) const {
        if (FHelp)
            return true;
        while (!names.empty()) {
            const std::size_t comma = std::min(names.find(','), names.size());
            const std::string_view name = names.substr(0, std::min(comma, names.find('{')));
            names.remove_prefix(std::min(comma + 1, names.size()));
            for (const std::string_view arg : FArgs)
                if (Names(arg, name))
                    return true;
        }
        return false;
    }

    // A flag or an option, declared where the command line names it; nullptr elsewhere.
    template <class T>
    CLI::Option* Flag(CLI::App& command, const char* names, T& value, const char* help) const {
        return (*this)(names) ? command.add_flag(names, value, help) : nullptr;
    }
    template <class T>
    CLI::Option* Option(CLI::App& command, const char* names, T& value, const char* help,
                        const char* typeName) const {
        return (*this)(names) ? command.add_option(names, value, help)->type_name(typeName)
                              : nullptr;
    }
    // Two flags that exclude each other: both declared, or neither.
    void ExclusiveFlags(CLI::App& command, const char* first, bool& firstValue,
                        const char* firstHelp, const char* second, bool& secondValue,
                        const char* secondHelp) const {
        if (!(*this)(first) && !(*this)(second))
            return;
        CLI::Option* one = command.add_flag(first, firstValue, firstHelp);
        command.add_flag(second, secondValue, secondHelp)->excludes(one);
    }

private:
    // name: "-f" or "--eol"
    static bool Names(std::string_view arg, std::string_view name) {
        if (name.starts_with("--"))
            return arg.starts_with(name) && (arg.size() == name.size() || arg[name.size()] == '=');
        // Any letter of "-ftsjis" may be an option: what follows one that takes a value is its
        // value, what follows a flag more options.
        return arg.size() > 1 && arg[0] == '-' && arg[1] != '-' &&
               arg.find(name[1], 1) != std::string_view::npos;
    }

    std::vector<std::string_view> FArgs;
    bool FHelp = false;
};

// ---------------------------------------------------------------------------------------
// The commands. Each has a record of what it was given, an Add function that declares its
// options into that record (those the command line names), and a Run function. A new option
// touches these three places.

constexpr const char* JobsHelp =
    "work on N files at the same time, on threads; the output keeps the order of the files "
    "(default 1)";
// Made where --jobs is declared: a validator costs a string stream at every start.
CLI::Range JobsRange() {
    return CLI::Range(1u, 1024u);
}

struct TConvertArgs {
    std::string From, To, Output, LineBreaks;
    bool InPlace = false, Bom = false, NoBom = false, Strict = false;
    TInPlaceOptions Batch;
    std::vector<std::string> Files;
};

void AddConvert(CLI::App& command, TConvertArgs& args, const TNamed& named) {
    named.Option(command, "-f", args.From, "the source encoding; detected when not given", "ENC");
    named.Option(command, "-t", args.To, "the destination encoding", "ENC");
    named.Option(command, "-o,--output", args.Output,
                 "write FILE (replaced only once its new content is complete); '-' is standard "
                 "output, as no OUTPUT is",
                 "FILE");
    named.Option(command, "--eol", args.LineBreaks,
                 "write every line break (CR LF, CR or LF) as LF, CR LF or CR", "lf|crlf|cr");
    named.ExclusiveFlags(command, "--bom", args.Bom,
                         "start a UTF-8 or UTF-16 destination with a byte-order mark", "--no-bom",
                         args.NoBom, "leave out the byte-order mark the source starts with");
    named.Flag(command, "--verbose", args.Batch.Verbose,
               "print, for each input, the encoding read and the number of characters lost "
               "(those the destination would not give back as the source read them), on "
               "standard error");
    named.Flag(command, "--strict", args.Strict,
               "a lost character is an error: exit status 1, the destination keeps its previous "
               "content");
    named.Flag(command, "--allow-loss", args.Batch.AllowLoss,
               "with --in-place: also convert files that lose characters (each with a warning); "
               "without it they are left as they were and count as failed");
    named.Flag(command, "--in-place", args.InPlace,
               "convert each FILE onto itself; a file that fails is reported and left as it "
               "was, the others go on; a summary line follows on standard error");
    if (CLI::Option* backup =
            named.Flag(command, "--backup{~}", args.Batch.BackupSuffix,
                       "with --in-place: keep the original as FILE + SUFFIX (default '~'); an "
                       "existing backup is an error for that file"))
        backup->option_text("[=SUFFIX]");
    named.Flag(command, "--dry-run", args.Batch.DryRun,
               "with --in-place: print what each file would become, change nothing");
    named.Flag(command, "--keep-time", args.Batch.KeepTime,
               "with --in-place: keep each file's modification time");
    named.Flag(command, "--force", args.Batch.Force,
               "with --in-place: also convert files already in the encoding of -t, and files "
               "that cannot tell EUC from Shift JIS without -f");
    if (CLI::Option* jobs = named.Option(command, "--jobs", args.Batch.Jobs, JobsHelp, "N"))
        jobs->check(JobsRange());
    command.add_option("FILE", args.Files, "INPUT and OUTPUT, or with --in-place the files")
        ->type_name("");
}

TLineBreaks ParseLineBreaks(const std::string& text) {
    const std::string name = AsciiLower(text);
    if (name.empty())
        return TLineBreaks::Keep;
    if (name == "lf")
        return TLineBreaks::Lf;
    if (name == "crlf")
        return TLineBreaks::CrLf;
    if (name == "cr")
        return TLineBreaks::Cr;
    throw TUsageError("--eol takes lf, crlf or cr, not '" + text + "'");
}

int RunConvert(TConvertArgs& args) {
    if (args.To.empty())
        throw TUsageError("convert needs -t ENC");
    TInPlaceOptions& batch = args.Batch;
    if (!args.From.empty())
        batch.From = ParseEncoding(args.From);
    batch.To = ParseEncoding(args.To);
    batch.Text.LineBreaks = ParseLineBreaks(args.LineBreaks);
    batch.Text.Mark = args.Bom     ? TByteOrderMark::Write
                      : args.NoBom ? TByteOrderMark::Drop
                                   : TByteOrderMark::Keep;
    if (args.Bom && !HasByteOrderMark(batch.To))
        throw TUsageError("--bom needs a UTF-8 or UTF-16 destination");
    const std::vector<std::string_view> names(args.Files.begin(), args.Files.end());

    if (args.InPlace) {
        if (names.empty())
            throw TUsageError("convert --in-place needs at least one FILE");
        if (!args.Output.empty())
            throw TUsageError("--in-place writes each FILE onto itself: no -o");
        for (const std::string_view name : names)
            if (name == "-")
                throw TUsageError("standard input cannot be converted in place");
        return ConvertInPlace(names, batch);
    }
    if (batch.BackupSuffix || batch.DryRun || batch.KeepTime || batch.Force || batch.Jobs != 1 ||
        batch.AllowLoss)
        throw TUsageError(
            "--backup, --dry-run, --keep-time, --force, --jobs and --allow-loss need --in-place");
    if (names.size() > 2 || (names.size() == 2 && !args.Output.empty()))
        throw TUsageError("convert takes one INPUT and one OUTPUT (" +
                          std::to_string(names.size()) +
                          " names given; use --in-place to convert many files)");

    const std::string_view input = names.empty() ? "-" : names[0];
    const std::string_view output = !args.Output.empty() ? std::string_view(args.Output)
                                    : names.size() == 2  ? names[1]
                                                         : "-";
    const TConversionResult result =
        ConvertWithCount(input, batch.From, output, batch.To, batch.Text, args.Strict);
    // Lost characters are worth a word, not a failure (--strict makes them one).
    if (result.Loss.Count > 0)
        std::fprintf(stderr, "trelvan-cli: %s\n",
                     LossLine(input, batch.To, result.Loss, result.KeptByWindowsVariant).c_str());
    if (batch.Verbose)
        std::fprintf(stderr, "%s\n",
                     VerboseLine(input, result.Source, batch.To, result.Loss.Count,
                                 result.KeptByWindowsVariant)
                         .c_str());
    return 0;
}

struct TDetectArgs {
    bool Code = false, Charset = false, Summary = false, Explain = false;
    unsigned Jobs = 1;
    std::vector<std::string> Files;
};

void AddDetect(CLI::App& command, TDetectArgs& args, const TNamed& named) {
    named.ExclusiveFlags(command, "--code", args.Code,
                         "print the encoding's number instead of its name", "--charset",
                         args.Charset,
                         "print the name iconv gives the same encoding, or 'none' where iconv "
                         "has none (NEC JIS)");
    named.Flag(command, "--explain", args.Explain,
               "add which rule or second look gave each answer, and whether it is only a "
               "fall-back");
    named.Flag(command, "--summary", args.Summary,
               "end with one 'COUNT<TAB>answer' line per encoding found");
    if (CLI::Option* jobs = named.Option(command, "--jobs", args.Jobs, JobsHelp, "N"))
        jobs->check(JobsRange());
    command.add_option("FILE", args.Files, "the files to read; '-' or none is standard input")
        ->type_name("");
}

int RunDetect(TDetectArgs& args) {
    if (args.Files.empty())
        args.Files.push_back("-");
    int status = 0;
    std::map<TEncodingCode, int> counts;
    const auto shown = [&args](TEncodingCode answer) {
        if (args.Charset) {
            const std::string_view name = IconvName(answer);
            return name.empty() ? std::string("none") : std::string(name);
        }
        return args.Code ? std::to_string(answer) : ToUtf8(EncodingName(answer));
    };
    std::vector<std::optional<TEncodingCode>> answers(args.Files.size());
    RunInOrder(args.Files.size(), args.Jobs, [&](std::size_t i) {
        const std::string& name = args.Files[i];
        try {
            TInput input(name);
            const TEncodingGuess guess = input.Guess();
            const TEncodingCode answer = guess.Code;
            std::string line = shown(answer);
            if (args.Explain)
                line += " (" + guess.Reason + ")";
            PrintLine(args.Files.size() == 1 ? line : name + ": " + line);
            answers[i] = answer;
        } catch (const std::runtime_error& error) {
            // One unreadable file does not hide the answers for the others.
            ReportLine("trelvan-cli: " + FileErrorLine(name, error));
        }
    });
    for (const auto& answer : answers) {
        if (answer)
            ++counts[*answer];
        else
            status = 1;
    }
    if (args.Summary)
        for (const auto& [answer, count] : counts)
            Print(std::to_string(count) + '\t' + shown(answer));
    return status;
}

struct TListArgs {
    bool Names = false;
};

void AddList(CLI::App& command, TListArgs& args, const TNamed& named) {
    named.Flag(command, "--names", args.Names,
               "print every name -f and -t take, with the encoding's own name");
}

int RunList(const TListArgs& args) {
    if (args.Names) {
        for (const std::string& name : EncodingNameList())
            Print(name + '\t' + ToUtf8(EncodingName(*FindEncodingName(name))));
        return 0;
    }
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
    // The only warning is that no test data was found; the window's text names the default
    // folder, wrong for a folder given.
    void Warn(const std::u16string&, const std::u16string& text) override {
        const std::string line =
            GivenDir ? PrintableName(*GivenDir) + ": no test data found" : ToUtf8(text);
        std::fprintf(stderr, "trelvan-cli: %s\n", line.c_str());
        Warned = true;
    }
    void SetProgressMaximum(int) override {}
    void SetProgressPosition(int) override {}
    void ProcessPendingEvents() override {}

    std::optional<std::string> GivenDir;
    int Failures = 0;
    bool Warned = false;
};

struct TSelfTestArgs {
    std::optional<std::string> Dir;
};

void AddSelfTest(CLI::App& command, TSelfTestArgs& args, const TNamed&) {
    command
        .add_option("DIR", args.Dir,
                    "the folder of numbered test sets; by default the \"Test texts\" "
                    "folder beside the program")
        ->type_name("");
}

int RunSelfTest(const TSelfTestArgs& args) {
    if (args.Dir && args.Dir->empty())
        throw TUsageError("selftest needs a DIR name, not an empty one");
    if (args.Dir) {
        struct stat st {};
        if (::stat(args.Dir->c_str(), &st) != 0)
            throw TFileError(*args.Dir, std::strerror(errno));
        if (!S_ISDIR(st.st_mode))
            throw TFileError(*args.Dir, std::strerror(ENOTDIR));
    }
    std::u16string dir = args.Dir ? FileNameToWide(*args.Dir) : TestTextsDir();
    if (dir.back() != u'/')
        dir += u'/';
    TTerminalHost host;
    host.GivenDir = args.Dir;
    RunSelfTest(true, dir, host);
    return host.Failures == 0 && !host.Warned ? 0 : 1;
}

// ---------------------------------------------------------------------------------------
// The command line

constexpr const char* EncodingFooter =
    "ENC is an encoding's name as 'list' and 'detect' print it, a name iconv or nkf give it\n"
    "(sjis, euc-jp, utf8, utf-16le, ...: 'trelvan-cli list --names' shows them all), in any\n"
    "case, or its number.";

std::string HelpHint(const CLI::App* command) {
    return command ? "trelvan-cli " + command->get_name() + " --help" : "trelvan-cli --help";
}

// CLI11's message in the words of our other usage errors.
std::string ParseErrorText(const CLI::ParseError& error) {
    std::string text = error.what();
    if (dynamic_cast<const CLI::ArgumentMismatch*>(&error) && text.find(':') != std::string::npos)
        return "option '" + text.substr(0, text.find(':')) + "' needs a value";
    if (!text.empty() && text[0] >= 'A' && text[0] <= 'Z')
        text[0] = static_cast<char>(text[0] - 'A' + 'a');
    return text;
}

// The first argument CLI11 left over, as a usage error.
void RejectLeftOver(const CLI::App& app) {
    for (const std::string& arg : app.remaining()) {
        if (arg == "--")
            continue;
        if (arg.size() > 1 && arg[0] == '-')
            throw TUsageError("unknown option '" + arg + "'");
        throw TUsageError(app.get_parent() ? "unexpected argument '" + arg + "'"
                                           : "unknown command '" + arg + "'");
    }
}

int Run(int argc, char** argv) {
    const TNamed named(argc, argv);
    CLI::App app("Detects the Japanese encoding of text files and converts them.", "trelvan-cli");
    app.formatter(std::make_shared<THelpFormatter>(std::vector<std::pair<std::string, std::string>>{
        {"convert", "convert [OPTIONS] -t ENC [INPUT [OUTPUT]]\n"
                    "convert [OPTIONS] -t ENC --in-place FILE..."},
        {"detect", "detect [OPTIONS] [FILE...]"},
        {"list", "list [--names]"},
        {"selftest", "selftest [DIR]"},
        {"", "COMMAND --help\n--help | --version"},
    }));
    // The commands take their help flag from here: none where no help can be asked for.
    app.set_help_flag(named("-h,--help") ? "-h,--help" : "", "print this help and exit");
    app.allow_extras();
    app.option_defaults()->multi_option_policy(CLI::MultiOptionPolicy::TakeLast);
    bool version = false;
    named.Flag(app, "--version", version, "print the version and exit");
    app.footer(std::string(EncodingFooter) +
               "\n\nExit status: 0 success, 1 a file or conversion error, 2 a usage error.");

    // A command is made only where the command line names it, and its options are declared
    // only once CLI11 has reached it.
    const auto addCommand = [&](const char* name, const char* description, auto add) {
        if (!named.Command(name))
            return static_cast<CLI::App*>(nullptr);
        CLI::App* command = app.add_subcommand(name, description);
        command->allow_extras()->group("Commands");
        command->preparse_callback([command, add](std::size_t) { add(*command); });
        return command;
    };
    TConvertArgs convertArgs;
    CLI::App* convert = addCommand(
        "convert", "Converts INPUT, or each FILE with --in-place, into the encoding of -t.",
        [&](CLI::App& command) { AddConvert(command, convertArgs, named); });
    if (convert)
        convert->footer(
            std::string("INPUT '-' reads standard input; OUTPUT '-' or none writes standard "
                        "output.\nOUTPUT is replaced only once its new content is complete.\n\n") +
            EncodingFooter);
    TDetectArgs detectArgs;
    CLI::App* detect = addCommand(
        "detect",
        "Prints the detected encoding's name; with several files, one 'FILE: answer' line each.",
        [&](CLI::App& command) { AddDetect(command, detectArgs, named); });
    TListArgs listArgs;
    CLI::App* list = addCommand("list", "Prints the encodings offered: number, name and extension.",
                                [&](CLI::App& command) { AddList(command, listArgs, named); });
    TSelfTestArgs selfTestArgs;
    CLI::App* selfTest = addCommand(
        "selftest", "Runs the self-test, prints every failure and the number of tests run.",
        [&](CLI::App& command) { AddSelfTest(command, selfTestArgs, named); });
    for (CLI::App* command : {detect, list, selfTest})
        if (command)
            command->footer("");

    // CLI11 would read an empty suffix as the default one.
    for (int i = 1; i < argc && std::string_view(argv[i]) != "--"; ++i)
        if (std::string_view(argv[i]) == "--backup=")
            throw TUsageError("--backup= needs a SUFFIX", "trelvan-cli convert --help");

    CLI::App* command = nullptr;
    try {
        app.parse(argc, argv);
        const auto chosen = app.get_subcommands();
        command = chosen.empty() ? nullptr : chosen.front();
        RejectLeftOver(app);
        if (command)
            RejectLeftOver(*command);
    } catch (const CLI::CallForHelp&) {
        const auto chosen = app.get_subcommands();
        std::fputs((chosen.empty() ? app.help() : chosen.front()->help()).c_str(), stdout);
        return 0;
    } catch (const CLI::ParseError& error) {
        const auto chosen = app.get_subcommands();
        throw TUsageError(ParseErrorText(error),
                          HelpHint(chosen.empty() ? nullptr : chosen.front()));
    } catch (TUsageError& error) {
        if (error.See.empty())
            error.See = HelpHint(command);
        throw;
    }

    try {
        if (command == nullptr) {
            if (version) {
                Print("trelvan-cli " TRELVAN_VERSION);
                return 0;
            }
            throw TUsageError("a command is needed");
        }
        if (command == convert)
            return RunConvert(convertArgs);
        if (command == detect)
            return RunDetect(detectArgs);
        if (command == list)
            return RunList(listArgs);
        return RunSelfTest(selfTestArgs);
    } catch (TUsageError& error) {
        if (error.See.empty())
            error.See = HelpHint(command);
        throw;
    }
}

} // namespace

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
