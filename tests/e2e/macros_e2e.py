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

import argparse
import os
import shutil
import signal
import subprocess
import sys
import tempfile

from console_e2e import (Device, Failure, Screen, SessionBus, XServer, console_lines,
                         on_watchdog, save_evidence, stop_group, tools_missing, wait_for)

WATCHDOG_SECONDS = 50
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
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--program", required=True)
    parser.add_argument("--artifacts", required=True)
    args = parser.parse_args()

    if tools_missing():
        return 1
    import pyatspi

    signal.signal(signal.SIGALRM, on_watchdog)
    signal.alarm(WATCHDOG_SECONDS)

    root = tempfile.mkdtemp(prefix="tarnvale-e2e-macros-")
    ports = os.path.join(root, "ports")
    work = os.path.join(root, "work")
    runtime = os.path.join(root, "runtime")
    for folder in (ports, work, runtime):
        os.mkdir(folder, 0o700)
    with open(os.path.join(work, "tarnvale.ini"), "wb") as settings:
        settings.write(SETTINGS)
    log_path = os.path.join(root, "output.log")
    log = open(log_path, "w")

    xserver = bus = program = device = screen = None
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

        device = Device(ports)
        env.update(QT_QPA_PLATFORM="xcb", QT_LINUX_ACCESSIBILITY_ALWAYS_ON="1",
                   TARNVALE_PORTS=ports)
        program = subprocess.Popen([os.path.abspath(args.program)], cwd=work, env=env,
                                   stdout=log, stderr=log, start_new_session=True)
        screen = Screen(pyatspi, program, xserver.display)
        drive(screen, device)
        if program.poll() is not None:
            raise Failure(f"the program ended early with code {program.returncode}")
        print("e2e macros: passed")
        return 0
    except Exception as error:
        signal.alarm(WATCHDOG_SECONDS // 2)
        print(f"e2e macros: FAILED: {error}", file=sys.stderr)
        if xserver is not None:
            save_evidence(args.artifacts, xserver.display, screen, log_path)
        return 1
    finally:
        signal.alarm(0)
        if program is not None:
            stop_group(program)
        for service in (bus, xserver):
            if service is not None:
                service.stop()
        if device is not None:
            device.close()
        log.close()
        shutil.rmtree(root, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
