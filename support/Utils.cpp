/*
 * Gathers helpers for file names and program arguments. They split paths at the last '/', test
 * whether a name, possibly with '*' or '?', names something other than a directory, and turn a
 * dropped URI list into local names. Names convert between UTF-16 and the system's byte names
 * through Utf8Text with byte escapes, so a name that is not valid UTF-8 still reaches the file
 * system unchanged. SetProgramArguments must run before ProgramParameter can return anything but
 * the executable's path.
 */
#include "Utils.h"

#include "Utf8Text.h"

#include <algorithm>
#include <cctype>
#include <glob.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

std::vector<std::string>& SavedArguments() {
    // A function-local static, built on first use and shared by SetProgramArguments and
    // ProgramParameter.
    static std::vector<std::string> arguments;
    return arguments;
}

bool IsDirectory(const std::string& path) {
    struct stat st {};
    // stat follows symbolic links, so a link counts by its target.
    return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool Exists(const std::string& path) {
    struct stat st {};
    return stat(path.c_str(), &st) == 0;
}

// Only '*' and '?' are wildcards here: '[' and '\' must stay ordinary for glob.
std::string PatternFromName(const std::string& name) {
    std::string pattern;
    for (const char c : name) {
        // "a[1]*.txt" becomes "a\[1]*.txt", so glob takes the bracket literally while the star
        // still matches.
        if (c == '[' || c == '\\')
            pattern += '\\';
        pattern += c;
    }
    return pattern;
}

// Gives -1 for anything that is not a hex digit, in either case.
int HexValue(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

bool StartsWithNoCase(std::string_view text, std::string_view prefix) {
    return text.size() >= prefix.size() &&
           std::equal(prefix.begin(), prefix.end(), text.begin(), [](char a, char b) {
               // The cast keeps chars above 0x7F from reaching tolower as negative values.
               return std::tolower(static_cast<unsigned char>(a)) ==
                      std::tolower(static_cast<unsigned char>(b));
           });
}

// The local path of a file: URL (file:///p, file://localhost/p, file:/p), or empty.
std::u16string LocalFileName(std::string_view url) {
    if (!StartsWithNoCase(url, "file:"))
        return {};
    std::string_view rest = url.substr(5);
    // A query or fragment is not part of the path.
    rest = rest.substr(0, rest.find_first_of("?#"));
    // With "//" an authority follows: only an empty host or "localhost" in any case is accepted,
    // and a host with no path after it gives an empty result.
    if (rest.starts_with("//")) {
        rest.remove_prefix(2);
        const auto slash = rest.find('/');
        const std::string_view host = rest.substr(0, slash);
        if (slash == std::string_view::npos ||
            (!host.empty() && !(host.size() == 9 && StartsWithNoCase(host, "localhost"))))
            return {};
        rest.remove_prefix(slash);
    }
    // Relative forms such as "file:p" give an empty result.
    if (!rest.starts_with('/'))
        return {};
    std::string path;
    for (std::size_t i = 0; i < rest.size(); ++i) {
        // A '%' without two hex digits after it stays as it is.
        const int hi = rest[i] == '%' && i + 2 < rest.size() ? HexValue(rest[i + 1]) : -1;
        const int lo = hi >= 0 ? HexValue(rest[i + 2]) : -1;
        if (lo >= 0) {
            path += static_cast<char>(hi * 16 + lo);
            i += 2;
        } else {
            path += rest[i];
        }
    }
    // No file name holds a NUL.
    if (path.find('\0') != std::string::npos)
        return {};
    // Decoded bytes that are not UTF-8 are escaped, not lost.
    return FileNameToWide(path);
}

} // namespace

bool BytesEqual(std::span<const std::uint8_t> A, std::span<const std::uint8_t> B) {
    // Sizes are compared first; std::equal would otherwise read past the shorter span.
    return A.size() == B.size() && std::equal(A.begin(), A.end(), B.begin());
}

void SetProgramArguments(int argc, const char* const* argv) {
    auto& arguments = SavedArguments();
    // A negative argc stores nothing.
    arguments.assign(argv, argv + std::max(argc, 0));
}

std::u16string ProgramParameter(int Index) {
    // Index 0 is the executable's path read from /proc/self/exe, not argv[0].
    if (Index == 0) {
        std::string path(256, '\0');
        for (;;) {
            const ssize_t n = readlink("/proc/self/exe", path.data(), path.size());
            if (n < 0)
                return {};
            // readlink does not terminate the buffer and fills it completely when the link is
            // longer, so a full buffer is doubled (256, 512, ...) and read again.
            if (static_cast<std::size_t>(n) < path.size()) {
                path.resize(static_cast<std::size_t>(n));
                return FileNameToWide(path);
            }
            path.resize(path.size() * 2);
        }
    }
    const auto& arguments = SavedArguments();
    if (Index < 0 || static_cast<std::size_t>(Index) >= arguments.size())
        return {};
    return FileNameToWide(arguments[static_cast<std::size_t>(Index)]);
}

std::u16string FileDirectoryPart(const std::u16string& Name) {
    // The directory keeps its trailing '/': "a/b.txt" gives "a/", and a bare name gives an empty
    // string.
    const auto slash = Name.rfind(u'/');
    return slash == std::u16string::npos ? std::u16string() : Name.substr(0, slash + 1);
}

std::u16string FileNamePart(const std::u16string& Name) {
    const auto slash = Name.rfind(u'/');
    return slash == std::u16string::npos ? Name : Name.substr(slash + 1);
}

std::u16string RemoveTrailingSeparator(const std::u16string& Name) {
    // Only one trailing '/' is removed.
    if (!Name.empty() && Name.back() == u'/')
        return Name.substr(0, Name.size() - 1);
    return Name;
}

bool WideFileExists(const std::u16string& Name) {
    const std::string name = WideToFileName(RemoveTrailingSeparator(Name));
    if (name.find_first_of("*?") == std::string::npos)
        return Exists(name) && !IsDirectory(name);
    glob_t found{};
    const int rc = glob(PatternFromName(name).c_str(), 0, nullptr, &found);
    // glob sorts its matches and only the first one decides, so a directory there gives false even
    // when later matches are files.
    const bool exists = rc == 0 && found.gl_pathc > 0 && !IsDirectory(found.gl_pathv[0]);
    globfree(&found);
    return exists;
}

std::u16string RemoveAmpersands(const std::u16string& Text) {
    std::u16string result;
    result.reserve(Text.size());
    // Every '&' is dropped, so "&&" gives nothing rather than one '&'.
    for (const char16_t c : Text)
        if (c != u'&')
            result += c;
    return result;
}

TWideStringArray GetDroppedFileNames(const std::string& uriList) {
    TWideStringArray names;
    std::string_view rest = uriList;
    while (!rest.empty()) {
        // Lines end in CR LF; a bare LF is taken as well.
        const auto end = rest.find('\n');
        std::string_view line = rest.substr(0, end);
        rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
        if (line.ends_with('\r'))
            line.remove_suffix(1);
        if (line.empty() || line.front() == '#')
            continue;
        // Non-file or remote URLs still add an entry, an empty name, so each URI line gives
        // exactly one entry.
        names.push_back(LocalFileName(line));
    }
    return names;
}

std::string WideToFileName(std::u16string_view Name) {
    // This is the inverse of FileNameToWide: escaped bytes U+DC80..U+DCFF come back as the bytes
    // they stand for.
    return EncodeUtf8(Name, TLoneSurrogate::Unescape);
}

std::u16string FileNameToWide(std::string_view Name) {
    return DecodeUtf8(Name, TInvalidUtf8::Escape);
}
