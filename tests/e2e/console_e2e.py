#!/usr/bin/python3
"""End-to-end: the real tarnvale binary in a real X server, driven as a person would.

A private X server (Xvfb), a private D-Bus session for the accessibility bus, a
private ports folder whose com1 is a pseudo-terminal this script plays the
device on, and a fresh working directory (so no tarnvale.ini is read). The
script finds controls through AT-SPI (accessible names are captions,
descriptions are designer names), moves the pointer and types with xdotool,
and reads what the device received from its end of the pseudo-terminal.

Steps: "Try Port Open", "Text Console", tick "Local Echo", click into the
console, type a line; the device must receive exactly the typed bytes and the
console must show them. Then the device sends a line and the console must show
it, measured by the console's panel. Last, with "Local Echo" unticked, the
device plays a board's shell recorded from a serial console (prompts that set
the window title and end with a cursor-position query, "ls" in colour) and
echoes the commands typed: every name and every command must show, and typed
text must never clear the console. On failure a screenshot, the program's
output and the accessibility tree are saved beside the test.

Every wait has a deadline; a watchdog ends the whole run well inside a minute.

Usage: console_e2e.py --program PATH --artifacts DIR
"""

import argparse
import os
import select
import shutil
import signal
import subprocess
import sys
import tempfile
import time
import tty

WATCHDOG_SECONDS = 50
TYPED = "Hello, Tarnvale! 42"
FROM_DEVICE = "from the device 7"
REQUIRED_TOOLS = ["Xvfb", "xdotool", "dbus-daemon", "import"]
# Recorded from a busybox shell on a serial line.
PROMPT = b"\x1b]0;root@board:/root\x07root@board:/root# \x1b[6n"
PROMPT_TEXT = "root@board:/root# "
SHELL_STEPS = [
    ("ls --color=always /",
     b"\x1b[1;34mbin\x1b[m  \x1b[1;34metc\x1b[m  \x1b[1;36mlinuxrc\x1b[m  \x1b[1;34msys\x1b[m\r\n",
     "bin  etc  linuxrc  sys\n"),
    ("echo hello-$((6*7))", b"hello-42\r\n", "hello-42\n"),
    ("echo back-$((1+1))", b"back-2\r\n", "back-2\n"),
]


class Failure(Exception):
    pass


class Watchdog(Exception):
    pass


def on_watchdog(_signum, _frame):
    raise Watchdog("the test ran longer than its watchdog allows")


def wait_for(what, probe, timeout=10.0, interval=0.05):
    """Polls probe until it returns something truthy; Failure after timeout."""
    deadline = time.monotonic() + timeout
    last_error = None
    while time.monotonic() < deadline:
        try:
            value = probe()
            if value:
                return value
        except Failure:
            raise
        except Exception as error:  # AT-SPI objects come and go while a window changes
            last_error = error
        time.sleep(interval)
    detail = f" (last error: {last_error})" if last_error else ""
    raise Failure(f"timed out after {timeout} s waiting for {what}{detail}")


class XServer:
    """A private Xvfb on a free display number. It never resets: by default an X
    server resets when its last client leaves, and a client connecting during
    the reset (the program, just after the accessibility bus looked at the
    display) is refused."""

    def __init__(self, log):
        read_end, write_end = os.pipe()
        self.process = subprocess.Popen(
            ["Xvfb", "-displayfd", str(write_end), "-screen", "0", "1280x1024x24",
             "-nolisten", "tcp", "-noreset"],
            pass_fds=[write_end], stdout=log, stderr=log, start_new_session=True)
        os.close(write_end)
        number = b""
        deadline = time.monotonic() + 10
        while not number.endswith(b"\n") and time.monotonic() < deadline:
            ready, _, _ = select.select([read_end], [], [], 0.2)
            if ready:
                chunk = os.read(read_end, 16)
                if not chunk:
                    break
                number += chunk
        os.close(read_end)
        if not number.strip():
            raise Failure("Xvfb did not start (see the log)")
        self.display = ":" + number.decode().strip()

    def stop(self):
        stop_group(self.process)


class SessionBus:
    """A private D-Bus session bus; the accessibility bus is started on it when
    the program asks, in the same process group, so it goes when this goes."""

    def __init__(self, log, env):
        read_end, write_end = os.pipe()
        self.process = subprocess.Popen(
            ["dbus-daemon", "--session", "--nofork", f"--print-address={write_end}"],
            pass_fds=[write_end], stdout=log, stderr=log, env=env, start_new_session=True)
        os.close(write_end)
        address = b""
        deadline = time.monotonic() + 10
        while not address.endswith(b"\n") and time.monotonic() < deadline:
            ready, _, _ = select.select([read_end], [], [], 0.2)
            if ready:
                chunk = os.read(read_end, 512)
                if not chunk:
                    break
                address += chunk
        os.close(read_end)
        if not address.strip():
            raise Failure("dbus-daemon did not start (see the log)")
        self.address = address.decode().strip()

    def stop(self):
        stop_group(self.process)


class Device:
    """The device's end of a pseudo-terminal linked as com1 (or link) in the
    ports folder; path is the program's end.

    The script keeps the other end open too (never reading it), so reading the
    device's end does not fail while the program has not opened the port yet."""

    def __init__(self, ports, link="com1"):
        self.master, self.slave = os.openpty()
        tty.setraw(self.slave)
        self.path = os.ttyname(self.slave)
        os.symlink(self.path, os.path.join(ports, link))
        self.received = b""

    def read_until(self, count, timeout):
        """Collects what the program sent until count bytes are there or the time is up."""
        deadline = time.monotonic() + timeout
        while len(self.received) < count:
            left = deadline - time.monotonic()
            if left <= 0:
                break
            ready, _, _ = select.select([self.master], [], [], left)
            if ready:
                self.received += os.read(self.master, 4096)
        return self.received

    def send(self, data):
        os.write(self.master, data)

    def close(self):
        os.close(self.master)
        os.close(self.slave)


def stop_group(process):
    """Ends a process we started in its own session, and everything it started."""
    if process.poll() is None:
        try:
            os.killpg(process.pid, signal.SIGTERM)
            process.wait(timeout=5)
        except subprocess.TimeoutExpired:
            os.killpg(process.pid, signal.SIGKILL)
            process.wait(timeout=5)
        except ProcessLookupError:
            pass


class Screen:
    """The program's window as AT-SPI shows it, and a person's pointer and keys."""

    def __init__(self, pyatspi, program, display):
        self.at = pyatspi
        self.display = display
        desktop = pyatspi.Registry.getDesktop(0)

        def application():
            if program.poll() is not None:
                raise Failure(f"the program ended at start with code {program.returncode}")
            for i in range(desktop.childCount):
                app = desktop.getChildAtIndex(i)
                if app is not None and app.get_process_id() == program.pid:
                    # Ready once the main window's controls are there.
                    if self.find_in(app, lambda a: a.name == "Try Port Open"):
                        return app
            return None

        self.app = wait_for("the program's window on the accessibility bus", application, 20,
                            0.2)

    def find_in(self, node, test):
        if test(node):
            return node
        for i in range(node.childCount):
            child = node.getChildAtIndex(i)
            if child is not None:
                found = self.find_in(child, test)
                if found is not None:
                    return found
        return None

    def find(self, what, test, timeout=5):
        return wait_for(what, lambda: self.find_in(self.app, test), timeout)

    def named(self, name, role=None):
        return self.find(f'the control "{name}"',
                         lambda a: a.name == name and (role is None or a.getRoleName() == role))

    def described(self, designer_name):
        return self.find(designer_name, lambda a: a.description == designer_name)

    def showing(self, node):
        return node.getState().contains(self.at.STATE_SHOWING)

    def click(self, node, what):
        wait_for(f"{what} to be on screen", lambda: self.showing(node), 5)

        def centre():
            box = node.queryComponent().getExtents(self.at.DESKTOP_COORDS)
            return (box.x + box.width // 2, box.y + box.height // 2) if box.width > 0 else None

        x, y = wait_for(f"the position of {what}", centre, 5)
        self.xdotool("mousemove", "--sync", str(x), str(y), "click", "1")

    def xdotool(self, *args):
        subprocess.run(["xdotool", *args], check=True, timeout=20,
                       env=dict(os.environ, DISPLAY=self.display))

    def text_of(self, node):
        text = node.queryText()
        return text.getText(0, text.characterCount)

    def dump_tree(self, path):
        with open(path, "w") as out:
            def walk(node, depth):
                out.write(f"{'  ' * depth}{node.getRoleName()} name={node.name!r} "
                          f"description={node.description!r}\n")
                for i in range(node.childCount):
                    child = node.getChildAtIndex(i)
                    if child is not None:
                        walk(child, depth + 1)
            walk(self.app, 0)


def console_lines(text):
    """The console's text with its line breaks written as \\n, however reported."""
    return text.replace("\r\n", "\n").replace("\r", "\n").replace("\u2029", "\n")


def drive(screen, device):
    status0 = screen.described("StatusPanel0")

    # Open COM1, the only port in the private ports folder.
    screen.click(screen.named("Try Port Open", "push button"), '"Try Port Open"')
    wait_for('status panel 0 to read "Ready"', lambda: status0.name == "Ready", 10)

    screen.click(screen.named("Text Console", "page tab"), 'the "Text Console" tab')
    echo = screen.named("Local Echo", "check box")
    screen.click(echo, '"Local Echo"')
    wait_for('"Local Echo" to be ticked',
             lambda: echo.getState().contains(screen.at.STATE_CHECKED), 5)
    status2 = screen.described("StatusPanel2")
    wait_for('status panel 2 to read "ECHO"', lambda: status2.name == "ECHO", 5)

    memo = screen.described("Memo1")
    screen.click(memo, "the console")
    wait_for("the console to have the keyboard focus",
             lambda: memo.getState().contains(screen.at.STATE_FOCUSED), 5)

    screen.xdotool("type", "--delay", "30", TYPED)
    screen.xdotool("key", "Return")
    expected = (TYPED + "\r").encode()
    got = device.read_until(len(expected), 10)
    # Anything sent after the expected bytes would be a fault too.
    got = device.read_until(len(expected) + 1, 0.3)
    if got != expected:
        raise Failure(f"the device received {got!r}, expected exactly {expected!r}")

    wait_for("the typed line echoed in the console",
             lambda: console_lines(screen.text_of(memo)) == TYPED + "\n", 5)

    device.send((FROM_DEVICE + "\r\n").encode())
    want = TYPED + "\n" + FROM_DEVICE + "\n"
    try:
        wait_for("the device's line in the console",
                 lambda: console_lines(screen.text_of(memo)) == want, 5)
    except Failure:
        raise Failure(f"the console shows {screen.text_of(memo)!r}, expected {want!r}")
    panel1 = screen.described("Panel1")
    caret = f"Caret : X={len(FROM_DEVICE)} Y=2"
    wait_for(f'Panel1 to read "{caret}" (it reads {panel1.name!r})', lambda: panel1.name == caret,
             5)

    shell_session(screen, device, memo, echo, want)


def shell_session(screen, device, memo, echo, shown):
    screen.click(echo, '"Local Echo"')
    wait_for('"Local Echo" to be unticked',
             lambda: not echo.getState().contains(screen.at.STATE_CHECKED), 5)
    screen.click(memo, "the console")
    device.send(PROMPT)
    shown += PROMPT_TEXT
    for command, output, text in SHELL_STEPS:
        device.received = b""
        screen.xdotool("type", "--delay", "30", command)
        screen.xdotool("key", "Return")
        typed = (command + "\r").encode()
        got = device.read_until(len(typed), 10)
        if got != typed:
            raise Failure(f"the device received {got!r}, expected {typed!r}")
        # The device echoes the command, answers, and prompts again.
        device.send(typed + b"\n" + output + PROMPT)
        shown += command + "\n" + text + PROMPT_TEXT
        try:
            wait_for(f"the answer to {command!r} in the console",
                     lambda: console_lines(screen.text_of(memo)) == shown, 5)
        except Failure:
            raise Failure(f"the console shows {screen.text_of(memo)!r}, expected {shown!r}")


def save_evidence(artifacts, display, screen, log_path):
    shot = os.path.join(artifacts, "e2e_console_failure.png")
    try:
        subprocess.run(["import", "-display", display, "-window", "root", shot], timeout=15,
                       check=True)
        print(f"screenshot: {shot}", file=sys.stderr)
    except Exception as error:
        print(f"no screenshot: {error}", file=sys.stderr)
    if screen is not None:
        tree = os.path.join(artifacts, "e2e_console_failure_tree.txt")
        try:
            screen.dump_tree(tree)
            print(f"accessibility tree: {tree}", file=sys.stderr)
        except Exception as error:
            print(f"no accessibility tree: {error}", file=sys.stderr)
    kept = os.path.join(artifacts, "e2e_console_failure.log")
    shutil.copyfile(log_path, kept)
    print(f"program and server output: {kept}", file=sys.stderr)


def tools_missing(extra=()):
    """Says on stderr what this machine lacks for an end-to-end run; True if anything."""
    missing = [tool for tool in REQUIRED_TOOLS + list(extra) if shutil.which(tool) is None]
    try:
        import pyatspi  # noqa: F401
    except ImportError:
        missing.append("python3-pyatspi (for this interpreter)")
    if missing:
        print("missing: " + ", ".join(missing) + " (scripts/setup installs them)",
              file=sys.stderr)
    return bool(missing)


def run_with_device(name, drive, settings=None, watchdog_seconds=WATCHDOG_SECONDS, arguments=()):
    """Runs the real program (the --program argument, with arguments) on its
    own X server and session bus with one pseudo-terminal device, calls
    drive(screen, device), and keeps the evidence in --artifacts when it
    fails. settings, when given, is the tarnvale.ini the program starts with;
    the whole run is stopped after watchdog_seconds. Returns the exit status."""
    parser = argparse.ArgumentParser(description=f"End-to-end test: {name}")
    parser.add_argument("--program", required=True)
    parser.add_argument("--artifacts", required=True)
    args = parser.parse_args()

    if tools_missing():
        return 1
    import pyatspi

    signal.signal(signal.SIGALRM, on_watchdog)
    signal.alarm(watchdog_seconds)

    root = tempfile.mkdtemp(prefix=f"tarnvale-e2e-{name}-")
    ports = os.path.join(root, "ports")
    work = os.path.join(root, "work")
    runtime = os.path.join(root, "runtime")
    for folder in (ports, work, runtime):
        os.mkdir(folder, 0o700)
    if settings is not None:
        with open(os.path.join(work, "tarnvale.ini"), "wb") as file:
            file.write(settings)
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
        # pyatspi reaches the accessibility bus through this session bus.
        os.environ.update(DISPLAY=xserver.display, DBUS_SESSION_BUS_ADDRESS=bus.address,
                          XDG_RUNTIME_DIR=runtime)
        pyatspi.setTimeout(3000, 15000)

        device = Device(ports)
        env.update(QT_QPA_PLATFORM="xcb", QT_LINUX_ACCESSIBILITY_ALWAYS_ON="1",
                   TARNVALE_PORTS=ports)
        program = subprocess.Popen([os.path.abspath(args.program), *arguments], cwd=work, env=env,
                                   stdout=log, stderr=log, start_new_session=True)
        screen = Screen(pyatspi, program, xserver.display)
        drive(screen, device)
        if program.poll() is not None:
            raise Failure(f"the program ended early with code {program.returncode}")
        print(f"e2e {name}: passed")
        return 0
    except Exception as error:
        signal.alarm(watchdog_seconds // 2)  # bound the evidence-taking too
        print(f"e2e {name}: FAILED: {error}", file=sys.stderr)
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


def main():
    return run_with_device("console", drive)


if __name__ == "__main__":
    sys.exit(main())
