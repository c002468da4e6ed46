#pragma once

#include <cstddef>
#include <functional>
#include <mutex>
#include <string>

class ByteStore;

// The bytes a ByteStore held when the snapshot was taken, readable from any
// thread while the store goes on changing on its own. It costs no copy of the
// text: it reads the store's own bytes, and the store hands it the old bytes
// of a range before changing them (at the end of a console's text, its last
// line) and hands it its whole storage when it is cleared or destroyed. Made
// only by ByteStore::Snapshot.
class ByteSnapshot {
  public:
    ByteSnapshot(const ByteSnapshot&) = delete;
    ByteSnapshot& operator=(const ByteSnapshot&) = delete;
    ~ByteSnapshot();

    size_t Size() const { return size_; }
    // Copies the bytes [offset, offset + length), clipped to Size(), to out;
    // returns how many. It may wait for the store's thread while the store
    // moves or hands over bytes (never longer than that takes), and the store
    // may wait for it: read in pieces of a few hundred KB.
    size_t Read(size_t offset, char* out, size_t length) const;

  private:
    friend class ByteStore;
    ByteSnapshot(const char* source, size_t size);

    const size_t size_;
    mutable std::mutex lock_;
    // Guarded by lock_: the store's bytes [0, kept_) are still the
    // snapshot's, at source_; tail_ holds the snapshot's bytes after them.
    const char* source_;
    size_t kept_;
    std::string tail_;
    // The store's storage once handed over: gives it back at the end.
    std::function<void()> release_;
};
