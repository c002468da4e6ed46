#pragma once

#include <QObject>
#include <QTimer>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "find/FindPattern.h"
#include "find/SearchWorker.h"
#include "find/SharedFile.h"
#include "text/TextBuffer.h"

// Finding text (or, in the dump list, bytes) in a TextBuffer without holding
// the window's thread: the scanning runs on a worker (SearchWorker), in
// pieces, over the memory copy or a mapping of the store's file, while the
// window goes on painting, taking keys and adding text.
//
// The window thread calls Update() after the text changed (the find bar does
// so whenever the view shows a change, and before it uses any result). Text
// that grows at the end is searched as it comes, during a find too. Any other
// change to the bytes already stored (Clear All, an edit, the store leaving
// its file) starts a new generation: every result of the old one is dropped,
// and offsets from it are never used (restarted() tells the user of them).
//
// How it stays safe beside a growing store: the worker never reads the
// store. On the window thread, Update() hands it the stable bytes, which the
// buffer promises unchanged until Rewrites() changes (TextBuffer): while the
// store is in memory, as copies of the bytes added since the last call (at
// most Options::copyStep bytes a call, the rest on the next turn of the event loop);
// once the store is in its file, as a duplicate of the file's descriptor and
// the length that is stable, which the worker maps on its own (the file never
// shrinks while open, and our duplicate keeps it after Clear All). With
// openLastLine (the dump list, which rewrites its line in progress in
// place) the last counted line is not stable: it is copied on every Update and
// searched again.
//
// Counting stops at kCountLimit matches (unless matching lines are
// collected). Results come as signals on the window thread. Nothing throws
// but allocation failure; a file that cannot be mapped ends the generation's
// search as if nothing were found.
class TextSearch : public QObject {
    Q_OBJECT

  public:
    static constexpr size_t kCountLimit = SearchWorker::kCountLimit;

    struct Options {
        // The last counted line is rewritten in place (the dump list).
        bool openLastLine = false;
        // The most bytes the worker scans between two looks at its orders.
        size_t piece = SearchWorker::kPiece;
        // The most bytes of a store in memory copied for the worker at once.
        size_t copyStep = size_t{8} << 20;
    };

    TextSearch(const TextBuffer& buffer, const Options& options, QObject* parent = nullptr);
    ~TextSearch() override;

    // A new query starts a new generation; an empty or invalid one stops
    // searching. Returns false for a query that cannot be matched (bytes that
    // are not hex pairs).
    bool SetQuery(const FindQuery& query);
    const FindQuery& Query() const { return query_; }
    const FindPattern* Pattern() const { return pattern_.get(); }
    // Whether MatchingLines() is kept (the filter); turning it on starts a new
    // generation.
    void SetCollectLines(bool collect);

    void Update();

    // Asks for the first match after from (its start at or after it), or the
    // last one before it (starting before it), wrapping at the ends; found()
    // or notFound() answers, unless a newer request or a restart comes first.
    void FindNext(TextPos from);
    void FindPrevious(TextPos from);
    bool Finding() const { return request_ != answered_; }

    // Matches counted so far (at most kCountLimit), and whether every byte
    // known has been counted.
    size_t Count() const;
    bool CountDone() const { return caughtUp_; }
    bool CountCapped() const { return stableStarts_.size() >= kCountLimit; }
    // 1-based place of a match starting at store offset start among those
    // counted, or 0 when it is not (yet) among them.
    size_t IndexOf(size_t start) const;
    // Lines holding a match, in order (with SetCollectLines), from the
    // from-th on. The first StableLineCount() of them stay as they are until
    // restarted(); those after may still change (the dump's line in
    // progress).
    std::vector<size_t> MatchingLines(size_t from = 0) const;
    size_t StableLineCount() const { return stableLines_.size(); }

    // A hit's positions in the text (valid until the text changes).
    TextPos StartOf(const FindHit& hit) const;
    TextPos EndOf(const FindHit& hit) const;
    // The store offset of pos.
    size_t StoreOffset(TextPos pos) const { return buffer_.OffsetOf(pos) - pos.line; }

  signals:
    void found(const FindHit& hit, bool wrapped);
    void notFound();
    void countChanged();
    // Results were dropped (the text was rewritten, or the query changed);
    // a pending find was dropped too.
    void restarted();

  private:
    void Restart();
    void Request(TextPos from, bool backward);
    void TakeCount(SearchWorker::CountReport report);
    void TakeFind(SearchWorker::FindReport report);
    // Whether hit still matches the text as it is now.
    bool StillThere(const FindHit& hit) const;

    const TextBuffer& buffer_;
    const Options options_;
    FindQuery query_;
    std::shared_ptr<const FindPattern> pattern_;
    bool collectLines_ = false;

    uint64_t generation_ = 0;
    uint64_t rewrites_ = 0;
    std::shared_ptr<const SharedFile> file_;
    size_t handedEnd_ = 0;    // stable bytes handed to the worker
    bool allHanded_ = false;  // the worker has every stable byte
    std::string tail_;        // the copy of the open tail last sent
    size_t tailFrom_ = 0;
    bool sentTail_ = false;
    QTimer copyMore_;

    uint64_t request_ = 0;
    uint64_t answered_ = 0;
    TextPos requestFrom_;
    bool requestBackward_ = false;
    bool retried_ = false;

    std::vector<size_t> stableStarts_;
    std::vector<size_t> stableLines_;
    std::vector<FindHit> tailHits_;
    bool caughtUp_ = false;

    std::unique_ptr<SearchWorker> worker_;
};
