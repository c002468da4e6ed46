#!/usr/bin/python3
"""End-to-end: the console at the simulated board's shell (tarnvale-devsim shell) in a real X server.

devsim's shell answers Backspace with BS ESC [ J, as busybox's line editor
does; the console must erase one character, never the session above the
prompt. The machinery (X server, session bus, AT-SPI screen, the program) is
shell_e2e's, with devsim on COM1 in place of bash.

Steps, as a user types them:
1. "Try Port Open": devsim's greeting and prompt show.
2. `echo first-line`, Enter: its output and a new prompt show.
3. `abc`, Backspace: the prompt line reads `ab`, and the greeting and
   `first-line` are still above it. Enter: `sh: ab: not found`.
4. Ctrl+C ("Clear All" while "Terminal Keys" is unticked) empties the
   console and the status bar says Ctrl+Z brings it back; a command typed
   meanwhile answers into the empty console; Ctrl+Z puts the earlier text
   back in front of it.

Usage: devshell_e2e.py --program PATH --devsim PATH --artifacts DIR
"""

import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import console_e2e as e2e  # noqa: E402
import shell_e2e  # noqa: E402

WATCHDOG_SECONDS = 80
PROMPT = "root@tarnvale-sim:~# "
GREETING = ("Tarnvale simulated board, shell mode. Try: ls, dmesg, echo TEXT, uptime, status, "
            "help")


lines_of = shell_e2e.lines_of
expect_lines = shell_e2e.expect_lines


def prompts(screen, memo):
    return sum(1 for line in lines_of(screen, memo) if line.startswith(PROMPT))


def type_line(screen, memo, text):
    before = prompts(screen, memo)
    screen.xdotool("type", "--delay", "40", text)
    screen.xdotool("key", "Return")
    e2e.wait_for(f"the prompt after {text!r}", lambda: prompts(screen, memo) > before, 10)


def drive(screen, _shell, _home):
    memo = shell_e2e.open_console(screen)
    e2e.wait_for("devsim's greeting and prompt", lambda: prompts(screen, memo) >= 1, 10)

    type_line(screen, memo, "echo first-line")
    expect_lines(screen, memo, [PROMPT + "echo first-line", "first-line"])

    screen.xdotool("type", "--delay", "40", "abc")
    e2e.wait_for("the echo of abc", lambda: lines_of(screen, memo)[-1] == PROMPT + "abc", 5)
    screen.xdotool("key", "BackSpace")
    try:
        e2e.wait_for("Backspace's erase", lambda: lines_of(screen, memo)[-1] == PROMPT + "ab", 5)
    except e2e.Failure:
        raise e2e.Failure(f"after Backspace the console shows {lines_of(screen, memo)!r}")
    expect_lines(screen, memo, [GREETING, PROMPT + "echo first-line", "first-line"])
    type_line(screen, memo, "")
    expect_lines(screen, memo, [PROMPT + "ab", "sh: ab: not found"])

    # Ctrl+C is "Clear All" here; Ctrl+Z brings the text back.
    kept = lines_of(screen, memo)
    screen.xdotool("key", "ctrl+c")
    e2e.wait_for("the console to be cleared", lambda: screen.text_of(memo) == "", 5)
    note = screen.described("StatusNote")
    e2e.wait_for("the status bar's note", lambda: "Ctrl+Z" in note.name, 5)
    screen.xdotool("type", "--delay", "40", "status")
    screen.xdotool("key", "Return")
    e2e.wait_for("the answer to status",
                 lambda: any(line.startswith("status: ok") for line in lines_of(screen, memo)),
                 10)
    screen.xdotool("key", "ctrl+z")
    e2e.wait_for("the cleared text back", lambda: lines_of(screen, memo)[:len(kept) - 1]
                 == kept[:-1], 5)
    expect_lines(screen, memo, ["first-line", "sh: ab: not found"])
    if not any(line.startswith("status: ok") for line in lines_of(screen, memo)):
        raise e2e.Failure(f"the answer to status went: {lines_of(screen, memo)!r}")


def main():
    return shell_e2e.run_with_shell("devshell", drive, WATCHDOG_SECONDS, [], "Memo1",
                                    start_shell=shell_e2e.start_devsim, options=["--devsim"])


if __name__ == "__main__":
    sys.exit(main())
