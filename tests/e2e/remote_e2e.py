#!/usr/bin/python3
"""End-to-end: two real windows on one session bus, asked from the command line
to let go of their ports and take them back, while a flasher uses the port.

A private X server and session bus; com1 and com2 are pseudo-terminals this
script plays the devices on. Window A starts with "--port COM1 --open", window
B with "--port <com2's device path> --open".

1. Both open their port at start; each device's line shows in its window.
2. The session bus lists both windows; each one's DevicePath is its own device.
3. "--release" of a port nobody holds (a third pseudo-terminal) exits 1 and
   says why; so does "--reclaim" of it.
4. "--release <com2's path>" lets go of B's port only: B says "Released for
   another program", A stays open and still shows its device's output;
   "--reclaim COM2" opens B's port again.
5. A flasher (a small program that opens the device exclusively, with
   TIOCEXCL and a lock, as the program does, and writes to it) fails while A
   holds COM1; "--release-while COM1 -- flasher" succeeds, the device gets
   what the flasher wrote, the flasher's exit status is the command's, and A
   notes the gap and then shows the device's output again.
6. "--release-while COM1 -- sleep 60" killed with SIGKILL while its command
   runs: A sees the requester leave the bus and takes COM1 back by itself
   ("Reopen" unticked).

The machinery (X server, session bus, AT-SPI screen) is console_e2e's.

Usage: remote_e2e.py --program PATH --artifacts DIR
"""

import argparse
import os
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import textwrap

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import console_e2e as e2e  # noqa: E402

WATCHDOG_SECONDS = 150
FLASHER_STATUS = 5
# Opens the device as the program does (exclusive, locked), writes, and ends
# with FLASHER_STATUS; any failure to get the device ends it with 9.
FLASHER = textwrap.dedent(f"""
    import fcntl, os, sys, termios
    try:
        fd = os.open(sys.argv[1], os.O_RDWR | os.O_NOCTTY)
        fcntl.flock(fd, fcntl.LOCK_EX | fcntl.LOCK_NB)
        fcntl.ioctl(fd, termios.TIOCEXCL)
    except OSError as error:
        print(f"flasher: {{error}}", file=sys.stderr)
        sys.exit(9)
    os.write(fd, b"FLASHED\\r\\n")
    termios.tcdrain(fd)
    fcntl.ioctl(fd, termios.TIOCNXCL)
    os.close(fd)
    sys.exit({FLASHER_STATUS})
""")


def on_watchdog(_signum, _frame):
    raise e2e.Watchdog(f"the test ran longer than {WATCHDOG_SECONDS} s")


class Window:
    """One running program and its window on the accessibility bus."""

    def __init__(self, program_path, arguments, env, cwd, log):
        self.process = subprocess.Popen([program_path, *arguments], cwd=cwd, env=env, stdout=log,
                                        stderr=log, start_new_session=True)
        self.screen = None

    def attach(self, pyatspi, display):
        self.screen = e2e.Screen(pyatspi, self.process, display)

    def panel(self, designer_name):
        return self.screen.described(designer_name).name

    def console(self):
        return e2e.console_lines(self.screen.text_of(self.screen.described("Memo1")))

    def wait_console(self, what, ending):
        try:
            e2e.wait_for(what, lambda: self.console().endswith(ending), 10)
        except e2e.Failure:
            raise e2e.Failure(f"{what}: the console shows {self.console()!r}, "
                              f"expected it to end with {ending!r}")

    def wait_status(self, caption):
        e2e.wait_for(f'PortStatusPanel to read "{caption}"',
                     lambda: self.panel("PortStatusPanel") == caption, 10)

    def stop(self):
        e2e.stop_group(self.process)


def run(program, arguments, env):
    """The program run from a shell; returns (status, stderr)."""
    done = subprocess.run([program, *arguments], env=env, capture_output=True, text=True,
                          timeout=60)
    return done.returncode, done.stderr


def bus_strings(env, *arguments):
    out = subprocess.run(["dbus-send", "--session", "--print-reply", *arguments], env=env,
                         capture_output=True, text=True, timeout=20, check=True).stdout
    return re.findall(r'string "([^"]*)"', out)


def drive(program, env, devices, windows, spare):
    a, b = windows
    com1, com2 = devices

    # 1. Both ports open at start.
    for window, name in ((a, "Com1"), (b, "Com2")):
        window.wait_status(f"Open {name} Success")
    com1.send(b"one\r\n")
    com2.send(b"two\r\n")
    a.wait_console("the first device's line in A", "one\n")
    b.wait_console("the second device's line in B", "two\n")

    # 2. Each window on the bus answers for its own device.
    owners = bus_strings(env, "--dest=org.freedesktop.DBus", "/org/freedesktop/DBus",
                         "org.freedesktop.DBus.ListQueuedOwners", "string:org.tarnvale.Tarnvale")
    paths = sorted(bus_strings(env, f"--dest={owner}", "/org/tarnvale/Tarnvale",
                               "org.freedesktop.DBus.Properties.Get",
                               "string:org.tarnvale.Tarnvale", "string:DevicePath")[0]
                   for owner in owners)
    if paths != sorted([com1.path, com2.path]):
        raise e2e.Failure(f"the windows' DevicePath are {paths}, expected {com1.path} and "
                          f"{com2.path}")

    # 3. A port nobody holds.
    for request in ("--release", "--reclaim"):
        status, said = run(program, [request, spare.path], env)
        want = f"tarnvale: no running Tarnvale holds {spare.path}\n"
        if status != 1 or said != want:
            raise e2e.Failure(f"{request} of a port nobody holds: status {status}, said "
                              f"{said!r}; expected 1 and {want!r}")

    # 4. Only B lets go of com2, and takes it back.
    status, said = run(program, ["--release", com2.path], env)
    if status != 0 or said:
        raise e2e.Failure(f"--release of com2: status {status}, said {said!r}")
    b.wait_status("Released for another program")
    b.wait_console("B's note of the release", "two\nPort released for another program\n")
    if a.panel("PortStatusPanel") != "Open Com1 Success":
        raise e2e.Failure(f"A let go too: it reads {a.panel('PortStatusPanel')!r}")
    com1.send(b"still one\r\n")
    a.wait_console("A's device after B's release", "one\nstill one\n")
    status, said = run(program, ["--reclaim", "COM2"], env)
    if status != 0 or said:
        raise e2e.Failure(f"--reclaim COM2: status {status}, said {said!r}")
    b.wait_status("Open Com2 Success")
    com2.send(b"two again\r\n")
    b.wait_console("B's device after the reclaim", "Port taken back\ntwo again\n")

    # 5. The flasher, refused while A holds COM1, runs inside --release-while.
    flasher = [sys.executable, "-c", FLASHER, com1.path]
    held = subprocess.run(flasher, capture_output=True, text=True, timeout=20)
    if held.returncode != 9:
        raise e2e.Failure(f"the flasher got COM1 while A held it (status {held.returncode})")
    com1.received = b""
    status, said = run(program, ["--release-while", "COM1", "--", *flasher], env)
    if status != FLASHER_STATUS or said:
        raise e2e.Failure(f"--release-while: status {status}, said {said!r}; expected "
                          f"{FLASHER_STATUS} and nothing")
    got = com1.read_until(len(b"FLASHED\r\n"), 5)
    if got != b"FLASHED\r\n":
        raise e2e.Failure(f"the device received {got!r} from the flasher")
    a.wait_status("Open Com1 Success")
    com1.send(b"booted\r\n")
    a.wait_console("A's device after the flash",
                   "still one\nPort released for another program\nPort taken back\nbooted\n")

    # 6. The requester killed: the port comes back without being asked.
    requester = subprocess.Popen([program, "--release-while", "COM1", "--", "sleep", "60"],
                                 env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                                 start_new_session=True)
    try:
        a.wait_status("Released for another program")
        requester.kill()
        requester.wait(10)
        a.wait_status("Open Com1 Success")
    finally:
        try:  # the command it ran, left behind in its session
            os.killpg(requester.pid, signal.SIGKILL)
        except ProcessLookupError:
            pass
        requester.wait(10)
    com1.send(b"back\r\n")
    a.wait_console("A's device after the requester was killed",
                   "booted\nPort released for another program\nPort taken back\nback\n")


def main():
    parser = argparse.ArgumentParser(description="End-to-end test: remote")
    parser.add_argument("--program", required=True)
    parser.add_argument("--artifacts", required=True)
    args = parser.parse_args()
    if e2e.tools_missing(["dbus-send"]):
        return 1
    import pyatspi

    signal.signal(signal.SIGALRM, on_watchdog)
    signal.alarm(WATCHDOG_SECONDS)
    program = os.path.abspath(args.program)
    root = tempfile.mkdtemp(prefix="tarnvale-e2e-remote-")
    ports = os.path.join(root, "ports")
    work = os.path.join(root, "work")
    runtime = os.path.join(root, "runtime")
    for folder in (ports, work, runtime):
        os.mkdir(folder, 0o700)
    log_path = os.path.join(root, "output.log")
    log = open(log_path, "w")
    xserver = bus = None
    devices = []
    windows = []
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
        devices = [e2e.Device(ports, "com1"), e2e.Device(ports, "com2"), e2e.Device(ports, "com3")]
        env.update(QT_QPA_PLATFORM="xcb", QT_LINUX_ACCESSIBILITY_ALWAYS_ON="1",
                   TARNVALE_PORTS=ports)
        for arguments in (["--port", "COM1", "--open"], ["--port", devices[1].path, "--open"]):
            windows.append(Window(program, arguments, env, work, log))
        for window in windows:
            window.attach(pyatspi, xserver.display)
        drive(program, env, devices[:2], windows, devices[2])
        for window in windows:
            if window.process.poll() is not None:
                raise e2e.Failure(f"a window ended early with code {window.process.returncode}")
        print("e2e remote: passed")
        return 0
    except Exception as error:
        signal.alarm(WATCHDOG_SECONDS // 3)
        print(f"e2e remote: FAILED: {error}", file=sys.stderr)
        if xserver is not None:
            log.flush()
            e2e.save_evidence(args.artifacts, xserver.display,
                              windows[0].screen if windows else None, log_path)
        return 1
    finally:
        signal.alarm(0)
        for window in windows:
            window.stop()
        for service in (bus, xserver):
            if service is not None:
                service.stop()
        for device in devices:
            device.close()
        log.close()
        shutil.rmtree(root, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
