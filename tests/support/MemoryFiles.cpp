/*
 * MemorySource uses FNext as one past the current file's index and FOffset as the position in it.
 * MemorySink gathers one open file in FBytes and copies it into files only on Finish.
 */
#include "support/MemoryFiles.h"

#include <algorithm>
#include <cstring>

bool MemorySource::NextFile(TransferFile& file) {
    if (FNext >= FFiles.size()) {
        return false;
    }
    const MemoryFile& next = FFiles[FNext++];
    // FOffset restarts with each file, so failAfter counts per file.
    file = {next.name, next.bytes.size(), next.mtime};
    FOffset = 0;
    return true;
}

std::optional<size_t> MemorySource::Read(std::span<uint8_t> into) {
    // No NextFile yet, so there is no current file to read.
    if (FNext == 0) {
        return std::nullopt;
    }
    // Checked before reading, so a file may be read past the limit: with failAfter 100 and
    // readSize 64, reads give 64, 64, then fail.
    if (failAfter && FOffset >= *failAfter) {
        return std::nullopt;
    }
    const std::string& bytes = FFiles[FNext - 1].bytes;
    // At the end of the file count is 0.
    const size_t count = std::min({into.size(), FReadSize, bytes.size() - FOffset});
    std::memcpy(into.data(), bytes.data() + FOffset, count);
    FOffset += count;
    return count;
}

bool MemorySink::Exists(const std::string& name) {
    // The file being written counts as existing, so creating it again fails.
    return files.contains(name) || (FOpen && name == FCurrent);
}

bool MemorySink::Create(const std::string& name) {
    if (FOpen || Exists(name)) {
        return false;
    }
    FCurrent = name;
    FBytes.clear();
    FOpen = true;
    return true;
}

bool MemorySink::Write(std::span<const uint8_t> bytes) {
    // The limit counts bytes of the current file only; a refused write appends nothing.
    if (!FOpen || (writeLimit && FBytes.size() + bytes.size() > *writeLimit)) {
        return false;
    }
    FBytes.append(bytes.begin(), bytes.end());
    return true;
}

bool MemorySink::Finish(std::optional<int64_t> mtime) {
    if (!FOpen) {
        return false;
    }
    files[FCurrent] = FBytes;
    mtimes[FCurrent] = mtime;
    FOpen = false;
    return true;
}

void MemorySink::Abandon() {
    if (FOpen) {
        // Its bytes are discarded; the next Create clears FBytes.
        abandoned.push_back(FCurrent);
        FOpen = false;
    }
}
