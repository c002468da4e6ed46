/*
 * In-memory bytes sent as a single file with no known time. Read copies from offset_ onward.
 */
#include "transferwindow/TextSource.h"

#include <algorithm>
#include <cstring>

TextSource::TextSource(std::string name, QByteArray bytes)
    : name_(std::move(name)), bytes_(std::move(bytes)) {}

bool TextSource::NextFile(TransferFile& file) {
    if (given_) {
        return false;
    }
    given_ = true;
    file.name = name_;
    file.size = static_cast<uint64_t>(bytes_.size());
    // 0 means the time is unknown.
    file.mtime = 0;
    return true;
}

std::optional<size_t> TextSource::Read(std::span<uint8_t> into) {
    // Copies what fits; once offset_ reaches the end, this returns 0.
    const size_t n = std::min(into.size(), static_cast<size_t>(bytes_.size() - offset_));
    std::memcpy(into.data(), bytes_.constData() + offset_, n);
    offset_ += static_cast<qsizetype>(n);
    return n;
}
