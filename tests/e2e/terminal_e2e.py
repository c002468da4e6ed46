#!/usr/bin/python3
"""End-to-end: Terminal Mode at a real shell, bash on a pseudo-terminal, in a real X server.

The shell and the machinery are shell_e2e's (socat links bash's pseudo-terminal
as com1). The terminal's text is read as assistive technology reads it: the
scrollback and the screen, one line a row.

Steps, as a user types them:
1. Tick "Terminal Mode"; the terminal shows in the console's place. "Tell the
   Board the Size" from its pop-up menu: `stty size` then answers the
   terminal's rows and columns.
2. `echo abcX`, Backspace, `d`, Enter: abcd shows. `sleep 30`, Ctrl+C: the
   prompt returns long before the 30 seconds. `echo up-$((40+2))`, Enter, Up,
   Enter: up-42 shows twice.
3. `vi note.txt`, `i`, text, Escape, `:wq`, Enter: the file holds the text, and
   every line shown before vi is shown again, unchanged.
4. `top -b -n 1`; `less` on a file of numbers, then `q`: the lines before
   each are still there, in order, and less's page is gone. Then `top` full
   screen, and `q`.
Screenshots of vi and top go to --shots, if given.

Usage: terminal_e2e.py --program PATH --artifacts DIR [--shots DIR]
"""

import os
import re
import subprocess
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import console_e2e as e2e  # noqa: E402
import shell_e2e  # noqa: E402

WATCHDOG_SECONDS = 150
# Trailing blanks are trimmed from the terminal's lines: a prompt with
# nothing typed after it ends at the $.
PROMPT = shell_e2e.PROMPT.rstrip()
TEXT = "typed in vi through Tarnvale"


class Terminal:
    def __init__(self, screen):
        self.screen = screen
        self.view = screen.described("Terminal1")

    def lines(self):
        lines = e2e.console_lines(self.screen.text_of(self.view)).split("\n")
        return lines[:-1] if lines and lines[-1] == "" else lines

    def prompts(self):
        return sum(1 for line in self.lines() if line.startswith(PROMPT))

    def type(self, text):
        self.screen.xdotool("type", "--delay", "40", text)

    def key(self, *names):
        for name in names:
            self.screen.xdotool("key", name)

    def run(self, command, what=None, timeout=10):
        """Types command and Enter, then waits for the next prompt."""
        before = self.prompts()
        self.type(command)
        self.key("Return")
        e2e.wait_for(f"the prompt after {what or command}", lambda: self.prompts() > before,
                     timeout)

    def wait_shows(self, what, probe, timeout=10):
        e2e.wait_for(what, lambda: probe(self.lines()), timeout)

    def expect_kept(self, before, after_what):
        """The lines of before (all but the last, the prompt the command was
        typed at) are still the first lines, unchanged."""
        now = self.lines()
        kept = before[:-1]
        if now[:len(kept)] != kept:
            raise e2e.Failure(f"the lines before {after_what} changed: {kept!r} became "
                              f"{now[:len(kept)]!r}")


def shoot(screen, shots, name):
    """A picture of the window, if pictures are asked for."""
    if shots:
        window = screen.app.getChildAtIndex(0).queryComponent()
        box = window.getExtents(screen.at.DESKTOP_COORDS)
        subprocess.run(["import", "-display", screen.display, "-window", "root", "-crop",
                        f"{box.width}x{box.height}+{box.x}+{box.y}",
                        os.path.join(shots, name)], check=True, timeout=20)


def drive(screen, shell, home, shots):
    status0 = screen.described("StatusPanel0")
    screen.click(screen.named("Try Port Open", "push button"), '"Try Port Open"')
    e2e.wait_for('status panel 0 to read "Ready"', lambda: status0.name == "Ready", 10)
    screen.click(screen.named("Text Console", "page tab"), 'the "Text Console" tab')
    mode = screen.named("Terminal Mode", "check box")
    screen.click(mode, '"Terminal Mode"')
    e2e.wait_for('"Terminal Mode" to be ticked',
                 lambda: mode.getState().contains(screen.at.STATE_CHECKED), 5)
    term = Terminal(screen)
    screen.click(term.view, "the terminal")
    e2e.wait_for("the terminal to have the keyboard focus",
                 lambda: term.view.getState().contains(screen.at.STATE_FOCUSED), 5)
    term.run("", "Enter")

    # The size, told to the board through the pop-up menu.
    box = term.view.queryComponent().getExtents(screen.at.DESKTOP_COORDS)
    screen.xdotool("mousemove", "--sync", str(box.x + box.width // 2),
                   str(box.y + box.height // 2), "click", "3")
    before = term.prompts()
    # The menu is not on the accessibility bus: its last two items are
    # "Tell the Board the Size" and "Show Macros".
    term.key("Up", "Up", "Return")
    e2e.wait_for("the prompt after stty", lambda: term.prompts() > before, 10)
    term.run("stty size")
    sizes = [line for line in term.lines() if re.fullmatch(r"\d+ \d+", line)]
    rows, columns = (int(part) for part in sizes[-1].split()) if sizes else (0, 0)
    if rows < 24 or columns < 80:
        raise e2e.Failure(f"stty size answers {sizes!r}: the size was not told")

    # Line editing and the control keys, as in a terminal.
    before = term.prompts()
    term.type("echo abcX")
    term.key("BackSpace")
    term.type("d")
    term.key("Return")
    term.wait_shows("abcd", lambda lines: "abcd" in lines and term.prompts() > before)
    before = term.prompts()
    term.type("sleep 30")
    term.key("Return")
    e2e.wait_for("sleep to run", lambda: shell_e2e.sleep_running(shell), 10)
    term.key("ctrl+c")
    e2e.wait_for("the prompt after Ctrl+C", lambda: term.prompts() > before, 10)
    if shell_e2e.sleep_running(shell):
        raise e2e.Failure("sleep still runs after Ctrl+C")
    term.run("echo up-$((40+2))")
    before = term.prompts()
    term.key("Up", "Return")
    e2e.wait_for("the prompt after Up and Enter", lambda: term.prompts() > before, 10)
    if term.lines().count("up-42") != 2:
        raise e2e.Failure(f"up-42 does not show twice: Up did not recall the command "
                          f"({term.lines()!r})")

    # vi on the alternate screen: the file gets the text, the lines come back.
    before = term.lines()
    term.type("vi note.txt")
    term.key("Return")
    term.wait_shows("vi's screen",
                    lambda lines: any(line.startswith("~") for line in lines)
                    and any("note.txt" in line for line in lines[-2:]))
    term.type("i")
    term.type(TEXT)
    term.wait_shows("the typed text in vi", lambda lines: any(TEXT in line for line in lines))
    shoot(screen, shots, "term-vi.png")
    term.key("Escape")
    term.type(":wq")
    before_prompts = len([line for line in before if line.startswith(PROMPT)])
    term.key("Return")
    e2e.wait_for("the prompt after vi", lambda: term.prompts() > before_prompts, 10)
    with open(os.path.join(home, "note.txt")) as note:
        if note.read() != TEXT + "\n":
            raise e2e.Failure("vi did not write the typed text")
    term.expect_kept(before, "vi")

    # top in batch mode and less: the scrollback stays.
    before = term.lines()
    term.run("top -b -n 1", timeout=20)
    if not any("load average" in line for line in term.lines()):
        raise e2e.Failure("top -b -n 1 printed no summary")
    term.expect_kept(before, "top -b -n 1")

    term.run("seq 5000 5300 > numbers")
    before = term.lines()
    term.type("less numbers")
    term.key("Return")
    term.wait_shows("less's page", lambda lines: "5010" in lines)
    term.key("q")
    e2e.wait_for("the prompt after less", lambda: term.lines()[-1].startswith(PROMPT)
                 and len(term.lines()) >= len(before), 10)
    term.expect_kept(before, "less")
    if "5010" in term.lines():
        raise e2e.Failure("less's page stayed in the scrollback")

    # top full-screen, for the picture; it clears the screen it found.
    def summaries(lines):
        return sum(1 for line in lines if "load average" in line)

    def drawn(lines):
        return summaries(lines) > batch and lines[-1] and not lines[-1].startswith(PROMPT)

    batch = summaries(term.lines())
    term.type("top")
    term.key("Return")
    term.wait_shows("top's screen", drawn)
    # The picture once a whole frame is drawn: top redraws every 3 s.
    def settled():
        now = term.lines()
        time.sleep(0.3)
        return term.lines() == now

    e2e.wait_for("top's frame to be whole", settled, 10)
    shoot(screen, shots, "term-top.png")
    term.key("q")
    e2e.wait_for("the prompt after top", lambda: term.lines()[-1].startswith(PROMPT), 10)


def main():
    shots = None
    if "--shots" in sys.argv:
        at = sys.argv.index("--shots")
        shots = sys.argv[at + 1]
        del sys.argv[at:at + 2]
    return shell_e2e.run_with_shell(
        "terminal", lambda screen, shell, home: drive(screen, shell, home, shots),
        WATCHDOG_SECONDS, [], "Terminal1")


if __name__ == "__main__":
    sys.exit(main())
