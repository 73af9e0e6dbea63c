#pragma once
// Replacing a file's whole content so that a failure never leaves it half written.

#include "FileStreamW.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>

// The source of a conversion was written to, truncated or replaced while it was read.
class ESourceChanged : public EFileStreamError {
public:
    using EFileStreamError::EFileStreamError;
};
// A backup could not be made: "backup NAME already exists", "cannot write backup NAME: ...".
class EBackupError : public EFileStreamError {
public:
    using EFileStreamError::EFileStreamError;
};

// Gives FileName exactly Bytes (nothing for an empty span). The new content goes to a
// private temporary file beside the destination and is renamed over it once complete; a
// symbolic link stays and its target is replaced. An existing destination keeps its owner,
// group, permission bits and extended attributes, and stays exclusively locked meanwhile; its
// new content is on disk before the rename. Where a rename would lose something (the
// destination has another hard link, or its owner or group cannot be kept) the new content is
// copied over the existing file instead, with a synced copy of the old content kept until
// that is complete. A new destination gets 0666 less the umask and is not synced: its name
// appears only once it is complete.
// Raises EFCreateError ("TFileStreamW: Cannot create file "%s". %s") when the destination is
// locked, not a regular file, not writable or cannot be created there, and EFileStreamError
// ("TFileStreamW: Write error on file "%s". %s") when the content cannot be written. On any
// error the destination keeps its previous content and no temporary file is left.
void ReplaceFileContent(const std::u16string& FileName, std::span<const std::uint8_t> Bytes);

// The same replacement fed piece by piece: the constructor checks, locks and creates as
// ReplaceFileContent does, Write appends to the temporary file, Commit puts it in place.
// Destroyed without Commit (an error on the way), it leaves the destination as it was and
// removes the temporary file. HeldHandle is a descriptor the caller already holds locked, the
// source of a conversion onto itself; when the destination is that very file, its lock is
// made exclusive rather than taken a second time.
class TReplacementFile {
public:
    explicit TReplacementFile(const std::u16string& FileName, int HeldHandle = -1);
    ~TReplacementFile();
    TReplacementFile(const TReplacementFile&) = delete;
    TReplacementFile& operator=(const TReplacementFile&) = delete;

    // Commit raises ESourceChanged ("NAME changed while it was being converted; left as it
    // was") if the file open as Handle, by SourceName, differs from what it is now in size,
    // modification or change time, or identity.
    void WatchSource(int Handle, const std::u16string& SourceName);

    void Write(const void* Buffer, std::int64_t Count);
    void Commit();

private:
    struct TImpl;
    std::unique_ptr<TImpl> FImpl;
};

// Keeps a copy of the whole content of the file open as OriginalHandle as BackupName, which
// must not exist yet. The copy is written under a temporary name beside it, given the
// original's owner, group, mode, times and extended attributes, synced, and only then linked
// under BackupName, so that a backup under that name is always whole.
void WriteBackup(int OriginalHandle, const std::u16string& BackupName);

// Test seams, empty in normal runs.
struct TReplacementSeams {
    // Called just before the new content is put in place.
    std::function<void()> BeforeCommit;
    // Called after each sync, with what it made durable: "content", "directory", "old content",
    // "destination", "backup", "backup directory".
    std::function<void(std::string_view)> Synced;
};
TReplacementSeams& ReplacementSeams();
