#pragma once

#include <chrono>
#include <cstdint>

#include "Arguments.h"

class PseudoTerminal;

// The devices the simulator plays. Each runs until a stop is requested (flood:
// until its bytes are read) and returns the exit code. Bytes the reader sends
// are consumed in every mode, as a device would, so the reader never blocks.

// Sends back every byte received, unchanged.
int RunEcho(PseudoTerminal& pty);

// On every reader that opens the port: a banner; then, while a reader is
// attached, a line with a counter each interval, every third one after a
// colour sequence, a screen clear and a cursor move.
int RunChatter(PseudoTerminal& pty, int port, std::chrono::milliseconds interval);

// While a reader is attached: each interval a few other bytes, then one
// message STX payload ETX (0x02 ... 0x03); the payload never holds 0x02 or 0x03.
int RunFrames(PseudoTerminal& pty, std::chrono::milliseconds interval);

// On every reader that opens the port: a banner; then, while a reader is
// attached, a line each interval of three series for a plot, "sine:V slow:V
// noisy:V" (V with three decimals): a sine of period 200 lines, one of period
// 1,500 lines, and the first plus noise with now and then a spike.
int RunPlot(PseudoTerminal& pty, std::chrono::milliseconds interval);

// Waits for a reader, lets it settle, sends exactly `bytes` bytes of the kind
// as fast as it reads them, and returns 0 once it has read them all. Returns 1
// with a message on stderr when the reader leaves early or a stop comes first.
int RunFlood(PseudoTerminal& pty, int port, std::uint64_t bytes, FloodKind kind);

// On every reader that opens the port: a banner and a prompt; then a small
// shell (see ShellSession) answering what the reader types.
int RunShell(PseudoTerminal& pty);
