#!/usr/bin/python3
"""End-to-end: sending a file by YMODEM from the real tarnvale binary in a real X server.

The machinery (X server, session bus, AT-SPI screen, the device's end of a
pseudo-terminal as com1) is console_e2e's. On the device's end runs lrzsz's
`rb`, relayed the way a serial line behaves for it: bytes go to rb only while
it waits in read(), as lrzsz discards its pending input after each answer.

1. In the console, Ctrl+Shift+U opens "Send File"; the file's path is typed
   and YMODEM (the first start's protocol) is accepted with Return. The
   progress panel shows; while the transfer runs, a click on the "Port
   Setting" tab must show that page, with the transfer still running. rb must
   end successfully with the same bytes and the same modification time, and
   the console must say "Sent big.bin: 4,194,304 bytes in ...".
2. The same again; once bytes are moving, the panel's Cancel. rb must stop
   (not with success), the console must say the send failed, cancelled, and
   the error box must say so too, and never "Sent".

Usage: transfer_e2e.py --program PATH --artifacts DIR
"""

import fcntl
import filecmp
import os
import select
import shutil
import subprocess
import sys
import tempfile
import termios
import threading
import time
import tty

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import console_e2e as e2e  # noqa: E402

WATCHDOG_SECONDS = 160
SIZE = 4 << 20
MTIME = 1700000000
PAGE_LIMIT_SECONDS = 1.0


class Peer:
    """rb on pseudo-terminals of its own, relayed to and from the device's end."""

    def __init__(self, argv, folder, device, log):
        self.to_peer, peer_in = os.openpty()
        self.from_peer, peer_out = os.openpty()
        for fd in (peer_in, peer_out):
            tty.setraw(fd)

        def controlling_terminal():
            os.setsid()
            fcntl.ioctl(0, termios.TIOCSCTTY, 0)

        self.process = subprocess.Popen(argv, cwd=folder, stdin=peer_in, stdout=peer_out,
                                        stderr=log, preexec_fn=controlling_terminal)
        os.close(peer_in)
        os.close(peer_out)
        self.device = device
        self.stop = False
        self.thread = threading.Thread(target=self.relay, daemon=True)
        self.thread.start()

    def reading(self):
        """Whether rb is blocked in read() on its input (or gone)."""
        try:
            with open(f"/proc/{self.process.pid}/syscall") as status:
                words = status.read().split()
        except OSError:
            return True
        return not words or (words[0] == "0" and words[1] == "0x0")

    def relay(self):
        pending = b""
        while not self.stop:
            ready, _, _ = select.select([self.device.master, self.from_peer], [], [], 0.005)
            if self.device.master in ready:
                pending += os.read(self.device.master, 65536)
            if self.from_peer in ready:
                try:
                    os.write(self.device.master, os.read(self.from_peer, 65536))
                except OSError:
                    pass  # no program on the other side any more
            if self.process.poll() is not None:
                if self.from_peer not in ready:
                    return
                continue
            if pending:
                deadline = time.monotonic() + 0.1
                while not self.reading() and time.monotonic() < deadline:
                    time.sleep(0.0001)
                pending = pending[os.write(self.to_peer, pending):]

    def wait(self, timeout):
        try:
            return self.process.wait(timeout=timeout)
        except subprocess.TimeoutExpired:
            raise e2e.Failure(f"rb still runs after {timeout} s")

    def close(self):
        self.stop = True
        if self.process.poll() is None:
            self.process.kill()
            self.process.wait()
        self.thread.join(5)
        os.close(self.to_peer)
        os.close(self.from_peer)


def start_send(screen, memo, path):
    screen.click(screen.named("Text Console", "page tab"), 'the "Text Console" tab')
    screen.click(memo, "the console")
    e2e.wait_for("the console to have the keyboard focus",
                 lambda: memo.getState().contains(screen.at.STATE_FOCUSED), 5)
    screen.xdotool("key", "ctrl+shift+u")
    field = screen.find('the "File to send" field',
                        lambda a: a.getRoleName() == "text" and a.name == "File to send", 10)
    screen.click(field, "the file field")
    e2e.wait_for("the file field to have the keyboard focus",
                 lambda: field.getState().contains(screen.at.STATE_FOCUSED), 5)
    screen.xdotool("key", "ctrl+a")
    screen.xdotool("type", "--delay", "5", path)
    e2e.wait_for("the path in the file field", lambda: screen.text_of(field) == path, 5)
    screen.xdotool("key", "Return")


def send_to_rb(screen, memo, source, cancel, into, device, log):
    """Starts a send of source with rb at the device's end; returns rb's Peer
    once the progress panel shows bytes moving."""
    start_send(screen, memo, source)
    e2e.wait_for("the progress panel", lambda: screen.showing(cancel), 10)
    peer = Peer(["rb", "-b"], into, device, log)
    try:
        moving = screen.described("TransferBytes")
        e2e.wait_for("bytes moving", lambda: moving.name and not moving.name.startswith("0 "),
                     20)
    except BaseException:
        peer.close()
        raise
    return peer


def drive(screen, device, folder):
    source = os.path.join(folder, "big.bin")
    with open(source, "wb") as out:
        out.write(os.urandom(SIZE))
    os.utime(source, (MTIME, MTIME))
    into = os.path.join(folder, "into")
    os.mkdir(into)
    log = open(os.path.join(folder, "rb.log"), "w")

    status0 = screen.described("StatusPanel0")
    screen.click(screen.named("Try Port Open", "push button"), '"Try Port Open"')
    e2e.wait_for('status panel 0 to read "Ready"', lambda: status0.name == "Ready", 10)
    memo = screen.described("Memo1")

    # 1. The whole file, with a page click answered meanwhile.
    cancel = screen.described("TransferCancel")
    peer = send_to_rb(screen, memo, source, cancel, into, device, log)
    try:
        setting = screen.named("Port Setting", "page tab")
        clicked = time.monotonic()
        screen.click(setting, 'the "Port Setting" tab')
        port_button = screen.named("Try Port Open", "push button")
        e2e.wait_for('the "Port Setting" page', lambda: screen.showing(port_button), 5)
        shown_after = time.monotonic() - clicked
        if not screen.showing(cancel):
            raise e2e.Failure("the transfer ended before the page click was answered; "
                              "make the file larger")
        if shown_after > PAGE_LIMIT_SECONDS:
            raise e2e.Failure(f"the page showed {shown_after:.2f} s after the click")
        if peer.wait(90) != 0:
            raise e2e.Failure("rb did not end successfully (see rb.log)")
    finally:
        peer.close()
    received = os.path.join(into, "big.bin")
    if not filecmp.cmp(source, received, shallow=False):
        raise e2e.Failure("rb received other bytes than the file's")
    if int(os.stat(received).st_mtime) != MTIME:
        raise e2e.Failure("rb's file has another modification time")
    e2e.wait_for("the console's line of the send",
                 lambda: "Sent big.bin: 4,194,304 bytes in " in screen.text_of(memo), 10)
    e2e.wait_for("the panel to go", lambda: not screen.showing(cancel), 5)
    os.remove(received)

    # 2. Cancelled in the middle.
    peer = send_to_rb(screen, memo, source, cancel, into, device, log)
    try:
        screen.click(cancel, "Cancel")
        # Our CANs follow a block at once on a pseudo-terminal, and rb discards
        # its input after ACKing that block: it may stop only when its own
        # time limit for the next block has passed (about 14 s).
        if peer.wait(60) == 0:
            raise e2e.Failure("rb ended successfully after Cancel")
    finally:
        peer.close()
    said = "Sending big.bin by YMODEM failed: Cancelled"
    box = screen.find("the error box", lambda a: a.getRoleName() == "label" and said in a.name,
                      10)
    if box is None:
        raise e2e.Failure("no error box")
    screen.xdotool("key", "Return")
    text = e2e.console_lines(screen.text_of(memo))
    if said not in text or text.count("Sent big.bin") != 1:
        raise e2e.Failure(f"the console reads {text[-300:]!r}")


def main():
    folder = tempfile.mkdtemp(prefix="tarnvale-e2e-transfer-")
    try:
        if e2e.tools_missing(["rb"]):
            return 1
        return e2e.run_with_device("transfer", lambda screen, device: drive(screen, device, folder),
                                   watchdog_seconds=WATCHDOG_SECONDS)
    finally:
        shutil.rmtree(folder, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
