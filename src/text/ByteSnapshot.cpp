/*
 * Serves copies of a fixed-size byte range under lock_, and runs release_ when destroyed.
 */
#include "text/ByteSnapshot.h"

#include <algorithm>
#include <cstring>

ByteSnapshot::ByteSnapshot(const char* source, size_t size)
    : size_(size), source_(source), kept_(size) {}

ByteSnapshot::~ByteSnapshot() {
    if (release_) {
        release_();
    }
}

size_t ByteSnapshot::Read(size_t offset, char* out, size_t length) const {
    if (offset >= size_) {
        return 0;
    }
    length = std::min(length, size_ - offset);
    std::lock_guard lock(lock_);
    size_t done = 0;
    // A read spanning kept_ splits: with kept_ 10, offset 8 and length 4, two bytes come from
    // source_ and two from tail_[0].
    if (offset < kept_) {
        done = std::min(length, kept_ - offset);
        std::memcpy(out, source_ + offset, done);
    }
    if (done < length) {
        std::memcpy(out + done, tail_.data() + (offset + done - kept_), length - done);
    }
    return length;
}
