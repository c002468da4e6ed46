#pragma once

#include <chrono>

// Ctrl+C (SIGINT), SIGTERM and SIGHUP ask the device to stop, so it can remove
// its link before it exits. The signals stay blocked except while the program
// waits in WaitFor, so a request can never slip in between a check of
// StopRequested and the next wait and go unnoticed until the wait ends.

// Blocks the stop signals and installs their handler. Call once, before any
// resource that must be cleaned up exists.
void InstallStopSignals();

// True once a stop signal has arrived.
bool StopRequested();

// Waits until fd reports one of events, the timeout passes or a stop is
// requested. Returns the poll revents (which may include POLLHUP or POLLERR
// whatever was asked), 0 on timeout or stop. fd < 0 just waits.
short WaitFor(int fd, short events, std::chrono::milliseconds timeout);
