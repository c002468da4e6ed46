#pragma once

#include <sys/types.h>

#include <chrono>
#include <string>
#include <string_view>
#include <vector>

#include "transfer/TransferEngine.h"

// A program playing the other end of a transfer (lrzsz's sx, sb, rx, rb) on
// fresh pseudo-terminals, and the loop that drives one of our engines
// against it from the master side: read what arrives and Feed it, Tick when
// the engine asks, write what it has to say. Every wait is bounded; a
// program still running at the end is killed.
//
// Two things a serial line does by itself are arranged here. lrzsz discards
// its pending input right after each answer it writes; on a line our reply
// is still on the wire then, on a pseudo-terminal it would already be there,
// so the loop writes only once the program waits in read(). And lrzsz
// discards its terminal's unread output when it exits, which on a line has
// long been sent but on a pseudo-terminal takes the last ACK with it; so the
// program writes to a second pseudo-terminal of its own.
class TransferPeer {
  public:
    // Runs argv (looked up in PATH) in folder; its error output goes to log.
    TransferPeer(const std::vector<std::string>& argv, const std::string& folder,
                 const std::string& log);
    ~TransferPeer();
    TransferPeer(const TransferPeer&) = delete;
    TransferPeer& operator=(const TransferPeer&) = delete;

    // Drives engine from Start until it has ended, its last output is
    // written and the program has exited, or limit passed. Returns the
    // program's exit status, or -1 if it had to be killed.
    int Drive(TransferEngine& engine, std::chrono::milliseconds limit);

    // For a loop of the caller's own (FaultProxy, the benchmark): what the
    // program writes comes from FromPeer (non-blocking); Give writes bytes
    // to it once it waits in read(), as Drive does, and returns whether all
    // went within a second. Exited reaps the program once it has ended and
    // then gives its exit status (-1 if it was killed by a signal).
    int FromPeer() const { return FFromPeer; }
    bool Give(std::string_view bytes);
    bool Exited();
    int Status() const { return FStatus; }

    // Stands between a device end (a PtyDevice's master) and the program
    // instead: what the device end receives goes to the program, what the
    // program writes goes to the device end, until the program has exited
    // and its last output is passed on, or limit passed. Blocks; run it on a
    // thread of its own while the window's loop turns. Returns the
    // program's exit status, or -1 if it had to be killed.
    int Relay(int device, std::chrono::milliseconds limit);

  private:
    int FToPeer = -1;    // master of the program's standard input
    int FFromPeer = -1;  // master of its standard output
    pid_t FChild = -1;
    int FStatus = -1;
};

// Writes all of bytes to the non-blocking fd, waiting for room up to limit;
// false if some could not be written.
bool WriteAll(int fd, std::string_view bytes, std::chrono::milliseconds limit);

// Whether a program of that name is in PATH.
bool InPath(const std::string& program);
