#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "transfer/TransferFiles.h"

// Transfer files held in memory, for the engines' tests and fuzz target.

struct MemoryFile {
    std::string name;
    std::string bytes;
    int64_t mtime = 0;
};

// Sends the files in order. Reads return at most readSize bytes; with
// failAfter set, reading fails once that many bytes of a file were read.
class MemorySource : public TransferSource {
  public:
    explicit MemorySource(std::vector<MemoryFile> files, size_t readSize = 4096)
        : FFiles(std::move(files)), FReadSize(readSize) {}

    bool NextFile(TransferFile& file) override;
    std::optional<size_t> Read(std::span<uint8_t> into) override;

    std::optional<size_t> failAfter;

  private:
    std::vector<MemoryFile> FFiles;
    size_t FReadSize;
    size_t FNext = 0;
    size_t FOffset = 0;
};

// Keeps what was received: the completed files by name (with the time they
// were given), and the name of each file abandoned. With writeLimit set, a
// write that would pass that many bytes in one file fails (a full disk).
class MemorySink : public TransferSink {
  public:
    bool Exists(const std::string& name) override;
    bool Create(const std::string& name) override;
    bool Write(std::span<const uint8_t> bytes) override;
    bool Finish(std::optional<int64_t> mtime) override;
    void Abandon() override;

    std::map<std::string, std::string> files;
    std::map<std::string, std::optional<int64_t>> mtimes;
    std::vector<std::string> abandoned;
    std::optional<size_t> writeLimit;

  private:
    std::string FCurrent;
    std::string FBytes;
    bool FOpen = false;
};
