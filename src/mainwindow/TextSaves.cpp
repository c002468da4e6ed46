/*
 * Saves a text snapshot to a file in bounded pieces, off the user-interface thread. WriteSavedText
 * converts each piece (CR LF breaks, optional stamps, trimmed line ends, re-encoding) and writes
 * it through the FileReplacement. TextSaves::Start hands one Save to a thread that runs
 * WriteSavedText, commits on success, then sets error and ended. Poll, on a timer, joins the ended
 * threads, reports their failures and shows a running save's progress, while the destructor stops
 * and joins them all.
 */
#include "mainwindow/TextSaves.h"

#include <QFileInfo>
#include <QTimer>
#include <cerrno>
#include <exception>
#include <string>
#include <string_view>
#include <utility>

#include "app/Application.h"
#include "base/Exception.h"
#include "files/WholeFile.h"
#include "text/ByteSnapshot.h"
#include "widgets/CharsetCodec.h"

namespace {

// The stored bytes read at once; the piece written is at most twice this.
constexpr size_t kPiece = size_t{256} << 10;

// Five polls a second.
constexpr int kPollMs = 200;

}  // namespace

int WriteSavedText(const ByteSnapshot& text, FileReplacement& file, std::atomic<uint64_t>& done,
                   const std::atomic<bool>& stop, Charset charset, const SavedStamps* stamps,
                   bool trimLineEnds) {
    std::string cut;  // a character the end of a piece cut, for the next one
    std::string stored(kPiece, '\0');
    std::string piece;
    piece.reserve(2 * kPiece);
    size_t line = 0;
    const auto stamp = [&] {
        if (stamps != nullptr) {
            piece += StampPrefix(stamps->stamps.Of(line), stamps->date);
        }
    };
    size_t blanks = 0;  // trimming: blanks held back, which a line's end drops
    const auto append = [&](std::string_view bytes) {
        if (!trimLineEnds) {
            piece.append(bytes);
            return;
        }
        // e.g. with blanks 1 and bytes "ab  ": one space and "ab" are appended, then 2 are held;
        // an all-blank run only adds to blanks.
        const size_t kept = bytes.find_last_not_of(' ');
        if (kept == std::string_view::npos) {
            blanks += bytes.size();
            return;
        }
        piece.append(blanks, ' ');
        piece.append(bytes.substr(0, kept + 1));
        blanks = bytes.size() - kept - 1;
    };
    for (size_t at = 0; at < text.Size();) {
        if (stop) {
            return ECANCELED;
        }
        const size_t got = text.Read(at, stored.data(), kPiece);
        piece.clear();
        if (at == 0) {
            stamp();
        }
        const std::string_view read(stored.data(), got);
        size_t run = 0;
        for (size_t lf = read.find('\n'); lf != std::string_view::npos; lf = read.find('\n', run)) {
            append(read.substr(run, lf - run));
            blanks = 0;
            piece += "\r\n";
            run = lf + 1;
            ++line;
            // The next line's prefix is written right after each break, even when the text ends
            // there.
            stamp();
        }
        // A line cut by the piece's end goes on in the next piece; blanks is not reset, so its
        // held blanks carry over too.
        append(read.substr(run));
        if (charset != Charset::Latin1 && charset != Charset::Utf8) {
            piece = StreamToUtf8(charset, cut, piece);
            // After the last piece, a character left incomplete is decoded by itself instead of
            // dropped.
            if (at + got >= text.Size() && !cut.empty()) {
                const QByteArray rest = DecodeText(charset, cut).toUtf8();
                piece.append(rest.constData(), static_cast<size_t>(rest.size()));
            }
        }
        if (int error = file.Write(piece); error != 0) {
            return error;
        }
        at += got;
        // Counts stored bytes, the same unit as Save::size, so Poll's percentage reaches 100.
        done = at;
    }
    return 0;
}

TextSaves::TextSaves(QObject* parent, std::function<void(const QString&)> status)
    : QObject(parent), status_(std::move(status)), timer_(new QTimer(this)) {
    timer_->setInterval(kPollMs);
    connect(timer_, &QTimer::timeout, this, [this] { Poll(); });
}

// Every stop is set before the first join, so all threads wind down at once.
TextSaves::~TextSaves() {
    for (const auto& save : saves_) {
        save->stop = true;
    }
    for (const auto& save : saves_) {
        save->thread.join();
    }
}

void TextSaves::Start(std::shared_ptr<ByteSnapshot> text, std::unique_ptr<FileReplacement> file,
                      const std::string& path, Charset charset, std::optional<SavedStamps> stamps,
                      bool trimLineEnds) {
    auto save = std::make_unique<Save>();
    save->charset = charset;
    save->text = std::move(text);
    save->stamps = std::move(stamps);
    save->file = std::move(file);
    save->path = path;
    save->trimLineEnds = trimLineEnds;
    save->size = save->text->Size();
    // The pointer outlives the move: the Save stays in saves_ until Poll erases it, which follows
    // the join.
    Save* running = save.get();
    saves_.push_back(std::move(save));
    timer_->start();
    Poll();  // the progress shows from the start
    running->thread = std::thread([running] {
        int error = WriteSavedText(*running->text, *running->file, running->done, running->stop,
                                   running->charset, running->stamps ? &*running->stamps : nullptr,
                                   running->trimLineEnds);
        if (error == 0) {
            error = running->file->Commit();
        }
        running->file.reset();  // an unfinished new file goes with it
        running->text.reset();  // the text need keep nothing more for this save
        running->error = error;
        running->ended = true;
    });
}

void TextSaves::Poll() {
    QString progress;
    for (auto it = saves_.begin(); it != saves_.end();) {
        Save& save = **it;
        if (!save.ended) {
            // e.g. 512 KiB done of 2 MiB gives 25; an empty text gives 100 instead of dividing by
            // zero.
            const uint64_t percent = save.size == 0 ? 100 : save.done * 100 / save.size;
            // With several saves, the last running one in the list is the one shown.
            progress = QStringLiteral("Saving ") +
                       QFileInfo(QString::fromLocal8Bit(save.path.c_str())).fileName() +
                       QStringLiteral(": ") + QString::number(percent) + QStringLiteral("%");
            ++it;
            continue;
        }
        // ended is set last in the thread, so this join only waits for its exit.
        save.thread.join();
        const int error = save.error;
        // Copied because erase destroys the Save.
        const std::string path = save.path;
        it = saves_.erase(it);
        if (error != 0) {
            Application::HandleException(std::make_exception_ptr(
                EFileError("Cannot create file \"" + path + "\": " + WholeFileErrorText(error))));
        }
    }
    if (saves_.empty()) {
        timer_->stop();
    }
    status_(progress);
}
