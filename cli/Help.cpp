/*
 * Shapes CLI11's help through four overridden Formatter hooks. The description gets a blank line
 * after it. The usage is built from the synopsis table passed to the constructor. Options and
 * subcommands each become an Entry: the name indented two spaces, the description starting at
 * column 24 and wrapped at 79.
 */
#include "Help.h"

namespace {

constexpr std::size_t Width = 79, Column = 24;

// "  NAME" then the description in a column of its own, broken between words.
std::string Entry(const std::string& name, const std::string& description) {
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
        const std::string word = description.substr(at, end - at);
        // lineStart follows each '\n', so this length counts the 24-space indent.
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

THelpFormatter::THelpFormatter(std::vector<std::pair<std::string, std::string>> synopsis)
    : FSynopsis(std::move(synopsis)) {}

std::string THelpFormatter::make_description(const CLI::App* app) const {
    return app->get_description() + "\n\n";
}

// The top-level app lists the lines of every command, and a subcommand only its own. The first
// line starts with "usage:" and later ones are aligned under it. The second parameter is ignored.
std::string THelpFormatter::make_usage(const CLI::App* app, std::string) const {
    const bool top = app->get_parent() == nullptr;
    std::string text;
    for (const auto& [command, lines] : FSynopsis) {
        if (!top && app->get_name() != command)
            continue;
        std::size_t at = 0;
        while (at < lines.size()) {
            const std::size_t end = std::min(lines.find('\n', at), lines.size());
            text += (text.empty() ? "usage: trelvan-cli " : "       trelvan-cli ") +
                    lines.substr(at, end - at) + '\n';
            at = end + 1;
        }
    }
    return text;
}

std::string THelpFormatter::make_option(const CLI::Option* option, bool positional) const {
    std::string name = make_option_name(option, positional);
    // A flag's default value ("--backup{~}") is not part of what the user types.
    if (const auto brace = name.find('{'); brace != std::string::npos)
        name.erase(brace, name.find('}', brace) + 1 - brace);
    std::string value = make_option_opts(option);
    // Joins an optional value to its name: "--name [=V]" becomes "--name[=V]".
    if (value.starts_with(" [="))
        value.erase(0, 1);
    return Entry(name + value, option->get_description());
}

std::string THelpFormatter::make_subcommand(const CLI::App* command) const {
    return Entry(command->get_name(), command->get_description());
}
