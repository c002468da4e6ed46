/*
 * A thread that counts and finds a search's matches. The window thread changes orders_ under a
 * lock; the thread wakes, copies them to now_, and works one piece of piece_ bytes per turn,
 * reporting through onCount_ and onFind_. The stable text is a mapped file or copy_, grown by each
 * order's appended bytes. A tail past stableEnd is searched whole, once per tail. A new generation
 * restarts all the state; a new request starts a find, which runs before further counting.
 */
#include "find/SearchWorker.h"

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>

#include "find/LineBreaks.h"

namespace {

constexpr auto kReportEvery = std::chrono::milliseconds(30);

// The worker's niceness: a search yields the processor to the threads that
// take in and show received data, and takes what they leave.
constexpr int kNiceness = 10;

// The start of the line that holds offset at.
size_t LineStartOf(std::string_view text, size_t at) {
    const void* found = at == 0 ? nullptr : memrchr(text.data(), '\n', at);
    return found == nullptr
               ? 0
               : static_cast<size_t>(static_cast<const char*>(found) - text.data()) + 1;
}

}  // namespace

SearchWorker::SearchWorker(size_t piece, std::function<void(CountReport)> onCount,
                           std::function<void(FindReport)> onFind)
    : piece_(std::max<size_t>(piece, 1)),
      onCount_(std::move(onCount)),
      onFind_(std::move(onFind)),
      thread_([this] { Run(); }) {}

// quit_ is set under the lock so that Wait sees it; join waits for the step under way.
SearchWorker::~SearchWorker() {
    {
        const std::lock_guard<std::mutex> hold(lock_);
        quit_ = true;
    }
    wake_.notify_one();
    thread_.join();
}

void SearchWorker::Order(const std::function<void(Orders&)>& change) {
    {
        const std::lock_guard<std::mutex> hold(lock_);
        change(orders_);
        changed_ = true;
    }
    wake_.notify_one();
}

void SearchWorker::Run() {
    // On Linux a thread's own niceness is set through its thread id; where
    // that fails, the search just competes as before.
    setpriority(PRIO_PROCESS, static_cast<id_t>(gettid()), kNiceness);
    // Each turn does one piece and goes back to Wait, so new orders are taken between pieces.
    while (Wait()) {
        if (!Busy()) {
            continue;
        }
        if (find_.active) {
            FindStep();
        } else {
            CountStep();
        }
    }
}

bool SearchWorker::Busy() const {
    if (!now_.pattern || failed_) {
        return false;
    }
    // While the stable text is still being handed over, a find waits for
    // all of it (it must know where the text ends), the count for more.
    const bool waiting = !now_.complete && (find_.active || countAt_ >= now_.stableEnd);
    return !waiting && (find_.active || !CountDone());
}

bool SearchWorker::CountDone() const {
    // The cap ends the count only without the filter, which needs every matching line. Being done
    // also needs the current tail searched.
    const bool capped = counted_ >= kCountLimit && !now_.collectLines;
    return ((countAt_ >= now_.stableEnd && now_.complete) || capped) &&
           searchedTail_ == now_.tail.get();
}

bool SearchWorker::Wait() {
    std::unique_lock<std::mutex> hold(lock_);
    while (!quit_ && !changed_ && !Busy()) {
        wake_.wait(hold);
    }
    if (quit_) {
        return false;
    }
    if (!changed_) {
        return true;
    }
    changed_ = false;
    const bool restart = orders_.generation != now_.generation;
    // The appended bytes are moved out, so each reaches copy_ once. The lock is released before
    // the work below.
    std::string appended = std::move(orders_.appended);
    orders_.appended.clear();
    now_ = orders_;
    hold.unlock();
    // Restart clears copy_ before this same order's bytes are appended, so they begin the new
    // text.
    if (restart) {
        Restart();
    }
    if (now_.file) {
        copy_.clear();
    } else {
        copy_ += appended;
    }
    // Only a new request starts a find; an order repeating the request leaves the find under way.
    if (now_.request != lastRequest_) {
        lastRequest_ = now_.request;
        find_ = Find{.active = true,
                     .request = now_.request,
                     .backward = now_.backward,
                     .origin = now_.origin};
    }
    return true;
}

void SearchWorker::Restart() {
    copy_.clear();
    copy_.shrink_to_fit();
    stable_ = {};
    failed_ = false;
    find_ = {};
    countAt_ = 0;
    countLine_ = 0;
    counted_ = 0;
    linesFrom_ = 0;
    searchedTail_ = nullptr;
    keptTail_.reset();
    pending_ = {};
    lastReport_ = {};
}

bool SearchWorker::ReadStable() {
    if (now_.file) {
        if (!mapping_ || mapping_->File() != now_.file.get()) {
            mapping_ = std::make_unique<FileMapping>(now_.file);
        }
        const char* data = mapping_->Map(now_.stableEnd);
        if (data == nullptr) {
            // A failed map ends any find as not found and reports the failure; failed_ then keeps
            // Busy false until Restart clears it.
            failed_ = true;
            if (find_.active) {
                EndFind(false);
            }
            pending_.failed = true;
            ReportCount(true);
            return false;
        }
        stable_ = {data, now_.stableEnd};
    } else {
        mapping_.reset();
        // copy_ may hold bytes past stableEnd; only those before it are stable.
        stable_ = {copy_.data(), std::min(copy_.size(), now_.stableEnd)};
    }
    return true;
}

void SearchWorker::Populate(size_t from, size_t to) const {
    if (now_.file && mapping_) {
        mapping_->Populate(from, to);
    }
}

size_t SearchWorker::PieceEnd(size_t lo) const {
    const size_t end = stable_.size();
    size_t hi = std::min(end, lo + piece_);
    // In bytes mode a piece ends after a '\n', as FindIn needs. With piece_ 4096, lo 0 and the
    // last '\n' below 4096 at 4000, the piece ends at 4001; a line longer than a piece runs on to
    // its '\n' or the end.
    if (!now_.pattern->Bytes() || hi == end) {
        return hi;
    }
    const void* lf = memrchr(stable_.data() + lo, '\n', hi - lo);
    if (lf == nullptr) {
        lf = std::memchr(stable_.data() + hi, '\n', end - hi);
    }
    return lf == nullptr ? end
                         : static_cast<size_t>(static_cast<const char*>(lf) - stable_.data()) + 1;
}

size_t SearchWorker::PieceStart(size_t hi) const {
    const size_t lo = hi - std::min(hi, piece_);
    return now_.pattern->Bytes() ? LineStartOf(stable_, lo) : lo;
}

std::vector<FindHit> SearchWorker::TailHits() const {
    std::vector<FindHit> hits;
    if (now_.tail) {
        now_.pattern->FindIn(*now_.tail, now_.tailFrom, now_.tailLine, hits);
        // Hits ending within the stable text are dropped, since the stable passes find those.
        std::erase_if(hits, [&](const FindHit& hit) { return hit.end <= now_.stableEnd; });
    }
    return hits;
}

void SearchWorker::CountStep() {
    if (!ReadStable()) {
        return;
    }
    const FindPattern& pattern = *now_.pattern;
    const bool capped = counted_ >= kCountLimit && !now_.collectLines;
    if (countAt_ < stable_.size() && !capped) {
        const size_t lo = countAt_;
        const size_t hi = PieceEnd(lo);
        // Reading from before lo makes matches that cross into the piece whole; the line of from
        // is countLine_ less the breaks between from and lo.
        const size_t from = pattern.ReadFrom(stable_, lo);
        // Lines are counted only for the filter (bytes count them anyway).
        const bool lines = now_.collectLines || pattern.Bytes();
        const size_t line =
            lines ? countLine_ - CountLineBreaks(stable_.data() + from, lo - from) : 0;
        std::vector<FindHit> hits;
        Populate(from, hi);
        const size_t endLine =
            pattern.FindIn(stable_.substr(from, hi - from), from, line, hits, lines);
        for (const FindHit& hit : hits) {
            if (hit.end <= lo) {
                continue;  // the piece before found it
            }
            // Past kCountLimit, starts are no longer kept, but with the filter on the scan goes on
            // for lines.
            if (counted_ < kCountLimit) {
                ++counted_;
                pending_.starts.push_back(hit.start);
            }
            if (now_.collectLines) {
                for (size_t l = std::max(hit.line, linesFrom_); l <= hit.endLine; ++l) {
                    pending_.lines.push_back(l);
                }
                linesFrom_ = std::max(linesFrom_, hit.endLine + 1);
            }
        }
        countLine_ = endLine;
        countAt_ = hi;
        if (countAt_ < stable_.size() || searchedTail_ != now_.tail.get()) {
            ReportCount(false);
            return;
        }
    }
    // Each tail is searched once. keptTail_ holds it alive, so a later tail cannot reuse its
    // address and be taken for it.
    if (searchedTail_ != now_.tail.get()) {
        pending_.newTail = true;
        pending_.tailHits = TailHits();
        searchedTail_ = now_.tail.get();
        keptTail_ = now_.tail;
    }
    ReportCount(true);
}

void SearchWorker::ReportCount(bool force) {
    const auto now = std::chrono::steady_clock::now();
    if (!force && now - lastReport_ < kReportEvery) {
        return;
    }
    lastReport_ = now;
    pending_.generation = now_.generation;
    pending_.count = counted_;
    pending_.caughtUp = CountDone();
    onCount_(std::move(pending_));
    pending_ = {};
}

void SearchWorker::EndFind(bool found, const FindHit& hit) {
    find_.active = false;
    onFind_({.generation = now_.generation,
             .request = find_.request,
             .found = found,
             .wrapped = find_.wrapped,
             .hit = hit});
}

void SearchWorker::FindStep() {
    if (!ReadStable()) {
        return;
    }
    const size_t end = stable_.size();
    const size_t origin = find_.origin;
    if (!find_.started) {
        find_.started = true;
        find_.at = find_.backward ? std::min(origin, end) : origin;
    }
    if (find_.backward) {
        // Before the origin, then (wrapped) after it; the tail's matches come
        // after every stable one.
        const size_t from = find_.wrapped ? origin : 0;
        const size_t to = find_.wrapped ? static_cast<size_t>(-1) : origin;
        if (!find_.tailDone) {
            find_.tailDone = true;
            const std::vector<FindHit> tail = TailHits();
            for (auto it = tail.rbegin(); it != tail.rend(); ++it) {
                if (it->start >= from && it->start < to) {
                    EndFind(true, *it);
                    return;
                }
            }
        }
        // Pieces are searched back until at reaches from. Then a first pass wraps, starting again
        // from the end with the tail first; a wrapped pass ends as not found.
        if (find_.at > from && find_.at > 0) {
            FindBackward(from, to);
            return;
        }
        if (find_.wrapped) {
            EndFind(false);
            return;
        }
        find_.wrapped = true;
        find_.tailDone = false;
        find_.at = end;
        return;
    }
    // After the origin, then (wrapped) before it.
    const size_t from = find_.wrapped ? 0 : origin;
    // For example, with a 5-byte text query and origin 1000, the wrapped pass goes on while at is
    // below 1004, where a match starting at 999 ends.
    const size_t to = find_.wrapped ? origin : static_cast<size_t>(-1);
    // Wrapped, the pass goes on as far as a match that starts before the
    // origin can reach.
    if (find_.at < end &&
        (!find_.wrapped || find_.at < now_.pattern->ReadTo(stable_, std::min(origin, end)))) {
        FindForward(from, to);
        return;
    }
    // Tail matches come after every stable one, so they are tried once the stable text is done.
    for (const FindHit& hit : TailHits()) {
        if (hit.start >= from && hit.start < to) {
            EndFind(true, hit);
            return;
        }
    }
    if (find_.wrapped) {
        EndFind(false);
        return;
    }
    find_.wrapped = true;
    find_.at = 0;
}

void SearchWorker::FindForward(size_t from, size_t to) {
    const FindPattern& pattern = *now_.pattern;
    const size_t lo = find_.at;
    const size_t hi = PieceEnd(lo);
    // The first piece of a pass starts at its origin (in bytes mode at the
    // origin's line); later ones read back far enough for matches that
    // began in the piece before.
    const bool first = lo == from;
    const size_t read =
        first ? (pattern.Bytes() ? LineStartOf(stable_, lo) : lo) : pattern.ReadFrom(stable_, lo);
    std::vector<FindHit> hits;
    Populate(read, hi);
    pattern.FindIn(stable_.substr(read, hi - read), read, 0, hits, false);
    for (const FindHit& hit : hits) {
        // Hits in later pieces that end at or before lo were seen in the piece before. Hits come
        // in order, so the first one in range is the next match.
        if ((first || hit.end > lo) && hit.start >= from && hit.start < to) {
            EndFind(true, hit);
            return;
        }
    }
    find_.at = hi;
}

void SearchWorker::FindBackward(size_t from, size_t to) {
    const FindPattern& pattern = *now_.pattern;
    const size_t hi = find_.at;
    const size_t lo = PieceStart(hi);
    // Reading on to ReadTo(hi) makes a match that starts before hi but ends after it whole.
    const size_t read = pattern.ReadTo(stable_, hi);
    std::vector<FindHit> hits;
    Populate(lo, read);
    pattern.FindIn(stable_.substr(lo, read - lo), lo, 0, hits, false);
    // Walking the hits from the end finds the last match before hi first.
    for (auto it = hits.rbegin(); it != hits.rend(); ++it) {
        if (it->start < hi && it->start >= from && it->start < to) {
            EndFind(true, *it);
            return;
        }
    }
    find_.at = lo;
}
