/*
 * Descriptor helpers that open regular files with checks and locks, move bytes in full through
 * loops over EINTR and partial transfers, and copy a file's content and attributes. Errors travel
 * as errno values plus two negative codes, which SystemReason turns into text.
 */
#include "PosixFile.h"

#include "Utf8Text.h"
#include "Utils.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>
#include <vector>

namespace {

// Below the kernel's own cap on one transfer (0x7FFFF000).
constexpr std::int64_t MaxChunk = std::int64_t{1} << 30;

int NotOpenableError(const struct stat& st) {
    return S_ISDIR(st.st_mode) ? EISDIR : ErrNotRegularFile;
}

// Empty when it cannot be told (e.g. it was removed).
std::string CurrentDirectory() {
    // The buffer doubles on ERANGE: 256, 512 and so on.
    std::string cwd(256, '\0');
    while (getcwd(cwd.data(), cwd.size()) == nullptr) {
        if (errno != ERANGE)
            return {};
        cwd.resize(cwd.size() * 2);
    }
    // The string is cut to the length getcwd wrote.
    cwd.resize(std::strlen(cwd.c_str()));
    return cwd;
}

} // namespace

std::string SystemReason(int err) {
    // The negative codes are checked first, since strerror_r has no text for them.
    if (err == ErrNotRegularFile)
        return "Not a regular file";
    if (err == ErrInUse)
        return "The file is in use by another program";
    char buffer[256];
    // The GNU form returns the text, which may or may not lie in buffer.
    std::string text = strerror_r(err, buffer, sizeof buffer);
    while (!text.empty()) {
        const auto c = static_cast<unsigned char>(text.back());
        if (c != ' ' && c != '.' && c >= 0x20 && c != 0x7F)
            break;
        text.pop_back();
    }
    return text;
}

std::string MessageFileName(const std::u16string& fileName) {
    std::u16string name = fileName;
    // Only relative names get a prefix. Example: "a.txt" in "/" becomes "/a.txt", since the prefix
    // already ends with '/'.
    if (!name.empty() && name.front() != u'/') {
        const std::string cwd = CurrentDirectory();
        if (!cwd.empty()) {
            std::u16string prefix = FileNameToWide(cwd);
            if (prefix.back() != u'/')
                prefix += u'/';
            name = prefix + name;
        }
    }
    return ShownName(EncodeUtf8(name, TLoneSurrogate::Question));
}

std::string ShownName(std::string name) {
    std::replace(name.begin(), name.end(), '\0', '?');
    return name;
}

int OpenRegularFile(const std::string& path, int flags, int lock, int& err) {
    if (HasNul(path)) {
        err = EINVAL;
        return -1;
    }
    // Refuse devices and FIFOs before opening them: opening alone can have effects there.
    struct stat st {};
    // A failed stat, such as for a missing file, falls through so that open reports the error or
    // O_CREAT creates the file.
    if (stat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) {
        err = NotOpenableError(st);
        return -1;
    }
    int fd;
    // O_NONBLOCK keeps a FIFO swapped in after the check from blocking the open. The mode 0666 is
    // still reduced by the umask.
    do
        fd = open(path.c_str(), flags | O_CLOEXEC | O_NONBLOCK | O_NOCTTY, 0666);
    while (fd < 0 && errno == EINTR);
    if (fd < 0) {
        err = errno;
        return -1;
    }
    const auto fail = [&](int e) {
        err = e;
        close(fd);
        return -1;
    };
    // The name may have been swapped between the check and the open.
    if (fstat(fd, &st) != 0)
        return fail(errno);
    if (!S_ISREG(st.st_mode))
        return fail(NotOpenableError(st));
    // A lock of 0, for sharing that grants writing, takes none.
    if (lock != 0) {
        if (const int e = LockFile(fd, lock); e != 0)
            return fail(e);
    }
    // Non-blocking mode is cleared, so that later reads and writes wait normally.
    const int status = fcntl(fd, F_GETFL);
    if (status < 0 || fcntl(fd, F_SETFL, status & ~O_NONBLOCK) != 0)
        return fail(errno);
    return fd;
}

std::int64_t ReadFully(int fd, void* buffer, std::int64_t count, int& err) {
    err = 0;
    std::int64_t done = 0;
    auto* p = static_cast<char*>(buffer);
    while (done < count) {
        // Each call moves at most MaxChunk bytes; a zero return ends the loop at the end of the
        // file.
        const ssize_t n = read(fd, p + done, static_cast<size_t>(std::min(count - done, MaxChunk)));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            err = errno;
            break;
        }
        if (n == 0)
            break;
        done += n;
    }
    return done;
}

std::int64_t WriteFully(int fd, const void* buffer, std::int64_t count, int& err) {
    err = 0;
    std::int64_t done = 0;
    const auto* p = static_cast<const char*>(buffer);
    while (done < count) {
        const ssize_t n =
            write(fd, p + done, static_cast<size_t>(std::min(count - done, MaxChunk)));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            err = errno;
            break;
        }
        if (n == 0)
            break; // no progress and no error: give up rather than spin
        done += n;
    }
    return done;
}

// The content is copied through a 1 MiB block at matching offsets, so neither position moves. A
// write that returns 0 counts as EIO so that the inner loop cannot spin.
std::int64_t CopyContent(int from, int to, int& err) {
    std::vector<char> block(std::size_t{1} << 20);
    std::int64_t done = 0;
    for (;;) {
        const ssize_t n = pread(from, block.data(), block.size(), done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            err = errno;
            return -1;
        }
        if (n == 0)
            return done;
        for (ssize_t put = 0; put < n;) {
            const ssize_t m =
                pwrite(to, block.data() + put, static_cast<std::size_t>(n - put), done + put);
            if (m < 0 && errno == EINTR)
                continue;
            if (m <= 0) {
                err = m < 0 ? errno : EIO;
                return -1;
            }
            put += m;
        }
        done += n;
    }
}

int LockFile(int fd, int lock) {
    int rc;
    do
        rc = flock(fd, lock | LOCK_NB);
    while (rc != 0 && errno == EINTR);
    if (rc == 0 || errno == EOPNOTSUPP || errno == ENOLCK || errno == ENOSYS)
        return 0;
    return errno == EWOULDBLOCK ? ErrInUse : errno;
}

namespace {

// The names of from's extended attributes, NUL-separated; empty where there are none or the
// file system keeps none.
std::vector<char> AttributeNames(int from) {
    for (;;) {
        const ssize_t size = flistxattr(from, nullptr, 0);
        if (size <= 0)
            return {};
        std::vector<char> names(static_cast<std::size_t>(size));
        const ssize_t n = flistxattr(from, names.data(), names.size());
        if (n >= 0) {
            names.resize(static_cast<std::size_t>(n));
            return names;
        }
        // ERANGE means the list grew between the two calls, so its size is asked for again.
        if (errno != ERANGE)
            return {};
    }
}

void CopyExtendedAttributes(int from, int to) {
    const std::vector<char> names = AttributeNames(from);
    std::vector<char> value;
    // Each step skips a name and its NUL.
    for (std::size_t at = 0; at < names.size(); at += std::strlen(names.data() + at) + 1) {
        const char* name = names.data() + at;
        const ssize_t size = fgetxattr(from, name, nullptr, 0);
        // An attribute that vanished meanwhile is skipped.
        if (size < 0)
            continue;
        value.resize(static_cast<std::size_t>(size));
        const ssize_t n = fgetxattr(from, name, value.data(), value.size());
        // Best effort, as for the owner: a name the destination cannot hold (security.* for
        // an ordinary user, another file system) is left out.
        if (n >= 0)
            (void)fsetxattr(to, name, value.data(), static_cast<std::size_t>(n), 0);
    }
}

} // namespace

int CopyFileAttributes(int from, const struct stat& old, int to) {
    struct stat now {};
    // fchown is attempted only when the owner or group differs.
    if (fstat(to, &now) == 0 && (now.st_uid != old.st_uid || now.st_gid != old.st_gid)) {
        // The group alone where the owner cannot be given away.
        if (fchown(to, old.st_uid, old.st_gid) != 0)
            (void)!fchown(to, static_cast<uid_t>(-1), old.st_gid);
    }
    CopyExtendedAttributes(from, to);
    // Last: a change of owner clears the set-user-ID bits, and an ACL sets the group bits.
    return fchmod(to, old.st_mode & 07777) == 0 ? 0 : errno;
}

bool OwnerKept(int to, const struct stat& old) {
    struct stat now {};
    return fstat(to, &now) == 0 && now.st_uid == old.st_uid && now.st_gid == old.st_gid;
}
