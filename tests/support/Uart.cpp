/*
 * Opens kUart without blocking and without making it the controlling terminal, and reports whether
 * TIOCMGET reads its modem lines.
 */
#include "support/Uart.h"

#include <fcntl.h>
#include <sys/ioctl.h>
#include <unistd.h>

bool UartHasModemLines() {
    const int probe = ::open(kUart, O_RDWR | O_NOCTTY | O_NONBLOCK);
    if (probe < 0) {
        return false;
    }
    int lines = 0;
    const bool usable = ioctl(probe, TIOCMGET, &lines) == 0;
    ::close(probe);
    return usable;
}
