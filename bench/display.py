#!/usr/bin/python3
"""Receive speed where a user watches: the real program on a real X server.

The offscreen benchmark leaves out what a display adds (painting to the X
server, its round trips, the server's own work). This runs the real tarnvale
binary on its own Xvfb with the xcb platform, window 1024x768 at 0,0, the
"Text Console" page shown (the "Dump List" page for the dump workload, with
the dump on in "Every Time" mode with "Display at time"), feeds it through a
pseudo-terminal in 4 KB writes as fast as it reads, and measures to idle:

  bytes_per_s   bytes / (time from the first write until the program and the
                X server have stopped working: the first moment their CPU
                time reached its final value less 5 ms, after a 300 ms quiet
                window)
  cpu_s_per_mb  the program's CPU seconds (every thread) until then, per 1e6 B
  xserver_cpu_s_per_mb, drain_bytes_per_s (until the program had read all)

Workloads: text80 (2,000,000 B of 80-byte lines ending CR LF), longline
(200,000 B, no line break), dump (text80 into the dump list), terminal80
(text80 into the console in Terminal Mode). Each runs
--runs times (default 5); the RESULT line gives medians, one line a workload:

  RESULT display_text80 bytes_per_s=... cpu_s_per_mb=... ...

--perf FILE.txt records the user-interface thread with perf during the
first run of each workload and writes its top entries (and the whole
report beside it, FILE.<workload>.txt).

The window's controls are clicked at fixed places of the 1024x768 layout; a
port that does not open (the layout moved) is reported, not measured.

Usage: display.py [--program build-rel/src/tarnvale] [--workloads text80,longline,dump]
                  [--runs 5] [--perf profile]
Needs Xvfb and xdotool (scripts/setup installs both); perf only for --perf.
"""

import argparse
import fcntl
import os
import shutil
import signal
import statistics
import subprocess
import sys
import tempfile
import termios
import time
import tty

WINDOW = (1024, 768)
TRY_PORT_OPEN = (907, 273)       # on "Port Setting", at 1024x768
PAGE_TAB = {"text80": (60, 14), "longline": (60, 14), "dump": (172, 14), "terminal80": (60, 14)}
QUIET_WINDOW_S = 0.3
QUIET_CPU_S = 0.003
SAMPLE_S = 0.005

INI = """[Serialport]
DTR/DSR=0
RTS/CTS=0
XON/XOFF=0
PortNo=1
Boundrate=12
DataByte=1
StopBits=0
ParityBit=2
PortNoStr=COM1
[Mode]
ConsoleMode=1
SendCR=0
LocalEcho=0
TerminalMode={terminal}
[DUMP]
StartTR=0
EndTR=0
Active={active}
Time={time}
Mode=0
StrTRString=
EndTRString=
[TestString]
+LF=0
+CR=0
TestString=Test String
"""


def payload(workload):
    printable = bytes(range(0x21, 0x7F))
    out = bytearray()
    if workload == "longline":
        while len(out) < 200_000:
            out += b"@%08d" % len(out) + b"abcdefghijk"
        return bytes(out[:200_000])
    line = 0
    while len(out) < 2_000_000:
        turn = line % len(printable)
        out += b"%06d " % line + (printable[turn:] + printable[:turn])[:71] + b"\r\n"
        line += 1
    return bytes(out[:2_000_000])


def cpu_seconds(pid):
    """On-CPU time of every thread of pid, from the scheduler's counters."""
    total = 0
    try:
        for task in os.listdir(f"/proc/{pid}/task"):
            with open(f"/proc/{pid}/task/{task}/schedstat") as f:
                total += int(f.read().split()[0])
    except (FileNotFoundError, ProcessLookupError):
        pass
    return total / 1e9


def queued(fd):
    return int.from_bytes(fcntl.ioctl(fd, termios.FIONREAD, b"\0\0\0\0"), "little")


def has_open(pid, path):
    try:
        for fd in os.listdir(f"/proc/{pid}/fd"):
            if os.readlink(f"/proc/{pid}/fd/{fd}") == path:
                return True
    except OSError:
        pass
    return False


class Display:
    """An Xvfb of our own, on the first free display number."""

    def __init__(self):
        read, write = os.pipe()
        self.server = subprocess.Popen(
            ["Xvfb", "-displayfd", str(write), "-screen", "0", "1280x1024x24", "-nolisten", "tcp"],
            pass_fds=(write,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        os.close(write)
        with os.fdopen(read) as f:
            self.name = ":" + f.readline().strip()

    def xdotool(self, *args):
        return subprocess.run(["xdotool", *map(str, args)], env=dict(os.environ, DISPLAY=self.name),
                              capture_output=True, text=True, timeout=30).stdout.strip()

    def close(self):
        self.server.terminate()
        self.server.wait()


def run_once(program, display, workload, data, profile):
    folder = tempfile.mkdtemp(prefix="tarnvale-display-")
    master, slave = os.openpty()
    tty.setraw(slave)
    slave_path = os.ttyname(slave)
    os.mkdir(os.path.join(folder, "ports"))
    os.symlink(slave_path, os.path.join(folder, "ports", "com1"))
    dump = workload == "dump"
    with open(os.path.join(folder, "tarnvale.ini"), "w") as f:
        f.write(INI.format(active=int(dump), time=int(dump), terminal=int(workload == "terminal80")))
    env = dict(os.environ, DISPLAY=display.name, QT_QPA_PLATFORM="xcb", TARNVALE_PORTS=os.path.join(folder, "ports"),
               XDG_CONFIG_HOME=os.path.join(folder, "config"), NO_AT_BRIDGE="1",
               DBUS_SESSION_BUS_ADDRESS="unix:path=" + os.path.join(folder, "no-bus"))
    peer = subprocess.Popen([program], cwd=folder, env=env, stdout=subprocess.DEVNULL,
                            stderr=subprocess.DEVNULL)
    recorder = None
    try:
        window = display.xdotool("search", "--sync", "--onlyvisible", "--pid", peer.pid).split()[0]
        display.xdotool("windowmove", window, 0, 0, "windowsize", window, *WINDOW)
        time.sleep(1.5)
        display.xdotool("mousemove", *TRY_PORT_OPEN, "click", 1)
        deadline = time.monotonic() + 5
        while not has_open(peer.pid, slave_path):
            if time.monotonic() > deadline:
                raise RuntimeError("the port did not open: has the \"Try Port Open\" button moved?")
            time.sleep(0.05)
        display.xdotool("mousemove", *PAGE_TAB[workload], "click", 1)
        time.sleep(1.5)
        if profile:
            recorder = subprocess.Popen(["perf", "record", "-q", "-F", "2000", "-g", "-t", str(peer.pid),
                                         "-o", profile + ".data"], stdout=subprocess.DEVNULL,
                                        stderr=subprocess.DEVNULL)
            time.sleep(0.5)
        server = display.server.pid
        cpu0, xcpu0 = cpu_seconds(peer.pid), cpu_seconds(server)
        start = time.monotonic()
        for at in range(0, len(data), 4096):
            os.write(master, data[at:at + 4096])
        while queued(slave) > 0:
            time.sleep(0.001)
        drained = time.monotonic()
        samples = []  # (time, our cpu, both cpus)
        while True:
            now = time.monotonic()
            ours = cpu_seconds(peer.pid) - cpu0
            samples.append((now, ours, ours + cpu_seconds(server) - xcpu0))
            recent = [s for s in samples if s[0] >= now - QUIET_WINDOW_S]
            if now - drained > QUIET_WINDOW_S and recent[-1][2] - recent[0][2] < QUIET_CPU_S:
                break
            time.sleep(SAMPLE_S)
        final = samples[-1]
        end = next(s for s in samples if s[2] >= final[2] - 0.005)
        busy = max(end[0], drained) - start
        mb = len(data) / 1e6
        return {"bytes_per_s": len(data) / busy, "cpu_s_per_mb": end[1] / mb,
                "xserver_cpu_s_per_mb": (end[2] - end[1]) / mb,
                "drain_bytes_per_s": len(data) / (drained - start)}
    finally:
        if recorder is not None:
            recorder.send_signal(signal.SIGINT)
            recorder.wait()
        peer.terminate()
        peer.wait()
        os.close(master)
        os.close(slave)
        shutil.rmtree(folder, ignore_errors=True)


def report_profile(profile, workload, out):
    full = f"{profile}.{workload}.txt"
    with open(full, "w") as f:
        subprocess.run(["perf", "report", "-i", profile + ".data", "--no-children", "--stdio",
                        "--sort", "dso,sym", "-g", "none", "--percent-limit", "0.5"],
                       stdout=f, stderr=subprocess.DEVNULL)
    top = [line for line in open(full) if "%" in line and not line.startswith("#")][:25]
    out.write(f"== {workload}: the user-interface thread's top entries (whole report: {full})\n")
    out.writelines(top)
    os.remove(profile + ".data")


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--program", default="build-rel/src/tarnvale")
    parser.add_argument("--workloads", default="text80,longline,dump")
    parser.add_argument("--runs", type=int, default=5)
    parser.add_argument("--perf", default="")
    args = parser.parse_args()
    program = os.path.abspath(args.program)
    for tool in ("Xvfb", "xdotool") + (("perf",) if args.perf else ()):
        if shutil.which(tool) is None:
            sys.exit(f"display.py needs {tool}")
    display = Display()
    summary = open(args.perf, "w") if args.perf else None
    try:
        for workload in args.workloads.split(","):
            data = payload("longline" if workload == "longline" else "text80")
            runs = []
            for run in range(args.runs):
                profile = args.perf if args.perf and run == 0 else ""
                runs.append(run_once(program, display, workload, data, profile))
                if profile:
                    report_profile(profile, workload, summary)
            fields = " ".join(f"{key}={statistics.median(r[key] for r in runs):.{0 if key.endswith('_s') else 4}f}"
                              for key in runs[0])
            print(f"RESULT display_{workload} {fields} runs={args.runs}", flush=True)
    finally:
        display.close()
        if summary is not None:
            summary.close()


if __name__ == "__main__":
    main()
