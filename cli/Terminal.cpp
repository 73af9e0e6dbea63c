#include "Terminal.h"

#include "Utils.h"

#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <unistd.h>

std::string ToUtf8(const std::u16string& text) {
    return WideToFileName(text);
}

std::vector<std::uint8_t> ReadStandardInput() {
    std::vector<std::uint8_t> bytes;
    std::uint8_t block[1 << 16];
    for (;;) {
        const ssize_t n = ::read(STDIN_FILENO, block, sizeof block);
        if (n == 0)
            return bytes;
        if (n < 0) {
            if (errno == EINTR)
                continue;
            throw std::runtime_error(std::string("cannot read standard input: ") +
                                     std::strerror(errno));
        }
        bytes.insert(bytes.end(), block, block + n);
    }
}

void WriteStandardOutput(std::span<const std::uint8_t> bytes) {
    while (!bytes.empty()) {
        const ssize_t n = ::write(STDOUT_FILENO, bytes.data(), bytes.size());
        if (n < 0) {
            if (errno == EINTR)
                continue;
            throw std::runtime_error(std::string("cannot write standard output: ") +
                                     std::strerror(errno));
        }
        bytes = bytes.subspan(static_cast<std::size_t>(n));
    }
}

void Print(const std::string& line) {
    const std::string text = line + '\n';
    WriteStandardOutput(std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
}
