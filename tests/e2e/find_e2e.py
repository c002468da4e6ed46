#!/usr/bin/python3
"""End-to-end: the console's find bar in the real tarnvale binary in a real X server.

The machinery (X server, session bus, AT-SPI screen, the device's end of a
pseudo-terminal as com1) is console_e2e's.

1. The device sends a few lines with a word on two known lines. In the
   console, Ctrl+Shift+F opens the bar; typing the word selects its first
   match, Enter the second, Enter again the first ("Wrapped to the top").
   Each time the console's selection, read through the accessibility
   interface, must be the word on its line, and the bar must say "n of 2".
   Nothing typed may reach the device.
2. The device sends 24 MB (past the text store's memory part, so the search
   reads the store's file too). With "zebr" searched, the "a" that makes it
   "zebra", a word not there, starts a search of the whole text on the
   worker, and a click on the "Port Setting" tab is queued right behind it:
   that page must show within 0.2 s of the click, measured to its state on
   the accessibility bus. Back on the console, the bar must say "No matches".

Usage: find_e2e.py --program PATH --artifacts DIR
"""

import ctypes
import os
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import console_e2e as e2e  # noqa: E402

WATCHDOG_SECONDS = 80
WORD = "needle"
LINES = ["boot 1", "boot 2", "found a needle here", "boot 4", "boot 5", "the needle again",
         "boot 7"]
# After typing, then after each Enter: the line selected, the bar's count and wrap word.
FIND_STEPS = [(None, 2, "1 of 2", ""), ("Return", 5, "2 of 2", ""),
              ("Return", 2, "1 of 2", "Wrapped to the top")]
LARGE_BYTES = 24 << 20
MISSING = "zebra"
CLICK_LIMIT_SECONDS = 0.2


def selected(memo):
    """The console's selection as (its text, the line it starts on), through AT-SPI."""
    text = memo.queryText()
    if text.getNSelections() != 1:
        return None
    start, end = text.getSelection(0)
    return text.getText(start, end), e2e.console_lines(text.getText(0, start)).count("\n")


def bar_says(screen, words):
    return screen.find_in(screen.app, lambda a: a.getRoleName() == "label" and a.name == words)


def find_steps(screen, device, memo):
    device.send("".join(line + "\r\n" for line in LINES).encode())
    e2e.wait_for("the device's lines in the console",
                 lambda: e2e.console_lines(screen.text_of(memo)).startswith(
                     "\n".join(LINES) + "\n"), 5)
    screen.xdotool("key", "ctrl+shift+f")
    box = screen.find("the find box", lambda a: a.getRoleName() == "text" and a.name == "Find:")
    e2e.wait_for("the find box to have the keyboard focus",
                 lambda: box.getState().contains(screen.at.STATE_FOCUSED), 5)
    for key, line, place, wrap in FIND_STEPS:
        if key is None:
            screen.xdotool("type", "--delay", "30", WORD)
        else:
            screen.xdotool("key", key)
        want = (WORD, line)
        try:
            e2e.wait_for(f"{WORD!r} on line {line} selected",
                         lambda: selected(memo) == want and bar_says(screen, place), 5)
        except e2e.Failure:
            raise e2e.Failure(f"after {key or 'typing'}: the selection is {selected(memo)!r}, "
                              f"expected {want!r}, with {place!r} in the bar")
        if wrap and not bar_says(screen, wrap):
            raise e2e.Failure(f"the bar does not say {wrap!r}")
    sent = device.read_until(1, 0.3)
    if sent:
        raise e2e.Failure(f"the device received {sent!r} while the find bar was used")


class Fingers:
    """Keys and clicks through the X server's test extension from this process,
    queued together in one flush: the program takes the key (which starts a
    search) and the click right after it, and the time measured from just
    before is the program's, not a helper's start-up."""

    def __init__(self, display):
        self.x11 = ctypes.CDLL("libX11.so.6")
        self.xtst = ctypes.CDLL("libXtst.so.6")
        self.x11.XOpenDisplay.restype = ctypes.c_void_p
        self.x11.XKeysymToKeycode.argtypes = [ctypes.c_void_p, ctypes.c_ulong]
        self.x11.XStringToKeysym.restype = ctypes.c_ulong
        for event in (self.xtst.XTestFakeKeyEvent, self.xtst.XTestFakeButtonEvent):
            event.argtypes = [ctypes.c_void_p, ctypes.c_uint, ctypes.c_int, ctypes.c_ulong]
        self.x11.XFlush.argtypes = [ctypes.c_void_p]
        self.x11.XCloseDisplay.argtypes = [ctypes.c_void_p]
        self.display = self.x11.XOpenDisplay(display.encode())
        if not self.display:
            raise e2e.Failure(f"cannot open the display {display}")

    def key_then_click(self, key):
        code = self.x11.XKeysymToKeycode(self.display, self.x11.XStringToKeysym(key.encode()))
        for press in (1, 0):
            self.xtst.XTestFakeKeyEvent(self.display, code, press, 0)
        for press in (1, 0):
            self.xtst.XTestFakeButtonEvent(self.display, 1, press, 0)
        self.x11.XFlush(self.display)

    def close(self):
        self.x11.XCloseDisplay(self.display)


def send_all(device, data):
    view = memoryview(data)
    while view:
        view = view[os.write(device.master, view):]


def click_during_search(screen, device, memo):
    """The last letter of a word that is not there starts a search over the whole
    large text on the worker; the click, queued right behind it, comes while the
    search runs."""
    block = b"".join(b"%07d the quick brown fox jumps over the lazy dog 0123456789 ABCDEFG\r\n" % i
                     for i in range(1000))
    large = block * (LARGE_BYTES // len(block))
    send_all(device, large)
    # The console counts a line break as two characters, as sent.
    total = len(large) + sum(len(line) + 2 for line in LINES)
    e2e.wait_for("the large text in the console",
                 lambda: memo.queryText().characterCount >= total, 60, 0.5)
    screen.xdotool("key", "ctrl+a")
    screen.xdotool("type", "--delay", "30", MISSING[:-1])
    place = e2e.wait_for(f'the bar to say "No matches" for {MISSING[:-1]!r}',
                         lambda: bar_says(screen, "No matches"), 20)

    tab = screen.named("Port Setting", "page tab")
    page = screen.named("Open Ini. File", "push button")
    extents = tab.queryComponent().getExtents(screen.at.DESKTOP_COORDS)
    screen.xdotool("mousemove", "--sync", str(extents.x + extents.width // 2),
                   str(extents.y + extents.height // 2))
    fingers = Fingers(screen.display)
    try:
        start = time.monotonic()
        fingers.key_then_click(MISSING[-1])
        e2e.wait_for("the Port Setting page", lambda: screen.showing(page), 5, 0.002)
        shown = time.monotonic() - start
        meanwhile = place.name
    finally:
        fingers.close()
    print(f"the page showed {shown * 1000:.0f} ms after the click; the bar said {meanwhile!r}")
    if shown > CLICK_LIMIT_SECONDS:
        raise e2e.Failure(f"the page showed {shown:.3f} s after the click, over "
                          f"{CLICK_LIMIT_SECONDS} s")
    screen.click(screen.named("Text Console", "page tab"), 'the "Text Console" tab')
    box = screen.find("the find box", lambda a: a.getRoleName() == "text" and a.name == "Find:")
    if screen.text_of(box) != MISSING:
        raise e2e.Failure(f"the find box holds {screen.text_of(box)!r}, not {MISSING!r}")
    e2e.wait_for(f'the bar to say "No matches" for {MISSING!r}',
                 lambda: bar_says(screen, "No matches"), 20)


def drive(screen, device):
    status0 = screen.described("StatusPanel0")
    screen.click(screen.named("Try Port Open", "push button"), '"Try Port Open"')
    e2e.wait_for('status panel 0 to read "Ready"', lambda: status0.name == "Ready", 10)
    screen.click(screen.named("Text Console", "page tab"), 'the "Text Console" tab')
    memo = screen.described("Memo1")
    screen.click(memo, "the console")
    e2e.wait_for("the console to have the keyboard focus",
                 lambda: memo.getState().contains(screen.at.STATE_FOCUSED), 5)
    find_steps(screen, device, memo)
    click_during_search(screen, device, memo)


def main():
    return e2e.run_with_device("find", drive, watchdog_seconds=WATCHDOG_SECONDS)


if __name__ == "__main__":
    sys.exit(main())
