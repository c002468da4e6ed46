#!/usr/bin/python3
"""End-to-end: the modem-line strip in the real tarnvale binary in a real X server.

The machinery (X server, session bus, AT-SPI screen, the device's end of a
pseudo-terminal as com1) is console_e2e's.

1. COM1, a pseudo-terminal, is opened. The strip over the status bar must
   show CTS, DSR, DCD and RI as unavailable (never "off"), with a tooltip
   saying why, the DTR and RTS toggles greyed, and the line errors
   unavailable.
2. In the console, Ctrl+Shift+B sends a break: no error box may appear, and
   the port must still carry the device's next line into the console.
3. With TARNVALE_E2E_SCREENSHOT set, the strip is saved there as a picture.

Usage: lines_e2e.py --program PATH --artifacts DIR
"""

import os
import subprocess
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import console_e2e as e2e  # noqa: E402

WATCHDOG_SECONDS = 100
AFTER_BREAK = "still here after the break"


def error_box(screen):
    return screen.find_in(screen.app, lambda a: a.getRoleName() == "alert" or
                          a.name.startswith("The break"))


def save_strip(screen, path):
    """The strip, cut from a picture of the whole screen."""
    parts = [screen.described(f"ModemLine {name}") for name in ("CTS", "RTS")]
    parts.append(screen.described("LineCounts"))
    boxes = [part.queryComponent().getExtents(screen.at.DESKTOP_COORDS) for part in parts]
    left = min(box.x for box in boxes) - 6
    top = min(box.y for box in boxes) - 4
    right = max(box.x + box.width for box in boxes) + 6
    bottom = max(box.y + box.height for box in boxes) + 4
    subprocess.run(["import", "-display", screen.display, "-window", "root", "-crop",
                    f"{right - left}x{bottom - top}+{left}+{top}", "+repage", path],
                   check=True, timeout=15)
    print(f"strip: {path}")


def drive(screen, device):
    status0 = screen.described("StatusPanel0")
    screen.click(screen.named("Try Port Open", "push button"), '"Try Port Open"')
    e2e.wait_for('status panel 0 to read "Ready"', lambda: status0.name == "Ready", 10)
    screen.click(screen.named("Text Console", "page tab"), 'the "Text Console" tab')

    for name in ("CTS", "DSR", "DCD", "RI"):
        line = screen.described(f"ModemLine {name}")
        e2e.wait_for(f"{name} shown as unavailable (it shows {line.name!r})",
                     lambda: line.name == f"{name}: unavailable", 5)
        if line.getState().contains(screen.at.STATE_ENABLED):
            raise e2e.Failure(f"{name} is not greyed")
    for name in ("DTR", "RTS"):
        toggle = screen.described(f"ModemLine {name}")
        if toggle.getState().contains(screen.at.STATE_ENABLED):
            raise e2e.Failure(f"the {name} toggle is not greyed on a pseudo-terminal")
    counts = screen.described("LineCounts")
    e2e.wait_for("the line errors shown as unavailable",
                 lambda: counts.name == "Line errors: unavailable", 5)

    memo = screen.described("Memo1")
    screen.click(memo, "the console")
    e2e.wait_for("the console to have the keyboard focus",
                 lambda: memo.getState().contains(screen.at.STATE_FOCUSED), 5)
    screen.xdotool("key", "ctrl+shift+b")
    time.sleep(0.6)  # the break's 250 ms and its end
    if error_box(screen) is not None:
        raise e2e.Failure(f"an error box after the break: {error_box(screen).name!r}")
    if device.read_until(1, 0.2):
        raise e2e.Failure("the break sent bytes to the device")
    device.send((AFTER_BREAK + "\r\n").encode())
    e2e.wait_for("the device's line after the break in the console",
                 lambda: AFTER_BREAK in screen.text_of(memo), 5)

    shot = os.environ.get("TARNVALE_E2E_SCREENSHOT")
    if shot:
        save_strip(screen, shot)


def main():
    return e2e.run_with_device("lines", drive, watchdog_seconds=WATCHDOG_SECONDS)


if __name__ == "__main__":
    sys.exit(main())
