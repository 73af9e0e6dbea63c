/*
 * Writes lines to standard output with write(2) and raises errors instead of ignoring them, words
 * a file's error as "NAME: reason", and makes file names safe to show on one line.
 */
#include "Terminal.h"

#include "FileStreamW.h"
#include "Utils.h"

#include <cerrno>
#include <cstring>
#include <unistd.h>

std::string ToUtf8(const std::u16string& text) {
    return WideToFileName(text);
}

void WriteStandardOutput(std::span<const std::uint8_t> bytes) {
    while (!bytes.empty()) {
        // write may take fewer bytes than offered; the loop moves past the n bytes written and
        // retries when a signal interrupts it.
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
    // The newline is joined to the text first, so the line and its break are handed over as one
    // block.
    const std::string text = line + '\n';
    WriteStandardOutput(std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
}

// The file layer's own reason is used when it has one; an empty reason falls back to what().
std::string FileErrorReason(const std::exception& error) {
    if (const auto* stream = dynamic_cast<const EFileStreamError*>(&error);
        stream && !stream->Reason().empty())
        return stream->Reason();
    return error.what();
}

std::string FileErrorLine(std::string_view name, const std::exception& error) {
    // A TFileError already starts with the printable name, so its message is returned as is rather
    // than being prefixed a second time.
    if (dynamic_cast<const TFileError*>(&error))
        return error.what();
    return PrintableName(name) + ": " + FileErrorReason(error);
}

std::string PrintableName(std::string_view name) {
    std::string shown;
    for (std::size_t i = 0; i < name.size();) {
        const auto lead = static_cast<unsigned char>(name[i]);
        // The lead byte gives the sequence length: below 0x80 one byte, 0xC2 to 0xDF two, 0xE0 and
        // up three, 0xF0 to 0xF4 four; continuation bytes and 0xC0 or 0xC1 get 0 and are always
        // replaced.
        const std::size_t length = lead < 0x80                   ? 1
                                   : lead >= 0xF0 && lead < 0xF5 ? 4
                                   : lead >= 0xE0                ? 3
                                   : lead >= 0xC2 && lead < 0xE0 ? 2
                                                                 : 0;
        // A sequence cut off by the end of the name is treated as invalid.
        bool valid = length > 0 && i + length <= name.size();
        for (std::size_t k = 1; valid && k < length; ++k)
            valid = (static_cast<unsigned char>(name[i + k]) & 0xC0) == 0x80;
        // Only the lead byte is replaced and scanning goes on at the next byte, so "a\x80b" shows
        // as "a?b"; ASCII control characters and DEL, a newline among them, also become '?'.
        if (!valid || (length == 1 && (lead < 0x20 || lead == 0x7F))) {
            shown += '?';
            ++i;
        } else {
            shown.append(name.substr(i, length));
            i += length;
        }
    }
    return shown;
}
