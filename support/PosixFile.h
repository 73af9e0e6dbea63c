#pragma once
// Descriptor-level helpers shared by the file stream and the content replacement;
// used inside support/ only.

#include <cstdint>
#include <string>

// Stands for "the name is not a regular file" where an errno value is expected.
inline constexpr int ErrNotRegularFile = -1;

// The system's text for err, without trailing spaces, control characters and dots.
std::string SystemReason(int err);

// fileName made absolute against the current directory (not resolved), as a message shows it.
std::string MessageFileName(const std::u16string& fileName);

// Opens path without ever blocking (a FIFO, a held lock) and only if it is a regular file,
// then takes the advisory lock (LOCK_EX, LOCK_SH or 0 for none). Returns the descriptor,
// or -1 with err set.
int OpenRegularFile(const std::string& path, int flags, int lock, int& err);

// Transfer until count bytes, the end of the file or an error; return how many moved.
// err is 0 unless a call failed.
std::int64_t ReadFully(int fd, void* buffer, std::int64_t count, int& err);
std::int64_t WriteFully(int fd, const void* buffer, std::int64_t count, int& err);
