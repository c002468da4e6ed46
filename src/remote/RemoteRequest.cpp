/*
 * Turns a command-line remote action into bus requests and an exit code, printing each failure
 * reason on standard error with a "tarnvale:" prefix.
 */
#include "remote/RemoteRequest.h"

#include <cstdio>

#include "app/CommandLine.h"
#include "remote/RemoteClient.h"
#include "remote/RunCommand.h"

namespace {

constexpr int ExitNotHeld = 1;

void Say(const QString& line) {
    std::fprintf(stderr, "tarnvale: %s\n", line.toLocal8Bit().constData());
}

// 0 when done, else the reason said and 1.
int Outcome(const RemoteAnswer& answer) {
    if (answer.Done) {
        return 0;
    }
    Say(answer.Why);
    return ExitNotHeld;
}

}  // namespace

int RunRemoteRequest(const CommandLineOutcome& request) {
    using Action = CommandLineOutcome::Action;
    switch (request.action) {
        case Action::Release:
            return Outcome(AskRelease(request.port));
        case Action::Reclaim:
            return Outcome(AskReclaim(request.port));
        // Release, then run the command, then reclaim. The reclaim goes to the window that
        // released, by its unique name, and the command's status is returned whatever the bus
        // answers.
        case Action::ReleaseWhile: {
            const RemoteAnswer released = AskRelease(request.port, /*whileRunning=*/true);
            if (!released.Done) {
                Say(released.Why + QStringLiteral("; running the command all the same"));
            }
            const int status = RunCommand(request.command);
            if (released.Done) {
                const RemoteAnswer reclaimed = AskReclaim(request.port, released.Holder);
                if (!reclaimed.Done) {
                    Say(reclaimed.Why);
                }
            }
            return status;
        }
        // Any other action is not a remote request and yields 1.
        default:
            return ExitNotHeld;
    }
}
