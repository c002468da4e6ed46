/*
 * The window-thread half of a text search: it hands a SearchWorker the stable bytes of a
 * TextBuffer, as copies or as a duplicated file descriptor, plus a copy of the open tail, and
 * takes the worker's reports back as queued calls. Restart bumps the generation, clears everything
 * handed and received, and orders the worker afresh. Update then hands over whatever grew since.
 * Request numbers a find, and TakeFind answers only the latest request of the current generation.
 * TakeCount merges count reports that Count, IndexOf and MatchingLines read.
 */
#include "find/TextSearch.h"

#include <algorithm>

#include "find/LineBreaks.h"

TextSearch::TextSearch(const TextBuffer& buffer, const Options& options, QObject* parent)
    : QObject(parent), buffer_(buffer), options_(options) {
    // A zero-interval single shot that runs Update on the next event-loop turn, so a large store
    // in memory is copied copyStep bytes at a time.
    copyMore_.setSingleShot(true);
    copyMore_.setInterval(0);
    connect(&copyMore_, &QTimer::timeout, this, &TextSearch::Update);
    // The reports cross to this thread as queued calls; those still queued
    // when this object goes are dropped with it.
    worker_ = std::make_unique<SearchWorker>(
        options_.piece,
        [this](SearchWorker::CountReport report) {
            // Moved into a shared pointer so the queued lambda holds the report without copying
            // its vectors.
            auto shared = std::make_shared<SearchWorker::CountReport>(std::move(report));
            QMetaObject::invokeMethod(
                this, [this, shared] { TakeCount(std::move(*shared)); }, Qt::QueuedConnection);
        },
        [this](SearchWorker::FindReport report) {
            QMetaObject::invokeMethod(
                this, [this, report] { TakeFind(report); }, Qt::QueuedConnection);
        });
    // The baseline Update compares with: any other value of Rewrites() restarts.
    rewrites_ = buffer_.Rewrites();
}

TextSearch::~TextSearch() {
    worker_.reset();  // joined: nothing more is posted
}

bool TextSearch::SetQuery(const FindQuery& query) {
    query_ = query;
    std::optional<FindPattern> pattern = FindPattern::Compile(query);
    pattern_ = pattern ? std::make_shared<const FindPattern>(std::move(*pattern)) : nullptr;
    Restart();
    // An empty query has no pattern but is not an error, so it still returns true.
    return pattern_ != nullptr || query.text.empty();
}

void TextSearch::SetCollectLines(bool collect) {
    if (collect != collectLines_) {
        collectLines_ = collect;
        Restart();
    }
}

void TextSearch::Restart() {
    ++generation_;
    rewrites_ = buffer_.Rewrites();
    // A new query over the same file keeps the worker's mapping of it.
    const ByteStore& store = buffer_.Stored();
    // The duplicate is kept only while the store is still in a file with the same device and
    // inode.
    if (!file_ || !store.InFile() || !file_->Same(store.File())) {
        file_.reset();
    }
    handedEnd_ = 0;
    tail_.clear();
    tailFrom_ = 0;
    sentTail_ = false;
    allHanded_ = false;
    stableStarts_.clear();
    stableLines_.clear();
    tailHits_.clear();
    caughtUp_ = pattern_ == nullptr;
    // Cancels a pending find: Finding() turns false, so TakeFind drops its late report.
    answered_ = request_;
    worker_->Order([&](SearchWorker::Orders& orders) {
        // Defaults drop any appended bytes the worker has not taken yet, the file and the tail.
        // The request is set to the current one so the worker starts no find.
        orders = SearchWorker::Orders{};
        orders.generation = generation_;
        orders.pattern = pattern_;
        orders.collectLines = collectLines_;
        orders.request = request_;  // the worker has it: no new find
    });
    emit restarted();
    // handedEnd_ is now 0, so this hands the stable text over from its start.
    Update();
}

void TextSearch::Update() {
    const ByteStore& store = buffer_.Stored();
    // After a rewrite, or once the store leaves the file we hold, the bytes already handed may
    // differ.
    if (buffer_.Rewrites() != rewrites_ || (file_ && !store.InFile())) {
        Restart();
        return;
    }
    if (!pattern_) {
        return;
    }
    // With the last line open, the stable text ends where it begins.
    size_t stableEnd = store.Size();
    const size_t openLine = buffer_.LineCount() == 0 ? 0 : buffer_.LineCount() - 1;
    if (options_.openLastLine) {
        stableEnd = StoreOffset({openLine, 0});
    }
    if (stableEnd < handedEnd_) {
        Restart();  // cannot happen without a rewrite; never read stale bytes
        return;
    }
    const size_t handedBefore = handedEnd_;
    std::string appended;
    if (store.InFile() && !file_) {
        file_ = SharedFile::Duplicate(store.File());
    }
    if (file_) {
        handedEnd_ = stableEnd;
    } else {
        // With copyStep 8 MiB and 20 MiB stable, the turns hand over 8, 16 and then 20 MiB, and
        // the timer keeps running until the last one.
        const size_t to = std::min(stableEnd, handedEnd_ + options_.copyStep);
        appended.assign(store.Data() + handedEnd_, to - handedEnd_);
        handedEnd_ = to;
        if (handedEnd_ < stableEnd) {
            copyMore_.start();
        }
    }
    allHanded_ = handedEnd_ == stableEnd;
    std::shared_ptr<const std::string> tail;
    size_t tailLine = 0;
    if (options_.openLastLine && allHanded_) {
        // The tail copy starts where the pattern says, for stableEnd, and runs to the store's end.
        const size_t from = pattern_->ReadFrom(store.View(), stableEnd);
        const std::string_view bytes = store.View().substr(from);
        // The tail is sent again only when its start or its bytes changed, or it was never sent.
        if (!sentTail_ || from != tailFrom_ || bytes != tail_) {
            sentTail_ = true;
            tail_.assign(bytes);
            tailFrom_ = from;
            tail = std::make_shared<const std::string>(tail_);
            // The tail's first line: back from the open line by the line breaks between from and
            // stableEnd.
            tailLine = openLine - CountLineBreaks(store.Data() + from, stableEnd - from);
        }
    }
    // Nothing new to order. The exception is a file with nothing handed yet, which is still sent
    // once.
    if (handedEnd_ == handedBefore && !tail && !(file_ && handedBefore == 0)) {
        return;
    }
    caughtUp_ = false;
    worker_->Order([&](SearchWorker::Orders& orders) {
        // The worker has not taken the earlier bytes yet, so the new ones go after them, keeping
        // the order and losing none.
        if (orders.appended.empty()) {
            orders.appended = std::move(appended);  // no second copy
        } else {
            orders.appended += appended;
        }
        orders.file = file_;
        orders.stableEnd = handedEnd_;
        orders.complete = allHanded_;
        if (tail) {
            orders.tail = tail;
            orders.tailFrom = tailFrom_;
            orders.tailLine = tailLine;
        }
    });
}

void TextSearch::FindNext(TextPos from) {
    retried_ = false;
    Request(from, false);
}

void TextSearch::FindPrevious(TextPos from) {
    retried_ = false;
    Request(from, true);
}

void TextSearch::Request(TextPos from, bool backward) {
    Update();
    if (!pattern_) {
        return;
    }
    // The position is clamped to the stored lines and to its line's length.
    from.line = std::min(from.line, buffer_.StoredLines() - 1);
    from.column = std::min(from.column, buffer_.LineLength(from.line));
    ++request_;
    requestFrom_ = from;
    requestBackward_ = backward;
    worker_->Order([&](SearchWorker::Orders& orders) {
        orders.request = request_;
        orders.backward = backward;
        orders.origin = StoreOffset(from);
    });
}

void TextSearch::TakeFind(SearchWorker::FindReport report) {
    // Drops reports of an older generation, of a superseded request, or of a find that was
    // cancelled.
    if (report.generation != generation_ || report.request != request_ || !Finding()) {
        return;
    }
    // Update may restart, which changes generation_.
    Update();  // a rewrite since restarts, dropping this
    if (report.generation != generation_) {
        return;
    }
    answered_ = request_;
    if (!report.found) {
        retried_ = false;
        emit notFound();
        return;
    }
    report.hit.line = buffer_.PosOfStored(report.hit.start).line;
    // end is one past the hit's last byte, so end - 1 gives the line it ends in.
    report.hit.endLine = buffer_.PosOfStored(report.hit.end - 1).line;
    if (!StillThere(report.hit)) {
        // Found in a copy of the line in progress that has changed since:
        // once more, with the line as it is now.
        if (!retried_) {
            // Only one retry, so a line that keeps changing ends in notFound instead of looping.
            retried_ = true;
            Request(requestFrom_, requestBackward_);
            return;
        }
        retried_ = false;
        emit notFound();
        return;
    }
    retried_ = false;
    emit found(report.hit, report.wrapped);
}

bool TextSearch::StillThere(const FindHit& hit) const {
    // The hit must still lie inside the current lines it was mapped to.
    if (hit.endLine >= buffer_.StoredLines()) {
        return false;
    }
    const size_t from = StoreOffset({hit.line, 0});
    const size_t to = StoreOffset({hit.endLine, buffer_.LineLength(hit.endLine)});
    if (hit.start < from || hit.end > to) {
        return false;
    }
    std::vector<FindHit> hits;
    // The pattern is run again over those lines as they are now, and the exact hit must be among
    // the results.
    pattern_->FindIn(buffer_.Stored().View().substr(from, to - from), from, hit.line, hits);
    return std::find(hits.begin(), hits.end(), hit) != hits.end();
}

void TextSearch::TakeCount(SearchWorker::CountReport report) {
    if (report.generation != generation_) {
        return;
    }
    if (buffer_.Rewrites() != rewrites_) {
        Update();  // restarts
        return;
    }
    for (const size_t start : report.starts) {
        // Starts past kCountLimit are not kept.
        if (stableStarts_.size() < kCountLimit) {
            stableStarts_.push_back(start);
        }
    }
    stableLines_.insert(stableLines_.end(), report.lines.begin(), report.lines.end());
    if (report.newTail) {
        // Each report carries every tail match, so the old ones are replaced, not added to.
        tailHits_ = std::move(report.tailHits);
    }
    // The worker may have caught up only with the bytes handed so far, while copyMore_ still has
    // more to copy.
    caughtUp_ = report.caughtUp && allHanded_;
    emit countChanged();
}

size_t TextSearch::Count() const {
    return std::min(kCountLimit, stableStarts_.size() + tailHits_.size());
}

size_t TextSearch::IndexOf(size_t start) const {
    // lower_bound relies on the stable starts arriving in ascending order.
    const auto at = std::lower_bound(stableStarts_.begin(), stableStarts_.end(), start);
    if (at != stableStarts_.end() && *at == start) {
        return static_cast<size_t>(at - stableStarts_.begin()) + 1;
    }
    for (size_t k = 0; k < tailHits_.size(); ++k) {
        // Tail hits are numbered after the stable ones. With 3 stable starts, tail hit k = 1 is
        // match 5, but only within the limit.
        if (tailHits_[k].start == start && stableStarts_.size() + k < kCountLimit) {
            return stableStarts_.size() + k + 1;
        }
    }
    return 0;
}

std::vector<size_t> TextSearch::MatchingLines(size_t from) const {
    std::vector<size_t> lines(
        stableLines_.begin() + static_cast<std::ptrdiff_t>(std::min(from, stableLines_.size())),
        stableLines_.end());
    const size_t lastStable = stableLines_.empty() ? 0 : stableLines_.back() + 1;
    for (const FindHit& hit : tailHits_) {
        for (size_t line = hit.line; line <= hit.endLine; ++line) {
            if (line >= lastStable && (lines.empty() || line > lines.back())) {
                lines.push_back(line);
            }
        }
    }
    return lines;
}

TextPos TextSearch::StartOf(const FindHit& hit) const {
    // The column is the byte distance from the line's start offset.
    return {hit.line, hit.start - StoreOffset({hit.line, 0})};
}

TextPos TextSearch::EndOf(const FindHit& hit) const {
    return {hit.endLine, hit.end - StoreOffset({hit.endLine, 0})};
}
