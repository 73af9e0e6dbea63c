#pragma once
// The command line read against a table of each command's options, and the help printed from
// the same tables. The tables are constant data: nothing is set up before argv is read.

#include <cstddef>
#include <cstdint>
#include <forward_list>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

// A wrong command line: one line on standard error and exit status 2. The line ends with
// what to read next, by default the help of the command at fault.
struct TUsageError : std::runtime_error {
    explicit TUsageError(const std::string& message, std::string see = "")
        : std::runtime_error(message), See(std::move(see)) {}
    std::string See;
};

enum class TTakes : std::uint8_t {
    Nothing,      // a flag; "--flag=no" and the like turn it off
    Value,        // "-x V", "-xV", "--name V", "--name=V"
    OptionalValue // "--name" alone gives Default; "--name=V"
};

struct TOption {
    char Short = 0;             // 0: none
    const char* Long = nullptr; // without its dashes; nullptr: none
    TTakes Takes = TTakes::Nothing;
    const char* ValueName = ""; // what the help shows for the value
    const char* Help = "";
    const char* Excludes = nullptr; // the long name of an option of the same table not to join
    unsigned Most = 0;              // where not 0, the value is a number from 1 to Most
    const char* Default = nullptr;  // of an optional value
};

class TCommandLine;

struct TCommand {
    const char* Name = nullptr; // nullptr: the program itself, before any command
    const char* Description = "";
    const char* Synopsis = ""; // how it is called, after "trelvan-cli ", one way a line
    std::span<const TOption> Options;
    const char* Operand = nullptr; // what follows the options, as the help names it
    bool ManyOperands = false;
    const char* OperandHelp = "";
    const char* Footer[2] = {}; // paragraphs closing the help
    int (*Run)(const TCommandLine&) = nullptr;
};

// An option's index in its table, by its long name or its letter; a name not in the table
// is a compile error where the index is a constant.
constexpr std::size_t OptionIndex(std::span<const TOption> options, std::string_view name) {
    for (std::size_t i = 0; i < options.size(); ++i)
        if ((options[i].Long != nullptr && name == options[i].Long) ||
            (name.size() == 1 && name[0] == options[i].Short))
            return i;
    throw std::logic_error("no such option");
}

class TCommandLine {
public:
    // Reads argv against the program's options and those of the command it names. Every
    // command takes -h and --help. Throws TUsageError for a wrong command line.
    TCommandLine(int argc, char** argv, const TCommand& program,
                 std::span<const TCommand> commands);

    // nullptr where no command is named
    const TCommand* Command() const { return FCommand; }
    bool HelpAsked() const { return FHelp; }
    // The help of the command, or of the program where no command is named.
    std::string Help() const;

    // Options by their index in the table of the command, or of the program where no command
    // is named. Where an option is given more than once, the last one counts.
    bool Flag(std::size_t option) const;
    const char* Value(std::size_t option) const; // nullptr where not given
    unsigned Number(std::size_t option, unsigned absent) const;
    const std::vector<std::string_view>& Operands() const { return FOperands; }

private:
    struct TGiven {
        const TOption* Option;
        const char* Value; // a flag given without one holds "true"
    };

    void Read(int argc, char** argv);
    void CheckValues() const;
    void CheckTheRest() const;
    const TGiven* Last(std::size_t option) const;
    std::string See() const;

    const TCommand& FProgram;
    std::span<const TCommand> FCommands;
    const TCommand* FCommand = nullptr;
    bool FHelp = false;
    std::vector<TGiven> FGiven;
    std::vector<std::string_view> FOperands;
    // The first argument the program and the command could not place.
    const char* FProgramStray = nullptr;
    const char* FCommandStray = nullptr;
    // What is left of "-hx" once -h is read: "-x", read as an argument of its own.
    std::forward_list<std::string> FRests;
};

// "trelvan-cli COMMAND --help", or the program's where command is nullptr.
std::string HelpHint(const TCommand* command);
