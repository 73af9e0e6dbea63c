#include "ReplaceFile.h"

#include "CleanUp.h"
#include "PosixFile.h"
#include "Utils.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <optional>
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

// A new file beside the destination, private (0600) until it is complete, and removed again
// (also when the program is stopped) unless it has been renamed into place.
class TTemporaryFile {
public:
    bool Create(const std::string& directory, int& err) {
        static const char Digits[] = "0123456789abcdefghijklmnopqrstuvwxyz";
        for (int attempt = 0; attempt < 100; ++attempt) {
            // A name nobody can foresee and take first, from the kernel's generator in one
            // system call.
            std::uint64_t bits = 0;
            arc4random_buf(&bits, sizeof bits);
            std::string name = directory + ".trelvan-";
            for (int i = 0; i < 8; ++i, bits /= sizeof Digits - 1)
                name += Digits[bits % (sizeof Digits - 1)];
            name += ".tmp";
            // Registered first: the program may be stopped right after the file appears.
            TCleanUpEntry entry(name);
            const int fd = open(
                name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW | O_NOCTTY, 0600);
            if (fd >= 0) {
                FPath = std::move(name);
                FFd = fd;
                FEntry = std::move(entry);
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
    // Once renamed away, or kept on purpose: the name is no longer ours to remove.
    void Keep() {
        FKept = true;
        FEntry.Release();
    }

private:
    std::string FPath;
    int FFd = -1;
    bool FKept = false;
    TCleanUpEntry FEntry;
};

void Synced(std::string_view what) {
    if (const auto& seam = ReplacementSeams().Synced)
        seam(what);
}

// fsync, with the seam told; EINVAL is a file system that cannot sync, and loses nothing.
int SyncFile(int fd, std::string_view what) {
    if (fsync(fd) != 0 && errno != EINVAL)
        return errno;
    Synced(what);
    return 0;
}

void SyncDirectory(const std::string& directory, std::string_view what) {
    // Makes the rename itself durable; a file system that cannot do this loses nothing else.
    TDescriptor dir(
        open(directory.empty() ? "." : directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (dir.Get() >= 0)
        (void)SyncFile(dir.Get(), what);
}

mode_t CurrentUmask() {
    const mode_t mask = umask(0);
    umask(mask);
    return mask;
}

// What tells that a file changed: its identity, size and times.
struct TIdentity {
    dev_t Device;
    ino_t Inode;
    off_t Size;
    timespec Modified, Changed;

    explicit TIdentity(const struct stat& st)
        : Device(st.st_dev), Inode(st.st_ino), Size(st.st_size), Modified(st.st_mtim),
          Changed(st.st_ctim) {}
    bool operator==(const TIdentity& other) const {
        return Device == other.Device && Inode == other.Inode && Size == other.Size &&
               Modified.tv_sec == other.Modified.tv_sec &&
               Modified.tv_nsec == other.Modified.tv_nsec &&
               Changed.tv_sec == other.Changed.tv_sec && Changed.tv_nsec == other.Changed.tv_nsec;
    }
};

bool SameFile(int fd, const std::string& path) {
    struct stat held {};
    struct stat named {};
    return fd >= 0 && fstat(fd, &held) == 0 && stat(path.c_str(), &named) == 0 &&
           held.st_dev == named.st_dev && held.st_ino == named.st_ino;
}

} // namespace

TReplacementSeams& ReplacementSeams() {
    static TReplacementSeams seams;
    return seams;
}

struct TReplacementFile::TImpl {
    std::u16string FileName;
    std::string Path;
    std::string Directory;
    TDescriptor Existing;
    struct stat Old {};
    TTemporaryFile Temp;
    // The source of a conversion, as it was when it was opened.
    int Source = -1;
    std::u16string SourceName;
    std::optional<TIdentity> SourceSeen;

    EFCreateError CreateError(int err) const {
        return EFCreateError("TFileStreamW: Cannot create file \"" + MessageFileName(FileName) +
                                 "\". " + SystemReason(err),
                             err, FileName, SystemReason(err));
    }
    EFileStreamError WriteError(int err) const {
        return EFileStreamError("TFileStreamW: Write error on file \"" + MessageFileName(FileName) +
                                    "\". " + SystemReason(err),
                                err, FileName, SystemReason(err));
    }

    void CheckSource() const;
    void PutInPlace();
    void CopyOver();
};

TReplacementFile::TReplacementFile(const std::u16string& FileName, int HeldHandle)
    : FImpl(std::make_unique<TImpl>()) {
    TImpl& f = *FImpl;
    f.FileName = FileName;
    f.Path = WideToFileName(FileName);
    int err = 0;
    if (f.Path.empty())
        throw f.CreateError(ENOENT);
    if (HasNul(f.Path))
        throw f.CreateError(EINVAL);
    if (!FollowLinks(f.Path, err))
        throw f.CreateError(err);

    // The existing destination is checked as creating it would be, and held locked. A file
    // the caller already holds (converting a file onto itself) is not locked a second time,
    // which would only conflict with the first: its reader's lock becomes a writer's.
    const bool held = SameFile(HeldHandle, f.Path);
    f.Existing = TDescriptor(OpenRegularFile(f.Path, O_RDWR, held ? 0 : LOCK_EX, err));
    if (f.Existing.Get() < 0 && err != ENOENT)
        throw f.CreateError(err);
    if (held && (err = LockFile(HeldHandle, LOCK_EX)) != 0)
        throw f.CreateError(err);
    if (f.Existing.Get() >= 0 && fstat(f.Existing.Get(), &f.Old) != 0)
        throw f.CreateError(errno);

    f.Directory = DirectoryOf(f.Path);
    if (!f.Temp.Create(f.Directory, err))
        throw f.CreateError(err);
}

TReplacementFile::~TReplacementFile() = default;

void TReplacementFile::WatchSource(int Handle, const std::u16string& SourceName) {
    TImpl& f = *FImpl;
    struct stat st {};
    if (fstat(Handle, &st) != 0)
        throw f.CreateError(errno);
    f.Source = Handle;
    f.SourceName = SourceName;
    f.SourceSeen.emplace(st);
}

void TReplacementFile::Write(const void* Buffer, std::int64_t Count) {
    TImpl& f = *FImpl;
    if (f.Temp.Handle() < 0)
        throw f.WriteError(EBADF);
    int err = 0;
    if (WriteFully(f.Temp.Handle(), Buffer, Count, err) != Count)
        throw f.WriteError(err != 0 ? err : EIO);
}

void TReplacementFile::TImpl::CheckSource() const {
    if (const auto& seam = ReplacementSeams().BeforeCommit)
        seam();
    if (!SourceSeen)
        return;
    // Both the open file (written to or truncated) and the name (another file renamed there).
    struct stat open {};
    struct stat named {};
    if (fstat(Source, &open) != 0 || stat(WideToFileName(SourceName).c_str(), &named) != 0 ||
        !(TIdentity(open) == *SourceSeen) || !(TIdentity(named) == *SourceSeen))
        throw ESourceChanged(MessageFileName(SourceName) +
                                 " changed while it was being converted; left as it was",
                             0, SourceName, "changed while it was being converted; left as it was");
}

void TReplacementFile::Commit() {
    TImpl& f = *FImpl;
    if (f.Temp.Handle() < 0)
        throw f.WriteError(EBADF);
    const bool existing = f.Existing.Get() >= 0;
    // A rename would give the other names of the file the old content, or the file a new
    // owner: copy over it instead.
    if (existing && f.Old.st_nlink > 1)
        return f.CopyOver();
    if (existing) {
        if (const int err = CopyFileAttributes(f.Existing.Get(), f.Old, f.Temp.Handle()))
            throw f.WriteError(err);
        if (!OwnerKept(f.Temp.Handle(), f.Old))
            return f.CopyOver();
    } else if (fchmod(f.Temp.Handle(), 0666 & ~CurrentUmask()) != 0) {
        throw f.WriteError(errno);
    }
    f.PutInPlace();
}

void TReplacementFile::TImpl::PutInPlace() {
    const bool existing = Existing.Get() >= 0;
    // Only an existing file has content to protect: a new name appears complete anyway.
    if (existing)
        if (const int err = SyncFile(Temp.Handle(), "content"))
            throw WriteError(err);
    if (Temp.Close() != 0)
        throw WriteError(errno);
    CheckSource();
    if (rename(Temp.Path().c_str(), Path.c_str()) != 0)
        throw CreateError(errno);
    Temp.Keep();
    if (existing)
        SyncDirectory(Directory, "directory");
}

void TReplacementFile::TImpl::CopyOver() {
    if (const int err = SyncFile(Temp.Handle(), "content"))
        throw WriteError(err);
    // The old content, complete on disk, before the first byte of the file changes.
    TTemporaryFile saved;
    int err = 0;
    if (!saved.Create(Directory, err) || CopyContent(Existing.Get(), saved.Handle(), err) < 0 ||
        (err = SyncFile(saved.Handle(), "old content")) != 0)
        throw WriteError(err);
    CheckSource();

    // A stop now would leave the file half written: it waits until the copy is done.
    const TStopDeferral deferral;
    const auto overwrite = [this](int from) {
        int e = 0;
        const std::int64_t size = CopyContent(from, Existing.Get(), e);
        if (size < 0)
            return e;
        if (ftruncate(Existing.Get(), size) != 0)
            return errno;
        return SyncFile(Existing.Get(), "destination");
    };
    if ((err = overwrite(Temp.Handle())) == 0)
        return;
    if (overwrite(saved.Handle()) == 0)
        throw WriteError(err);
    // Neither content is whole in the file any more: the saved one stays and is named.
    saved.Keep();
    const std::string reason = SystemReason(err) + "; its previous content is in \"" +
                               MessageFileName(FileNameToWide(saved.Path())) + "\"";
    throw EFileStreamError("TFileStreamW: Write error on file \"" + MessageFileName(FileName) +
                               "\". " + reason,
                           err, FileName, reason);
}

void ReplaceFileContent(const std::u16string& FileName, std::span<const std::uint8_t> Bytes) {
    TReplacementFile file(FileName);
    file.Write(Bytes.data(), static_cast<std::int64_t>(Bytes.size()));
    file.Commit();
}

void WriteBackup(int OriginalHandle, const std::u16string& BackupName) {
    const std::string path = WideToFileName(BackupName);
    const auto fail = [&](int err) {
        return EBackupError("cannot write backup " + ShownName(path) + ": " + SystemReason(err));
    };
    if (HasNul(path))
        throw fail(EINVAL);
    struct stat original {};
    if (fstat(OriginalHandle, &original) != 0)
        throw fail(errno);
    // An existing backup is never overwritten, whoever made it; checked first so that no
    // copy is made in vain.
    struct stat st {};
    if (lstat(path.c_str(), &st) == 0)
        throw EBackupError("backup " + path + " already exists");

    const std::string directory = DirectoryOf(path);
    TTemporaryFile copy;
    int err = 0;
    if (!copy.Create(directory, err) || CopyContent(OriginalHandle, copy.Handle(), err) < 0 ||
        (err = CopyFileAttributes(OriginalHandle, original, copy.Handle())) != 0)
        throw fail(err);
    const struct timespec times[2] = {original.st_atim, original.st_mtim};
    if (futimens(copy.Handle(), times) != 0)
        throw fail(errno);
    if ((err = SyncFile(copy.Handle(), "backup")) != 0)
        throw fail(err);
    if (copy.Close() != 0)
        throw fail(errno);
    // Linked, never renamed over: the name gets the whole copy or nothing.
    if (link(copy.Path().c_str(), path.c_str()) != 0) {
        // A file system without hard links renames, still never over an existing name.
        if (errno == EEXIST ||
            renameat2(AT_FDCWD, copy.Path().c_str(), AT_FDCWD, path.c_str(), RENAME_NOREPLACE) != 0)
            throw errno == EEXIST ? EBackupError("backup " + path + " already exists")
                                  : fail(errno);
        copy.Keep();
    }
    SyncDirectory(directory, "backup directory");
}
