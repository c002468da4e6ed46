#!/usr/bin/python3
"""End-to-end: a rate beyond the port page's group, from the command line.

The real program is started with --port COM1 --baud 1500000 --open, as a
Rockchip or Allwinner board's console needs. The pseudo-terminal linked as
com1 must then run at 1500000 baud, read back from the device's side with
TCGETS2; the status bar must show "Com1 1500000 8-N-1", and the rate must
stand in the port page's "Other:" box.

The machinery (X server, session bus, AT-SPI screen) is console_e2e's.

Usage: rates_e2e.py --program PATH --artifacts DIR
"""

import fcntl
import os
import struct
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import console_e2e as e2e  # noqa: E402

RATE = 1500000
# _IOR('T', 0x2A, struct termios2): four flag words, the line discipline,
# 19 control characters, then the input and output speeds.
TCGETS2 = 0x802C542A
TERMIOS2 = struct.Struct("4IB19BII")


def output_speed(fd):
    fields = TERMIOS2.unpack(fcntl.ioctl(fd, TCGETS2, bytes(TERMIOS2.size)))
    return fields[-1]


def drive(screen, device):
    e2e.wait_for(f"the device to run at {RATE} baud",
                 lambda: output_speed(device.master) == RATE, 10)
    status1 = screen.described("StatusPanel1")
    e2e.wait_for("the status bar to show the line",
                 lambda: status1.name == f"Com1 {RATE} 8-N-1", 10)
    other = screen.described("OtherRate_Box")
    shown = e2e.wait_for("the Other: box's text",
                         lambda: screen.find_in(other, lambda a: a.name == str(RATE)
                                                or (a.getRoleName() == "text"
                                                    and screen.text_of(a) == str(RATE))), 5)
    if shown is None:
        raise e2e.Failure(f"the Other: box does not hold {RATE}")


def main():
    return e2e.run_with_device("rates", drive,
                               arguments=("--port", "COM1", "--baud", str(RATE), "--open"))


if __name__ == "__main__":
    sys.exit(main())
