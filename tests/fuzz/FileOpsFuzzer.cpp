// The text and file operations: what a file gives equals what the same bytes give in memory,
// and writing a text leaves exactly the bytes of the in-memory conversion and nothing else.

#include "FileConversion.h"
#include "FuzzInput.h"

#include <dirent.h>
#include <filesystem>
#include <string_view>

namespace {

// A directory in memory where possible (the writes go through a temporary file beside the
// destination, so they need a real directory), removed when the run ends.
class TScratchDirectory {
public:
    TScratchDirectory() {
        const std::filesystem::path base = std::filesystem::exists("/dev/shm")
                                               ? "/dev/shm"
                                               : std::filesystem::temp_directory_path();
        FPath = (base / "trelvan-fuzz-XXXXXX").string();
        FUZZ_CHECK(mkdtemp(FPath.data()) != nullptr);
    }
    ~TScratchDirectory() {
        std::error_code ignored;
        std::filesystem::remove_all(FPath, ignored);
    }
    const std::string& Path() const { return FPath; }

private:
    std::string FPath;
};

// Every entry, hidden ones included: a temporary file left behind starts with a dot.
int EntryCount(const std::string& dir) {
    int count = 0;
    DIR* d = opendir(dir.c_str());
    FUZZ_CHECK(d != nullptr);
    while (const dirent* entry = readdir(d))
        if (std::string_view(entry->d_name) != "." && std::string_view(entry->d_name) != "..")
            ++count;
    closedir(d);
    return count;
}

TJISCBytes ReadWhole(const std::string& path) {
    FILE* f = std::fopen(path.c_str(), "rb");
    FUZZ_CHECK(f != nullptr);
    TJISCBytes bytes;
    std::uint8_t buffer[4096];
    std::size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0)
        bytes.insert(bytes.end(), buffer, buffer + n);
    std::fclose(f);
    return bytes;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::span<const std::uint8_t> input(data, size);
    const TEncodingCode from = TakeCode(input);
    const TEncodingCode to = TakeCode(input);
    const bool bom = input.size() >= 2 && input[0] == 0xFF && input[1] == 0xFE;

    static TMemoryFile file;
    file.Fill(input);
    const std::u16string text = ConvertFileToUnicode(file.Name(), from);
    FUZZ_CHECK(text == ConvertFileBytesToUnicode(input, from));
    // Only a UTF-16 little-endian reading skips the mark.
    const auto decoded = from == ecUnicode && bom ? input.subspan(2) : input;
    FUZZ_CHECK(text == ConvertBytesToUnicode(decoded, from));
    // Every code becomes one unit of text.
    FUZZ_CHECK(text.size() == BytesToJisCodes(decoded, from).size() / 2);

    FUZZ_CHECK(ReadUnicodeFile(file.Name()) == UnitsOf(bom ? input.subspan(2) : input));

    // Any units at all, lone surrogates included, as well as the text just read.
    static const TScratchDirectory scratch;
    const std::string& dir = scratch.Path();
    const std::string target = dir + "/out";
    const std::u16string targetName(target.begin(), target.end());
    for (const std::u16string& written : {text, UnitsOf(input)}) {
        const TJISCBytes bytes = ConvertUnicodeToBytes(written, to);
        ConvertUnicodeToFile(targetName, written, to);
        FUZZ_CHECK(ReadWhole(target) == bytes);
        FUZZ_CHECK(EntryCount(dir) == 1);
    }
    return 0;
}
