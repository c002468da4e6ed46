#!/usr/bin/python3
"""Installs the built tree into a temporary DESTDIR and checks it as a desktop would.

Checks: the exact list of installed files; the icon PNGs have the size their
folder names; the desktop entry passes desktop-file-validate and names the
installed program and icon; the AppStream metainfo passes
`appstreamcli validate --no-net` and launches the desktop entry; the manual
pages format without a groff warning; the installed programs answer
--version, --help and a bad option with the right exit codes and without a
display (so no window could have been opened).

Usage: install_test.py --build DIR --version VERSION --app-id ID
"""

import argparse
import os
import shutil
import struct
import subprocess
import sys
import tempfile

ICON_SIZES = [16, 22, 24, 32, 48, 64, 128, 256]
TOOLS = ["desktop-file-validate", "appstreamcli", "man"]


class Failure(Exception):
    pass


def run(command, env=None, timeout=60):
    return subprocess.run(command, env=env, timeout=timeout, capture_output=True, text=True)


def expected_files(app_id):
    files = {
        "usr/bin/tarnvale",
        "usr/bin/tarnvale-devsim",
        f"usr/share/applications/{app_id}.desktop",
        f"usr/share/metainfo/{app_id}.metainfo.xml",
        f"usr/share/icons/hicolor/scalable/apps/{app_id}.svg",
        "usr/share/man/man1/tarnvale.1.gz",
        "usr/share/man/man1/tarnvale-devsim.1.gz",
        "usr/share/doc/tarnvale/copyright",
        "usr/share/doc/tarnvale/changelog.gz",
    }
    files.update(f"usr/share/icons/hicolor/{n}x{n}/apps/{app_id}.png" for n in ICON_SIZES)
    return files


def installed_files(root):
    found = set()
    for folder, _dirs, names in os.walk(root):
        found.update(os.path.relpath(os.path.join(folder, name), root) for name in names)
    return found


def check_layout(root, app_id):
    expected = expected_files(app_id)
    found = installed_files(root)
    if found != expected:
        raise Failure(f"installed files differ: missing {sorted(expected - found)}, "
                      f"unexpected {sorted(found - expected)}")
    for program in ("tarnvale", "tarnvale-devsim"):
        if not os.access(os.path.join(root, "usr/bin", program), os.X_OK):
            raise Failure(f"usr/bin/{program} is not executable")


def png_size(path):
    with open(path, "rb") as png:
        header = png.read(24)
    if header[:8] != b"\x89PNG\r\n\x1a\n" or header[12:16] != b"IHDR":
        raise Failure(f"{path} is not a PNG")
    return struct.unpack(">II", header[16:24])


def check_icons(root, app_id):
    for n in ICON_SIZES:
        path = os.path.join(root, f"usr/share/icons/hicolor/{n}x{n}/apps/{app_id}.png")
        if png_size(path) != (n, n):
            raise Failure(f"{path} is {png_size(path)}, not {n}x{n}")


def entry_values(path):
    values = {}
    with open(path, encoding="utf-8") as entry:
        for line in entry:
            key, sep, value = line.strip().partition("=")
            if sep:
                values[key] = value
    return values


def check_desktop_entry(root, app_id):
    path = os.path.join(root, f"usr/share/applications/{app_id}.desktop")
    result = run(["desktop-file-validate", path])
    print(f"desktop-file-validate: exit {result.returncode}\n{result.stdout}{result.stderr}")
    # Hints are advice (two main categories are asked for); errors and warnings fail.
    complaints = [line for line in (result.stdout + result.stderr).splitlines()
                  if ": hint: " not in line]
    if result.returncode != 0 or complaints:
        raise Failure("desktop-file-validate complained")
    values = entry_values(path)
    # The menu's start keeps its settings where a desktop user looks for them.
    if values.get("Exec") != "tarnvale --user-settings":
        raise Failure(f"Exec is {values.get('Exec')!r}")
    if values.get("Icon") != app_id:
        raise Failure(f"Icon is {values.get('Icon')!r}, not the application id")
    if values.get("GenericName") != "Serial Terminal":
        raise Failure(f"GenericName is {values.get('GenericName')!r}")
    categories = values.get("Categories", "").split(";")
    if "Development" not in categories or "Utility" not in categories:
        raise Failure(f"Categories are {values.get('Categories')!r}")
    if values.get("Keywords") != "serial;tty;COM;UART;terminal;":
        raise Failure(f"Keywords are {values.get('Keywords')!r}")


def check_metainfo(root, app_id):
    path = os.path.join(root, f"usr/share/metainfo/{app_id}.metainfo.xml")
    result = run(["appstreamcli", "validate", "--no-net", "--no-color", path])
    print(f"appstreamcli validate --no-net: exit {result.returncode}\n"
          f"{result.stdout}{result.stderr}")
    if result.returncode != 0:
        raise Failure("appstreamcli validate failed")
    with open(path, encoding="utf-8") as metainfo:
        text = metainfo.read()
    for part in (f"<id>{app_id}</id>",
                 f'<launchable type="desktop-id">{app_id}.desktop</launchable>',
                 "<binary>tarnvale</binary>"):
        if part not in text:
            raise Failure(f"the metainfo lacks {part}")


def check_manual_pages(root):
    env = dict(os.environ, LC_ALL="C.UTF-8", MANROFFSEQ="", MANWIDTH="80")
    for page in ("tarnvale.1.gz", "tarnvale-devsim.1.gz"):
        path = os.path.join(root, "usr/share/man/man1", page)
        result = run(["man", "--warnings", "-E", "UTF-8", "-l", "-Tutf8", "-Z", path], env=env)
        if result.returncode != 0 or result.stderr:
            raise Failure(f"man --warnings on {page}: exit {result.returncode}\n{result.stderr}")
        print(f"man --warnings -l {page}: no warnings")


def check_programs(root, version):
    # No display at all: a program that tried to open a window would fail here.
    env = {key: value for key, value in os.environ.items()
           if key not in ("DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM")}
    bin_dir = os.path.join(root, "usr/bin")
    cases = [
        # program, arguments, exit code, stdout starts with, stderr contains
        ("tarnvale", ["--version"], 0, f"tarnvale {version}\n", ""),
        ("tarnvale", ["--help"], 0, "Usage: tarnvale", ""),
        ("tarnvale", ["--no-such-option"], 2, "", "Unknown option 'no-such-option'"),
        ("tarnvale", ["stray"], 2, "", "unexpected argument 'stray'"),
        ("tarnvale", ["--baud", "12345x"], 2, "", "--baud '12345x': not a rate"),
        ("tarnvale", ["--release", "COM250"], 1, "", "no running Tarnvale holds COM250"),
        ("tarnvale-devsim", ["--version"], 0, f"tarnvale-devsim {version}\n", ""),
        ("tarnvale-devsim", ["--help"], 0, "Usage: tarnvale-devsim", ""),
        ("tarnvale-devsim", ["--no-such-option"], 2, "", "unknown mode '--no-such-option'"),
    ]
    for program, arguments, code, out, err in cases:
        command = [os.path.join(bin_dir, program)] + arguments
        result = run(command, env=env, timeout=20)
        shown = f"{program} {' '.join(arguments)}"
        print(f"{shown}: exit {result.returncode}")
        if result.returncode != code:
            raise Failure(f"{shown} exited {result.returncode}, not {code}\n{result.stderr}")
        if not result.stdout.startswith(out) or (code != 0 and result.stdout):
            raise Failure(f"{shown} printed {result.stdout!r}")
        if err not in result.stderr or (code == 0 and result.stderr):
            raise Failure(f"{shown} complained {result.stderr!r}")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--build", required=True)
    parser.add_argument("--version", required=True)
    parser.add_argument("--app-id", required=True)
    args = parser.parse_args()

    missing = [tool for tool in TOOLS if shutil.which(tool) is None]
    if missing:
        print(f"FAIL: {', '.join(missing)} not found; scripts/setup installs them")
        return 1

    with tempfile.TemporaryDirectory(prefix="tarnvale-install-") as root:
        env = dict(os.environ, DESTDIR=root)
        result = run(["cmake", "--install", args.build, "--prefix", "/usr"], env=env,
                     timeout=120)
        if result.returncode != 0:
            print(f"FAIL: cmake --install exited {result.returncode}\n"
                  f"{result.stdout}{result.stderr}")
            return 1
        try:
            check_layout(root, args.app_id)
            check_icons(root, args.app_id)
            check_desktop_entry(root, args.app_id)
            check_metainfo(root, args.app_id)
            check_manual_pages(root)
            check_programs(root, args.version)
        except Failure as failure:
            print(f"FAIL: {failure}")
            return 1
    print("PASS: installed layout, validators, manual pages and exit codes")
    return 0


if __name__ == "__main__":
    sys.exit(main())
