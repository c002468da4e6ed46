#!/usr/bin/env python3
"""Records what real programs send to a terminal, as seeds for terminal_fuzz.

Each program runs on a pseudo-terminal of 24 rows by 80 columns (TERM
xterm-256color, UTF-8), is sent keys as a user would type them, and every byte
it writes is kept, unchanged, in fuzz/corpus/terminal/<name>. Run it again to
record afresh (needs bash, vim, less and top, which Debian has).
"""

import os
import pty
import select
import struct
import sys
import tempfile
import termios
import fcntl
import time

ROWS, COLUMNS = 24, 80
ESC = "\x1b"


def record(argv, keys, folder, settle=0.6):
    """Runs argv in folder on a new pseudo-terminal; keys are (text, pause) pairs."""
    pid, fd = pty.fork()
    if pid == 0:
        os.chdir(folder)
        env = dict(os.environ, TERM="xterm-256color", LANG="C.UTF-8", LC_ALL="C.UTF-8",
                   HOME=folder, PS1="board:\\w\\$ ")
        os.execvpe(argv[0], argv, env)
    fcntl.ioctl(fd, termios.TIOCSWINSZ, struct.pack("HHHH", ROWS, COLUMNS, 0, 0))
    out = bytearray()

    def drain(seconds):
        until = time.monotonic() + seconds
        while True:
            left = until - time.monotonic()
            if left <= 0:
                return True
            ready, _, _ = select.select([fd], [], [], left)
            if ready:
                try:
                    chunk = os.read(fd, 65536)
                except OSError:
                    return False
                if not chunk:
                    return False
                out.extend(chunk)

    drain(settle)
    for text, pause in keys:
        os.write(fd, text.encode())
        if not drain(pause):
            break
    drain(settle)
    try:
        os.kill(pid, 9)
    except ProcessLookupError:
        pass
    os.waitpid(pid, 0)
    os.close(fd)
    return bytes(out)


def main():
    folder = os.path.join(os.path.dirname(os.path.abspath(__file__)), "corpus", "terminal")
    os.makedirs(folder, exist_ok=True)
    work = tempfile.mkdtemp()
    text = "notes.txt"
    with open(os.path.join(work, text), "w") as f:
        for i in range(60):
            f.write(f"line {i}: the quick brown fox jumps over the lazy dog \u00e9\u4e2d\n")

    sessions = {
        "bash-line-editing": (
            ["bash", "--norc", "--noprofile", "-i"],
            [("ls -l /usr/share | head -30\r", 0.5), ("echo hello wrold", 0.2),
             ("\x7f\x7f\x7f\x7frld\r", 0.3), (ESC + "[A", 0.2), ("\x03", 0.2),
             ("printf '\\e[1;31mred\\e[0m \\e[38;5;82mgreen\\e[0m\\n'\r", 0.3),
             ("for i in $(seq 1 40); do echo row $i; done\r", 0.5), ("exit\r", 0.3)]),
        "vi-edit-write": (
            ["vim", "-u", "NONE", "-N", text],
            [("Gi", 0.3), ("typed on the board" + ESC, 0.3), ("gg", 0.2),
             (ESC + "[6~", 0.3), ("/fox\r", 0.3), ("x", 0.2), (":wq\r", 0.5)]),
        "top-interactive": (
            ["top", "-d", "0.5"],
            [("", 1.2), ("M", 0.8), ("q", 0.3)]),
        "less-pages": (
            ["less", text],
            [(" ", 0.3), (" ", 0.3), ("b", 0.3), ("/brown\r", 0.3), ("G", 0.3), ("q", 0.3)]),
    }
    for name, (argv, keys) in sessions.items():
        data = record(argv, keys, work)
        with open(os.path.join(folder, name), "wb") as f:
            f.write(data)
        print(f"{name}: {len(data)} bytes")
    return 0


if __name__ == "__main__":
    sys.exit(main())
