#pragma once
// A file stream opened or created by a UTF-16 name over a POSIX descriptor.

#include <cstdint>
#include <stdexcept>
#include <string>

// what() is the message as the window shows it. Errno is the system's error number behind it,
// 0 where there is none (an unexpected end of file); the file's name and the reason are kept
// apart too, for programs that word their messages their own way.
class EFileStreamError : public std::runtime_error {
public:
    explicit EFileStreamError(const std::string& message, int err = 0, std::u16string fileName = {},
                              std::string reason = {})
        : std::runtime_error(message), Errno(err), FFileName(std::move(fileName)),
          FReason(std::move(reason)) {}
    int Errno;
    // The name as the stream was given it; empty when the error was raised without one.
    const std::u16string& FileName() const { return FFileName; }
    const std::string& Reason() const { return FReason; }

private:
    std::u16string FFileName;
    std::string FReason;
};
class EFOpenError : public EFileStreamError {
public:
    using EFileStreamError::EFileStreamError;
};
class EFCreateError : public EFileStreamError {
public:
    using EFileStreamError::EFileStreamError;
};

// Open modes: an access (bits 0-1) combined with the sharing granted to others (bits 4-7).
inline constexpr std::uint16_t fmOpenRead = 0x00;
inline constexpr std::uint16_t fmOpenWrite = 0x01;
inline constexpr std::uint16_t fmOpenReadWrite = 0x02;
inline constexpr std::uint16_t fmShareExclusive = 0x10; // others get nothing (as 0x00)
inline constexpr std::uint16_t fmShareDenyWrite = 0x20; // others may read
inline constexpr std::uint16_t fmShareDenyRead = 0x30;  // others may write
inline constexpr std::uint16_t fmShareDenyNone = 0x40;  // others may read and write
// Read and write, no sharing; a missing file is created, an existing one emptied.
inline constexpr std::uint16_t fmCreate = 0xFFFF;

enum class TSeekOrigin { soBeginning, soCurrent, soEnd };

// Sharing is emulated with advisory whole-file locks: granting nothing takes an exclusive
// lock, granting read a shared one, granting write none; a plain read (mode 0) shares with
// other readers. A conflicting lock fails the open at once ("The file is in use by another
// program"). Anything but a regular file is refused. A name with a NUL inside, an access index
// of 3 or a sharing index above 4 fails with the open error ("Invalid argument").
class TFileStreamW {
public:
    // Raises EFCreateError (mode fmCreate) or EFOpenError (any other mode).
    TFileStreamW(const std::u16string& FileName, std::uint16_t Mode);
    ~TFileStreamW();
    TFileStreamW(TFileStreamW&& other) noexcept;
    TFileStreamW& operator=(TFileStreamW&& other) noexcept;
    TFileStreamW(const TFileStreamW&) = delete;
    TFileStreamW& operator=(const TFileStreamW&) = delete;

    // Bytes transferred: fewer than count at the end of the file or after an error, which
    // leaves errno set.
    std::int64_t Read(void* buffer, std::int64_t count);
    std::int64_t Write(const void* buffer, std::int64_t count);
    // Up to count bytes, fewer only at the end of the file; EFileStreamError on a failed read.
    std::int64_t ReadUpTo(void* buffer, std::int64_t count);
    // Exactly count bytes, or EFileStreamError: "TFileStreamW: Read error on file "%s". %s"
    // (or "Write error"), with the absolute name and the system's reason.
    void ReadBuffer(void* buffer, std::int64_t count);
    // The same from offset, leaving the position alone, so that threads may read at once.
    std::int64_t ReadUpToAt(void* buffer, std::int64_t count, std::int64_t offset) const;
    void ReadBufferAt(void* buffer, std::int64_t count, std::int64_t offset) const;
    void WriteBuffer(const void* buffer, std::int64_t count);

    // The new position, or -1 after an error.
    std::int64_t Seek(std::int64_t offset, TSeekOrigin origin);
    std::int64_t Position() const;
    void SetPosition(std::int64_t position);
    // What the system reports, -1 after an error. Some files (/proc) hold more: read to the
    // end rather than to Size.
    std::int64_t Size() const;

    int Handle() const { return FHandle; }
    const std::u16string& FileName() const { return FFileName; }

private:
    [[noreturn]] void RaiseTransferError(bool reading, int err) const;

    std::u16string FFileName;
    int FHandle = -1;
};
