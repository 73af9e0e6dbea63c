#pragma once
// Replacing a file's whole content so that a failure never leaves it half written.

#include <cstdint>
#include <memory>
#include <span>
#include <string>

// Gives FileName exactly Bytes (nothing for an empty span). The new content goes to a
// temporary file beside the destination, is flushed to disk and then renamed over it; a
// symbolic link stays and its target is replaced. An existing destination keeps its
// permission bits and stays exclusively locked meanwhile; a new one gets 0666 less the umask.
// Raises EFCreateError ("TFileStreamW: Cannot create file "%s". %s") when the destination is
// locked, not a regular file, not writable or cannot be created there, and EFileStreamError
// ("TFileStreamW: Write error on file "%s". %s") when the content cannot be written. On any
// error the destination keeps its previous content and no temporary file is left.
void ReplaceFileContent(const std::u16string& FileName, std::span<const std::uint8_t> Bytes);

// The same replacement fed piece by piece: the constructor checks, locks and creates as
// ReplaceFileContent does, Write appends to the temporary file, Commit puts it in place.
// Destroyed without Commit (an error on the way), it leaves the destination as it was and
// removes the temporary file. HeldHandle is a descriptor the caller already holds with an
// exclusive lock, the source of a conversion onto itself; when the destination is that very
// file it is not locked a second time.
class TReplacementFile {
public:
    explicit TReplacementFile(const std::u16string& FileName, int HeldHandle = -1);
    ~TReplacementFile();
    TReplacementFile(const TReplacementFile&) = delete;
    TReplacementFile& operator=(const TReplacementFile&) = delete;

    void Write(const void* Buffer, std::int64_t Count);
    void Commit();

private:
    struct TImpl;
    std::unique_ptr<TImpl> FImpl;
};
