#include "ReplaceFile.h"

#include "FileStreamW.h"
#include "PosixFile.h"
#include "Utils.h"

#include <cerrno>
#include <fcntl.h>
#include <random>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Bounded like the kernel's own link resolution.
constexpr int MaxLinkHops = 40;

std::string DirectoryOf(const std::string& path) {
    const auto slash = path.rfind('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

// Follows the symbolic links of the last component, so that the link is kept and its
// target is what gets replaced. False with err set on a loop or an unreadable link.
bool FollowLinks(std::string& path, int& err) {
    for (int hop = 0; hop < MaxLinkHops; ++hop) {
        struct stat st {};
        if (lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode))
            return true; // what is not there is created through the temporary file
        std::string target(256, '\0');
        for (;;) {
            const ssize_t n = readlink(path.c_str(), target.data(), target.size());
            if (n < 0) {
                err = errno;
                return false;
            }
            if (static_cast<std::size_t>(n) < target.size()) {
                target.resize(static_cast<std::size_t>(n));
                break;
            }
            target.resize(target.size() * 2);
        }
        path = !target.empty() && target.front() == '/' ? target : DirectoryOf(path) + target;
    }
    err = ELOOP;
    return false;
}

class TDescriptor {
public:
    explicit TDescriptor(int fd = -1) : FFd(fd) {}
    ~TDescriptor() { Close(); }
    TDescriptor(const TDescriptor&) = delete;
    TDescriptor& operator=(const TDescriptor&) = delete;
    int Get() const { return FFd; }
    void Close() {
        if (FFd >= 0)
            close(FFd);
        FFd = -1;
    }

private:
    int FFd;
};

// A new file beside the destination, removed again unless it has been renamed into place.
class TTemporaryFile {
public:
    // The file is created with 0666 so that the umask decides, as for any new file.
    bool Create(const std::string& directory, int& err) {
        static const char Digits[] = "0123456789abcdefghijklmnopqrstuvwxyz";
        std::random_device seed;
        std::mt19937 random(seed());
        std::uniform_int_distribution<int> pick(0, sizeof Digits - 2);
        for (int attempt = 0; attempt < 100; ++attempt) {
            std::string name = directory + ".trelvan-";
            for (int i = 0; i < 8; ++i)
                name += Digits[pick(random)];
            name += ".tmp";
            const int fd =
                open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW | O_NOCTTY,
                     0666);
            if (fd >= 0) {
                FPath = std::move(name);
                FFd = fd;
                return true;
            }
            if (errno != EEXIST && errno != EINTR) {
                err = errno;
                return false;
            }
        }
        err = EEXIST;
        return false;
    }
    TTemporaryFile() = default;
    TTemporaryFile(const TTemporaryFile&) = delete;
    TTemporaryFile& operator=(const TTemporaryFile&) = delete;
    ~TTemporaryFile() {
        Close();
        if (!FPath.empty() && !FKept)
            unlink(FPath.c_str());
    }
    int Handle() const { return FFd; }
    // The result of close(), which can report a write that failed late.
    int Close() {
        const int rc = FFd >= 0 ? close(FFd) : 0;
        FFd = -1;
        return rc;
    }
    const std::string& Path() const { return FPath; }
    void Keep() { FKept = true; }

private:
    std::string FPath;
    int FFd = -1;
    bool FKept = false;
};

void SyncDirectory(const std::string& directory) {
    // Makes the rename itself durable; a file system that cannot do this loses nothing else.
    TDescriptor dir(
        open(directory.empty() ? "." : directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (dir.Get() >= 0)
        fsync(dir.Get());
}

} // namespace

void ReplaceFileContent(const std::u16string& FileName, std::span<const std::uint8_t> Bytes) {
    const auto createError = [&](int err) {
        return EFCreateError("TFileStreamW: Cannot create file \"" + MessageFileName(FileName) +
                             "\". " + SystemReason(err));
    };
    const auto writeError = [&](int err) {
        return EFileStreamError("TFileStreamW: Write error on file \"" + MessageFileName(FileName) +
                                "\". " + SystemReason(err));
    };

    std::string path = WideToFileName(FileName);
    int err = 0;
    if (path.empty())
        throw createError(ENOENT);
    if (!FollowLinks(path, err))
        throw createError(err);

    // The existing destination is checked as creating it would be, and held locked.
    TDescriptor existing(OpenRegularFile(path, O_RDWR, LOCK_EX, err));
    if (existing.Get() < 0 && err != ENOENT)
        throw createError(err);
    struct stat old {};
    if (existing.Get() >= 0 && fstat(existing.Get(), &old) != 0)
        throw createError(errno);

    const std::string directory = DirectoryOf(path);
    TTemporaryFile temp;
    if (!temp.Create(directory, err))
        throw createError(err);
    if (existing.Get() >= 0) {
        struct stat now {};
        // Owner and group are kept where the system allows it; the mode is kept always.
        if (fstat(temp.Handle(), &now) == 0 &&
            (now.st_uid != old.st_uid || now.st_gid != old.st_gid))
            (void)!fchown(temp.Handle(), old.st_uid, old.st_gid);
        if (fchmod(temp.Handle(), old.st_mode & 07777) != 0)
            throw writeError(errno);
    }

    const auto size = static_cast<std::int64_t>(Bytes.size());
    if (WriteFully(temp.Handle(), Bytes.data(), size, err) != size)
        throw writeError(err != 0 ? err : EIO);
    if (fsync(temp.Handle()) != 0 && errno != EINVAL)
        throw writeError(errno);
    if (temp.Close() != 0)
        throw writeError(errno);
    if (rename(temp.Path().c_str(), path.c_str()) != 0)
        throw createError(errno);
    temp.Keep();
    SyncDirectory(directory);
}
