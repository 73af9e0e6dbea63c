#pragma once
// Descriptor-level helpers shared by the file stream and the content replacement;
// used inside support/ only.

#include <cstdint>
#include <string>

// Stand for "the name is not a regular file" and "another program holds a conflicting lock"
// where an errno value is expected.
inline constexpr int ErrNotRegularFile = -1;
inline constexpr int ErrInUse = -2;

// True for a name the system would cut short: a NUL inside makes it name another file.
inline bool HasNul(const std::string& path) {
    return path.find('\0') != std::string::npos;
}

// The system's text for err, without trailing spaces, control characters and dots.
std::string SystemReason(int err);

// fileName made absolute against the current directory (not resolved), as a message shows it.
std::string MessageFileName(const std::u16string& fileName);
// name with a NUL shown as '?', which would otherwise end the message there.
std::string ShownName(std::string name);

// Opens path without ever blocking (a FIFO, a held lock) and only if it is a regular file,
// then takes the advisory lock (LOCK_EX, LOCK_SH or 0 for none). Returns the descriptor,
// or -1 with err set (EINVAL for a name with a NUL, ErrInUse for a conflicting lock).
int OpenRegularFile(const std::string& path, int flags, int lock, int& err);

// Transfer until count bytes, the end of the file or an error; return how many moved.
// err is 0 unless a call failed.
std::int64_t ReadFully(int fd, void* buffer, std::int64_t count, int& err);
std::int64_t WriteFully(int fd, const void* buffer, std::int64_t count, int& err);

// Copies all of from, from its start to its end whatever size it reports, to the start of
// to; neither descriptor's position moves. Returns the bytes copied, or -1 with err set.
std::int64_t CopyContent(int from, int to, int& err);

// Takes lock (LOCK_EX or LOCK_SH) without waiting; 0 or the error (ErrInUse for a conflict).
// A file system without locks counts as locked: the locks are advisory anyway.
int LockFile(int fd, int lock);

// Gives to what from holds beside its bytes, as far as the system lets the running user:
// owner and group, extended attributes (POSIX ACLs among them), then the permission bits of
// old. Only the permission bits must succeed; 0 or the error.
int CopyFileAttributes(int from, const struct stat& old, int to);
// True where to's owner and group are old's.
bool OwnerKept(int to, const struct stat& old);
