#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <functional>
#include <random>
#include <string>

#include "Modes.h"
#include "PseudoTerminal.h"
#include "StopSignals.h"

namespace {

using Clock = std::chrono::steady_clock;

// How soon a reader that opens the port is noticed.
constexpr std::chrono::milliseconds kAttachPoll{50};

// Runs a device that talks on its own: `greet` when a reader opens the port,
// then `message(n)` (n = 1, 2, ...) once per interval while a reader is
// attached. Nothing is sent without a reader, since the pty would keep it and
// hand a stale burst to the next one.
int Talk(PseudoTerminal& pty, std::chrono::milliseconds interval, const std::string& greet,
         const std::function<std::string(unsigned)>& message) {
    char ignored[4096];
    bool attached = false;
    unsigned sent = 0;
    Clock::time_point next = Clock::now() + interval;
    while (!StopRequested()) {
        const bool attachedNow = pty.ReaderAttached();
        if (attachedNow && !attached) {
            pty.Send(greet);
            next = Clock::now() + interval;
        }
        attached = attachedNow;

        Clock::time_point now = Clock::now();
        if (now >= next) {
            if (attached) {
                pty.Send(message(++sent));
            }
            next = std::max(next + interval, now);
        }
        auto wait = std::chrono::duration_cast<std::chrono::milliseconds>(next - now);
        if (!attached) {
            wait = std::min(wait, kAttachPoll);
        }
        pty.Receive(ignored, sizeof ignored, wait);
    }
    return 0;
}

}  // namespace

int RunChatter(PseudoTerminal& pty, int port, std::chrono::milliseconds interval) {
    const std::string banner = "Tarnvale simulated device on COM" + std::to_string(port) +
                               ", chatter mode: a line every " + std::to_string(interval.count()) +
                               " ms\r\n";
    return Talk(pty, interval, banner, [](unsigned n) {
        std::string text;
        if (n % 3 == 0) {
            // Bold, clear the screen, row 5 column 10. The colour comes first so
            // a terminal that knows no 'm' ends it at the clear's 'J'.
            text = "\x1b[1m\x1b[2J\x1b[5;10H";
        }
        return text + "line " + std::to_string(n) +
               ": the quick brown fox jumps over the lazy dog\r\n";
    });
}

int RunFrames(PseudoTerminal& pty, std::chrono::milliseconds interval) {
    constexpr char kStx = 0x02;
    constexpr char kEtx = 0x03;
    return Talk(pty, interval, std::string(), [](unsigned n) {
        const std::string payload =
            "frame " + std::to_string(n) + " temp=21." + std::to_string(n % 10);
        return "idle\r\n" + std::string(1, kStx) + payload + kEtx + "\r\n";
    });
}

int RunPlot(PseudoTerminal& pty, std::chrono::milliseconds interval) {
    // No digits: a banner line with a number in it would be plotted.
    const std::string banner = "Tarnvale simulated device, plot mode: sine, slow and noisy\r\n";
    std::minstd_rand random(1);
    std::normal_distribution<double> noise(0, 1.5);
    return Talk(pty, interval, banner, [&](unsigned n) {
        constexpr double kTurn = 6.283185307179586;
        const double sine = 10 * std::sin(kTurn * n / 200);
        const double slow = 5 * std::cos(kTurn * n / 1500) + 20;
        const double noisy = sine / 2 + noise(random) + (n % 997 == 0 ? 25 : 0);
        char line[96];
        std::snprintf(line, sizeof line, "sine:%.3f slow:%.3f noisy:%.3f\r\n", sine, slow, noisy);
        return std::string(line);
    });
}
