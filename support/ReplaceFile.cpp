#include "ReplaceFile.h"

#include "FileStreamW.h"
#include "PosixFile.h"
#include "Utils.h"

#include <cerrno>
#include <fcntl.h>
#include <random>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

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
    TDescriptor& operator=(TDescriptor&& other) noexcept {
        if (this != &other) {
            Close();
            FFd = std::exchange(other.FFd, -1);
        }
        return *this;
    }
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

struct TReplacementFile::TImpl {
    std::u16string FileName;
    std::string Path;
    std::string Directory;
    TDescriptor Existing;
    TTemporaryFile Temp;

    EFCreateError CreateError(int err) const {
        return EFCreateError("TFileStreamW: Cannot create file \"" + MessageFileName(FileName) +
                             "\". " + SystemReason(err));
    }
    EFileStreamError WriteError(int err) const {
        return EFileStreamError("TFileStreamW: Write error on file \"" + MessageFileName(FileName) +
                                "\". " + SystemReason(err));
    }
};

namespace {

bool SameFile(int fd, const std::string& path) {
    struct stat held {};
    struct stat named {};
    return fd >= 0 && fstat(fd, &held) == 0 && stat(path.c_str(), &named) == 0 &&
           held.st_dev == named.st_dev && held.st_ino == named.st_ino;
}

} // namespace

TReplacementFile::TReplacementFile(const std::u16string& FileName, int HeldHandle)
    : FImpl(std::make_unique<TImpl>()) {
    TImpl& f = *FImpl;
    f.FileName = FileName;
    f.Path = WideToFileName(FileName);
    int err = 0;
    if (f.Path.empty())
        throw f.CreateError(ENOENT);
    if (!FollowLinks(f.Path, err))
        throw f.CreateError(err);

    // The existing destination is checked as creating it would be, and held locked. A file
    // the caller already holds locked (converting a file onto itself) is not locked twice:
    // a second lock of our own would only conflict with the first.
    const int lock = SameFile(HeldHandle, f.Path) ? 0 : LOCK_EX;
    f.Existing = TDescriptor(OpenRegularFile(f.Path, O_RDWR, lock, err));
    if (f.Existing.Get() < 0 && err != ENOENT)
        throw f.CreateError(err);
    struct stat old {};
    if (f.Existing.Get() >= 0 && fstat(f.Existing.Get(), &old) != 0)
        throw f.CreateError(errno);

    f.Directory = DirectoryOf(f.Path);
    if (!f.Temp.Create(f.Directory, err))
        throw f.CreateError(err);
    if (f.Existing.Get() >= 0) {
        struct stat now {};
        // Owner and group are kept where the system allows it; the mode is kept always.
        if (fstat(f.Temp.Handle(), &now) == 0 &&
            (now.st_uid != old.st_uid || now.st_gid != old.st_gid))
            (void)!fchown(f.Temp.Handle(), old.st_uid, old.st_gid);
        if (fchmod(f.Temp.Handle(), old.st_mode & 07777) != 0)
            throw f.WriteError(errno);
    }
}

TReplacementFile::~TReplacementFile() = default;

void TReplacementFile::Write(const void* Buffer, std::int64_t Count) {
    TImpl& f = *FImpl;
    if (f.Temp.Handle() < 0)
        throw f.WriteError(EBADF);
    int err = 0;
    if (WriteFully(f.Temp.Handle(), Buffer, Count, err) != Count)
        throw f.WriteError(err != 0 ? err : EIO);
}

void TReplacementFile::Commit() {
    TImpl& f = *FImpl;
    if (f.Temp.Handle() < 0)
        throw f.WriteError(EBADF);
    if (fsync(f.Temp.Handle()) != 0 && errno != EINVAL)
        throw f.WriteError(errno);
    if (f.Temp.Close() != 0)
        throw f.WriteError(errno);
    if (rename(f.Temp.Path().c_str(), f.Path.c_str()) != 0)
        throw f.CreateError(errno);
    f.Temp.Keep();
    SyncDirectory(f.Directory);
}

void ReplaceFileContent(const std::u16string& FileName, std::span<const std::uint8_t> Bytes) {
    TReplacementFile file(FileName);
    file.Write(Bytes.data(), static_cast<std::int64_t>(Bytes.size()));
    file.Commit();
}
