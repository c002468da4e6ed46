// tarnvale-devsim: a simulated serial device on a pseudo-terminal, linked as
// comN in Tarnvale's ports folder. See UsageText() for what it plays.
#include <iostream>
#include <string>
#include <vector>

#include "Arguments.h"
#include "DevsimError.h"
#include "Modes.h"
#include "PortLink.h"
#include "PortsFolder.h"
#include "PseudoTerminal.h"
#include "StopSignals.h"

namespace {

// Used only for the startup line. Every enumerator has a case; the empty string is for a value
// outside the enum.
const char* ModeName(Mode mode) {
    switch (mode) {
        case Mode::Echo:
            return "echo";
        case Mode::Chatter:
            return "chatter";
        case Mode::Frames:
            return "frames";
        case Mode::Flood:
            return "flood";
        case Mode::Shell:
            return "shell";
        case Mode::Plot:
            return "plot";
    }
    return "";
}

// Each mode loops until a stop is requested, and its return value becomes the process exit code.
// An unknown mode gives 1.
int Play(const Options& options, PseudoTerminal& pty) {
    switch (options.mode) {
        case Mode::Echo:
            return RunEcho(pty);
        case Mode::Chatter:
            return RunChatter(pty, options.port, options.interval);
        case Mode::Frames:
            return RunFrames(pty, options.interval);
        case Mode::Flood:
            return RunFlood(pty, options.port, options.floodBytes, options.floodKind);
        case Mode::Shell:
            return RunShell(pty);
        case Mode::Plot:
            return RunPlot(pty, options.interval);
    }
    return 1;
}

}  // namespace

int main(int argc, char** argv) {
    // argv[0] is skipped, so the parser sees only the user's arguments.
    const ParsedArguments parsed = ParseArguments(std::vector<std::string>(argv + 1, argv + argc));
    switch (parsed.outcome) {
        case ParsedArguments::Outcome::Help:
            std::cout << UsageText();
            return 0;
        case ParsedArguments::Outcome::Version:
            std::cout << VersionText();
            return 0;
        case ParsedArguments::Outcome::Error:
            std::cerr << "tarnvale-devsim: " << parsed.error << "\n\n" << UsageText();
            // A usage error exits with 2, a runtime failure with 1 and success with 0.
            return 2;
        case ParsedArguments::Outcome::Run:
            break;
    }
    const Options& options = parsed.options;

    // Before the link exists, so an early Ctrl+C still finds it removed.
    InstallStopSignals();
    try {
        // The pty comes first because the link needs its device path. Objects are destroyed in
        // reverse order, so the link is removed before the pty is closed.
        PseudoTerminal pty;
        PortLink link(PortsFolder(), options.port, pty.DevicePath());
        std::cout << "tarnvale-devsim: serving COM" << options.port << " on " << pty.DevicePath()
                  << " (link " << link.Path().string() << "), mode " << ModeName(options.mode)
                  << "; Ctrl+C stops" << std::endl;
        // Returning from inside the try block still runs the destructors, so the link is removed
        // before main returns. A DevsimError thrown by a mode also removes the link before it
        // reaches the handler.
        return Play(options, pty);
    } catch (const DevsimError& error) {
        std::cerr << "tarnvale-devsim: " << error.what() << "\n";
        return 1;
    }
}
