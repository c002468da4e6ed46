// tarnvale-bench: the receive path's speed and memory, measured against a
// bare reader, a naive text widget and the line rate in the same run.
//
//   tarnvale-bench [--runs N] [--scale F] [--naive-seconds S] [--only NAME[,NAME...]]
//
// After the workloads come the long-session figures (soak, steady, hostile;
// see LongSessions.h), the plot page's (PlotSession.h), the find bar's (FindBench.h)
// and the file transfers' (TransferBench.h), one run each;
// --scale shortens them too.
//
// Runs offscreen (it sets QT_QPA_PLATFORM itself), in a private ports folder
// and working directory, so it needs no display, no serial hardware and reads
// no settings file. The output ends with one RESULT line per workload.

#include <QtGlobal>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <iostream>
#include <map>
#include <string>
#include <vector>

#include "BenchApplication.h"
#include "BenchDialogs.h"
#include "FindBench.h"
#include "LongSessions.h"
#include "PlotSession.h"
#include "RealPath.h"
#include "References.h"
#include "TransferBench.h"
#include "Usage.h"
#include "Workloads.h"

namespace {

// Used as the divisor for x_line: a median of 2,560,000 B/s prints x_line=100.0.
constexpr double kLineRate = 25'600;  // 256000 baud, 10 bits a byte
constexpr double kMB = 1e6;

// The offscreen platform says on every new window that it cannot pass on size
// hints; that says nothing about the measurement.
QtMessageHandler standardMessages = nullptr;

// Forwards every message except the offscreen size-hint note to the handler saved at startup,
// which must already be stored in standardMessages before this is installed.
void QuietOffscreenNotes(QtMsgType type, const QMessageLogContext& context, const QString& text) {
    if (!text.contains(QStringLiteral("propagateSizeHints"))) {
        standardMessages(type, context, text);
    }
}

struct Options {
    int runs = 3;
    double scale = 1.0;
    double naiveSeconds = 2.0;
    std::string only;
};

// Every option takes a value, so a trailing flag without one, or any unknown flag, fails. A
// non-number runs count gives atoi's 0, raised to 1. A non-number scale or naive time gives 0,
// which the final check refuses.
bool ParseOptions(int argc, char** argv, Options& options) {
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (i + 1 >= argc) {
            return false;
        }
        const std::string value = argv[++i];
        if (arg == "--runs") {
            options.runs = std::max(1, std::atoi(value.c_str()));
        } else if (arg == "--scale") {
            options.scale = std::atof(value.c_str());
        } else if (arg == "--naive-seconds") {
            options.naiveSeconds = std::atof(value.c_str());
        } else if (arg == "--only") {
            options.only = value;
        } else {
            return false;
        }
    }
    return options.scale > 0 && options.naiveSeconds > 0;
}

// Whether --only names this workload (or there is no --only).
bool Selected(const Options& options, const std::string& name) {
    // Both sides are wrapped in commas, so "--only text80_find" becomes ",text80_find," and does
    // not match ",text80,", while "a,text80" still does.
    return options.only.empty() ||
           ("," + options.only + ",").find("," + name + ",") != std::string::npos;
}

// The run of median speed, so one disturbed run moves nothing.
RunFigures Median(std::vector<RunFigures> runs) {
    // The vector is taken by value, so sorting leaves the caller's runs alone. Index size/2 is the
    // middle of an odd count (1 of 3) and the upper middle of an even one (2 of 4).
    std::sort(runs.begin(), runs.end(),
              [](const RunFigures& a, const RunFigures& b) { return a.seconds < b.seconds; });
    return runs[runs.size() / 2];
}

// One finished workload's figures for its RESULT line; the x fields are ratios of bytesPerSecond
// to the reference rates.
struct Result {
    std::string name;
    double bytesPerSecond = 0;
    double cpuPerMB = 0;
    double memPerChar = 0;
    double xNaive = 0;
    double xDrain = 0;
};

// snprintf cuts any text longer than 63 characters, so the buffer never overflows.
std::string Fixed(double value, int decimals) {
    char text[64];
    std::snprintf(text, sizeof text, "%.*f", decimals, value);
    return text;
}

// mkdtemp gives each run a folder of its own. The runtime folder is limited to the owner because
// XDG_RUNTIME_DIR must not be open to others.
std::filesystem::path MakePrivateFolders() {
    char pattern[] = "/tmp/tarnvale-bench-XXXXXX";
    const std::filesystem::path root = mkdtemp(pattern);
    std::filesystem::create_directory(root / "ports");
    std::filesystem::create_directory(root / "work");
    std::filesystem::create_directory(root / "runtime");
    std::filesystem::permissions(root / "runtime", std::filesystem::perms::owner_all);
    return root;
}

}  // namespace

int main(int argc, char** argv) {
    Options options;
    if (!ParseOptions(argc, argv, options)) {
        std::cerr << "usage: tarnvale-bench [--runs N] [--scale F] [--naive-seconds S] "
                     "[--only NAME[,NAME...]] (text80 longline escapes colour80 dump "
                     "text80_rfc2217 soak steady terminal80 text80_find utf8_80 hostile plot "
                     "find_1gb find_1gb_terminal xmodem1k "
                     "ymodem)\n";
        return 2;
    }
    // Pinned before any workload text is made, so every run's large blocks follow the same
    // threshold.
    FixLargeBlockThreshold();
    // Set before the application object is built, because Qt chooses its platform plugin when the
    // GUI application starts.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    const std::filesystem::path root = MakePrivateFolders();
    qputenv("TARNVALE_PORTS", (root / "ports").string().c_str());
    // Settings are looked up relative to the working directory, so this empty folder means
    // defaults are used.
    std::filesystem::current_path(root / "work");  // no tarnvale.ini here
    // A value already in the environment is kept; the private folder fills in only an empty one.
    if (qEnvironmentVariableIsEmpty("XDG_RUNTIME_DIR")) {
        qputenv("XDG_RUNTIME_DIR", (root / "runtime").string().c_str());
    }

    // The previous handler is kept so QuietOffscreenNotes can pass every other message on to it.
    standardMessages = qInstallMessageHandler(QuietOffscreenNotes);
    BenchApplication application(argc, argv);
    // From here on, message boxes are collected; after each run TakeShown returns them, and any
    // text makes that run a failure.
    BenchDialogs::Install();

    std::cout << "Receive path: pseudo-terminal -> watcher -> user-interface thread -> console "
                 "hook, text model and view, escapes, dump; offscreen, shown.\n"
              << "Each workload: " << options.runs
              << " runs, the median by time; time from the first byte written to the last "
                 "paint after the last block.\n"
              << "x_naive: against a QPlainTextEdit fed one character at a time for at most "
              << options.naiveSeconds << " s (only the first part of each workload).\n"
              << "x_drain: against a bare reader draining the same pseudo-terminal. "
                 "x_line: against 25,600 B/s (256000 baud).\n"
              << "mem_per_char: peak resident growth during the run over the console's "
                 "characters.\n\n";

    std::vector<Result> results;
    std::map<std::string, double> cpuPerByte;
    std::map<std::string, double> bytesPerSecond;
    bool failed = false;
    // All workloads are built in memory up front, including those --only skips.
    for (const Workload& workload : MakeWorkloads(options.scale)) {
        if (!Selected(options, workload.name)) {
            continue;
        }
        const double size = static_cast<double>(workload.bytes.size());
        std::cout << workload.name << " (" << Fixed(size / kMB, 2) << " MB)"
                  << (workload.terminal ? " with \"Terminal Mode\" ticked: the same path and "
                                          "routing -> terminal model and view on the console "
                                          "page"
                                        : "")
                  << "\n"
                  << std::flush;

        // Measured once per workload, before its runs, and shared by all of them.
        const ReferenceRate drain = DrainRate(workload.bytes);
        std::vector<RunFigures> runs;
        for (int i = 0; i < options.runs; ++i) {
            RunFigures run = RunRealPath(application, workload, root / "ports");
            const std::string dialogs = BenchDialogs::TakeShown();
            // A run's own failure takes precedence, so a dialog only fills an empty failure
            // message.
            if (run.failure.empty() && !dialogs.empty()) {
                run.failure = "a message box was shown: " + dialogs;
            }
            if (!run.failure.empty()) {
                std::cout << "  run " << i + 1 << " FAILED: " << run.failure << "\n";
                failed = true;
                // The first failed run ends this workload's runs, leaving fewer than options.runs.
                break;
            }
            std::cout << "  run " << i + 1 << ": " << Fixed(size / run.seconds / kMB, 2)
                      << " MB/s, " << Fixed(run.cpuSeconds / (size / kMB), 4)
                      << " CPU s/MB (user-interface thread "
                      << Fixed(run.uiCpuSeconds / (size / kMB), 4) << "), " << run.paints
                      << " paints, memory peak +" << Fixed(run.memoryGrowth / kMB, 1)
                      << " MB (after the run +" << Fixed(run.memorySettled / kMB, 1) << " MB) for "
                      << run.consoleChars << " console characters\n"
                      << std::flush;
            runs.push_back(run);
        }
        // A workload with a failed run prints no median and gets no RESULT line. Ratios that need
        // it, such as long_line_cost against text80, are then left off.
        if (runs.size() != static_cast<size_t>(options.runs)) {
            continue;
        }
        // Only measured for workloads whose runs all succeeded, after them.
        const ReferenceRate naive = NaiveRate(application, workload.bytes, options.naiveSeconds);
        const RunFigures median = Median(runs);

        Result result;
        result.name = workload.name;
        result.bytesPerSecond = size / median.seconds;
        result.cpuPerMB = median.cpuSeconds / (size / kMB);
        // With no console characters the figure is 0 rather than a division by zero.
        result.memPerChar =
            median.consoleChars > 0 ? double(median.memoryGrowth) / median.consoleChars : 0;
        // For example, 40 MB/s against a naive 0.1 MB/s gives x_naive=400.0.
        result.xNaive = result.bytesPerSecond / naive.bytesPerSecond;
        result.xDrain = result.bytesPerSecond / drain.bytesPerSecond;
        // Kept per name so later RESULT lines can compare workloads, e.g. longline against text80.
        cpuPerByte[workload.name] = median.cpuSeconds / size;
        bytesPerSecond[workload.name] = result.bytesPerSecond;
        results.push_back(result);

        std::cout << "  median: " << Fixed(result.bytesPerSecond / kMB, 2) << " MB/s, "
                  << Fixed(result.cpuPerMB, 4) << " CPU s/MB, " << Fixed(result.memPerChar, 2)
                  << " bytes of memory per console character"
                  << (median.memoryMeasured ? "" : " (peak not resettable: whole-run peak)")
                  << "\n  bare reader: " << Fixed(drain.bytesPerSecond / kMB, 2) << " MB/s"
                  << "\n  naive QPlainTextEdit: " << naive.bytesTaken << " of "
                  << workload.bytes.size() << " bytes in " << Fixed(naive.seconds, 2) << " s"
                  << (naive.bytesTaken < workload.bytes.size() ? " (time budget ran out)" : "")
                  << ", " << Fixed(naive.bytesPerSecond / kMB, 4) << " MB/s\n\n"
                  << std::flush;
    }

    // Each long session takes the application, the ports folder and the scale, and runs once in
    // this order.
    const std::pair<const char*,
                    SessionFigures (*)(BenchApplication&, const std::filesystem::path&, double)>
        sessions[] = {{"soak", RunSoak},
                      {"steady", RunSteady},
                      {"hostile", RunHostile},
                      {"plot", RunPlotSession}};
    std::vector<std::string> sessionResults;
    for (const auto& [name, run] : sessions) {
        if (!Selected(options, name)) {
            continue;
        }
        std::cout << name << "\n" << std::flush;
        const SessionFigures figures = run(application, root / "ports", options.scale);
        const std::string dialogs = BenchDialogs::TakeShown();
        // Either a failure message or a shown dialog fails the session; both texts are printed
        // side by side.
        if (!figures.failure.empty() || !dialogs.empty()) {
            std::cout << "  FAILED: " << figures.failure << dialogs << "\n\n";
            failed = true;
            continue;
        }
        std::cout << "  " << figures.result << "\n\n" << std::flush;
        sessionResults.push_back(figures.result);
    }

    // These need no ports folder. Only the transfers repeat, using options.runs. Shown dialogs are
    // not collected for them.
    const std::pair<const char*, std::function<SessionFigures()>> others[] = {
        {"find_1gb", [&] { return RunFind(application, options.scale); }},
        {"find_1gb_terminal", [&] { return RunTerminalFind(application, options.scale); }},
        {"xmodem1k", [&] { return RunTransfer("xmodem1k", options.scale, options.runs); }},
        {"ymodem", [&] { return RunTransfer("ymodem", options.scale, options.runs); }}};
    for (const auto& [name, run] : others) {
        if (!Selected(options, name)) {
            continue;
        }
        std::cout << name << "\n" << std::flush;
        const SessionFigures figures = run();
        if (!figures.failure.empty()) {
            std::cout << "  FAILED: " << figures.failure << "\n\n";
            failed = true;
        } else {
            std::cout << "  " << figures.result << "\n\n" << std::flush;
            sessionResults.push_back(figures.result);
        }
    }

    std::error_code ignored;
    // The working directory lies inside root, so it is left before root is removed; errors are
    // ignored.
    std::filesystem::current_path("/", ignored);
    std::filesystem::remove_all(root, ignored);

    // The RESULT lines come last, after all the per-run output, so the end of the output holds
    // them together.
    for (const Result& result : results) {
        std::cout << "RESULT " << result.name
                  << " bytes_per_s=" << static_cast<long long>(result.bytesPerSecond)
                  << " x_naive=" << Fixed(result.xNaive, 1)
                  << " x_drain=" << Fixed(result.xDrain, 3)
                  << " x_line=" << Fixed(result.bytesPerSecond / kLineRate, 1)
                  << " mem_per_char=" << Fixed(result.memPerChar, 2);
        // Example: 2e-8 CPU s per byte for longline against 1e-8 for text80 prints
        // long_line_cost=2.00.
        if (result.name == "longline" && cpuPerByte.count("text80")) {
            // CPU per byte: on a shared machine it varies less than wall time.
            std::cout << " long_line_cost="
                      << Fixed(cpuPerByte["longline"] / cpuPerByte["text80"], 2);
        }
        // A value below 1 means UTF-8 decoding made the same 80-column lines slower per byte.
        if (result.name == "utf8_80" && bytesPerSecond.count("text80")) {
            // Against the same shape of text in Latin-1, one byte a character.
            std::cout << " x_text80=" << Fixed(result.bytesPerSecond / bytesPerSecond["text80"], 3);
        }
        if (result.name == "text80_rfc2217" && bytesPerSecond.count("text80")) {
            // Against the same text straight from the local pseudo-terminal.
            std::cout << " x_local=" << Fixed(result.bytesPerSecond / bytesPerSecond["text80"], 3);
        }
        std::cout << " cpu_s_per_mb=" << Fixed(result.cpuPerMB, 4) << "\n";
    }
    for (const std::string& result : sessionResults) {
        std::cout << "RESULT " << result << "\n";
    }
    // The exit status is 1 if any workload or session failed; a usage error has already returned
    // 2.
    return failed ? 1 : 0;
}
