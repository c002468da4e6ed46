#include "LongSessions.h"

#include <QPushButton>
#include <QTabWidget>
#include <QTimer>
#include <algorithm>
#include <atomic>
#include <cstdio>
#include <functional>
#include <memory>
#include <vector>

#include "BenchApplication.h"
#include "DevicePty.h"
#include "PortLink.h"
#include "Usage.h"
#include "Workloads.h"
#include "app/Comm.h"
#include "mainwindow/MainWindow.h"
#include "text/TextBuffer.h"
#include "widgets/CommPortNoBox.h"
#include "widgets/Memo.h"

namespace {

// Far above what a flat text store needs, far below what the machine has: a
// run that passes it is stopped rather than let the machine swap.
constexpr size_t kAnonCap = size_t{4} << 30;
constexpr char kCapped[] = "stopped at the memory or time cap";
constexpr double kStallSeconds = 10;
constexpr double kSettleSeconds = 0.1;
// How often RssAnon is checked against the cap. Each check reads a /proc file
// on the user-interface thread, whose share the steady run measures: at 20 a
// second they were 2% of it.
constexpr double kMemoryReadSeconds = 0.25;
// The most a hostile run may take; past it the run reports what it got.
constexpr double kHostileSeconds = 60;

std::string Fixed(double value, int decimals) {
    char text[64];
    std::snprintf(text, sizeof text, "%.*f", decimals, value);
    return text;
}

std::string Count(double value) {
    return std::to_string(static_cast<long long>(value));
}

// A shown main window on the console page with COM1 opened on a fresh
// pseudo-terminal; counts the bytes its watcher announced.
class ConsoleSession {
  public:
    explicit ConsoleSession(const std::filesystem::path& portsFolder)
        : FLink(portsFolder, device.SlavePath()) {
        // What earlier runs freed is given back, so RssAnon starts from this
        // run's own state.
        TrimHeap();
        form = std::make_unique<TForm1>();
        form->show();
        form->PageControl1->setCurrentWidget(form->TabSheet1);
        const auto programHandler = form->Comm1->OnCommReceive;
        form->Comm1->OnCommReceive = [this, programHandler](QObject* sender, uint16_t size) {
            programHandler(sender, size);
            FAnnounced += size;
        };
        form->CommPortNoBox1->setEditText(QStringLiteral("COM1"));
        form->TryPortOpenBtn->click();
        // The window's first paints and layout are no part of a run.
        const double until = Now() + 0.2;
        while (Now() < until) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        }
    }
    ~ConsoleSession() {
        device.StopWriting();
        device.JoinWriter();
        form.reset();
        TrimHeap();
    }

    bool Opened() const { return form->FPortOpened; }
    // Bytes the user-interface thread has handled.
    size_t Handled() const { return FAnnounced.load() - form->FReceiveQueue.Pending(); }
    size_t TextLength() const { return form->Memo1->Buffer().TextLength(); }
    // The size of the console's and the dump list's cache files.
    size_t CacheBytes() const {
        return form->Memo1->Buffer().Stored().FileBytes() +
               form->Memo2->Buffer().Stored().FileBytes();
    }

    // In this order: the link names the device, the window opens the link.
    DevicePty device;

  private:
    PortLink FLink;
    std::atomic<size_t> FAnnounced{0};

  public:
    std::unique_ptr<TForm1> form;
};

// Runs the event loop until done() holds and the console has painted. Stops
// early, returning the reason, when the run stalls (handled() stops moving);
// returns kCapped when RssAnon passes the cap or limitSeconds have passed.
std::string RunUntil(BenchApplication& application, ConsoleSession& session, double limitSeconds,
                     const std::function<bool()>& done, const std::function<size_t()>& handled,
                     const std::function<void()>& eachTurn) {
    // Wakes the loop to notice the end; rare enough to cost the
    // user-interface thread nothing measurable.
    QTimer tick;
    tick.start(20);
    const double start = Now();
    size_t lastHandled = handled();
    double lastProgress = Now();
    double settledSince = 0;
    double memoryRead = 0;
    while (true) {
        application.processEvents(QEventLoop::WaitForMoreEvents);
        const double now = Now();
        eachTurn();
        if (handled() != lastHandled) {
            lastHandled = handled();
            lastProgress = now;
        }
        // Reading RssAnon opens and parses a /proc file: at every turn it
        // cost the user-interface thread more than some of what is measured.
        bool overMemory = false;
        if (now - memoryRead >= kMemoryReadSeconds) {
            memoryRead = now;
            overMemory = AnonResidentBytes() > kAnonCap;
        }
        if (overMemory || now - start > limitSeconds) {
            return kCapped;
        }
        if (now - lastProgress > kStallSeconds) {
            return "stalled after " + std::to_string(lastHandled) + " bytes";
        }
        if (!done() || session.form->Memo1->UpdatePending()) {
            settledSince = 0;
        } else if (settledSince == 0) {
            settledSince = now;
        } else if (now - settledSince >= kSettleSeconds) {
            return {};
        }
    }
}

}  // namespace

SessionFigures RunSoak(BenchApplication& application, const std::filesystem::path& portsFolder,
                       double scale) {
    const size_t total = static_cast<size_t>(1e9 * scale);
    const size_t tenth = total / 10;
    const std::string period = Text80(kText80Period * 128);
    ConsoleSession session(portsFolder);
    if (!session.Opened()) {
        return {{}, "\"Try Port Open\" did not open COM1"};
    }
    size_t anonFirst = 0;
    double firstEnd = 0;
    double lastStart = 0;
    const double start = Now();
    session.device.StartWriting(period, total, 1 << 16, 0);
    const std::string failure = RunUntil(
        application, session, 600, [&] { return session.TextLength() >= total; },
        [&] { return session.TextLength(); },
        [&] {
            const size_t length = session.TextLength();
            if (firstEnd == 0 && length >= tenth) {
                firstEnd = Now();
                anonFirst = AnonResidentBytes();
            }
            if (lastStart == 0 && length >= total - tenth) {
                lastStart = Now();
            }
        });
    const double end = Now();
    const size_t anonEnd = AnonResidentBytes();
    if (!failure.empty()) {
        return {{},
                failure + " (RssAnon " + std::to_string(anonEnd) + " after " +
                    std::to_string(session.TextLength()) + " bytes)"};
    }
    const double rateRatio = (firstEnd - start) / (end - lastStart);
    return {"soak rss_anon_100mb=" + std::to_string(anonFirst) +
                " rss_anon_1gb=" + std::to_string(anonEnd) + " rate_ratio=" + Fixed(rateRatio, 2) +
                " bytes=" + std::to_string(total) +
                " bytes_per_s=" + Count(static_cast<double>(total) / (end - start)),
            {}};
}

SessionFigures RunSteady(BenchApplication& application, const std::filesystem::path& portsFolder,
                         double scale) {
    constexpr double kRate = 1e6;
    constexpr double kInterval = 0.01;
    constexpr size_t kPiece = static_cast<size_t>(kRate * kInterval);
    const size_t total = static_cast<size_t>(kRate * 20 * scale);
    const std::string period = Text80(kText80Period * 16);
    ConsoleSession session(portsFolder);
    if (!session.Opened()) {
        return {{}, "\"Try Port Open\" did not open COM1"};
    }
    // (end of a paint, console text then)
    std::vector<std::pair<double, size_t>> paints;
    application.Watch(session.form->Memo1,
                      [&] { paints.emplace_back(Now(), session.TextLength()); });
    const double uiCpuBefore = ThreadCpuSeconds();
    const double start = Now();
    session.device.StartWriting(period, total, kPiece, kInterval);
    const std::string failure = RunUntil(
        application, session, 20 * scale + 30, [&] { return session.TextLength() >= total; },
        [&] { return session.TextLength(); }, [] {});
    const double end = Now();
    const double uiCpu = ThreadCpuSeconds() - uiCpuBefore;
    application.Watch(nullptr);
    session.device.JoinWriter();
    if (!failure.empty()) {
        return {{}, failure};
    }
    std::vector<double> latencies;
    const std::vector<double>& written = session.device.ChunkTimes();
    for (size_t i = 0; i < written.size(); ++i) {
        const size_t pieceEnd = std::min(total, (i + 1) * kPiece);
        const auto shown = std::lower_bound(paints.begin(), paints.end(), pieceEnd,
                                            [](const std::pair<double, size_t>& paint,
                                               size_t length) { return paint.second < length; });
        if (shown == paints.end()) {
            return {{}, "no paint showed the bytes up to " + std::to_string(pieceEnd)};
        }
        latencies.push_back(shown->first - written[i]);
    }
    std::sort(latencies.begin(), latencies.end());
    const auto percentile = [&](double p) {
        return latencies[std::min(latencies.size() - 1,
                                  static_cast<size_t>(p * static_cast<double>(latencies.size())))];
    };
    return {"steady ui_cpu_pct=" + Fixed(100 * uiCpu / (end - start), 1) +
                " latency_p50_ms=" + Fixed(1000 * percentile(0.5), 1) +
                " latency_p99_ms=" + Fixed(1000 * percentile(0.99), 1) +
                " latency_max_ms=" + Fixed(1000 * latencies.back(), 1) +
                " seconds=" + Fixed(end - start, 1) + " paints=" + std::to_string(paints.size()),
            {}};
}

SessionFigures RunHostile(BenchApplication& application, const std::filesystem::path& portsFolder,
                          double scale) {
    const std::string sequence = "\x1b[2147483647B";
    std::string period;
    while (period.size() < 4096 * sequence.size()) {
        period += sequence;
    }
    const size_t whole = static_cast<size_t>(20e6 * scale) / sequence.size();
    const size_t total = whole * sequence.size();
    ConsoleSession session(portsFolder);
    if (!session.Opened()) {
        return {{}, "\"Try Port Open\" did not open COM1"};
    }
    const size_t anonStart = AnonResidentBytes();
    const double start = Now();
    size_t cachePeak = 0;
    session.device.StartWriting(period, total, 1 << 16, 0);
    const std::string failure = RunUntil(
        application, session, kHostileSeconds * std::min(1.0, scale * 10),
        [&] { return session.Handled() >= total; }, [&] { return session.Handled(); },
        [&] { cachePeak = std::max(cachePeak, session.CacheBytes()); });
    const double end = Now();
    const size_t anonEnd = AnonResidentBytes();
    const size_t handled = session.Handled();
    const bool capped = failure == kCapped;
    if (!failure.empty() && !capped) {
        return {{}, failure};
    }
    return {"hostile rss_anon_start=" + std::to_string(anonStart) +
                " rss_anon_end=" + std::to_string(anonEnd) +
                " bytes_per_s=" + Count(static_cast<double>(handled) / (end - start)) +
                " bytes_handled=" + std::to_string(handled) + " bytes=" + std::to_string(total) +
                " complete=" + (capped ? "0" : "1") + " cache_bytes=" + std::to_string(cachePeak),
            {}};
}
