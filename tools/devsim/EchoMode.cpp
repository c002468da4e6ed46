#include <chrono>

#include "Modes.h"
#include "PseudoTerminal.h"
#include "StopSignals.h"

int RunEcho(PseudoTerminal& pty) {
    char buffer[4096];
    while (!StopRequested()) {
        const std::size_t count =
            pty.Receive(buffer, sizeof buffer, std::chrono::milliseconds(200));
        // A reader that leaves while its echo is pending loses it, as with a
        // real device; the next reader starts afresh.
        pty.Send({buffer, count});
    }
    return 0;
}
