#include "text/ByteStore.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <new>
#include <utility>

#include "base/Exception.h"
#include "text/ByteSnapshot.h"
#include "text/DiskRoom.h"

namespace {

// What an empty store points at, so Data() is never null.
char gNothing[1];

// The first mapping reserves this much address space (not memory), so the
// file can grow a long way before the mapping has to move.
constexpr size_t kFirstMapping = size_t{1} << 30;

// Past this much, the bytes in memory ask for huge pages: a text that grows
// fast then costs one page fault per 2 MB instead of one per 4 KB, while a
// small text keeps small pages.
constexpr size_t kHugePage = size_t{2} << 20;

// Where a whole step does not fit (the rule or the file system refuses it),
// the file grows by half a step, and so on down to this (or to the step, if
// that is smaller).
constexpr size_t kSmallestStep = size_t{1} << 20;

size_t RoundUp(size_t bytes, size_t step) {
    return (bytes + step - 1) / step * step;
}

// Memory pages are faulted in ahead of the bytes, this much at a time, with
// one call: on some machines (virtual ones above all) a page fault costs far
// more than filling the page, and a fast device writes a page every few
// microseconds.
constexpr size_t kPrefault = size_t{256} << 10;

// Anonymous memory of length bytes (address space only until written),
// holding the first kept bytes of old, a mapping of oldLength that is gone
// afterwards. The kernel rounds lengths up to whole pages.
char* MapMemory(char* old, size_t oldLength, size_t kept, size_t length) {
    // The huge-page hint below splits a first mapping in two regions, which
    // mremap cannot grow as one (EFAULT): the bytes are then copied instead.
    void* map = old == nullptr ? MAP_FAILED : mremap(old, oldLength, length, MREMAP_MAYMOVE);
    if (map == MAP_FAILED) {
        map = mmap(nullptr, length, PROT_READ | PROT_WRITE,
                   MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
        if (map == MAP_FAILED) {
            throw std::bad_alloc();
        }
        if (old != nullptr) {
            std::memcpy(map, old, kept);
            munmap(old, oldLength);
        }
    }
    if (length > kHugePage) {
        // Only a hint: where huge pages are off, small ones serve. A mapping
        // that grows is past the ceiling already, so it is hinted whole and
        // stays one region that mremap can grow.
        const size_t small = old == nullptr ? kHugePage : 0;
        madvise(static_cast<char*>(map) + small, length - small, MADV_HUGEPAGE);
    }
    return static_cast<char*>(map);
}

// The user hears of a failed file once per run: every later failure keeps its
// text in memory in the same way.
std::function<void(const std::string&)>& TroubleReport() {
    static std::function<void(const std::string&)> report;
    return report;
}

void TellOnce(int error) {
    static std::atomic<bool> told{false};
    if (told.exchange(true)) {
        return;
    }
    const std::string text = "The text cannot be kept in the cache folder \"" +
                             ByteStore::CacheFolder() + "\": " + std::strerror(error) +
                             ". It is kept in memory instead.";
    if (TroubleReport()) {
        TroubleReport()(text);
    } else {
        std::fprintf(stderr, "%s\n", text.c_str());
    }
}

}  // namespace

void ByteStore::SetTroubleReport(std::function<void(const std::string&)> report) {
    TroubleReport() = std::move(report);
}

ByteStore::ByteStore(Limits limits) : limits_(limits), data_(gNothing) {}

ByteStore::~ByteStore() {
    Release();
}

ByteStore::ByteStore(ByteStore&& other) noexcept : limits_(other.limits_), data_(gNothing) {
    *this = std::move(other);
}

ByteStore& ByteStore::operator=(ByteStore&& other) noexcept {
    if (this != &other) {
        Release();
        limits_ = other.limits_;
        data_ = std::exchange(other.data_, gNothing);
        size_ = std::exchange(other.size_, 0);
        capacity_ = std::exchange(other.capacity_, 0);
        ready_ = std::exchange(other.ready_, 0);
        fd_ = std::exchange(other.fd_, -1);
        map_ = std::exchange(other.map_, nullptr);
        fileSize_ = std::exchange(other.fileSize_, 0);
        mapped_ = std::exchange(other.mapped_, 0);
        fileFailed_ = std::exchange(other.fileFailed_, false);
        snapshot_ = std::move(other.snapshot_);
        guarded_ = std::exchange(other.guarded_, 0);
    }
    return *this;
}

std::string ByteStore::CacheFolder() {
    // Relative paths in these variables are ignored, as the XDG rules say.
    const char* cache = std::getenv("XDG_CACHE_HOME");
    if (cache != nullptr && cache[0] == '/') {
        return std::string(cache) + "/tarnvale";
    }
    const char* home = std::getenv("HOME");
    if (home != nullptr && home[0] == '/') {
        return std::string(home) + "/.cache/tarnvale";
    }
    return "/var/tmp";
}

void ByteStore::Replace(size_t from, size_t to, std::string_view text) {
    const size_t size = size_ - (to - from) + text.size();
    if (size > capacity_ || from < guarded_) {
        MakeRoom(from, size);
    }
    if (size > ready_ && !InFile()) {
        Prefault(size);
    }
    std::memmove(data_ + from + text.size(), data_ + to, size_ - to);
    if (!text.empty()) {
        std::memcpy(data_ + from, text.data(), text.size());
    }
    size_ = size;
}

void ByteStore::AppendRepeated(size_t count, char c) {
    const size_t size = size_ + count;
    if (size > capacity_ || size_ < guarded_) {
        MakeRoom(size_, size);
    }
    if (size > ready_ && !InFile()) {
        Prefault(size);
    }
    std::memset(data_ + size_, c, count);
    size_ = size;
}

void ByteStore::Prefault(size_t size) {
    static const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
    const size_t from = ready_ / page * page;
    const size_t to = std::min(capacity_, size + kPrefault);
    // Where the kernel cannot (before Linux 5.14), the pages fault one by one
    // as before.
    madvise(data_ + from, to - from, MADV_POPULATE_WRITE);
    ready_ = to;
}

void ByteStore::Clear() {
    Release();
    data_ = gNothing;
    size_ = 0;
    capacity_ = 0;
    ready_ = 0;
    fileFailed_ = false;
}

std::shared_ptr<ByteSnapshot> ByteStore::Snapshot() const {
    if (snapshot_ && snapshot_.use_count() > 1) {
        return nullptr;
    }
    snapshot_.reset(new ByteSnapshot(data_, size_));
    guarded_ = size_;
    return snapshot_;
}

void ByteStore::MakeRoom(size_t from, size_t needed) {
    if (snapshot_ && snapshot_.use_count() == 1) {
        snapshot_.reset();  // its reader is done
        guarded_ = 0;
    }
    if (!snapshot_) {
        if (needed > capacity_) {
            Reserve(needed);
        }
        return;
    }
    std::lock_guard lock(snapshot_->lock_);
    // Growing may copy only the bytes up to the size: a snapshot's bytes
    // past it go first.
    const size_t changed = needed > capacity_ ? std::min(from, size_) : from;
    if (changed < guarded_) {
        snapshot_->tail_.insert(0, data_ + changed, guarded_ - changed);
        snapshot_->kept_ = guarded_ = changed;
    }
    if (needed > capacity_) {
        Reserve(needed);
        snapshot_->source_ = data_;
    }
}

bool ByteStore::Grow(size_t needed) {
    if (needed <= capacity_) {
        return true;
    }
    const bool read = snapshot_ && snapshot_.use_count() > 1 && guarded_ > 0;
    if (!read && needed > limits_.memoryCeiling) {
        // In memory because the file failed, the text may take no more than
        // its file could: the memory stands in for the disk.
        const size_t more = InFile() || !fileFailed_ ? RoundUp(needed, SmallestStep()) - fileSize_
                                                     : MemoryCapacityFor(needed);
        if (!DiskRoom::MayGrow(CacheFolder(), more)) {
            return false;
        }
    }
    MakeRoom(size_, needed);
    return true;
}

size_t ByteStore::SmallestStep() const {
    return std::min(limits_.fileStep, kSmallestStep);
}

size_t ByteStore::MemoryCapacityFor(size_t needed) const {
    // Below the ceiling the first growth takes all of it as address space,
    // so the bytes never move again until they go to the file.
    const size_t capacity = std::max({needed, capacity_ * 2, limits_.memoryCeiling});
    if (!fileFailed_ && needed <= limits_.memoryCeiling) {
        return std::min(capacity, limits_.memoryCeiling);
    }
    return capacity;
}

void ByteStore::Reserve(size_t needed) {
    if (InFile()) {
        if (GrowFile(needed)) {
            data_ = map_;
            capacity_ = fileSize_;
            return;
        }
        LeaveFile();
    } else if (needed > limits_.memoryCeiling && !fileFailed_ && MoveToFile(needed)) {
        return;
    }
    GrowInMemory(needed);
}

void ByteStore::GrowInMemory(size_t needed) {
    const size_t capacity = MemoryCapacityFor(needed);
    data_ = MapMemory(capacity_ == 0 ? nullptr : data_, capacity_, size_, capacity);
    capacity_ = capacity;
    ready_ = std::min(ready_, size_);  // pages past the bytes were not copied
}

bool ByteStore::MoveToFile(size_t needed) {
    const std::string folder = CacheFolder();
    std::error_code ignored;  // a folder that cannot be made fails the open below
    std::filesystem::create_directories(folder, ignored);
    std::string path = folder + "/text-XXXXXX";
    const int fd = mkostemp(path.data(), O_CLOEXEC);
    if (fd < 0) {
        TellOnce(errno);
        fileFailed_ = true;
        return false;
    }
    unlink(path.c_str());
    fd_ = fd;
    if (!GrowFile(needed)) {
        CloseFile();
        fileFailed_ = true;
        return false;
    }
    if (size_ != 0) {
        std::memcpy(map_, data_, size_);
    }
    if (capacity_ != 0) {
        munmap(data_, capacity_);
    }
    data_ = map_;
    capacity_ = fileSize_;
    return true;
}

bool ByteStore::GrowFile(size_t needed) {
    // Allocating the blocks now makes a full disk an error here, not a
    // SIGBUS on some later write into the mapping. A whole step goes while
    // the rule allows it and the file system gives it; else half a step,
    // down to the smallest, which is tried whatever the rule says (Grow
    // asked the rule for it, and an edit that did not ask grows regardless).
    const std::string folder = CacheFolder();
    size_t size = 0;
    int error = 0;
    for (size_t step = limits_.fileStep;; step /= 2) {
        const bool last = step / 2 < SmallestStep();
        size = RoundUp(needed, step);
        if (!last && !DiskRoom::MayGrow(folder, size - fileSize_)) {
            continue;
        }
        error = posix_fallocate(fd_, static_cast<off_t>(fileSize_),
                                static_cast<off_t>(size - fileSize_));
        if (error == 0 || last) {
            break;
        }
    }
    if (error != 0) {
        TellOnce(error);
        return false;
    }
    fileSize_ = size;
    if (size > mapped_) {
        const size_t length = std::max({size, mapped_ * 2, kFirstMapping});
        void* map = map_ == nullptr
                        ? mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_SHARED, fd_, 0)
                        : mremap(map_, mapped_, length, MREMAP_MAYMOVE);
        if (map == MAP_FAILED) {
            TellOnce(errno);
            return false;
        }
        map_ = static_cast<char*>(map);
        mapped_ = length;
    }
    return true;
}

void ByteStore::LeaveFile() {
    const size_t capacity = std::max(size_, size_t{1});
    char* bytes = MapMemory(nullptr, 0, 0, capacity);
    if (size_ != 0) {
        std::memcpy(bytes, map_, size_);
    }
    CloseFile();
    data_ = bytes;
    capacity_ = capacity;
    ready_ = capacity;  // every page written by the copy
    fileFailed_ = true;
}

void ByteStore::CloseFile() {
    if (map_ != nullptr) {
        munmap(map_, mapped_);
    }
    close(fd_);  // the file was unlinked: closing gives its disk back
    fd_ = -1;
    map_ = nullptr;
    fileSize_ = 0;
    mapped_ = 0;
}

void ByteStore::Release() {
    if (snapshot_ && snapshot_.use_count() > 1 && guarded_ > 0) {
        // The snapshot still reads these bytes: they become its own.
        std::lock_guard lock(snapshot_->lock_);
        if (InFile()) {
            snapshot_->release_ = [fd = fd_, map = map_, mapped = mapped_] {
                munmap(map, mapped);
                close(fd);
            };
            fd_ = -1;
            map_ = nullptr;
            fileSize_ = 0;
            mapped_ = 0;
        } else {
            snapshot_->release_ = [data = data_, capacity = capacity_] { munmap(data, capacity); };
        }
    } else if (InFile()) {
        CloseFile();
    } else if (capacity_ != 0) {
        munmap(data_, capacity_);
    }
    snapshot_.reset();
    guarded_ = 0;
}
