#pragma once
// The layout of --help: CLI11's sections with the synopsis lines of our own and descriptions
// wrapped to the terminal's usual 80 columns.

#include <CLI/CLI.hpp>
#include <string>

class THelpFormatter : public CLI::Formatter {
public:
    // synopsis: for each command, the lines after "trelvan-cli " that show how it is called.
    explicit THelpFormatter(std::vector<std::pair<std::string, std::string>> synopsis);

    std::string make_description(const CLI::App* app) const override;
    std::string make_usage(const CLI::App* app, std::string) const override;
    std::string make_option(const CLI::Option* option, bool positional) const override;
    std::string make_subcommand(const CLI::App* command) const override;

private:
    std::vector<std::pair<std::string, std::string>> FSynopsis;
};
