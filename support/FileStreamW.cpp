/*
 * Opens a regular file by its UTF-16 name through OpenRegularFile, turning the mode's access bits
 * into open flags and its sharing bits into an advisory flock kind. Once open, the stream offers
 * sequential and positional reads and writes over the descriptor. A failed open throws
 * EFCreateError or EFOpenError. The buffered transfers throw EFileStreamError through
 * RaiseTransferError, while Read and Write only set errno. The object owns the descriptor:
 * destruction and move-assignment close it, and a moved-from stream holds -1.
 */
#include "FileStreamW.h"

#include "PosixFile.h"
#include "Utils.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace {

struct TOpenMode {
    int flags;
    int lock;
};

constexpr int AccessFlags[] = {O_RDONLY, O_WRONLY, O_RDWR};
// Sharing index 0 and 1 grant nothing, 2 grants read, 3 write, 4 both; index 0 of a reader
// grants reading as well, so that any number of readers work at once.
constexpr int ShareLocks[] = {LOCK_EX, LOCK_EX, LOCK_SH, 0, 0};

} // namespace

TFileStreamW::TFileStreamW(const std::u16string& FileName, std::uint16_t Mode)
    : FFileName(FileName) {
    // fmCreate is matched whole; its low bits would otherwise read as access 3, which is refused.
    const bool create = Mode == fmCreate;
    // err may be ErrNotRegularFile or ErrInUse from OpenRegularFile, which SystemReason words as
    // text.
    const auto raise = [&](int err) {
        const std::string reason = SystemReason(err);
        const std::string text =
            (create ? "TFileStreamW: Cannot create file \"" : "TFileStreamW: Cannot open file \"") +
            MessageFileName(FFileName) + "\". " + reason;
        if (create)
            throw EFCreateError(text, err, FFileName, reason);
        throw EFOpenError(text, err, FFileName, reason);
    };

    // The create case: read-write, made if missing, locked exclusively.
    TOpenMode mode{O_RDWR | O_CREAT, LOCK_EX};
    if (!create) {
        // Example: fmOpenRead | fmShareDenyWrite = 0x20 gives access 0 and share 2, so O_RDONLY
        // with LOCK_SH; 0x42 gives O_RDWR with no lock. Bits 2-3 and 8-15 are ignored.
        const unsigned access = Mode & 3u;
        const unsigned share = (Mode & 0xF0u) >> 4;
        if (access >= std::size(AccessFlags) || share >= std::size(ShareLocks))
            raise(EINVAL);
        // Mode 0 takes LOCK_SH instead of the table's LOCK_EX.
        mode = {AccessFlags[access], share == 0 && access == 0 ? LOCK_SH : ShareLocks[share]};
    }
    int err = 0;
    // No O_TRUNC: the file is emptied only once it is known to be ours to empty.
    FHandle = OpenRegularFile(WideToFileName(FFileName), mode.flags, mode.lock, err);
    if (FHandle < 0)
        raise(err);
    // The file is emptied only after the open and the lock succeeded. The descriptor is closed
    // before throwing because a constructor that throws runs no destructor.
    if (create && ftruncate(FHandle, 0) != 0) {
        err = errno;
        close(FHandle);
        FHandle = -1;
        raise(err);
    }
}

TFileStreamW::~TFileStreamW() {
    if (FHandle >= 0)
        close(FHandle);
}

TFileStreamW::TFileStreamW(TFileStreamW&& other) noexcept
    : FFileName(std::move(other.FFileName)), FHandle(std::exchange(other.FHandle, -1)) {}

// Without the self-check, the stream would close its own descriptor and then keep it.
TFileStreamW& TFileStreamW::operator=(TFileStreamW&& other) noexcept {
    if (this != &other) {
        if (FHandle >= 0)
            close(FHandle);
        FFileName = std::move(other.FFileName);
        FHandle = std::exchange(other.FHandle, -1);
    }
    return *this;
}

// At the end of the file the count is short and errno is left as it was.
std::int64_t TFileStreamW::Read(void* buffer, std::int64_t count) {
    int err = 0;
    const std::int64_t n = ReadFully(FHandle, buffer, count, err);
    if (err != 0)
        errno = err;
    return n;
}

std::int64_t TFileStreamW::Write(const void* buffer, std::int64_t count) {
    int err = 0;
    const std::int64_t n = WriteFully(FHandle, buffer, count, err);
    if (err != 0)
        errno = err;
    return n;
}

// Unlike Read, the end of the file is no error here, but a failing read throws.
std::int64_t TFileStreamW::ReadUpTo(void* buffer, std::int64_t count) {
    int err = 0;
    const std::int64_t n = ReadFully(FHandle, buffer, count, err);
    if (err != 0)
        RaiseTransferError(true, err);
    return n;
}

// A count of 0 or less reads nothing. A short read at the end leaves err 0, which words the error
// as an unexpected end of file.
void TFileStreamW::ReadBuffer(void* buffer, std::int64_t count) {
    int err = 0;
    if (count > 0 && ReadFully(FHandle, buffer, count, err) != count)
        RaiseTransferError(true, err);
}

// pread leaves the descriptor's position alone, so parts on several threads can share one
// descriptor. EINTR is retried, and 0 means the end.
std::int64_t TFileStreamW::ReadUpToAt(void* buffer, std::int64_t count, std::int64_t offset) const {
    auto* to = static_cast<std::uint8_t*>(buffer);
    std::int64_t done = 0;
    while (done < count) {
        const ssize_t n =
            pread(FHandle, to + done, static_cast<std::size_t>(count - done), offset + done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            RaiseTransferError(true, errno);
        if (n == 0)
            break;
        done += n;
    }
    return done;
}

void TFileStreamW::ReadBufferAt(void* buffer, std::int64_t count, std::int64_t offset) const {
    if (ReadUpToAt(buffer, count, offset) != count)
        RaiseTransferError(true, 0);
}

void TFileStreamW::WriteBuffer(const void* buffer, std::int64_t count) {
    int err = 0;
    if (count > 0 && WriteFully(FHandle, buffer, count, err) != count)
        RaiseTransferError(false, err);
}

// With err 0, the reason depends on the direction: a read hit the end, and a write made no
// progress because WriteFully stops when write returns 0.
void TFileStreamW::RaiseTransferError(bool reading, int err) const {
    const std::string reason = err != 0  ? SystemReason(err)
                               : reading ? "Unexpected end of file"
                                         : "Nothing could be written";
    throw EFileStreamError(std::string("TFileStreamW: ") + (reading ? "Read" : "Write") +
                               " error on file \"" + MessageFileName(FFileName) + "\". " + reason,
                           err, FFileName, reason);
}

std::int64_t TFileStreamW::Seek(std::int64_t offset, TSeekOrigin origin) {
    const int whence = origin == TSeekOrigin::soBeginning ? SEEK_SET
                       : origin == TSeekOrigin::soCurrent ? SEEK_CUR
                                                          : SEEK_END;
    return lseek(FHandle, offset, whence);
}

std::int64_t TFileStreamW::Position() const {
    return lseek(FHandle, 0, SEEK_CUR);
}

void TFileStreamW::SetPosition(std::int64_t position) {
    lseek(FHandle, position, SEEK_SET);
}

std::int64_t TFileStreamW::Size() const {
    // The same as seeking to the end and back, for the regular files this stream holds.
    struct stat st {};
    return fstat(FHandle, &st) == 0 ? st.st_size : -1;
}
