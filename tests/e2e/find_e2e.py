#!/usr/bin/python3
"""End-to-end: the console's find bar in the real tarnvale binary in a real X server.

The machinery (X server, session bus, AT-SPI screen, the device's end of a
pseudo-terminal as com1) is console_e2e's.

1. The device sends a few lines with a word on two known lines. In the
   console, Ctrl+Shift+F opens the bar; typing the word selects its first
   match, Enter the second, Enter again the first ("Wrapped to the top").
   Each time the console's selection, read through the accessibility
   interface, must be the word on its line, and the bar must say "n of 2".
2. While the device sends several megabytes, a search for a word that is not
   there runs over them (the text that arrives is searched as it comes); a
   click on another page tab must show that page within 0.2 s, the time from
   the click to the tab's selected state on the accessibility bus. Once all
   has arrived, the bar must say "No matches".

Usage: find_e2e.py --program PATH --artifacts DIR
"""

import argparse
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import threading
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


def send_all(device, data):
    view = memoryview(data)
    while view:
        view = view[os.write(device.master, view):]


def click_during_search(screen, device, memo):
    line = b"".join(b"%07d the quick brown fox jumps over the lazy dog 0123456789 ABCDEFG\r\n" % i
                    for i in range(1000))
    sender = threading.Thread(target=send_all, args=(device, line * (LARGE_BYTES // len(line))),
                              daemon=True)
    tab = screen.named("Port Setting", "page tab")
    page = screen.named("Open Ini. File", "push button")
    extents = tab.queryComponent().getExtents(screen.at.DESKTOP_COORDS)
    screen.xdotool("mousemove", "--sync", str(extents.x + extents.width // 2),
                   str(extents.y + extents.height // 2))
    began = time.monotonic()
    sender.start()
    # A new query while the text pours in: it searches all there is, and the
    # text that arrives after, as it comes.
    screen.xdotool("key", "ctrl+a")
    screen.xdotool("type", "--delay", "30", MISSING)
    sending = sender.is_alive()
    start = time.monotonic()
    screen.xdotool("click", "1")
    e2e.wait_for("the Port Setting page", lambda: screen.showing(page) and not screen.showing(memo),
                 5, 0.005)
    shown = time.monotonic() - start
    print(f"the page showed {shown * 1000:.0f} ms after the click "
          f"({'during' if sending else 'after'} the device's sending)")
    if not sending:
        raise e2e.Failure("the device sent everything before the click; send more")
    if shown > CLICK_LIMIT_SECONDS:
        raise e2e.Failure(f"the page showed {shown:.3f} s after the click, over "
                          f"{CLICK_LIMIT_SECONDS} s")
    sender.join()
    print(f"sent in {time.monotonic() - began:.2f} s")
    screen.click(screen.named("Text Console", "page tab"), 'the "Text Console" tab')
    e2e.wait_for('the bar to say "No matches"', lambda: bar_says(screen, "No matches"), 30)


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
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--program", required=True)
    parser.add_argument("--artifacts", required=True)
    args = parser.parse_args()

    if e2e.tools_missing():
        return 1
    import pyatspi

    signal.signal(signal.SIGALRM, e2e.on_watchdog)
    signal.alarm(WATCHDOG_SECONDS)

    root = tempfile.mkdtemp(prefix="tarnvale-e2e-find-")
    ports = os.path.join(root, "ports")
    work = os.path.join(root, "work")
    runtime = os.path.join(root, "runtime")
    for folder in (ports, work, runtime):
        os.mkdir(folder, 0o700)
    log_path = os.path.join(root, "output.log")
    log = open(log_path, "w")

    xserver = bus = program = device = screen = None
    try:
        xserver = e2e.XServer(log)
        env = dict(os.environ, DISPLAY=xserver.display, XDG_RUNTIME_DIR=runtime,
                   XDG_CONFIG_HOME=os.path.join(root, "config"))
        env.pop("WAYLAND_DISPLAY", None)
        bus = e2e.SessionBus(log, env)
        env["DBUS_SESSION_BUS_ADDRESS"] = bus.address
        os.environ.update(DISPLAY=xserver.display, DBUS_SESSION_BUS_ADDRESS=bus.address,
                          XDG_RUNTIME_DIR=runtime)
        pyatspi.setTimeout(3000, 15000)

        device = e2e.Device(ports)
        env.update(QT_QPA_PLATFORM="xcb", QT_LINUX_ACCESSIBILITY_ALWAYS_ON="1",
                   TARNVALE_PORTS=ports)
        program = subprocess.Popen([os.path.abspath(args.program)], cwd=work, env=env,
                                   stdout=log, stderr=log, start_new_session=True)
        screen = e2e.Screen(pyatspi, program, xserver.display)
        drive(screen, device)
        if program.poll() is not None:
            raise e2e.Failure(f"the program ended early with code {program.returncode}")
        print("e2e find: passed")
        return 0
    except Exception as error:
        signal.alarm(WATCHDOG_SECONDS // 2)
        print(f"e2e find: FAILED: {error}", file=sys.stderr)
        if xserver is not None:
            e2e.save_evidence(args.artifacts, xserver.display, screen, log_path)
        return 1
    finally:
        signal.alarm(0)
        if program is not None:
            e2e.stop_group(program)
        for service in (bus, xserver):
            if service is not None:
                service.stop()
        if device is not None:
            device.close()
        log.close()
        shutil.rmtree(root, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
