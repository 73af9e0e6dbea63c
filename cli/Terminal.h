#pragma once
// Standard input and output as whole byte blocks, with errors raised rather than ignored, and
// the wording of a file's error.

#include <cstdint>
#include <exception>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>

std::string ToUtf8(const std::u16string& text);
void WriteStandardOutput(std::span<const std::uint8_t> bytes);
// One line on standard output.
void Print(const std::string& line);

// name as a message shows it: bytes that are no UTF-8 and control characters as '?', so
// that the message stays one line of text.
std::string PrintableName(std::string_view name);

// What went wrong with one file, as GNU tools say it: "NAME: reason", NAME as it was typed.
class TFileError : public std::runtime_error {
public:
    TFileError(std::string_view name, const std::string& reason)
        : std::runtime_error(PrintableName(name) + ": " + reason) {}
};

// The file layer's reason where it raised the error, without its own wording of the name;
// the message otherwise.
std::string FileErrorReason(const std::exception& error);
// error as "NAME: reason" for the file typed as name; a TFileError names its file already.
std::string FileErrorLine(std::string_view name, const std::exception& error);
