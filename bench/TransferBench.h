#pragma once

#include <string>

#include "LongSessions.h"

// xmodem1k and ymodem: 8 MiB (scale multiplies it) sent by our XMODEM-1K or
// YMODEM sender to lrzsz's rx -c or rb on a pseudo-terminal, the engine
// driven by one thread polling the terminal as the window's loop does; and,
// in the same run, the same file sent by lrzsz itself (sx -k to rx -c, sb -k
// to rb) over a pair of pseudo-terminals joined by a relay. Both sides write
// to an lrzsz program only once it waits in read(), as TransferPeer does (it
// throws away input that comes before). bytes_per_s: ours;
// reference_bytes_per_s: lrzsz's; from starting the programs to both ends
// having finished, the received file checked; each the median of runs,
// ours and lrzsz's in turn.
SessionFigures RunTransfer(const std::string& name, double scale, int runs);
