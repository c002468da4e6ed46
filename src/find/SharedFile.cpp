#include "find/SharedFile.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

std::shared_ptr<const SharedFile> SharedFile::Duplicate(int fd) {
    const int copy = fcntl(fd, F_DUPFD_CLOEXEC, 0);
    if (copy < 0) {
        return nullptr;
    }
    return std::shared_ptr<const SharedFile>(new SharedFile(copy));
}

SharedFile::~SharedFile() {
    close(fd_);
}

bool SharedFile::Same(int fd) const {
    struct stat mine {};
    struct stat other {};
    return fstat(fd_, &mine) == 0 && fstat(fd, &other) == 0 && mine.st_dev == other.st_dev &&
           mine.st_ino == other.st_ino;
}

FileMapping::~FileMapping() {
    if (map_ != nullptr) {
        munmap(map_, mapped_);
    }
}

const char* FileMapping::Map(size_t size) {
    if (size <= mapped_ && map_ != nullptr) {
        return map_;
    }
    // Room ahead, so a growing text is mapped again only now and then; the
    // pages past the file's end are never read.
    static const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
    const size_t length =
        (std::max({size, mapped_ * 2, size_t{64} << 20}) + page - 1) / page * page;
    void* map = map_ == nullptr
                    ? mmap(nullptr, length, PROT_READ, MAP_SHARED, file_->Descriptor(), 0)
                    : mremap(map_, mapped_, length, MREMAP_MAYMOVE);
    if (map == MAP_FAILED) {
        return nullptr;
    }
    map_ = static_cast<char*>(map);
    mapped_ = length;
    return map_;
}

void FileMapping::Populate(size_t from, size_t to) const {
    // The pages are in the page cache (the store wrote them): mapping a
    // piece's worth in one call costs less than a fault for every few of
    // them. Where the kernel cannot (before Linux 5.14) they fault in as read.
    static const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
    const size_t start = from / page * page;
    if (map_ != nullptr && to > start && to <= mapped_) {
        madvise(map_ + start, to - start, MADV_POPULATE_READ);
    }
}
