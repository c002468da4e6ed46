/*
 * Joins a ShellSession to the pty. On each new attach it sends a fresh greeting, then every
 * kAttachPoll it hands whatever bytes arrived to the session and sends back the answer. While no
 * reader is attached, answers are dropped so the pty does not store them for the next reader.
 */
#include <chrono>
#include <string>

#include "Modes.h"
#include "PseudoTerminal.h"
#include "ShellSession.h"
#include "StopSignals.h"

namespace {

// How soon a reader that opens the port is greeted.
constexpr std::chrono::milliseconds kAttachPoll{50};

}  // namespace

int RunShell(PseudoTerminal& pty) {
    ShellSession shell;
    bool attached = false;
    char buffer[4096];
    while (!StopRequested()) {
        const bool attachedNow = pty.ReaderAttached();
        if (attachedNow && !attached) {
            pty.Send(shell.Greeting());
        }
        attached = attachedNow;
        const std::size_t count = pty.Receive(buffer, sizeof buffer, kAttachPoll);
        const std::string answer = shell.Feed({buffer, count});
        if (attached && !answer.empty()) {
            pty.Send(answer);
        }
    }
    return 0;
}
