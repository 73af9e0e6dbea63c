#pragma once
// A fresh directory under the system's temporary folder, removed with everything in it.

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

class TTempDir {
public:
    TTempDir() {
        std::string pattern = (std::filesystem::temp_directory_path() / "trelvan-XXXXXX").string();
        // mkdtemp rewrites the trailing X's in place, which is why pattern is passed as writable
        // data and then kept as the path.
        if (::mkdtemp(pattern.data()) == nullptr)
            throw std::filesystem::filesystem_error(
                "mkdtemp", std::error_code(errno, std::generic_category()));
        FPath = pattern;
    }
    ~TTempDir() {
        std::error_code ignored;
        // Owner permissions are restored first, so a test that took them away does not stop
        // remove_all; errors from both steps are ignored.
        std::filesystem::permissions(FPath, std::filesystem::perms::owner_all,
                                     std::filesystem::perm_options::add, ignored);
        std::filesystem::remove_all(FPath, ignored);
    }
    TTempDir(const TTempDir&) = delete;
    TTempDir& operator=(const TTempDir&) = delete;

    const std::filesystem::path& Path() const { return FPath; }
    std::filesystem::path operator/(const std::string& name) const { return FPath / name; }

    // A file of the directory holding bytes, by its UTF-16 name.
    std::u16string File(const std::string& name, const std::vector<std::uint8_t>& bytes) const;

    // Entries of the directory, to prove that nothing was left behind.
    std::vector<std::string> Names() const {
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(FPath))
            names.push_back(entry.path().filename().string());
        return names;
    }

private:
    std::filesystem::path FPath;
};

inline void WriteBytes(const std::filesystem::path& path, const std::vector<std::uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
}

inline std::vector<std::uint8_t> ReadBytes(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    // A file that cannot be opened gives an empty vector, not an error.
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

inline std::u16string Wide(const std::filesystem::path& path) {
    return path.u16string();
}

inline std::u16string TTempDir::File(const std::string& name,
                                     const std::vector<std::uint8_t>& bytes) const {
    WriteBytes(FPath / name, bytes);
    return Wide(FPath / name);
}
