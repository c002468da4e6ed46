#pragma once

#include <sys/stat.h>

#include <cstddef>
#include <string>
#include <string_view>

// Reading and replacing a file as a whole, for small files that must never be
// seen half written (the settings file). Both report failure as an errno value
// instead of throwing, so each caller decides whether a failure is an error.

// Reads the regular file at Path into Content. Returns 0 on success, ENOENT
// when nothing is at the path, EFBIG when it holds more than MaxSize bytes,
// or the errno of the failure; something that is not a regular file (a
// folder, a pipe, a device) gives EISDIR or EINVAL and is never opened in a
// way that could block. Content is empty on failure.
int ReadWholeFile(const std::string& Path, std::string& Content, std::size_t MaxSize);

// Replaces the file at Path with Content so that the path always holds either
// the old or the new content, even across a crash or a full disk: the content
// goes to a new file in the same folder, is flushed to the disk, and is then
// renamed over the old one. The folder is not flushed after the rename, which
// would add a second, slower disk flush to every write; without it a crash can
// lose the newest replacement but never leave a mixture. A symbolic link at
// Path is followed and its target replaced; an existing file's permission bits
// are kept.
//
// What is at Path is never turned into something else: a folder gives EISDIR,
// anything else that is not a regular file (a pipe, a device, a socket)
// EINVAL, and a file without write permission for this user, or one that is
// read-only for everyone, EACCES. A file with more than one name (hard links)
// is written in place, so every name keeps showing it: the content is first
// written and flushed to a new file as above (which proves the disk holds
// it), then copied over the old content with checked writes and flushed.
//
// Returns 0 on success or the errno of the failure, in which case no
// temporary file is left behind and the old file is untouched; only a disk
// error in the middle of an in-place copy can leave that file part written.
int ReplaceWholeFile(const std::string& Path, const std::string& Content);

// The replacement of ReplaceWholeFile with the content given in pieces, so a
// content of any size is never in memory at once; the same guarantees and the
// same refusals. Begin checks what is at Path and makes the new file; Write
// adds a piece to it; Commit flushes it and puts it in place. Each returns 0
// or the errno of the failure; after a failure only the destructor is
// meaningful. Destroyed before a successful Commit, the new file is removed
// and the old one is untouched. Not shared between threads, but it may move
// to another thread between calls.
class FileReplacement {
  public:
    FileReplacement() = default;
    ~FileReplacement();
    FileReplacement(const FileReplacement&) = delete;
    FileReplacement& operator=(const FileReplacement&) = delete;

    int Begin(const std::string& Path);
    int Write(std::string_view Piece);
    int Commit();

  private:
    std::string FTarget;
    std::string FTemporary;  // empty once renamed or removed
    struct stat FOld {};
    bool FExists = false;
    int FFd = -1;
    std::size_t FSize = 0;  // bytes written to the new file
};

// The reason for a message naming the file: the refusals above in words,
// every other errno as the system describes it.
std::string WholeFileErrorText(int Error);
