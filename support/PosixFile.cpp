#include "PosixFile.h"

#include "Utf8Text.h"
#include "Utils.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Below the kernel's own cap on one transfer (0x7FFFF000).
constexpr std::int64_t MaxChunk = std::int64_t{1} << 30;

int NotOpenableError(const struct stat& st) {
    return S_ISDIR(st.st_mode) ? EISDIR : ErrNotRegularFile;
}

// Empty when it cannot be told (e.g. it was removed).
std::string CurrentDirectory() {
    std::string cwd(256, '\0');
    while (getcwd(cwd.data(), cwd.size()) == nullptr) {
        if (errno != ERANGE)
            return {};
        cwd.resize(cwd.size() * 2);
    }
    cwd.resize(std::strlen(cwd.c_str()));
    return cwd;
}

} // namespace

std::string SystemReason(int err) {
    if (err == ErrNotRegularFile)
        return "Not a regular file";
    char buffer[256];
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
    if (!name.empty() && name.front() != u'/') {
        const std::string cwd = CurrentDirectory();
        if (!cwd.empty()) {
            std::u16string prefix = FileNameToWide(cwd);
            if (prefix.back() != u'/')
                prefix += u'/';
            name = prefix + name;
        }
    }
    return EncodeUtf8(name, TLoneSurrogate::Question);
}

int OpenRegularFile(const std::string& path, int flags, int lock, int& err) {
    // Refuse devices and FIFOs before opening them: opening alone can have effects there.
    struct stat st {};
    if (stat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) {
        err = NotOpenableError(st);
        return -1;
    }
    int fd;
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
    if (lock != 0) {
        int rc;
        do
            rc = flock(fd, lock | LOCK_NB);
        while (rc != 0 && errno == EINTR);
        // A file system without locks still opens: the locks are advisory anyway.
        if (rc != 0 && errno != EOPNOTSUPP && errno != ENOLCK && errno != ENOSYS)
            return fail(errno);
    }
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
