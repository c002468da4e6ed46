#!/usr/bin/python3
"""End-to-end: ports as a Linux user meets them, in the real program and a real X server.

Run as root, this prepares what an ordinary user finds on a fresh machine: a
serial device (a pseudo-terminal) owned by root and the group dialout, mode
0660, linked as com1. Then it runs itself again as the unprivileged user
nobody, who is not in dialout, with a private D-Bus session and the program,
and drives the window as that user would:

1. "Try Port Open" on COM1: the error box must say "Open ErrorCode = -1" and,
   on the lines below, that permission was denied, that nobody is not in
   group dialout, and the usermod fix.
2. A device linked as com2 after start-up must be in the port drop-down once
   it is opened: picked from there (the item below COM1), it opens.

The machinery (X server, session bus, AT-SPI screen) is console_e2e's.

Usage: ports_e2e.py --program PATH --artifacts DIR
"""

import argparse
import grp
import os
import pwd
import shutil
import signal
import subprocess
import sys
import tempfile
import tty

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import console_e2e as e2e  # noqa: E402

WATCHDOG_SECONDS = 50
USER = "nobody"


def check_error_box(screen):
    def box_text():
        label = screen.find_in(screen.app, lambda a: a.name.startswith("Open ErrorCode = -1"))
        return label.name if label is not None else None

    text = e2e.wait_for("the error box", box_text, 10)
    for wanted in ("Open ErrorCode = -1\n", "): permission denied.\n",
                   "It belongs to user root and group dialout (crw-rw----).\n",
                   "You (nobody) are not in group dialout.\n",
                   "Fix: sudo usermod -aG dialout $USER, then log out and in again."):
        if wanted not in text:
            raise e2e.Failure(f"the error box reads {text!r}, without {wanted!r}")
    screen.xdotool("key", "Return")
    e2e.wait_for("the error box to close", lambda: box_text() is None, 5)


def check_late_device(screen, ports):
    master, slave = os.openpty()
    tty.setraw(slave)
    os.symlink(os.ttyname(slave), os.path.join(ports, "com2"))
    box = screen.described("CommPortNoBox1")
    # The drop-down button is at the box's right end.
    extents = box.queryComponent().getExtents(screen.at.DESKTOP_COORDS)
    screen.xdotool("mousemove", "--sync", str(extents.x + extents.width - 8),
                   str(extents.y + extents.height // 2), "click", "1")
    # The list is COM1 (chosen) and COM2: the next item down is the new port.
    screen.xdotool("key", "--delay", "100", "Down", "Return")
    e2e.wait_for('the box to read "COM2", picked from the drop-down',
                 lambda: screen.text_of(box) == "COM2", 5)
    status0 = screen.described("StatusPanel0")
    screen.click(screen.named("Try Port Open", "push button"), '"Try Port Open"')
    e2e.wait_for('status panel 0 to read "Ready"', lambda: status0.name == "Ready", 10)
    os.close(master)
    os.close(slave)


def as_user(args):
    """The user's half: the session bus, the program, and the two checks."""
    import pyatspi
    root = args.root
    runtime = tempfile.mkdtemp(prefix="runtime-", dir=root)
    log_path = os.path.join(root, "user-output.log")
    log = open(log_path, "w")
    bus = program = screen = None
    try:
        env = dict(os.environ, HOME=root, XDG_RUNTIME_DIR=runtime,
                   XDG_CONFIG_HOME=os.path.join(root, "config"))
        env.pop("WAYLAND_DISPLAY", None)
        bus = e2e.SessionBus(log, env)
        env["DBUS_SESSION_BUS_ADDRESS"] = bus.address
        os.environ.update(DBUS_SESSION_BUS_ADDRESS=bus.address, XDG_RUNTIME_DIR=runtime)
        pyatspi.setTimeout(3000, 15000)
        env.update(QT_QPA_PLATFORM="xcb", QT_LINUX_ACCESSIBILITY_ALWAYS_ON="1",
                   TARNVALE_PORTS=args.ports)
        work = tempfile.mkdtemp(prefix="work-", dir=root)
        program = subprocess.Popen([args.program], cwd=work, env=env, stdout=log, stderr=log,
                                   start_new_session=True)
        screen = e2e.Screen(pyatspi, program, os.environ["DISPLAY"])
        screen.click(screen.named("Try Port Open", "push button"), '"Try Port Open"')
        check_error_box(screen)
        check_late_device(screen, args.ports)
        return 0
    except Exception as error:
        print(f"e2e ports: FAILED: {error}", file=sys.stderr)
        if screen is not None:
            screen.dump_tree(os.path.join(root, "tree.txt"))
        return 1
    finally:
        if program is not None:
            e2e.stop_group(program)
        if bus is not None:
            bus.stop()
        log.close()


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--program", required=True)
    parser.add_argument("--artifacts", required=True)
    parser.add_argument("--as-user", action="store_true", help=argparse.SUPPRESS)
    parser.add_argument("--root", help=argparse.SUPPRESS)
    parser.add_argument("--ports", help=argparse.SUPPRESS)
    args = parser.parse_args()
    args.program = os.path.abspath(args.program)
    if args.as_user:
        return as_user(args)

    if e2e.tools_missing(["setpriv"]):
        return 1
    if os.geteuid() != 0:
        print("e2e ports: skipped, it needs root to prepare a device nobody may not open")
        return 0
    signal.signal(signal.SIGALRM, e2e.on_watchdog)
    signal.alarm(WATCHDOG_SECONDS)

    user = pwd.getpwnam(USER)
    root = tempfile.mkdtemp(prefix="tarnvale-e2e-ports-")
    os.chown(root, user.pw_uid, user.pw_gid)
    ports = os.path.join(root, "ports")
    os.mkdir(ports)
    os.chown(ports, user.pw_uid, user.pw_gid)
    log_path = os.path.join(root, "output.log")
    log = open(log_path, "w")
    master, slave = os.openpty()
    tty.setraw(slave)
    device = os.ttyname(slave)
    os.chown(device, 0, grp.getgrnam("dialout").gr_gid)
    os.chmod(device, 0o660)
    os.symlink(device, os.path.join(ports, "com1"))
    xserver = None
    try:
        xserver = e2e.XServer(log)
        env = dict(os.environ, DISPLAY=xserver.display)
        result = subprocess.run(
            ["setpriv", f"--reuid={USER}", f"--regid={user.pw_gid}", "--clear-groups", "--",
             sys.executable, os.path.abspath(__file__), "--as-user", "--program", args.program,
             "--artifacts", args.artifacts, "--root", root, "--ports", ports],
            env=env, timeout=WATCHDOG_SECONDS - 5)
        if result.returncode != 0:
            for name in ("user-output.log", "tree.txt"):
                if os.path.exists(os.path.join(root, name)):
                    shutil.copyfile(os.path.join(root, name),
                                    os.path.join(args.artifacts, "e2e_ports_failure_" + name))
            return 1
        print("e2e ports: passed")
        return 0
    except Exception as error:
        print(f"e2e ports: FAILED: {error}", file=sys.stderr)
        return 1
    finally:
        signal.alarm(0)
        if xserver is not None:
            xserver.stop()
        os.close(master)
        os.close(slave)
        log.close()
        shutil.rmtree(root, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
