#include <chrono>
#include <iostream>
#include <string>
#include <vector>

#include "FloodSource.h"
#include "Modes.h"
#include "PseudoTerminal.h"
#include "StopSignals.h"

namespace {

using std::chrono::milliseconds;

// A reader that has just opened the port is usually still setting it up and
// may flush its input doing so; bytes sent in that moment would be lost.
constexpr milliseconds kSettle{250};

constexpr milliseconds kPoll{30};

// Bytes written can sit in the pty's own buffer on their way to the reader's
// queue for a moment after the queue looks empty; three empty looks in a row
// mean the reader has them all.
constexpr int kEmptyLooksNeeded = 3;

int CutShort(int port, const char* why) {
    std::cerr << "tarnvale-devsim: flood on COM" << port << " cut short: " << why << "\n";
    return 1;
}

bool WaitForReader(PseudoTerminal& pty) {
    while (!pty.ReaderAttached()) {
        WaitFor(-1, 0, kPoll);
        if (StopRequested()) {
            return false;
        }
    }
    WaitFor(-1, 0, kSettle);
    return !StopRequested();
}

}  // namespace

int RunFlood(PseudoTerminal& pty, int port, std::uint64_t bytes, FloodKind kind) {
    if (!WaitForReader(pty)) {
        return CutShort(port, "stopped before a reader opened the port");
    }

    FloodSource source(kind, bytes);
    std::vector<char> chunk(1 << 16);
    while (const std::size_t count = source.Next(chunk.data(), chunk.size())) {
        switch (pty.Send({chunk.data(), count})) {
            case PseudoTerminal::SendOutcome::Sent:
                break;
            case PseudoTerminal::SendOutcome::ReaderGone:
                return CutShort(port, "the reader closed the port");
            case PseudoTerminal::SendOutcome::Stopped:
                return CutShort(port, "stopped");
        }
    }

    for (int emptyLooks = 0; emptyLooks < kEmptyLooksNeeded;) {
        const bool attached = pty.ReaderAttached();
        if (pty.UnreadByReader() == 0) {
            ++emptyLooks;
        } else if (!attached) {
            return CutShort(port, "the reader closed the port before reading everything");
        } else {
            emptyLooks = 0;
        }
        WaitFor(-1, 0, kPoll);
        if (StopRequested()) {
            return CutShort(port, "stopped before the reader had read everything");
        }
    }
    std::cout << "tarnvale-devsim: the reader has read all " << bytes << " bytes" << std::endl;
    return 0;
}
