/*
 * Reads a command line for a program with subcommands, then checks it and answers queries about
 * it. The constructor runs a single pass that sorts arguments into options, a command name and
 * operands, recording every option occurrence in order in FGiven. It then checks number ranges and
 * flag values, and, unless help was asked for, checks option pairs that exclude each other and
 * leftover arguments. All errors are thrown as TUsageError along with a help hint. Flag, Value and
 * Number take an option's index in the selected command, or in the program when no command was
 * named, and read its last occurrence; Help lays out usage text in two columns.
 */
#include "CommandLine.h"

#include "EncodingNames.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <utility>

namespace {

enum class TKind { EndOfOptions, Long, Short, Word };

// What may follow the dashes of an option; anything else ("---", "-!", "- x") is a word.
bool OptionStart(char c) {
    return c != '-' && c != '!' && c != ' ' && c != '\n';
}

// Examples: "--" gives EndOfOptions, "--out=x" gives Long, "-v" gives Short, while "-5", a lone
// "-" and "---" are all Words.
TKind Kind(std::string_view arg) {
    if (arg == "--")
        return TKind::EndOfOptions;
    if (arg.size() > 2 && arg.starts_with("--") && OptionStart(arg[2]))
        return TKind::Long;
    // A negative number is a word: no option is a digit.
    if (arg.size() > 1 && arg[0] == '-' && OptionStart(arg[1]) && (arg[1] < '0' || arg[1] > '9'))
        return TKind::Short;
    return TKind::Word;
}

// The name errors give an option: its long name where it has one.
std::string Name(const TOption& option) {
    return option.Long != nullptr ? std::string("--") + option.Long
                                  : std::string{'-', option.Short};
}

// A flag's value as the program has always read "--flag=VALUE": a yes or no word, one letter,
// or a number whose sign decides. -1 where it is none of these.
int FlagValue(std::string_view value) {
    // Traces: "YES" and "7" give 1; "f" and "-" give 0; "x" gives -1; "-3" parses to -3 and gives
    // 0; "12abc" parses to 12 and gives 1, because text after the number is not checked; "abc"
    // parses nothing and gives -1.
    const std::string lower = AsciiLower(value);
    if (lower.size() == 1) {
        const char c = lower[0];
        if ((c >= '1' && c <= '9') || c == 't' || c == 'y' || c == '+')
            return 1;
        if (c == '0' || c == 'f' || c == 'n' || c == '-')
            return 0;
        return -1;
    }
    for (const char* word : {"true", "on", "yes", "enable"})
        if (lower == word)
            return 1;
    for (const char* word : {"false", "off", "no", "disable"})
        if (lower == word)
            return 0;
    errno = 0;
    char* end = nullptr;
    const long long number = std::strtoll(lower.c_str(), &end, 10);
    if (end == lower.c_str())
        return -1;
    // On overflow the number's value is lost, so the sign in the text decides; value is not empty
    // here, since an empty value returns -1 earlier.
    if (errno == ERANGE)
        return value[0] != '-';
    return number > 0;
}

// A number as C reads it (0x10 and 010 included), whole, from 1 to most.
bool ReadNumber(const char* text, unsigned most, unsigned& number) {
    // The empty text is turned down before strtoull is called, because strtoull would read it as 0
    // and write that into number.
    if (*text == '\0')
        return false;
    char* end = nullptr;
    const unsigned long long value = std::strtoull(text, &end, 0);
    // Examples: "0x10" is read as 16 and "010" as 8, while "12k" fails. "-1" wraps to a value
    // above UINT_MAX and also fails. Note that number is written before the range test, so a value
    // that parses but is out of range still changes it.
    if (*end != '\0' || value > UINT_MAX)
        return false;
    number = static_cast<unsigned>(value);
    return number >= 1 && number <= most;
}

// Long names must match in full; short lookups compare only the first character of name. The first
// matching option wins, and nullptr means no option matched.
const TOption* Find(std::span<const TOption> options, TKind kind, std::string_view name) {
    for (const TOption& option : options)
        if (kind == TKind::Long ? option.Long != nullptr && name == option.Long
                                : name[0] == option.Short)
            return &option;
    return nullptr;
}

// "  NAME" then the description in a column of its own, broken between words.
std::string Entry(const std::string& name, std::string_view description) {
    // Example: "  -h,--help" is 11 characters long and is padded to column 24. A name that reaches
    // column 23 or beyond sits on a line of its own, and its description starts on the next line.
    // A word is moved to a new line when it would pass column 79, but a single word longer than
    // that is never split.
    constexpr std::size_t Width = 79, Column = 24;
    std::string text = "  " + name;
    std::size_t lineStart = 0;
    const auto newLine = [&] {
        text += '\n';
        lineStart = text.size();
        text.append(Column, ' ');
    };
    if (text.size() + 2 > Column)
        newLine();
    else
        text.append(Column - text.size(), ' ');
    std::size_t at = 0;
    bool first = true;
    while (at < description.size()) {
        const std::size_t end = std::min(description.find(' ', at), description.size());
        const std::string_view word = description.substr(at, end - at);
        if (!first && text.size() - lineStart + 1 + word.size() > Width)
            newLine();
        else if (!first)
            text += ' ';
        text += word;
        first = false;
        at = end + 1;
    }
    return text + '\n';
}

} // namespace

// The hint names the selected command when there is one, so a usage error points at the help that
// lists that command's options.
std::string HelpHint(const TCommand* command) {
    return command != nullptr ? std::string("trelvan-cli ") + command->Name + " --help"
                              : "trelvan-cli --help";
}

TCommandLine::TCommandLine(int argc, char** argv, const TCommand& program,
                           std::span<const TCommand> commands)
    : FProgram(program), FCommands(commands) {
    Read(argc, argv);
    // Values are checked before help is given, what goes together and what is left over after.
    CheckValues();
    if (!FHelp)
        CheckTheRest();
}

// take hands out any pending rest of a bundled short option before the next argv entry, so "-ab c"
// is read as "-a", then "-b", then "c". Options are looked up only among the selected command's
// options once a command has been named, and among the program's before that.
void TCommandLine::Read(int argc, char** argv) {
    int next = 1;
    const char* rest = nullptr;
    const auto take = [&]() -> const char* {
        if (rest != nullptr)
            return std::exchange(rest, nullptr);
        return next < argc ? argv[next++] : nullptr;
    };
    // "-abc": when a takes no value, "-bc" is read next as an argument of its own.
    const auto restOf = [&](const char* letters) {
        if (*letters != '\0')
            rest = FRests.emplace_front(std::string("-") + letters).c_str();
    };
    // Only the first unrecognised argument on each side is kept; a "--" read after end of options
    // is never counted.
    const auto stray = [](const char*& first, const char* arg) {
        if (first == nullptr && std::string_view(arg) != "--")
            first = arg;
    };
    bool operandsOnly = false;
    while (const char* arg = take()) {
        const std::string_view text = arg;
        const TKind kind = operandsOnly ? TKind::Word : Kind(text);
        if (kind == TKind::EndOfOptions) {
            operandsOnly = true;
            continue;
        }
        if (kind == TKind::Word) {
            if (FCommand == nullptr) {
                const auto named =
                    std::find_if(FCommands.begin(), FCommands.end(),
                                 [text](const TCommand& c) { return text == c.Name; });
                if (named != FCommands.end()) {
                    FCommand = &*named;
                    // Naming a command ends operand-only mode, so in "-- NAME -x" the command is
                    // still selected and "-x" is read as one of its options.
                    operandsOnly = false;
                } else {
                    stray(FProgramStray, arg);
                }
            } else if (FCommand->Operand != nullptr &&
                       (FCommand->ManyOperands || FOperands.empty())) {
                FOperands.push_back(text);
            } else {
                stray(FCommandStray, arg);
            }
            continue;
        }

        std::string_view name;
        const char* value = nullptr;   // after '='
        const char* letters = nullptr; // after the letter
        if (kind == TKind::Long) {
            const std::size_t equals = text.find('=');
            // "--level=3" gives name "level" and value "3"; "--level=" gives an empty value, which
            // is not the same as no value.
            name = text.substr(2, equals == text.npos ? text.npos : equals - 2);
            if (equals != text.npos)
                value = arg + equals + 1;
        } else {
            name = text.substr(1, 1);
            letters = arg + 2;
        }
        // Help is matched before the option lookup, so -h and --help work everywhere; any value
        // after "--help=" is ignored, and "-hv" goes on to read "-v".
        if (kind == TKind::Long ? name == "help" : name[0] == 'h') {
            FHelp = true;
            if (letters != nullptr)
                restOf(letters);
            continue;
        }
        const TOption* option =
            Find(FCommand != nullptr ? FCommand->Options : FProgram.Options, kind, name);
        // Unknown options are only noted here; CheckTheRest reports them, and it is skipped when
        // help was asked for.
        if (option == nullptr) {
            stray(FCommand != nullptr ? FCommandStray : FProgramStray, arg);
            continue;
        }
        switch (option->Takes) {
        case TTakes::Nothing:
            if (letters != nullptr)
                restOf(letters);
            // "--flag", "--flag=" and "--flag={}" all mean true. Any other value is kept as
            // written, for CheckValues and Flag to read.
            if (value == nullptr || *value == '\0' || std::string_view(value) == "{}")
                value = "true";
            break;
        case TTakes::OptionalValue:
            if (letters != nullptr)
                restOf(letters);
            // An explicit empty value is an error, while an absent value or "{}" takes the
            // option's Default. A short form never takes attached letters as its value: "-ox" is
            // read as "-o" with its default, then "-x".
            if (value != nullptr && *value == '\0')
                throw TUsageError(Name(*option) + "= needs a " + option->ValueName, See());
            if (value == nullptr || std::string_view(value) == "{}")
                value = option->Default;
            break;
        case TTakes::Value:
            // "-ofile" gives "file"; otherwise the value comes after '=' or from the next
            // argument, even when that argument starts with '-'.
            if (letters != nullptr && *letters != '\0')
                value = letters;
            else if (value == nullptr && (value = take()) == nullptr)
                throw TUsageError("option '" + Name(*option) + "' needs a value", See());
            break;
        }
        // Every occurrence is kept in order; the accessors use the last one, while CheckValues
        // looks at them all.
        FGiven.push_back({option, value});
    }
}

// Numbers must be in range on every occurrence of an option, but a flag needs only its last value
// to read as yes or no. Example: "--x=maybe --x=no" passes, while "--x=no --x=maybe" fails with
// "could not convert: --x = no,maybe".
void TCommandLine::CheckValues() const {
    for (const TCommand* command : {&FProgram, FCommand}) {
        if (command == nullptr)
            continue;
        for (const TOption& option : command->Options) {
            const char* last = nullptr;
            for (const TGiven& given : FGiven) {
                if (given.Option != &option)
                    continue;
                unsigned number = 0;
                if (option.Most != 0 && !ReadNumber(given.Value, option.Most, number))
                    throw TUsageError(Name(option) + ": Value " + given.Value +
                                          " not in range 1 to " + std::to_string(option.Most),
                                      See());
                last = given.Value;
            }
            if (last == nullptr || option.Takes != TTakes::Nothing || FlagValue(last) >= 0)
                continue;
            // Every value given is named, though only the last counts.
            std::string message = "could not convert: " + Name(option) + " =";
            char separator = ' ';
            for (const TGiven& given : FGiven)
                if (given.Option == &option) {
                    message += separator;
                    message += given.Value;
                    separator = ',';
                }
            throw TUsageError(message, See());
        }
    }
}

// An option is checked against the option in the same command whose long name its Excludes field
// gives. Strays are then checked, the program's first. One that starts with '-' and is longer than
// one character is reported as an unknown option; otherwise it is an unknown command before any
// command was named, or an unexpected argument after one.
void TCommandLine::CheckTheRest() const {
    for (const TCommand* command : {&FProgram, FCommand}) {
        if (command == nullptr)
            continue;
        for (const TOption& option : command->Options) {
            if (option.Excludes == nullptr)
                continue;
            const TOption* other = Find(command->Options, TKind::Long, option.Excludes);
            const auto given = [this](const TOption* o) {
                return std::any_of(FGiven.begin(), FGiven.end(),
                                   [o](const TGiven& g) { return g.Option == o; });
            };
            if (given(&option) && given(other))
                throw TUsageError(Name(option) + " excludes " + Name(*other), See());
        }
    }
    for (const char* stray : {FProgramStray, FCommandStray}) {
        if (stray == nullptr)
            continue;
        const std::string text = stray;
        if (text.size() > 1 && text[0] == '-')
            throw TUsageError("unknown option '" + text + "'", See());
        throw TUsageError(stray == FProgramStray ? "unknown command '" + text + "'"
                                                 : "unexpected argument '" + text + "'",
                          See());
    }
}

// The same index refers to different options depending on which command was selected; the scan
// runs from the end of FGiven, so the latest occurrence wins.
const TCommandLine::TGiven* TCommandLine::Last(std::size_t option) const {
    const TOption* wanted = &(FCommand != nullptr ? *FCommand : FProgram).Options[option];
    for (auto given = FGiven.rbegin(); given != FGiven.rend(); ++given)
        if (given->Option == wanted)
            return &*given;
    return nullptr;
}

bool TCommandLine::Flag(std::size_t option) const {
    const TGiven* given = Last(option);
    // An absent option and values such as "no" or "0" both read as false.
    return given != nullptr && FlagValue(given->Value) > 0;
}

const char* TCommandLine::Value(std::size_t option) const {
    const TGiven* given = Last(option);
    return given != nullptr ? given->Value : nullptr;
}

unsigned TCommandLine::Number(std::size_t option, unsigned absent) const {
    const TGiven* given = Last(option);
    unsigned number = absent;
    // The result of ReadNumber is not looked at: an absent option, or a value that does not parse
    // whole, leaves the absent default in place.
    if (given != nullptr)
        ReadNumber(given->Value, given->Option->Most, number);
    return number;
}

std::string TCommandLine::See() const {
    return HelpHint(FCommand);
}

// Help describes the selected command, or the program when none was named; at the top level every
// command's synopsis lines come first. Each '\n' in a synopsis starts a new usage line, indented
// to line up under the first. Footer paragraphs are joined with blank lines, and null entries are
// skipped.
std::string TCommandLine::Help() const {
    const TCommand& command = FCommand != nullptr ? *FCommand : FProgram;
    std::string text = std::string(command.Description) + "\n\n";
    bool first = true;
    const auto usage = [&](std::string_view lines) {
        while (!lines.empty()) {
            const std::size_t end = std::min(lines.find('\n'), lines.size());
            text += first ? "usage: trelvan-cli " : "       trelvan-cli ";
            text += lines.substr(0, end);
            text += '\n';
            first = false;
            lines.remove_prefix(std::min(end + 1, lines.size()));
        }
    };
    if (FCommand == nullptr)
        for (const TCommand& c : FCommands)
            usage(c.Synopsis);
    usage(command.Synopsis);

    if (command.Operand != nullptr)
        text += "\nPositionals:\n" +
                Entry(std::string(command.Operand) + (command.ManyOperands ? " ..." : ""),
                      command.OperandHelp);
    text += "\nOptions:\n" + Entry("-h,--help", "print this help and exit");
    for (const TOption& option : command.Options) {
        std::string names;
        if (option.Short != 0)
            names = std::string{'-', option.Short};
        if (option.Long != nullptr)
            names += (names.empty() ? "--" : ",--") + std::string(option.Long);
        // An optional value is shown as "[=NAME]" and a required one after a space; a flag has an
        // empty ValueName and shows no value.
        if (option.Takes == TTakes::OptionalValue)
            names += "[=" + std::string(option.ValueName) + "]";
        else if (*option.ValueName != '\0')
            names += ' ' + std::string(option.ValueName);
        if (option.Excludes != nullptr)
            names += " Excludes: " + Name(*Find(command.Options, TKind::Long, option.Excludes));
        text += Entry(names, option.Help);
    }
    if (FCommand == nullptr) {
        text += "\nCommands:\n";
        for (const TCommand& c : FCommands)
            text += Entry(c.Name, c.Description);
    }
    text += '\n';
    std::string footer;
    for (const char* paragraph : command.Footer)
        if (paragraph != nullptr)
            footer += (footer.empty() ? "" : "\n\n") + std::string(paragraph);
    return footer.empty() ? text : text + footer + '\n';
}
