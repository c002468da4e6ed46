#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

// The files a transfer reads and writes, behind two small interfaces, so the
// protocol engines never touch the file system: the window gives them files
// on disk, tests give them memory.

// A file to send: its name without folders, its size in bytes, and its
// modification time in seconds since 1970 (0 when unknown).
struct TransferFile {
    std::string name;
    uint64_t size = 0;
    int64_t mtime = 0;
};

// The files to send, one after the other. Read is sequential within the
// current file; an engine never reads a file twice.
class TransferSource {
  public:
    virtual ~TransferSource() = default;
    // Moves to the next file (the first on the first call) and describes it;
    // false when there is none left.
    virtual bool NextFile(TransferFile& file) = 0;
    // Fills the start of into with the current file's next bytes and returns
    // how many: 0 at its end, nullopt if the file could not be read.
    virtual std::optional<size_t> Read(std::span<uint8_t> into) = 0;
};

// Where received files go. The engine decides the name; the sink creates,
// writes and closes. Every call but Exists reports failure by returning false
// (the engine then ends the transfer naming the file).
class TransferSink {
  public:
    virtual ~TransferSink() = default;
    virtual bool Exists(const std::string& name) = 0;
    // Creates the file, which does not exist, and makes it current.
    virtual bool Create(const std::string& name) = 0;
    virtual bool Write(std::span<const uint8_t> bytes) = 0;
    // The current file is complete: closes it and, when mtime is given, sets
    // its modification time (seconds since 1970).
    virtual bool Finish(std::optional<int64_t> mtime) = 0;
    // The current file will not be completed: closes it. Whether a partial
    // file is kept or deleted is the sink's choice.
    virtual void Abandon() = 0;
};
