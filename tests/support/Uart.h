#pragma once

// The machine's first UART, for the tests that need real modem lines.
inline constexpr const char* kUart = "/dev/ttyS0";

// Whether kUart opens and answers a modem-line read (a virtual machine's
// emulated 16550 does; a container or a machine without one does not).
bool UartHasModemLines();
