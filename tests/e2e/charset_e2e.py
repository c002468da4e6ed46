#!/usr/bin/python3
"""End-to-end: UTF-8 both ways at the simulated board's shell, in a real X server.

tarnvale-devsim plays its shell mode on a pseudo-terminal linked as com1 in a
private ports folder; the shell echoes what it is sent, byte for byte. The
program starts without a settings file, so the console reads UTF-8.

Steps, as a user types them:
1. "Try Port Open", then in the console `echo 21°C` (xdotool types the degree
   sign on a German keyboard, which has a key for it) and Enter.
2. The console shows the echoed command and the line `21°C`: the typed
   character went out as its two bytes of UTF-8 and came back as one
   character, never as `21Â°C`.

Usage: charset_e2e.py --program PATH --devsim PATH --artifacts DIR
"""

import os
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import console_e2e as e2e  # noqa: E402
import shell_e2e  # noqa: E402

WATCHDOG_SECONDS = 80

lines_of = shell_e2e.lines_of


def drive(screen, _shell, _home):
    memo = shell_e2e.open_console(screen)
    e2e.wait_for("the board's prompt", lambda: "tarnvale-sim" in screen.text_of(memo), 10)
    screen.xdotool("type", "--delay", "60", "echo 21\u00b0C")
    screen.xdotool("key", "Return")
    e2e.wait_for("the line 21\u00b0C", lambda: "21\u00b0C" in lines_of(screen, memo), 10)
    text = screen.text_of(memo)
    if "\u00c2" in text or "\ufffd" in text:
        raise e2e.Failure(f"the console shows the bytes, not the character: {text!r}")
    if not any(line.endswith("echo 21\u00b0C") for line in lines_of(screen, memo)):
        raise e2e.Failure(f"the echo of the typed line is not whole: {text!r}")


def german_keyboard(display):
    # A keyboard with a degree key (Shift and the key left of 1), so xdotool
    # types the character as a keyboard would, without remapping keys while
    # the program runs.
    subprocess.run(["setxkbmap", "-display", display, "de"], check=True, timeout=20)


def main():
    return shell_e2e.run_with_shell("charset", drive, WATCHDOG_SECONDS, ["setxkbmap"], "Memo1",
                                    start_shell=shell_e2e.start_devsim, options=["--devsim"],
                                    prepare_display=german_keyboard)


if __name__ == "__main__":
    sys.exit(main())
