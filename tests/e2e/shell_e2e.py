#!/usr/bin/python3
"""End-to-end: the console at a real shell, bash on a pseudo-terminal, in a real X server.

socat runs `bash -li` on a pseudo-terminal of its own and links the other end
as com1 in a private ports folder, so the program talks to bash as to a board's
serial console: bash echoes, edits the line with readline and answers
Backspace with BS ESC [ K. The machinery (X server, session bus, AT-SPI
screen) is console_e2e's.

Steps, as a user types them:
1. `echo first-line`, Enter: its output shows.
2. `echo abcX`, Backspace, `d`, Enter: the console shows `echo abcd` and
   `abcd`, and still every earlier line.
3. Tick "Terminal Keys". `sleep 30`, Enter, and once sleep runs, Ctrl+C: the
   prompt returns (long before the 30 seconds) and sleep is gone.
4. `echo up-$((40+2))`, Enter, then Up and Enter: the recalled command runs
   again, so up-42 shows twice.
5. Ctrl+Shift+A selects everything, which becomes the X primary selection;
   Ctrl+Shift+C puts it on the clipboard (both read back with xclip).

Usage: shell_e2e.py --program PATH --artifacts DIR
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
PROMPT = "shell$ "


def lines_of(screen, memo):
    return e2e.console_lines(screen.text_of(memo)).split("\n")


def prompts(screen, memo):
    return sum(1 for line in lines_of(screen, memo) if line.startswith(PROMPT))


def run_line(screen, memo, keys, what):
    """Types keys (xdotool type text, or ("key", name) pairs), then waits for the next prompt."""
    before = prompts(screen, memo)
    for key in keys:
        if isinstance(key, tuple):
            screen.xdotool("key", key[1])
        else:
            screen.xdotool("type", "--delay", "40", key)
    screen.xdotool("key", "Return")
    e2e.wait_for(f"the prompt after {what}", lambda: prompts(screen, memo) > before, 10)


def expect_lines(screen, memo, wanted):
    shown = lines_of(screen, memo)
    for line in wanted:
        if line not in shown:
            raise e2e.Failure(f"the console lacks the line {line!r}; it shows {shown!r}")


def children(pid, name=None):
    found = subprocess.run(["pgrep", "-P", str(pid)] + (["-x", name] if name else []),
                           capture_output=True, text=True)
    return found.stdout.split()


def sleep_running(shell):
    """The sleep that bash (socat's child) started, if it runs."""
    return any(children(bash, "sleep") for bash in children(shell.pid))


def open_console(screen):
    """"Try Port Open", then the console with the keyboard focus; returns it."""
    status0 = screen.described("StatusPanel0")
    screen.click(screen.named("Try Port Open", "push button"), '"Try Port Open"')
    e2e.wait_for('status panel 0 to read "Ready"', lambda: status0.name == "Ready", 10)
    screen.click(screen.named("Text Console", "page tab"), 'the "Text Console" tab')
    memo = screen.described("Memo1")
    screen.click(memo, "the console")
    e2e.wait_for("the console to have the keyboard focus",
                 lambda: memo.getState().contains(screen.at.STATE_FOCUSED), 5)
    return memo


def drive(screen, shell, _home):
    memo = open_console(screen)
    # A first Enter shows the prompt, whatever bash printed before it.
    run_line(screen, memo, [], "Enter")

    run_line(screen, memo, ["echo first-line"], "echo first-line")
    expect_lines(screen, memo, [PROMPT + "echo first-line", "first-line"])

    run_line(screen, memo, ["echo abcX", ("key", "BackSpace"), "d"], "the corrected line")
    expect_lines(screen, memo, [PROMPT + "echo first-line", "first-line", PROMPT + "echo abcd",
                                "abcd"])

    keys = screen.named("Terminal Keys", "check box")
    screen.click(keys, '"Terminal Keys"')
    e2e.wait_for('"Terminal Keys" to be ticked',
                 lambda: keys.getState().contains(screen.at.STATE_CHECKED), 5)
    screen.click(memo, "the console")
    before = prompts(screen, memo)
    screen.xdotool("type", "--delay", "40", "sleep 30")
    screen.xdotool("key", "Return")
    e2e.wait_for("sleep to run", lambda: sleep_running(shell), 10)
    screen.xdotool("key", "ctrl+c")
    # sleep would hold the prompt for 30 seconds: a prompt within this
    # deadline is one that Ctrl+C brought.
    e2e.wait_for("the prompt after Ctrl+C", lambda: prompts(screen, memo) > before, 10)
    if sleep_running(shell):
        raise e2e.Failure("sleep still runs after Ctrl+C")

    run_line(screen, memo, ["echo up-$((40+2))"], "echo up-42")
    run_line(screen, memo, [("key", "Up")], "Up and Enter")
    ups = [line for line in lines_of(screen, memo) if line == "up-42"]
    if len(ups) != 2:
        raise e2e.Failure(f"up-42 shows {len(ups)} times, not twice: Up did not recall "
                          f"the command ({lines_of(screen, memo)!r})")
    expect_lines(screen, memo, [PROMPT + "echo first-line", "first-line", "abcd"])

    # Select All (Ctrl+Shift+A with Terminal Keys) sets the primary selection;
    # Copy (Ctrl+Shift+C) fills the clipboard.
    text = e2e.console_lines(screen.text_of(memo))
    screen.xdotool("key", "ctrl+shift+a")
    e2e.wait_for("the console's text as the primary selection",
                 lambda: e2e.console_lines(selection("primary")) == text, 5)
    screen.xdotool("key", "ctrl+shift+c")
    e2e.wait_for("the console's text on the clipboard",
                 lambda: e2e.console_lines(selection("clipboard")) == text, 5)


def selection(which):
    return subprocess.run(["xclip", "-o", "-selection", which], capture_output=True,
                          timeout=5).stdout.decode("latin-1")


def main():
    return run_with_shell("shell", drive, WATCHDOG_SECONDS, ["xclip"], "Memo1")


def start_bash(_args, link, home, log):
    """`bash -li` on a pseudo-terminal of socat's, linked as link."""
    return subprocess.Popen(
        ["socat", f"PTY,link={link},raw,echo=0", "EXEC:bash -li,pty,setsid,ctty,stderr,sane"],
        env=dict(os.environ, HOME=home, TERM="xterm"), cwd=home, stdout=log, stderr=log,
        start_new_session=True)


def start_devsim(args, link, home, log):
    """The simulated board's shell (--devsim), linked as link."""
    return subprocess.Popen([os.path.abspath(args.devsim), "--port", "1", "shell"],
                            env=dict(os.environ, TARNVALE_PORTS=os.path.dirname(link)), cwd=home,
                            stdout=log, stderr=log, start_new_session=True)


def run_with_shell(name, drive, watchdog_seconds, tools, view, start_shell=start_bash,
                   options=(), prepare_display=None):
    """Runs the real program (the --program argument) on its own X server with
    com1 linked to a shell on a pseudo-terminal (start_shell(args, link, home,
    log) starts it; `bash -li` unless told), calls drive(screen, shell, home)
    (home: the shell's home and working directory), and returns the exit code;
    on a failure the evidence goes to --artifacts, with the text of the view
    (a designer name) that shows the shell. options: further required
    arguments, for start_shell. prepare_display(display), if given, runs once the
    X server is up, before the program starts."""
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--program", required=True)
    parser.add_argument("--artifacts", required=True)
    for option in options:
        parser.add_argument(option, required=True)
    args = parser.parse_args()

    if e2e.tools_missing((["socat", "bash"] if start_shell is start_bash else []) + ["pgrep"]
                         + tools):
        return 1
    import pyatspi

    signal.signal(signal.SIGALRM, e2e.on_watchdog)
    signal.alarm(watchdog_seconds)

    root = tempfile.mkdtemp(prefix=f"tarnvale-e2e-{name}-")
    ports = os.path.join(root, "ports")
    work = os.path.join(root, "work")
    runtime = os.path.join(root, "runtime")
    home = os.path.join(root, "home")
    for folder in (ports, work, runtime, home):
        os.mkdir(folder, 0o700)
    # A login shell reads this after the system's profile: a prompt the
    # script knows, and no history from elsewhere.
    with open(os.path.join(home, ".bash_profile"), "w") as profile:
        profile.write(f"PS1='{PROMPT}'\nHISTFILE=/dev/null\n")
    log_path = os.path.join(root, "output.log")
    log = open(log_path, "w")

    xserver = bus = program = shell = screen = None
    try:
        link = os.path.join(ports, "com1")
        shell = start_shell(args, link, home, log)
        e2e.wait_for("the shell's pseudo-terminal", lambda: os.path.exists(link), 10)

        xserver = e2e.XServer(log)
        if prepare_display is not None:
            prepare_display(xserver.display)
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
        drive(screen, shell, home)
        print(f"e2e {name}: passed")
        return 0
    except Exception as error:
        signal.alarm(watchdog_seconds // 2)
        print(f"e2e {name}: FAILED: {error}", file=sys.stderr)
        if screen is not None:
            try:
                print(f"{view}: " + repr(screen.text_of(screen.described(view))),
                      file=sys.stderr)
            except Exception:
                pass
        if xserver is not None:
            e2e.save_evidence(args.artifacts, xserver.display, screen, log_path)
        return 1
    finally:
        signal.alarm(0)
        for process in (program, shell):
            if process is not None:
                e2e.stop_group(process)
        for service in (bus, xserver):
            if service is not None:
                service.stop()
        log.close()
        shutil.rmtree(root, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
