#include "RealPath.h"

#include <QAction>
#include <QCheckBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTimer>
#include <algorithm>
#include <atomic>
#include <memory>
#include <optional>

#include "BenchApplication.h"
#include "DevicePty.h"
#include "PortLink.h"
#include "Usage.h"
#include "app/Application.h"
#include "app/Comm.h"
#include "find/FindBar.h"
#include "mainwindow/MainWindow.h"
#include "support/Ser2net.h"
#include "terminal/TerminalView.h"
#include "widgets/CommPortNoBox.h"
#include "widgets/Memo.h"
#include "widgets/RadioGroup.h"

namespace {

constexpr double kRunLimitSeconds = 120;
// A run that has not moved on for this long has stalled.
constexpr double kStallSeconds = 10;
// After the last block and the last pending change, events are handled this
// much longer so the paint they asked for is seen.
constexpr double kSettleSeconds = 0.03;

void Spin(BenchApplication& application, double seconds) {
    const double until = Now() + seconds;
    while (Now() < until) {
        application.processEvents(QEventLoop::AllEvents, 5);
    }
}

// Every notified count reaches this counter after the program's own handler
// has read and posted the bytes; once all are announced, a marker posted from
// the same thread runs on the user-interface thread after the last block.
struct Completion {
    explicit Completion(size_t total) : total(total) {}
    const size_t total;
    std::atomic<size_t> announced{0};
    bool handled = false;  // user-interface thread only
    double handledAt = 0;
};

std::string SetUp(TForm1& form, const Workload& workload) {
    form.PageControl1->setCurrentWidget(workload.dump ? form.TabSheet2 : form.TabSheet1);
    form.SetConsoleCharset(workload.utf8 ? Charset::Utf8 : Charset::Latin1);
    if (workload.terminal) {
        form.TerminalMode_Check->setChecked(true);
        if (form.Terminal1->isHidden()) {
            return "\"Terminal Mode\" did not show the terminal";
        }
    }
    if (workload.dump) {
        form.CheckBox1->setChecked(false);
        form.DUMP_Mode->SetItemIndex(0);
        form.CheckBox13->setChecked(true);
        if (!form.FDumpActive) {
            form.Button1->click();
        }
        if (!form.FDumpActive) {
            return "the dump did not start";
        }
    }
    if (!workload.find.empty()) {
        form.Find1->trigger();
        form.FindBar1->Box()->setText(QString::fromStdString(workload.find));
        if (form.FindBar1->isHidden()) {
            return "the find bar did not open";
        }
    }
    form.CommPortNoBox1->setEditText(QStringLiteral("COM1"));
    form.TryPortOpenBtn->click();
    if (!form.FPortOpened) {
        return "\"Try Port Open\" did not open COM1";
    }
    return {};
}

// The bytes kept in the terminal's scrollback; a failure unless every line
// but those still on the screen went there.
size_t TerminalFigures(const TerminalView& view, const Workload& workload, std::string& failure) {
    const TerminalModel& model = view.Model();
    const size_t lines =
        static_cast<size_t>(std::count(workload.bytes.begin(), workload.bytes.end(), '\n'));
    if (failure.empty() && model.ScrollbackLines() + static_cast<size_t>(model.Rows()) < lines) {
        failure = "the scrollback holds " + std::to_string(model.ScrollbackLines()) +
                  " lines of the " + std::to_string(lines) + " sent";
    }
    return model.Scrollback().ByteCount();
}

}  // namespace

RunFigures RunRealPath(BenchApplication& application, const Workload& workload,
                       const std::filesystem::path& portsFolder) {
    RunFigures figures;
    // What earlier runs and references left for deletion goes now, not
    // during this run's measurement.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    TrimHeap();
    DevicePty device;
    std::optional<Ser2net> server;
    if (workload.overRfc2217) {
        server.emplace(device.SlavePath(), Ser2net::Protocol::Rfc2217);
        if (!server->Running()) {
            figures.failure = "ser2net did not start";
            return figures;
        }
    }
    PortLink link(portsFolder, server ? server->Address() : device.SlavePath(), server.has_value());

    auto form = std::make_unique<TForm1>();
    form->show();
    // Shared with the watcher and the marker, which may outlive a failed run.
    const auto completion = std::make_shared<Completion>(workload.bytes.size());
    const auto programHandler = form->Comm1->OnCommReceive;
    form->Comm1->OnCommReceive = [completion, programHandler](QObject* sender, uint16_t size) {
        programHandler(sender, size);
        const size_t before = completion->announced.fetch_add(size);
        if (before < completion->total && before + size >= completion->total) {
            Application::Post([completion] {
                completion->handled = true;
                completion->handledAt = Now();
            });
        }
    };
    figures.failure = SetUp(*form, workload);
    if (!figures.failure.empty()) {
        return figures;
    }
    TMemo* shown = workload.dump ? form->Memo2 : form->Memo1;
    const auto updatePending = [&] {
        return workload.terminal ? form->Terminal1->UpdatePending() : shown->UpdatePending();
    };
    Spin(application, 0.2);  // the window's first paints and layout

    // A ticking timer wakes the loop so the end is noticed without delay.
    QTimer tick;
    tick.start(5);
    application.Watch(workload.terminal ? form->Terminal1->viewport()
                                        : static_cast<QWidget*>(shown));
    figures.memoryMeasured = ResetPeakResident();
    const size_t residentBefore = ResidentBytes();
    const double cpuBefore = ProcessCpuSeconds();
    const double uiCpuBefore = ThreadCpuSeconds();
    const double start = Now();
    device.StartWriting(workload.bytes);

    double settledSince = 0;
    size_t lastAnnounced = 0;
    double lastProgress = start;
    while (true) {
        application.processEvents(QEventLoop::WaitForMoreEvents);
        const double now = Now();
        if (completion->announced != lastAnnounced) {
            lastAnnounced = completion->announced;
            lastProgress = now;
        }
        if (now - start > kRunLimitSeconds || now - lastProgress > kStallSeconds) {
            figures.failure = "stopped after " + std::to_string(lastAnnounced) + " of " +
                              std::to_string(completion->total) + " bytes were announced";
            break;
        }
        if (!completion->handled || updatePending()) {
            settledSince = 0;
            continue;
        }
        if (settledSince == 0) {
            settledSince = now;
        } else if (now - settledSince >= kSettleSeconds) {
            break;
        }
    }
    const double end = std::max(completion->handledAt, application.LastPaintEnd());
    const double cpuAfter = ProcessCpuSeconds();
    const double uiCpuAfter = ThreadCpuSeconds();
    const size_t peak = PeakResidentBytes();
    const size_t residentAfter = ResidentBytes();
    figures.paints = application.Paints();
    application.Watch(nullptr);
    device.StopWriting();
    const DevicePty::Written written = device.JoinWriter();

    figures.seconds = end - start;
    figures.cpuSeconds = cpuAfter - cpuBefore - written.cpuSeconds;
    figures.uiCpuSeconds = uiCpuAfter - uiCpuBefore;
    figures.memoryGrowth = peak > residentBefore ? peak - residentBefore : 0;
    figures.memorySettled = residentAfter > residentBefore ? residentAfter - residentBefore : 0;
    if (workload.terminal) {
        figures.consoleChars = TerminalFigures(*form->Terminal1, workload, figures.failure);
        return figures;
    }
    figures.consoleChars = form->Memo1->Buffer().ByteCount();
    // Text without escape sequences shows every byte it holds.
    if (figures.failure.empty() && !workload.dump &&
        workload.bytes.find('\x1b') == std::string::npos &&
        form->Memo1->Buffer().TextLength() != workload.bytes.size()) {
        figures.failure =
            "the console holds " + std::to_string(form->Memo1->Buffer().TextLength()) +
            " characters of text, not the " + std::to_string(workload.bytes.size()) + " sent";
    }
    if (figures.failure.empty() && workload.dump &&
        static_cast<size_t>(form->Memo2->LineCount()) < workload.bytes.size() / 16) {
        figures.failure = "the dump holds " + std::to_string(form->Memo2->LineCount()) +
                          " lines, fewer than the bytes sent need";
    }
    return figures;
}
