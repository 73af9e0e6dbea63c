#pragma once
// Standard input and output as whole byte blocks, with errors raised rather than ignored.

#include <cstdint>
#include <span>
#include <string>
#include <vector>

std::string ToUtf8(const std::u16string& text);
std::vector<std::uint8_t> ReadStandardInput();
void WriteStandardOutput(std::span<const std::uint8_t> bytes);
// One line on standard output.
void Print(const std::string& line);
