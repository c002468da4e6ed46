/*
 * Times a workload fed straight into a standalone TerminalView. A device floods a non-blocking
 * pseudo-terminal, and a socket notifier on the user-interface thread reads up to 64 KiB per
 * wakeup and hands it to the view. The main loop waits until every byte has arrived and no update
 * has been pending for a short settle time. CPU, memory and paint figures are sampled around that
 * span, and the run fails unless the scrollback plus the screen rows cover every line sent.
 */
#include "TerminalPath.h"

#include <fcntl.h>
#include <unistd.h>

#include <QScrollBar>
#include <QSocketNotifier>
#include <QTimer>
#include <algorithm>
#include <cerrno>
#include <memory>
#include <vector>

#include "BenchApplication.h"
#include "DevicePty.h"
#include "Usage.h"
#include "terminal/TerminalView.h"

namespace {

constexpr double kRunLimitSeconds = 120;
// Longest stretch without newly read bytes before the run counts as stalled.
constexpr double kStallSeconds = 10;
// How long the view must stay idle, with all bytes read and no update pending, before the loop
// ends, so the last requested paint is seen.
constexpr double kSettleSeconds = 0.03;
constexpr size_t kReadBlock = 64 * 1024;

}  // namespace

RunFigures RunTerminalPath(BenchApplication& application, const Workload& workload) {
    RunFigures figures;
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    TrimHeap();
    DevicePty device;
    const int fd = device.SlaveFd();
    // Non-blocking, so the notifier's read loop stops with EAGAIN once the pseudo-terminal is
    // empty instead of blocking the user-interface thread.
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);

    auto view = std::make_unique<TerminalView>();
    // The main window's console page holds no more than the smallest grid.
    view->resize(TerminalView::kMinColumns * view->CharWidth() +
                     view->verticalScrollBar()->sizeHint().width() + 2 * view->frameWidth(),
                 TerminalView::kMinRows * view->LineHeight() + 2 * view->frameWidth());
    view->show();
    const double settleUntil = Now() + 0.2;  // the first paints and layout
    while (Now() < settleUntil) {
        application.processEvents(QEventLoop::AllEvents, 5);
    }

    size_t received = 0;
    double lastRead = 0;
    std::vector<char> block(kReadBlock);
    QSocketNotifier readable(fd, QSocketNotifier::Read);
    // What the pseudo-terminal holds, up to a block, read at once and handed
    // over as one piece, as the program's reader thread posts it.
    QObject::connect(&readable, &QSocketNotifier::activated, [&] {
        size_t filled = 0;
        ssize_t got = 0;
        // Stops when the block is full or when read returns 0 or -1 (EAGAIN once drained); after a
        // full block, the rest stays readable for the next activation.
        while (filled < block.size() &&
               (got = read(fd, block.data() + filled, block.size() - filled)) > 0) {
            filled += static_cast<size_t>(got);
        }
        if (filled > 0) {
            view->Receive(std::string_view(block.data(), filled));
            received += filled;
            lastRead = Now();
        }
    });

    // Fires every 5 ms so WaitForMoreEvents returns often and the time limits and settle window
    // are checked without waiting for other events.
    QTimer tick;
    tick.start(5);
    application.Watch(view->viewport());
    figures.memoryMeasured = ResetPeakResident();
    const size_t residentBefore = ResidentBytes();
    const double cpuBefore = ProcessCpuSeconds();
    const double uiCpuBefore = ThreadCpuSeconds();
    const double start = Now();
    device.StartWriting(workload.bytes);

    const size_t total = workload.bytes.size();
    double settledSince = 0;
    size_t lastReceived = 0;
    double lastProgress = start;
    while (true) {
        application.processEvents(QEventLoop::WaitForMoreEvents);
        const double now = Now();
        if (received != lastReceived) {
            lastReceived = received;
            lastProgress = now;
        }
        if (now - start > kRunLimitSeconds || now - lastProgress > kStallSeconds) {
            figures.failure = "stopped after " + std::to_string(received) + " of " +
                              std::to_string(total) + " bytes were read";
            break;
        }
        // Any unread byte or pending update restarts the settle window.
        if (received < total || view->UpdatePending()) {
            settledSince = 0;
            continue;
        }
        if (settledSince == 0) {
            settledSince = now;
        } else if (now - settledSince >= kSettleSeconds) {
            break;
        }
    }
    // The run ends at the later of the last read and the watched view's last paint end, so a paint
    // that follows the final read is counted.
    const double end = std::max(lastRead, application.LastPaintEnd());
    const double cpuAfter = ProcessCpuSeconds();
    const double uiCpuAfter = ThreadCpuSeconds();
    const size_t peak = PeakResidentBytes();
    const size_t residentAfter = ResidentBytes();
    figures.paints = application.Paints();
    application.Watch(nullptr);
    readable.setEnabled(false);
    device.StopWriting();
    const DevicePty::Written written = device.JoinWriter();

    figures.seconds = end - start;
    // Subtracts the device writer's CPU, which the process-wide figure includes.
    figures.cpuSeconds = cpuAfter - cpuBefore - written.cpuSeconds;
    figures.uiCpuSeconds = uiCpuAfter - uiCpuBefore;
    // Clamped at zero, because the resident size can fall below its starting value.
    figures.memoryGrowth = peak > residentBefore ? peak - residentBefore : 0;
    figures.memorySettled = residentAfter > residentBefore ? residentAfter - residentBefore : 0;
    const TerminalModel& model = view->Model();
    figures.consoleChars = model.Scrollback().ByteCount();
    // Every line but those still on the screen went to the scrollback.
    const size_t lines =
        static_cast<size_t>(std::count(workload.bytes.begin(), workload.bytes.end(), '\n'));
    // Example: with Rows() at 24 and 10,000 newlines sent, the scrollback must hold at least 9,976
    // lines to pass.
    if (figures.failure.empty() &&
        model.ScrollbackLines() + static_cast<size_t>(model.Rows()) < lines) {
        figures.failure = "the scrollback holds " + std::to_string(model.ScrollbackLines()) +
                          " lines of the " + std::to_string(lines) + " sent";
    }
    return figures;
}
