#!/usr/bin/python3
"""End-to-end: the real tarnvale binary under a hostile device, in a real X server.

1. Closing the window while the device floods com1: the program must end with
   status 0, every time, in 20 runs. The window is closed the way a window
   manager closes it (WM_DELETE_WINDOW).
2. The device holds the line with XOFF and five keys are typed into the
   console: a click on another page must be handled within 0.2 s while the
   first key's write waits, and each key must then be reported as not sent, in
   one error box at a time; after XON the device must still receive nothing.

On failure a screenshot, the program's output and the accessibility tree are
saved beside the test. Every wait has a deadline; a watchdog ends the run.

Usage: faults_e2e.py --program PATH --artifacts DIR [--runs N] [--part all|held|close]
"""

import argparse
import ctypes
import ctypes.util
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import termios
import threading
import time

from console_e2e import (Device, Failure, Screen, SessionBus, Watchdog, XServer, tools_missing,
                         stop_group, wait_for)

WATCHDOG_SECONDS = 240
CLOSE_RUNS = 20
TYPED = "abcde"
XOFF = b"\x13"
XON = b"\x11"
NOT_SENT = ("Write incomplete: 0 of 1 bytes sent, the device is holding the line (flow "
            "control)")
PAGE_SWITCH_LIMIT = 0.2


def on_watchdog(_signum, _frame):
    raise Watchdog(f"the test ran longer than {WATCHDOG_SECONDS} s")


class Environment:
    """The world of console_e2e, kept for several runs of the program: a
    temporary folder with the ports folder, a working directory (so no
    tarnvale.ini is read) and a runtime folder, an X server, a session bus,
    and com1 played by this script. close() ends it all."""

    def __init__(self):
        import pyatspi
        self.at = pyatspi
        self.root = tempfile.mkdtemp(prefix="tarnvale-e2e-")
        ports = os.path.join(self.root, "ports")
        self.work = os.path.join(self.root, "work")
        runtime = os.path.join(self.root, "runtime")
        for folder in (ports, self.work, runtime):
            os.mkdir(folder, 0o700)
        self.log_path = os.path.join(self.root, "output.log")
        self.log = open(self.log_path, "w")
        self.xserver = self.bus = self.device = self.program = None
        self.xserver = XServer(self.log)
        self.env = dict(os.environ, DISPLAY=self.xserver.display, XDG_RUNTIME_DIR=runtime,
                        XDG_CONFIG_HOME=os.path.join(self.root, "config"))
        self.env.pop("WAYLAND_DISPLAY", None)
        self.bus = SessionBus(self.log, self.env)
        self.env["DBUS_SESSION_BUS_ADDRESS"] = self.bus.address
        # pyatspi reaches the accessibility bus through this session bus.
        os.environ.update(DISPLAY=self.xserver.display, DBUS_SESSION_BUS_ADDRESS=self.bus.address,
                          XDG_RUNTIME_DIR=runtime)
        pyatspi.setTimeout(3000, 15000)
        self.device = Device(ports)
        self.env.update(QT_QPA_PLATFORM="xcb", QT_LINUX_ACCESSIBILITY_ALWAYS_ON="1",
                        TARNVALE_PORTS=ports)

    def launch(self, program):
        """Starts the program in its own session, its output going to the log;
        one at a time."""
        self.program = subprocess.Popen([os.path.abspath(program)], cwd=self.work, env=self.env,
                                        stdout=self.log, stderr=self.log,
                                        start_new_session=True)
        return self.program

    def stop_program(self):
        if self.program is not None:
            stop_group(self.program)
            self.program = None

    def keep_evidence(self, artifacts):
        """A screenshot and the program's and servers' output, beside the test."""
        shot = os.path.join(artifacts, "e2e_faults_failure.png")
        try:
            subprocess.run(["import", "-display", self.xserver.display, "-window", "root", shot],
                           timeout=15, check=True)
            print(f"screenshot: {shot}", file=sys.stderr)
        except Exception as error:
            print(f"no screenshot: {error}", file=sys.stderr)
        self.log.flush()
        kept = os.path.join(artifacts, "e2e_faults_failure.log")
        shutil.copyfile(self.log_path, kept)
        print(f"program and server output: {kept}", file=sys.stderr)

    def close(self):
        self.stop_program()
        for service in (self.bus, self.xserver):
            if service is not None:
                service.stop()
        if self.device is not None:
            self.device.close()
        self.log.close()
        shutil.rmtree(self.root, ignore_errors=True)


class XClientMessageEvent(ctypes.Structure):
    _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong),
                ("send_event", ctypes.c_int), ("display", ctypes.c_void_p),
                ("window", ctypes.c_ulong), ("message_type", ctypes.c_ulong),
                ("format", ctypes.c_int), ("data", ctypes.c_long * 5)]


class XEvent(ctypes.Union):
    _fields_ = [("xclient", XClientMessageEvent), ("pad", ctypes.c_long * 24)]


def ask_to_close(display, window):
    """Sends WM_DELETE_WINDOW, as a window manager's close button does (Xvfb has
    no window manager, and xdotool only destroys windows)."""
    x11 = ctypes.CDLL(ctypes.util.find_library("X11"))
    x11.XOpenDisplay.restype = ctypes.c_void_p
    x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
    x11.XInternAtom.restype = ctypes.c_ulong
    x11.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
    x11.XSendEvent.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_long,
                               ctypes.POINTER(XEvent)]
    x11.XFlush.argtypes = [ctypes.c_void_p]
    x11.XCloseDisplay.argtypes = [ctypes.c_void_p]
    connection = x11.XOpenDisplay(display.encode())
    if not connection:
        raise Failure(f"cannot open the display {display}")
    try:
        event = XEvent()
        event.xclient.type = 33  # ClientMessage
        event.xclient.window = window
        event.xclient.message_type = x11.XInternAtom(connection, b"WM_PROTOCOLS", 0)
        event.xclient.format = 32
        event.xclient.data[0] = x11.XInternAtom(connection, b"WM_DELETE_WINDOW", 0)
        x11.XSendEvent(connection, window, 0, 0, ctypes.byref(event))
        x11.XFlush(connection)
    finally:
        x11.XCloseDisplay(connection)


def visible_windows(screen, pid):
    found = subprocess.run(["xdotool", "search", "--onlyvisible", "--pid", str(pid)],
                           capture_output=True, text=True, timeout=20,
                           env=dict(os.environ, DISPLAY=screen.display))
    return [int(line) for line in found.stdout.split()]


class Flood:
    """The device sends as fast as the line takes it until stopped."""

    def __init__(self, device):
        self.device = device
        self.stopping = threading.Event()
        self.thread = threading.Thread(target=self.run, daemon=True)
        self.thread.start()

    def run(self):
        line = b"0123456789 the quick brown fox jumps over the lazy dog\r\n" * 64
        os.set_blocking(self.device.master, False)
        while not self.stopping.is_set():
            try:
                os.write(self.device.master, line)
            except BlockingIOError:
                time.sleep(0.001)
            except OSError:
                time.sleep(0.001)  # the program has closed the port

    def stop(self):
        self.stopping.set()
        self.thread.join(5)
        os.set_blocking(self.device.master, True)
        termios.tcflush(self.device.master, termios.TCIOFLUSH)


def open_port(screen):
    status0 = screen.described("StatusPanel0")
    screen.click(screen.named("Try Port Open", "push button"), '"Try Port Open"')
    wait_for('status panel 0 to read "Ready"', lambda: status0.name == "Ready", 10)


def close_while_flooding(world, program_path, runs):
    for run in range(1, runs + 1):
        program = world.launch(program_path)
        flood = None
        try:
            screen = Screen(world.at, program, world.xserver.display)
            open_port(screen)
            # The dump list, capturing: the slowest work per received byte, so
            # the flood gets ahead of the window and the watcher is inside the
            # receive handler, waiting for room, when the window closes.
            screen.click(screen.named("Dump List", "page tab"), 'the "Dump List" tab')
            capture = screen.named("Disable", "push button")
            screen.click(capture, 'the dump\'s "Disable" button')
            wait_for("the dump capture to start", lambda: capture.name == "ACTIVE", 5)
            flood = Flood(world.device)
            time.sleep(1.0)
            windows = wait_for("the program's window", lambda: visible_windows(screen, program.pid),
                               5)
            for window in windows:
                ask_to_close(world.xserver.display, window)
            # Starting the capture changed a setting, so the window asks
            # whether to save it; the answer "Don't Save" lets it close.
            answer_save_question(screen, program)
            try:
                code = program.wait(timeout=15)
            except subprocess.TimeoutExpired:
                raise Failure(f"run {run}: the program did not end after its window closed")
            if code != 0:
                raise Failure(f"run {run}: the program ended with status {code}")
        finally:
            if flood is not None:
                flood.stop()
        world.stop_program()
    print(f"e2e faults: closing while the device floods ended with status 0 in {runs} runs")


def answer_save_question(screen, program):
    """Clicks "Don't Save" in the question about changed settings, once it
    shows; returns at once if the program ends first."""
    deadline = time.monotonic() + 10
    while time.monotonic() < deadline and program.poll() is None:
        try:
            button = screen.find_in(
                screen.app, lambda a: a.name == "Don't Save" and a.getRoleName() == "push button")
        except Exception:
            button = None
        if button is not None and screen.showing(button):
            screen.click(button, 'the "Don\'t Save" button')
            return
        time.sleep(0.1)


def error_box(screen):
    """The open error box, if there is one: its text and its node."""
    def is_box(node):
        return node.getRoleName() in ("alert", "dialog") and screen.showing(node)

    for i in range(screen.app.childCount):
        window = screen.app.getChildAtIndex(i)
        if window is not None and is_box(window):
            label = screen.find_in(window, lambda a: "bytes sent" in (a.name or ""))
            return window, (label.name if label is not None else "")
    return None


def held_line(world, program_path):
    program = world.launch(program_path)
    screen = Screen(world.at, program, world.xserver.display)
    xonxoff = screen.named("XON/XOFF", "check box")
    screen.click(xonxoff, '"XON/XOFF"')
    wait_for('"XON/XOFF" to be ticked',
             lambda: xonxoff.getState().contains(screen.at.STATE_CHECKED), 5)
    open_port(screen)
    screen.click(screen.named("Text Console", "page tab"), 'the "Text Console" tab')
    memo = screen.described("Memo1")
    screen.click(memo, "the console")
    wait_for("the console to have the keyboard focus",
             lambda: memo.getState().contains(screen.at.STATE_FOCUSED), 5)
    dump_tab = screen.named("Dump List", "page tab")
    dump_list = screen.described("Memo2")

    world.device.send(XOFF)
    time.sleep(0.2)
    screen.xdotool("type", "--delay", "10", TYPED)
    # The first key's write now waits for the held line; the window must
    # still take a click on another page.
    if screen.showing(dump_list):
        raise Failure("the dump list shows before its page was clicked")
    screen.click(dump_tab, 'the "Dump List" tab')
    clicked = time.monotonic()
    wait_for('the "Dump List" page', lambda: screen.showing(dump_list), 10, 0.01)
    took = time.monotonic() - clicked
    if took > PAGE_SWITCH_LIMIT:
        raise Failure(f"the page changed {took:.2f} s after the click, while a write waited")
    print(f"e2e faults: with the line held, a page click was handled in {took:.3f} s")

    for key in range(1, len(TYPED) + 1):
        box, text = wait_for(f"error box {key} of {len(TYPED)}", lambda: error_box(screen), 10)
        if text != NOT_SENT:
            raise Failure(f"error box {key} says {text!r}, expected {NOT_SENT!r}")
        screen.xdotool("key", "Return")
        wait_for(f"error box {key} to close", lambda: not screen.showing(box), 5)
    world.device.send(XON)
    got = world.device.read_until(1, 0.5)
    if got:
        raise Failure(f"after XON the device received {got!r}, expected nothing")
    print(f"e2e faults: each of {len(TYPED)} keys held by XOFF was reported, none sent")
    if program.poll() is not None:
        raise Failure(f"the program ended early with code {program.returncode}")
    world.stop_program()


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--program", required=True)
    parser.add_argument("--artifacts", required=True)
    parser.add_argument("--runs", type=int, default=CLOSE_RUNS)
    parser.add_argument("--part", choices=["all", "held", "close"], default="all",
                        help="run only the held line part or only the closing part")
    args = parser.parse_args()

    if tools_missing():
        return 1

    signal.signal(signal.SIGALRM, on_watchdog)
    signal.alarm(WATCHDOG_SECONDS)
    world = None
    try:
        world = Environment()
        if args.part in ("all", "held"):
            held_line(world, args.program)
        if args.part in ("all", "close"):
            close_while_flooding(world, args.program, args.runs)
        print("e2e faults: passed")
        return 0
    except Exception as error:
        signal.alarm(60)  # bound the evidence-taking too
        print(f"e2e faults: FAILED: {error}", file=sys.stderr)
        if world is not None and world.xserver is not None:
            world.keep_evidence(args.artifacts)
        return 1
    finally:
        signal.alarm(0)
        if world is not None:
            world.close()


if __name__ == "__main__":
    sys.exit(main())
