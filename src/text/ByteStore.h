#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

class ByteSnapshot;

// A growable run of bytes at one address: held in memory while it is small,
// and moved into a memory-mapped temporary file once it passes a ceiling, so
// a text of any size costs file pages (which the kernel writes back and drops
// as it needs) rather than anonymous memory.
//
// The file lies in CacheFolder(); it is unlinked as soon as it is made, so
// nothing is left behind, and Clear() gives back both the memory and the
// disk. If the file cannot be made or grown (folder not writable, disk full),
// the bytes stay in memory, as in a store without a ceiling, and the program
// is told once per run through the trouble report (standard error until one
// is set); the report is made in the middle of an edit, on the editing thread.
//
// The file grows only where DiskRoom allows it when the text asks first (see
// Grow); an edit that grows the store without asking grows it regardless.
// A text kept in memory because its file failed is held to the same rule,
// as if its bytes were in the file, so it cannot outgrow what the disk
// would have given it.
//
// Data() is valid until the next change. Appending is O(1) amortised, on disk
// too: the file grows in steps, and the mapping reserves room ahead so it
// rarely moves. In memory the whole ceiling is reserved as address space at
// the first byte (pages cost memory only once written), and past 2 MB the
// kernel is asked for huge pages, so a fast-growing text neither moves nor
// takes a page fault every 4 KB. Nothing throws but allocation failure (std::bad_alloc).
// Everything here runs on one thread, but for what a snapshot reads.
class ByteStore {
  public:
    struct Limits {
        size_t memoryCeiling = size_t{16} << 20;  // the most kept in memory
        size_t fileStep = size_t{64} << 20;       // the file grows by this much
    };

    // Who hears, once per run, that a text could not go to its file. Set it
    // before the first store is made; it must not edit a text itself.
    static void SetTroubleReport(std::function<void(const std::string&)> report);

    explicit ByteStore(Limits limits);
    ~ByteStore();
    ByteStore(ByteStore&& other) noexcept;
    ByteStore& operator=(ByteStore&& other) noexcept;
    ByteStore(const ByteStore&) = delete;
    ByteStore& operator=(const ByteStore&) = delete;

    const char* Data() const { return data_; }
    size_t Size() const { return size_; }
    std::string_view View() const { return {data_, size_}; }
    char Back() const { return data_[size_ - 1]; }
    // Bytes the store holds without growing.
    size_t Capacity() const { return capacity_; }
    // Makes room for needed bytes. False, changing nothing, only when that
    // needs a larger file (or, after the file failed, more memory) than
    // DiskRoom allows and no snapshot still reads the store's bytes (the
    // text should drop its oldest bytes instead); a
    // snapshot being read lets the file grow past the rule, so the bytes it
    // reads stay where they are.
    bool Grow(size_t needed);
    // The size of the file (0 while the bytes are in memory).
    size_t FileBytes() const { return fileSize_; }
    // True while the bytes are in the file.
    bool InFile() const { return fd_ >= 0; }
    // The file's descriptor while InFile(), else -1. The file never shrinks
    // while it is open, and holds every byte of the store at the offsets of
    // Data(), so a reader on another thread may map a duplicate of it and read
    // below a Size() it was told of.
    int File() const { return fd_; }

    void PushBack(char c) {
        if (size_ == capacity_ || size_ < guarded_) {
            MakeRoom(size_, size_ + 1);
        }
        data_[size_++] = c;
    }
    void PopBack() { --size_; }
    // Appends count copies of c.
    void AppendRepeated(size_t count, char c);
    // Replaces the bytes [from, to) with text (text must not point into the
    // store); the bytes after them move.
    void Replace(size_t from, size_t to, std::string_view text);
    // Drops every byte and gives back the memory and the file.
    void Clear();

    // The bytes as they are now, for another thread to read while this store
    // goes on changing (see ByteSnapshot); taking it changes nothing here.
    // One at a time: nullptr while an earlier one is still held elsewhere.
    std::shared_ptr<ByteSnapshot> Snapshot() const;

    // Where the files go: $XDG_CACHE_HOME/tarnvale, else ~/.cache/tarnvale,
    // else /var/tmp.
    static std::string CacheFolder();

  private:
    // Before the bytes from `from` on change and the store holds needed
    // bytes: hands a snapshot the old bytes it still reads here, then grows.
    void MakeRoom(size_t from, size_t needed);
    void Reserve(size_t needed);
    void GrowInMemory(size_t needed);
    // Faults in the memory pages for size bytes and some way beyond.
    void Prefault(size_t size);
    // Each returns false (after telling the program) when the file failed.
    bool MoveToFile(size_t needed);
    // The least the file grows by when the whole step does not fit.
    size_t SmallestStep() const;
    // What GrowInMemory reserves for needed bytes.
    size_t MemoryCapacityFor(size_t needed) const;
    // Makes the file hold needed bytes (in whole steps, or smaller ones when
    // the file system has no room for a whole one) and maps it all.
    bool GrowFile(size_t needed);
    // Back to memory with the bytes, the file closed; no file until Clear.
    void LeaveFile();
    // Unmaps and closes the file; the members that describe it start afresh.
    void CloseFile();
    // Frees the memory or closes the file, leaving data_, size_ and capacity_
    // for the caller to set.
    void Release();

    Limits limits_;
    char* data_;
    size_t size_ = 0;
    size_t capacity_ = 0;  // bytes usable at data_: allocated, or in the file
    size_t ready_ = 0;     // bytes in memory whose pages are faulted in
    int fd_ = -1;
    char* map_ = nullptr;
    size_t fileSize_ = 0;
    size_t mapped_ = 0;        // length of the file's mapping (past the file's end)
    bool fileFailed_ = false;  // the file failed: memory until the next Clear
    // The snapshot taken last, and how many bytes from the start it still
    // reads from here (0 when none does).
    mutable std::shared_ptr<ByteSnapshot> snapshot_;
    mutable size_t guarded_ = 0;
};
