/*
 * Benchmarks the plot page under a paced device stream. A million lines are preloaded so the plot
 * window is full. A DevicePty then writes 20 s (times scale) of eight-value lines at 1000 a
 * second, one line per 1 ms piece, and a socket notifier reads the slave tty and hands the bytes
 * to the page. The loop ends 0.1 s after the ring reaches its target, or after a 10 s stall. Host
 * times each update request as a frame, and the result gives the line rate, UI CPU share, frame
 * percentiles and view paints.
 */
#include "PlotSession.h"

#include <fcntl.h>
#include <unistd.h>

#include <QEvent>
#include <QSocketNotifier>
#include <QTimer>
#include <QVBoxLayout>
#include <QWidget>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "BenchApplication.h"
#include "DevicePty.h"
#include "Usage.h"
#include "plot/PlotPage.h"
#include "plot/PlotSettings.h"
#include "plot/PlotView.h"
#include "widgets/FramePacer.h"

namespace {

constexpr int kSeries = 8;
constexpr double kLinesPerSecond = 1000;
// A line at a time, as a USB device delivers them (a frame each millisecond).
constexpr double kInterval = 0.001;
// 1000 lines a second × 0.001 s = one line per piece.
constexpr size_t kLinesPerPiece = static_cast<size_t>(kLinesPerSecond * kInterval);
// Both the plot window and the number of preloaded lines, so the ring is exactly full before the
// stream begins.
constexpr int kWindow = 1'000'000;
constexpr double kStallSeconds = 10;
constexpr double kSettleSeconds = 0.1;

std::string Fixed(double value, int decimals) {
    char text[64];
    std::snprintf(text, sizeof text, "%.*f", decimals, value);
    return text;
}

// Lines of kSeries comma-separated values, each "+000.0000" wide, so every
// line is the same length and the device's pieces hold whole lines.
std::string Lines(size_t first, size_t count) {
    std::string text;
    char value[32];
    for (size_t line = first; line < first + count; ++line) {
        for (int series = 0; series < kSeries; ++series) {
            const double x = static_cast<double>(line) * (series + 1) * 0.002;
            const double y = series % 2 ? 90 * std::sin(x) : 50 * std::cos(x) + (line % 7) * 5;
            // Nine characters wide with sign and leading zeros, e.g. "-042.5000"; odd series stay
            // within ±90 and even ones within -50 to 80, so every line is 8 × 9 + 7 commas + 2 =
            // 81 bytes.
            std::snprintf(value, sizeof value, "%+09.4f", y);
            text += value;
            text += series + 1 < kSeries ? "," : "\r\n";
        }
    }
    return text;
}

// The window the page lives in: its repaints are the frames, timed from the
// request the pacer let through to the end of painting and handing over.
class Host : public QWidget {
  public:
    std::vector<double> frameSeconds;

  protected:
    // Times only UpdateRequest, the event a pending repaint arrives as; every other event passes
    // straight through.
    bool event(QEvent* event) override {
        if (event->type() != QEvent::UpdateRequest) {
            return QWidget::event(event);
        }
        const double start = Now();
        const bool handled = QWidget::event(event);
        frameSeconds.push_back(Now() - start);
        return handled;
    }
};

}  // namespace

SessionFigures RunPlotSession(BenchApplication& application, const std::filesystem::path&,
                              double scale) {
    // Scale 1 gives 20,000 lines.
    const size_t lines = static_cast<size_t>(kLinesPerSecond * 20 * scale);
    // Streamed lines are numbered on from kWindow, continuing the preloaded values.
    const std::string workload = Lines(kWindow, lines);
    // Exact, because every line is 81 bytes; 20,000 lines make 1,620,000 bytes.
    const size_t lineBytes = workload.size() / lines;
    TrimHeap();

    Host host;
    auto* page = new PlotPage(&host);
    auto* layout = new QVBoxLayout(&host);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(page);
    // The pacer's parent is host, so Qt deletes it with the window.
    page->SetPacer(new FramePacer(&host));
    PlotSettings settings;
    settings.window = kWindow;
    page->SetSettings(settings);
    host.resize(1280, 720);
    host.show();

    // The earlier million lines, so the window is full from the first frame.
    for (size_t first = 0; first < kWindow; first += 10'000) {
        // Preloads in 10,000-line batches through Receive, the same entry the device stream uses.
        const std::string text = Lines(first, 10'000);
        page->Receive(std::span(reinterpret_cast<const uint8_t*>(text.data()), text.size()));
    }
    if (page->Ring().Count() != kWindow) {
        return {{},
                "the page kept " + std::to_string(page->Ring().Count()) +
                    " of the million earlier lines"};
    }
    // Half a second of events, so the first layout and paints fall outside the timing.
    const double until = Now() + 0.5;
    while (Now() < until) {
        application.processEvents(QEventLoop::AllEvents, 5);
    }

    DevicePty device;
    // A second, non-blocking descriptor on the slave, so the notifier's read never waits; O_NOCTTY
    // keeps it from becoming a controlling terminal.
    const int reader = open(device.SlavePath().c_str(), O_RDONLY | O_NOCTTY | O_NONBLOCK);
    if (reader < 0) {
        return {{}, "cannot open the device's tty"};
    }
    QSocketNotifier readable(reader, QSocketNotifier::Read);
    std::vector<uint8_t> buffer(1 << 16);
    QObject::connect(&readable, &QSocketNotifier::activated, [&] {
        // Reads up to 64 KiB per activation and passes only what arrived; zero or failed reads are
        // dropped.
        const ssize_t count = read(reader, buffer.data(), buffer.size());
        if (count > 0) {
            page->Receive(std::span(buffer.data(), static_cast<size_t>(count)));
        }
    });

    int viewPaints = 0;
    application.Watch(page->View, [&] { ++viewPaints; });
    // Drops frames drawn during the preload and settling, so only streamed frames count.
    host.frameSeconds.clear();
    // End() counts every line the ring has taken; the run is complete when it has grown by lines.
    const uint64_t target = page->Ring().End() + lines;
    const double uiCpuBefore = ThreadCpuSeconds();
    const double start = Now();
    double plottedAt = 0;
    // Piece size is kLinesPerPiece × lineBytes = 81 bytes, one line every millisecond.
    device.StartWriting(workload, workload.size(), kLinesPerPiece * lineBytes, kInterval);

    QTimer tick;  // wakes the loop to notice the end
    tick.start(20);
    std::string failure;
    uint64_t lastEnd = page->Ring().End();
    double lastProgress = start;
    while (true) {
        application.processEvents(QEventLoop::WaitForMoreEvents);
        const double now = Now();
        if (page->Ring().End() != lastEnd) {
            lastEnd = page->Ring().End();
            lastProgress = now;
        }
        // Set once, at the first turn the target is reached; the rate and CPU share are measured
        // to this moment.
        if (lastEnd >= target && plottedAt == 0) {
            plottedAt = now;
        }
        // Keeps turning 0.1 s past the target so the last lines' frames are drawn and timed.
        if (plottedAt > 0 && now - plottedAt >= kSettleSeconds) {
            break;
        }
        if (now - lastProgress > kStallSeconds) {
            // lastEnd + lines - target is the lines taken in this run, since target is the
            // starting End plus lines.
            failure = "stalled after " + std::to_string(lastEnd + lines - target) + " of " +
                      std::to_string(lines) + " lines";
            break;
        }
    }
    const double uiCpu = ThreadCpuSeconds() - uiCpuBefore;
    application.Watch(nullptr);
    // Stopping first lets the join return even when the writer is still waiting after a stall.
    device.StopWriting();
    device.JoinWriter();
    close(reader);
    if (!failure.empty()) {
        return {{}, failure};
    }
    // Rows must equal preload plus stream while the ring still holds exactly the window; otherwise
    // a line was lost or split.
    if (page->Parser().Rows() != kWindow + lines || page->Ring().Count() != kWindow) {
        return {{},
                "not every line was plotted: " + std::to_string(page->Parser().Rows()) +
                    " rows of " + std::to_string(kWindow + lines) + " lines"};
    }
    std::vector<double> frames = host.frameSeconds;
    if (frames.empty()) {
        return {{}, "no frame was drawn"};
    }
    std::sort(frames.begin(), frames.end());
    // Index size × 99 / 100, capped at the last; 1,000 frames pick index 990.
    const double p99 = frames[std::min(frames.size() - 1, frames.size() * 99 / 100)];
    const double seconds = plottedAt - start;
    // ring_mb divides by 1e6, giving decimal megabytes.
    return {"plot lines_per_s=" + Fixed(static_cast<double>(lines) / seconds, 0) + " ui_cpu_pct=" +
                Fixed(100 * uiCpu / seconds, 1) + " frame_ms_p99=" + Fixed(1000 * p99, 2) +
                " frame_ms_max=" + Fixed(1000 * frames.back(), 2) +
                " frames=" + std::to_string(frames.size()) +
                " view_paints=" + std::to_string(viewPaints) + " lines=" + std::to_string(lines) +
                " series=" + std::to_string(kSeries) + " window=" + std::to_string(kWindow) +
                " ring_mb=" + Fixed(page->Ring().ReservedBytes() / 1e6, 1),
            {}};
}
