/*
 * Two find benchmarks over about a gigabyte of generated 80-column lines. RunFind fills a memo
 * directly, opens its find bar and times two things: a word that is only on the last line until it
 * is selected, then a word on every thousandth line until the count finishes. RunTerminalFind
 * feeds the same lines through the main window's terminal in chunks of at least 1 MiB. It then
 * times opening find, the first match, closing the bar and a save to file, while tracking
 * anonymous resident memory. Both use TurnGaps to find the event loop's longest stall and return a
 * line of figures or a failure reason.
 */
#include "FindBench.h"

#include <QAction>
#include <QCheckBox>
#include <QLineEdit>
#include <QTimer>
#include <QVBoxLayout>
#include <QWidget>
#include <algorithm>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <utility>

#include "BenchApplication.h"
#include "BenchDialogs.h"
#include "Usage.h"
#include "find/FindBar.h"
#include "mainwindow/MainWindow.h"
#include "mainwindow/TextSaves.h"
#include "terminal/TerminalView.h"
#include "widgets/Memo.h"

namespace {

constexpr size_t kLineWidth = 80;
// Line numbers ending in kEvery - 1 (999, 1999, …) carry the counted word, so n lines hold n /
// kEvery matches; 12,195,121 lines hold 12,195.
constexpr size_t kEvery = 1000;
// Every runUntil wait gives up after this many seconds, and the run then fails.
constexpr double kLimitSeconds = 120;

// Seconds of processor time this thread has used.
double ThreadCpu() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

// Converts to whole milliseconds, rounded by printf; 0.0126 s gives "13".
std::string Ms(double seconds) {
    char text[32];
    std::snprintf(text, sizeof text, "%.0f", seconds * 1000);
    return text;
}

// The event loop's turns, timed by a 1 ms timer once started; with the
// longest gap, the processor time this thread had in it (a gap with little
// of it is the machine's scheduler, not the window's work). onTurn runs at
// every turn.
class TurnGaps {
  public:
    // On each timeout, the wall time since the previous tick is compared with the longest gap so
    // far; a new longest also keeps the thread CPU spent in the same span.
    explicit TurnGaps(std::function<void()> onTurn = [] {}) : onTurn_(std::move(onTurn)) {
        tick_.setTimerType(Qt::PreciseTimer);
        QObject::connect(&tick_, &QTimer::timeout, [this] {
            const double now = Now();
            const double cpu = ThreadCpu();
            if (now - lastTick_ > longest_) {
                longest_ = now - lastTick_;
                longestCpu_ = cpu - lastCpu_;
            }
            lastTick_ = now;
            lastCpu_ = cpu;
            onTurn_();
        });
    }
    // Sets the baseline here so the first gap is measured from the start and not from zero, which
    // would report the whole clock as one gap.
    void Start() {
        lastTick_ = Now();
        lastCpu_ = ThreadCpu();
        // A 1 ms period means any gap well above 1 ms is time the loop could not run the timer.
        tick_.start(1);
    }
    void Stop() { tick_.stop(); }
    double Longest() const { return longest_; }
    double LongestCpu() const { return longestCpu_; }

  private:
    std::function<void()> onTurn_;
    QTimer tick_;
    double lastTick_ = 0;
    double lastCpu_ = 0;
    double longest_ = 0;
    double longestCpu_ = 0;
};

// 80 columns: the line's number, then filler; every kEvery-th line carries
// the counted word, the last one the word found first.
std::string Line(size_t number, bool last) {
    std::string line = std::to_string(number) + " ";
    line += number % kEvery == kEvery - 1 ? "status WATCHWORD ok " : "status nominal ok ";
    if (last) {
        line += "FIRSTWORD ";
    }
    // Pads in ten-letter blocks and then cuts to exactly kLineWidth; "999 status WATCHWORD ok "
    // (24 characters) grows to 84 and is cut to 80.
    while (line.size() < kLineWidth) {
        line += "abcdefghij";
    }
    line.resize(kLineWidth);
    return line;
}

}  // namespace

SessionFigures RunFind(BenchApplication& application, double scale) {
    // One line per 82 bytes, with at least kEvery lines; scale 1 gives 1e9 / 82 = 12,195,121
    // lines.
    const size_t lines =
        std::max<size_t>(kEvery, static_cast<size_t>(1e9 * scale) / (kLineWidth + 2));
    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    auto* console = new TMemo;
    console->SetWordWrap(false);
    console->SetTabWidth(8);
    auto* bar = new FindBar(*console, false);
    layout->addWidget(console, 1);
    layout->addWidget(bar);
    window.resize(800, 600);
    window.show();
    for (size_t i = 0; i < lines; ++i) {
        console->TypeRun(Line(i, i + 1 == lines));
        if (i + 1 < lines) {
            // No break follows the last line, so the last line's index is lines - 1, which the
            // first-match check compares against.
            console->Perform(WM_CHAR, '\r', 0);
        }
    }
    // Puts the insertion point at the top, so finding the first word crosses the whole text.
    console->Select(0, 0);
    bar->Open();
    // Lets the window lay out and paint before anything is timed.
    application.processEvents();

    TurnGaps gaps;
    // Turns the event loop until done() holds or kLimitSeconds pass; returns the elapsed seconds,
    // or -1 on timeout, which the checks below report as failure.
    const auto runUntil = [&](const std::function<bool()>& done) {
        const double start = Now();
        while (!done() && Now() - start < kLimitSeconds) {
            application.processEvents(QEventLoop::WaitForMoreEvents);
        }
        return done() ? Now() - start : -1.0;
    };
    // Started after the fill, so the fill's own blocking does not count as a gap.
    gaps.Start();

    const TextBuffer& buffer = console->Buffer();
    const size_t lastLine = lines - 1;
    bar->Box()->setText(QStringLiteral("firstword"));
    const double first =
        runUntil([&] { return buffer.HasSelection() && buffer.SelectionStart().line == lastLine; });
    bar->Box()->setText(QStringLiteral("watchword"));
    // Finishes only when the count is done with at least one match; a finished count of zero keeps
    // waiting.
    const double count =
        runUntil([&] { return bar->Search().CountDone() && bar->Search().Count() > 0; });
    gaps.Stop();
    if (first < 0 || count < 0) {
        return {{}, "the find did not end within " + std::to_string(kLimitSeconds) + " s"};
    }
    const size_t expected = lines / kEvery;
    if (bar->Search().Count() != expected) {
        return {{},
                "counted " + std::to_string(bar->Search().Count()) + " matches, not " +
                    std::to_string(expected)};
    }
    return {"find_1gb first_ms=" + Ms(first) + " count_ms=" + Ms(count) + " ui_max_block_ms=" +
                Ms(gaps.Longest()) + " ui_max_block_cpu_ms=" + Ms(gaps.LongestCpu()) + " bytes=" +
                std::to_string(buffer.TextLength()) + " matches=" + std::to_string(expected),
            {}};
}

SessionFigures RunTerminalFind(BenchApplication& application, double scale) {
    const size_t lines =
        std::max<size_t>(kEvery, static_cast<size_t>(1e9 * scale) / (kLineWidth + 2));
    auto form = std::make_unique<TForm1>();
    form->show();
    form->TerminalMode_Check->setChecked(true);
    application.processEvents();
    std::string chunk;
    for (size_t i = 0; i < lines; ++i) {
        chunk += Line(i, i + 1 == lines);
        if (i + 1 < lines) {
            chunk += "\r\n";
        }
        // Sends a chunk once it reaches 1 MiB, and the remainder with the last line, turning the
        // event loop between chunks.
        if (chunk.size() >= (size_t{1} << 20) || i + 1 == lines) {
            form->Terminal1->Receive(chunk);
            chunk.clear();
            application.processEvents();
        }
    }
    application.processEvents();
    // Trims the heap before the baseline, so memory freed during the feed is not counted as
    // growth.
    TrimHeap();
    const size_t anonBefore = AnonResidentBytes();
    size_t anonHighest = anonBefore;

    // Each timer turn samples RssAnon, so anonHighest catches peaks between the timed steps as
    // well as after them.
    TurnGaps gaps([&] { anonHighest = std::max(anonHighest, AnonResidentBytes()); });
    const auto runUntil = [&](const std::function<bool()>& done) {
        const double start = Now();
        while (!done() && Now() - start < kLimitSeconds) {
            application.processEvents(QEventLoop::WaitForMoreEvents);
        }
        return done() ? Now() - start : -1.0;
    };
    // Runs a synchronous step, samples memory after it and returns its wall seconds.
    const auto timed = [&](const std::function<void()>& work) {
        const double start = Now();
        work();
        anonHighest = std::max(anonHighest, AnonResidentBytes());
        return Now() - start;
    };
    gaps.Start();

    const double open = timed([&] { form->Find1->trigger(); });
    const TextBuffer& shown = form->TerminalText1->Buffer();
    form->FindBar3->Box()->setText(QStringLiteral("firstword"));
    const double first = runUntil([&] {
        // A selection on the final line marks the match; line + 1 >= LineCount accepts only that
        // last line.
        return shown.HasSelection() && shown.SelectionStart().line + 1 >= shown.LineCount();
    });
    const double close = timed([&] { form->FindBar3->Close(); });
    runUntil([&] { return !form->Terminal1->isHidden(); });

    const std::filesystem::path path = std::filesystem::temp_directory_path() / "tarnvale-find.txt";
    // The recording dialogs hand this path to the next save dialog, so Save to File writes there
    // without blocking.
    BenchDialogs::AnswerNextSave(path.string());
    const double saveStart = Now();
    const double saveCall = timed([&] { form->SavetoFile1->trigger(); });
    // save_ms runs from before the trigger until FTextSaves reports nothing running.
    runUntil([&] { return form->FTextSaves->Running() == 0; });
    const double save = Now() - saveStart;
    gaps.Stop();
    std::error_code error;
    // With the error_code overload, a missing file throws nothing; file_size then yields
    // static_cast<uintmax_t>(-1), which fails the size check.
    const uintmax_t saved = std::filesystem::file_size(path, error);
    std::filesystem::remove(path, error);
    // 82 bytes per line; 12,195,121 lines give 999,999,922 bytes.
    const size_t expectedBytes = lines * (kLineWidth + 2);
    if (first < 0) {
        return {{}, "the find did not end within " + std::to_string(kLimitSeconds) + " s"};
    }
    if (saved != expectedBytes) {
        return {{},
                "saved " + std::to_string(saved) + " bytes, not " + std::to_string(expectedBytes) +
                    BenchDialogs::TakeShown()};
    }
    // anon_growth_mb is the growth shifted right by 20, whole mebibytes rounded down.
    return {"find_1gb_terminal open_ms=" + Ms(open) + " first_ms=" + Ms(first) +
                " close_ms=" + Ms(close) + " save_call_ms=" + Ms(saveCall) +
                " save_ms=" + Ms(save) + " ui_max_block_ms=" + Ms(gaps.Longest()) +
                " ui_max_block_cpu_ms=" + Ms(gaps.LongestCpu()) +
                " anon_growth_mb=" + std::to_string((anonHighest - anonBefore) >> 20) +
                " bytes=" + std::to_string(saved),
            {}};
}
