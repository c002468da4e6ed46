#!/usr/bin/python3
"""End-to-end: the plot page of the real tarnvale binary in a real X server.

tarnvale-devsim plays its plot mode ("sine:V slow:V noisy:V" lines after a
banner) on a pseudo-terminal of its own. The script reads that port and
passes every byte on, unchanged and recorded, to the pseudo-terminal that is
COM1 in the program's ports folder, so it knows exactly which lines were sent
(devsim's noise is not reproducible outside it). With COM1 open and the "Plot"
page shown, a few hundred lines are plotted; then the passing stops, the page
must have plotted every line passed on, a screenshot of the window is kept as
e2e_plot.png beside the test, and "Export CSV..." through the real file dialog
must write one row per line, with its values, in order.

On failure a screenshot, the program's output and the accessibility tree are
saved beside the test. Every wait has a deadline; a watchdog ends the run.

Usage: plot_e2e.py --program PATH --devsim PATH --artifacts DIR
"""

import argparse
import csv
import os
import re
import select
import shutil
import signal
import subprocess
import sys
import tempfile
import threading

from console_e2e import (Device, Failure, Screen, SessionBus, XServer, on_watchdog,
                         save_evidence, stop_group, tools_missing, wait_for)

WATCHDOG_SECONDS = 80
LINES_WANTED = 300
LINE = re.compile(rb"sine:(\S+) slow:(\S+) noisy:(\S+)\r\n")
PLOTTED = re.compile(r"([\d,]+) of ([\d,]+) lines plotted")


class Relay:
    """Passes what devsim sends on its port to the program's COM1 and keeps a copy.

    Opening devsim's port is what makes it start talking, so the relay is
    started only once the program has COM1 open (opening a port drops what
    was waiting in it)."""

    def __init__(self, source_path, device):
        # devsim keeps its port raw; setting it here would drop its banner.
        self.source = os.open(source_path, os.O_RDWR | os.O_NOCTTY)
        self.device = device
        self.sent = b""
        self.lock = threading.Lock()
        self.stopping = threading.Event()
        self.thread = threading.Thread(target=self.run, daemon=True)
        self.thread.start()

    def run(self):
        while not self.stopping.is_set():
            ready, _, _ = select.select([self.source], [], [], 0.05)
            if ready:
                data = os.read(self.source, 4096)
                self.device.send(data)
                with self.lock:
                    self.sent += data

    def lines(self):
        """The values of each plot line passed on so far, as sent."""
        with self.lock:
            return [tuple(value.decode() for value in line) for line in LINE.findall(self.sent)]

    def stop(self):
        """Stops passing bytes on; the last piece read is passed on in full."""
        self.stopping.set()
        self.thread.join(5)
        os.close(self.source)


def plotted(label):
    """(rows plotted, lines received) from the page's status line, or None."""
    match = PLOTTED.search(label.name)
    if match is None:
        return None
    return tuple(int(number.replace(",", "")) for number in match.groups())


def screenshot(screen, path):
    """The program's window as shown, cut from the screen."""
    frame = screen.app.getChildAtIndex(0)
    box = frame.queryComponent().getExtents(screen.at.DESKTOP_COORDS)
    subprocess.run(["import", "-display", screen.display, "-window", "root", "-crop",
                    f"{box.width}x{box.height}+{box.x}+{box.y}", "+repage", path], timeout=15,
                   check=True)


def export_csv(screen, path):
    screen.click(screen.named("Export CSV...", "push button"), '"Export CSV..."')
    dialog = screen.find('the "Export Plot Data" dialog',
                         lambda a: a.getRoleName() == "dialog" and a.name == "Export Plot Data"
                         and screen.showing(a), 10)
    # The file name field has the focus, with the proposed name selected.
    screen.xdotool("key", "--clearmodifiers", "ctrl+a")
    screen.xdotool("type", "--delay", "10", path)
    screen.xdotool("key", "Return")
    wait_for("the dialog to close", lambda: not screen.showing(dialog), 10)
    wait_for(f"the file {path}", lambda: os.path.exists(path), 10)


def check_csv(path, lines):
    with open(path, newline="") as file:
        rows = list(csv.reader(file))
    if rows[0] != ["sample", "time_s", "sine", "slow", "noisy"]:
        raise Failure(f"the CSV's header is {rows[0]}")
    if len(rows) - 1 != len(lines):
        raise Failure(f"the CSV has {len(rows) - 1} rows for the {len(lines)} lines sent")
    for number, (row, line) in enumerate(zip(rows[1:], lines)):
        if row[0] != str(number) or [float(cell) for cell in row[2:]] != [
                float(value) for value in line]:
            raise Failure(f"CSV row {number} is {row}, the line sent was {line}")


def drive(screen, device, devsim_port, artifacts, work):
    status0 = screen.described("StatusPanel0")
    screen.click(screen.named("Try Port Open", "push button"), '"Try Port Open"')
    wait_for('status panel 0 to read "Ready"', lambda: status0.name == "Ready", 10)
    screen.click(screen.named("Plot", "page tab"), 'the "Plot" tab')
    label = screen.find("the plot page's status line",
                        lambda a: a.getRoleName() == "label" and
                        a.name.startswith("Nothing received yet."))

    relay = Relay(devsim_port, device)
    try:
        wait_for(f"{LINES_WANTED} lines plotted",
                 lambda: (plotted(label) or (0, 0))[0] >= LINES_WANTED, 30, 0.2)
    finally:
        relay.stop()
    lines = relay.lines()
    # The banner is a line too, without a number.
    want = (len(lines), len(lines) + 1)
    try:
        wait_for(f"the status line to read {want[0]} of {want[1]} lines plotted",
                 lambda: plotted(label) == want, 10, 0.2)
    except Failure:
        raise Failure(f"the status line reads {label.name!r} after {len(lines)} lines sent")

    shot = os.path.join(artifacts, "e2e_plot.png")
    screenshot(screen, shot)
    print(f"screenshot: {shot}")

    path = os.path.join(work, "exported.csv")
    export_csv(screen, path)
    check_csv(path, lines)


def start_devsim(devsim, ports, env, log):
    """devsim's plot mode as COM1 in its own ports folder; the path of its port."""
    program = subprocess.Popen([devsim, "plot", "--interval", "5"],
                               env=dict(env, TARNVALE_PORTS=ports), stdout=log, stderr=log,
                               start_new_session=True)
    link = os.path.join(ports, "com1")

    def port():
        if program.poll() is not None:
            raise Failure(f"tarnvale-devsim ended at start with code {program.returncode}")
        return os.path.realpath(link) if os.path.islink(link) else None

    return program, wait_for("tarnvale-devsim's port", port, 10)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--program", required=True)
    parser.add_argument("--devsim", required=True)
    parser.add_argument("--artifacts", required=True)
    args = parser.parse_args()

    if tools_missing():
        return 1
    import pyatspi

    signal.signal(signal.SIGALRM, on_watchdog)
    signal.alarm(WATCHDOG_SECONDS)

    root = tempfile.mkdtemp(prefix="tarnvale-e2e-plot-")
    ports = os.path.join(root, "ports")
    devsim_ports = os.path.join(root, "devsim-ports")
    work = os.path.join(root, "work")
    runtime = os.path.join(root, "runtime")
    for folder in (ports, devsim_ports, work, runtime):
        os.mkdir(folder, 0o700)
    log_path = os.path.join(root, "output.log")
    log = open(log_path, "w")

    xserver = bus = program = devsim = device = screen = None
    try:
        xserver = XServer(log)
        env = dict(os.environ, DISPLAY=xserver.display, XDG_RUNTIME_DIR=runtime,
                   XDG_CONFIG_HOME=os.path.join(root, "config"))
        env.pop("WAYLAND_DISPLAY", None)
        bus = SessionBus(log, env)
        env["DBUS_SESSION_BUS_ADDRESS"] = bus.address
        os.environ.update(DISPLAY=xserver.display, DBUS_SESSION_BUS_ADDRESS=bus.address,
                          XDG_RUNTIME_DIR=runtime)
        pyatspi.setTimeout(3000, 15000)

        devsim, devsim_port = start_devsim(os.path.abspath(args.devsim), devsim_ports, env, log)
        device = Device(ports)
        env.update(QT_QPA_PLATFORM="xcb", QT_LINUX_ACCESSIBILITY_ALWAYS_ON="1",
                   TARNVALE_PORTS=ports)
        program = subprocess.Popen([os.path.abspath(args.program)], cwd=work, env=env,
                                   stdout=log, stderr=log, start_new_session=True)
        screen = Screen(pyatspi, program, xserver.display)
        drive(screen, device, devsim_port, args.artifacts, work)
        if program.poll() is not None:
            raise Failure(f"the program ended early with code {program.returncode}")
        print("e2e plot: passed")
        return 0
    except Exception as error:
        signal.alarm(WATCHDOG_SECONDS // 2)
        print(f"e2e plot: FAILED: {error}", file=sys.stderr)
        if xserver is not None:
            save_evidence(args.artifacts, xserver.display, screen, log_path)
        return 1
    finally:
        signal.alarm(0)
        for process in (program, devsim):
            if process is not None:
                stop_group(process)
        for service in (bus, xserver):
            if service is not None:
                service.stop()
        if device is not None:
            device.close()
        log.close()
        shutil.rmtree(root, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
