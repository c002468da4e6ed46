#!/usr/bin/python3
"""End-to-end: the macro bar of the real tarnvale binary in a real X server.

The settings file in a fresh working directory defines three macros and shows
the bar: F1 "Bin" (hex: 02 00 FF 03), F2 "Status" (status, line end CR) and F3
"Poll" (P, every 20 ms). With COM1 open and the focus in the console, F2 and F1
must reach the device end of the pseudo-terminal exactly, a click on "Status"
too, and with "Local Echo" ticked F2's line must show in the console. F3 must
start the repeat (the device receives P after P) and F3 again stop it (nothing
more arrives).

On failure a screenshot, the program's output and the accessibility tree are
saved beside the test. Every wait has a deadline; a watchdog ends the run.

Usage: macros_e2e.py --program PATH --artifacts DIR
"""

import sys

from console_e2e import Failure, console_lines, run_with_device, wait_for

SETTINGS = (b"[Macros]\r\nShow=1\r\n"
            b"Name1=Bin\r\nData1=hex: 02 00 FF 03\r\n"
            b"Name2=Status\r\nData2=status\r\nLineEnd2=CR\r\n"
            b"Name3=Poll\r\nData3=P\r\nRepeat3=20\r\n")


def expect_sent(device, action, expected):
    """Runs action; the device must then receive exactly expected, nothing after it."""
    device.received = b""
    action()
    device.read_until(len(expected), 10)
    got = device.read_until(len(expected) + 1, 0.3)
    if got != expected:
        raise Failure(f"the device received {got!r}, expected exactly {expected!r}")


def drive(screen, device):
    status0 = screen.described("StatusPanel0")
    screen.click(screen.named("Try Port Open", "push button"), '"Try Port Open"')
    wait_for('status panel 0 to read "Ready"', lambda: status0.name == "Ready", 10)
    screen.click(screen.named("Text Console", "page tab"), 'the "Text Console" tab')
    memo = screen.described("Memo1")
    screen.click(memo, "the console")
    wait_for("the console to have the keyboard focus",
             lambda: memo.getState().contains(screen.at.STATE_FOCUSED), 5)

    expect_sent(device, lambda: screen.xdotool("key", "F2"), b"status\r")
    expect_sent(device, lambda: screen.xdotool("key", "F1"), b"\x02\x00\xff\x03")
    expect_sent(device, lambda: screen.click(screen.named("Status"), '"Status"'), b"status\r")

    # With "Local Echo" ticked the console shows what a macro sent.
    echo = screen.named("Local Echo", "check box")
    screen.click(echo, '"Local Echo"')
    wait_for('"Local Echo" to be ticked',
             lambda: echo.getState().contains(screen.at.STATE_CHECKED), 5)
    screen.click(memo, "the console")
    expect_sent(device, lambda: screen.xdotool("key", "F2"), b"status\r")
    wait_for("the macro echoed in the console",
             lambda: console_lines(screen.text_of(memo)) == "status\n", 5)

    device.received = b""
    screen.xdotool("key", "F3")
    polls = device.read_until(3, 10)
    screen.xdotool("key", "F3")
    # What was under way when F3 stopped the repeat arrives; then nothing.
    device.read_until(len(polls) + 1000, 0.3)
    stopped = len(device.received)
    device.read_until(stopped + 1, 0.5)
    if not polls.startswith(b"PPP") or set(device.received) != {ord("P")}:
        raise Failure(f"the repeat sent {device.received!r}, expected P after P")
    if len(device.received) != stopped:
        raise Failure("the repeat went on after F3 stopped it")


def main():
    return run_with_device("macros", drive, SETTINGS)


if __name__ == "__main__":
    sys.exit(main())
