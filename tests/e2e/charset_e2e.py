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

import argparse
import os
import shutil
import signal
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import console_e2e as e2e  # noqa: E402

WATCHDOG_SECONDS = 80


def lines_of(screen, memo):
    return e2e.console_lines(screen.text_of(memo)).split("\n")


def drive(screen):
    status0 = screen.described("StatusPanel0")
    screen.click(screen.named("Try Port Open", "push button"), '"Try Port Open"')
    e2e.wait_for('status panel 0 to read "Ready"', lambda: status0.name == "Ready", 10)
    screen.click(screen.named("Text Console", "page tab"), 'the "Text Console" tab')
    memo = screen.described("Memo1")
    screen.click(memo, "the console")
    e2e.wait_for("the console to have the keyboard focus",
                 lambda: memo.getState().contains(screen.at.STATE_FOCUSED), 5)
    e2e.wait_for("the board's prompt", lambda: "tarnvale-sim" in screen.text_of(memo), 10)
    screen.xdotool("type", "--delay", "60", "echo 21\u00b0C")
    screen.xdotool("key", "Return")
    e2e.wait_for("the line 21\u00b0C", lambda: "21\u00b0C" in lines_of(screen, memo), 10)
    text = screen.text_of(memo)
    if "\u00c2" in text or "\ufffd" in text:
        raise e2e.Failure(f"the console shows the bytes, not the character: {text!r}")
    if not any(line.endswith("echo 21\u00b0C") for line in lines_of(screen, memo)):
        raise e2e.Failure(f"the echo of the typed line is not whole: {text!r}")


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--program", required=True)
    parser.add_argument("--devsim", required=True)
    parser.add_argument("--artifacts", required=True)
    args = parser.parse_args()

    if e2e.tools_missing(["setxkbmap"]):
        return 1
    import pyatspi

    signal.signal(signal.SIGALRM, e2e.on_watchdog)
    signal.alarm(WATCHDOG_SECONDS)

    root = tempfile.mkdtemp(prefix="tarnvale-e2e-charset-")
    ports = os.path.join(root, "ports")
    work = os.path.join(root, "work")
    runtime = os.path.join(root, "runtime")
    for folder in (ports, work, runtime):
        os.mkdir(folder, 0o700)
    log_path = os.path.join(root, "output.log")
    log = open(log_path, "w")

    xserver = bus = program = devsim = screen = None
    try:
        devsim = subprocess.Popen([os.path.abspath(args.devsim), "--port", "1", "shell"],
                                  env=dict(os.environ, TARNVALE_PORTS=ports), stdout=log,
                                  stderr=log, start_new_session=True)
        e2e.wait_for("devsim's com1", lambda: os.path.exists(os.path.join(ports, "com1")), 10)

        xserver = e2e.XServer(log)
        # A keyboard with a degree key (German: Shift and the key left of 1),
        # so xdotool types the character as a keyboard would, without
        # remapping keys while the program runs.
        subprocess.run(["setxkbmap", "-display", xserver.display, "de"], check=True, timeout=20)
        env = dict(os.environ, DISPLAY=xserver.display, XDG_RUNTIME_DIR=runtime,
                   XDG_CONFIG_HOME=os.path.join(root, "config"))
        env.pop("WAYLAND_DISPLAY", None)
        bus = e2e.SessionBus(log, env)
        env["DBUS_SESSION_BUS_ADDRESS"] = bus.address
        os.environ.update(DISPLAY=xserver.display, DBUS_SESSION_BUS_ADDRESS=bus.address,
                          XDG_RUNTIME_DIR=runtime)
        pyatspi.setTimeout(3000, 15000)
        env.update(QT_QPA_PLATFORM="xcb", QT_LINUX_ACCESSIBILITY_ALWAYS_ON="1",
                   TARNVALE_PORTS=ports)
        program = subprocess.Popen([os.path.abspath(args.program)], cwd=work, env=env,
                                   stdout=log, stderr=log, start_new_session=True)
        screen = e2e.Screen(pyatspi, program, xserver.display)
        drive(screen)
        print("e2e charset: passed")
        return 0
    except Exception as error:
        signal.alarm(WATCHDOG_SECONDS // 2)
        print(f"e2e charset: FAILED: {error}", file=sys.stderr)
        if screen is not None:
            try:
                print("Memo1: " + repr(screen.text_of(screen.described("Memo1"))),
                      file=sys.stderr)
            except Exception:
                pass
        if xserver is not None:
            e2e.save_evidence(args.artifacts, xserver.display, screen, log_path)
        return 1
    finally:
        signal.alarm(0)
        for process in (program, devsim):
            if process is not None:
                e2e.stop_group(process)
        for service in (bus, xserver):
            if service is not None:
                service.stop()
        log.close()
        shutil.rmtree(root, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
