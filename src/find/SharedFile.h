#pragma once

#include <cstddef>
#include <memory>

// A duplicate of a text store's file descriptor, so the file (already
// unlinked) and its bytes stay readable for as long as a search holds it, even
// after the store has closed its own descriptor (Clear All). Closed when the
// last holder lets go.
class SharedFile {
  public:
    // Nothing when the descriptor cannot be duplicated.
    static std::shared_ptr<const SharedFile> Duplicate(int fd);
    ~SharedFile();
    SharedFile(const SharedFile&) = delete;
    SharedFile& operator=(const SharedFile&) = delete;

    int Descriptor() const { return fd_; }
    // Whether fd names this same file.
    bool Same(int fd) const;

  private:
    explicit SharedFile(int fd) : fd_(fd) {}
    int fd_;
};

// A read-only mapping of the start of a SharedFile, owned by one thread. It
// grows (and may move) only when its owner asks, never under a reader.
class FileMapping {
  public:
    explicit FileMapping(std::shared_ptr<const SharedFile> file) : file_(std::move(file)) {}
    ~FileMapping();
    FileMapping(const FileMapping&) = delete;
    FileMapping& operator=(const FileMapping&) = delete;

    const SharedFile* File() const { return file_.get(); }
    // The first size bytes, mapped; nullptr when the mapping failed. size
    // must not pass the file's end.
    const char* Map(size_t size);

    // Maps in the pages of bytes [from, to) at once (a piece at a time: the
    // call holds the process's memory map, which the window's thread may be
    // waiting for).
    void Populate(size_t from, size_t to) const;

  private:
    std::shared_ptr<const SharedFile> file_;
    char* map_ = nullptr;
    size_t mapped_ = 0;
};
