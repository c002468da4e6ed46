#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "find/FindPattern.h"
#include "find/SharedFile.h"

// The part of a text search that runs on a thread of its own (see
// TextSearch, which is all the window thread sees of it).
//
// What the worker reads: the text's stable bytes [0, stableEnd), which the
// window thread promises never to change while the generation stays the same,
// either from its own copy (handed over in `appended` pieces) or from its own
// mapping of the store's file; and the open tail [tailFrom, end), a copy made
// on the window thread. It never touches the text store itself, so the store
// may grow, move to its file or be cleared at any time.
//
// It works in pieces (kPiece bytes unless told otherwise) and looks at its
// orders between pieces, so a new query, a new generation or a new request
// takes effect within one piece. It counts lines only where they are asked
// for (the matching lines) or cost nothing more (bytes in the dump).
class SearchWorker {
  public:
    static constexpr size_t kPiece = size_t{4} << 20;
    static constexpr size_t kCountLimit = 100'000;

    // The window thread's orders.
    struct Orders {
        uint64_t generation = 0;
        std::shared_ptr<const FindPattern> pattern;  // null: nothing to do
        bool collectLines = false;
        std::shared_ptr<const SharedFile> file;  // the stable bytes are in it, else in the copy
        std::string appended;  // stable bytes after the copy's end (taken by the worker)
        size_t stableEnd = 0;
        bool complete = false;  // stableEnd is the end of the stable text, not of a copy under way
        std::shared_ptr<const std::string> tail;  // bytes [tailFrom, stableEnd + ...)
        size_t tailFrom = 0;
        size_t tailLine = 0;   // the line tailFrom is in
        uint64_t request = 0;  // a new number asks for a new find
        bool backward = false;
        size_t origin = 0;  // store offset the find starts at
    };

    // Matches of the whole text found so far (from the start), sent as they
    // come.
    struct CountReport {
        uint64_t generation = 0;
        size_t count = 0;               // stable matches, at most kCountLimit
        std::vector<size_t> starts;     // of stable matches, new since the last report
        std::vector<size_t> lines;      // new lines holding (part of) a stable match
        bool newTail = false;           // tailHits are those of a newer tail
        std::vector<FindHit> tailHits;  // all matches that end in the tail
        bool caughtUp = false;          // every stable byte and the latest tail searched
        bool failed = false;            // the text could not be read
    };
    // A find's answer; the hit's lines are not counted (the window thread
    // knows them from its line index).
    struct FindReport {
        uint64_t generation = 0;
        uint64_t request = 0;
        bool found = false;
        bool wrapped = false;
        FindHit hit;
    };

    // The callbacks run on the worker's thread. piece: the most bytes
    // scanned between two looks at the orders.
    SearchWorker(size_t piece, std::function<void(CountReport)> onCount,
                 std::function<void(FindReport)> onFind);
    ~SearchWorker();
    SearchWorker(const SearchWorker&) = delete;
    SearchWorker& operator=(const SearchWorker&) = delete;

    // Changes the orders (under the lock) and wakes the worker.
    void Order(const std::function<void(Orders&)>& change);

  private:
    struct Find {
        bool active = false;
        uint64_t request = 0;
        bool backward = false;
        size_t origin = 0;
        bool wrapped = false;
        bool started = false;
        size_t at = 0;  // next piece starts (forward) or ends (backward) here
        bool tailDone = false;
    };

    void Run();
    // Takes the orders; false when the worker is to stop.
    bool Wait();
    void Restart();
    // The stable bytes as far as they are known; false when they cannot be read.
    bool ReadStable();
    void CountStep();
    void FindStep();
    // One forward piece from find_.at; hits with start in [from, to).
    void FindForward(size_t from, size_t to);
    void FindBackward(size_t from, size_t to);
    bool Busy() const;
    // Maps in the file's pages of the stable bytes [from, to) (file only).
    void Populate(size_t from, size_t to) const;
    // Every stable byte (up to the limit) and the latest tail counted.
    bool CountDone() const;
    // Where a piece that starts at lo, or ends at hi, ends or starts: at
    // most piece_ bytes, and in bytes mode at a line's edge.
    size_t PieceEnd(size_t lo) const;
    size_t PieceStart(size_t hi) const;
    void EndFind(bool found, const FindHit& hit = {});
    std::vector<FindHit> TailHits() const;
    void ReportCount(bool force);

    const size_t piece_;
    std::function<void(CountReport)> onCount_;
    std::function<void(FindReport)> onFind_;

    std::mutex lock_;
    std::condition_variable wake_;
    bool quit_ = false;
    bool changed_ = false;
    Orders orders_;  // under lock_

    // The worker's own state.
    Orders now_;  // the orders in force (appended always empty)
    std::string copy_;
    std::unique_ptr<FileMapping> mapping_;
    std::string_view stable_;
    bool failed_ = false;
    uint64_t lastRequest_ = 0;
    Find find_;
    size_t countAt_ = 0;
    size_t countLine_ = 0;
    size_t counted_ = 0;
    size_t linesFrom_ = 0;  // lines before it have been reported
    const std::string* searchedTail_ = nullptr;
    std::shared_ptr<const std::string> keptTail_;  // keeps searchedTail_ alive
    CountReport pending_;
    std::chrono::steady_clock::time_point lastReport_;
    std::thread thread_;
};
