#!/usr/bin/env python3
"""Records what a real ser2net's RFC 2217 accepter sends to a client, as
seeds for telnet_fuzz (fuzz/corpus/telnet/ser2net-*).

For each session: a pseudo-terminal stands in for the serial device, ser2net
(the Debian package) serves it on a free port of 127.0.0.1, and a client
sends what TelnetSession opens with and some COM-PORT-OPTION commands while
the device sends bytes (0xFF included). Everything the server sends is kept,
behind telnet_fuzz's input header (session choice, read sizes).

Usage: fuzz/record_telnet_corpus.py [FOLDER]   (default fuzz/corpus/telnet)
"""
import os
import select
import socket
import subprocess
import sys
import tempfile
import time
import tty

IAC, DONT, DO, WONT, WILL, SB, SE = 255, 254, 253, 252, 251, 250, 240
OPENING = bytes([IAC, WILL, 0, IAC, DO, 0, IAC, WILL, 3, IAC, DO, 3, IAC, WILL, 44])


def com_port(command, value):
    escaped = bytes(value).replace(b"\xff", b"\xff\xff")
    return bytes([IAC, SB, 44, command]) + escaped + bytes([IAC, SE])


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def record(opening, commands, device_sends):
    """What the server sent while the client sent opening, then each command,
    and the device each of device_sends, a tenth of a second apart."""
    master, slave = os.openpty()
    tty.setraw(master)
    tty.setraw(slave)
    port = free_port()
    with tempfile.TemporaryDirectory() as folder:
        config = os.path.join(folder, "ser2net.yaml")
        with open(config, "w") as f:
            f.write("connection: &port\n"
                    f"  accepter: telnet(rfc2217),tcp,127.0.0.1,{port}\n"
                    f"  connector: serialdev,{os.ttyname(slave)},9600n81,local,nobreak\n")
        server = subprocess.Popen(
            ["ser2net", "-d", "-u", "-c", config, "-P", os.path.join(folder, "pid")],
            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        try:
            for _ in range(250):
                try:
                    client = socket.create_connection(("127.0.0.1", port))
                    break
                except OSError:
                    time.sleep(0.02)
            else:
                sys.exit("ser2net did not listen")
            got = bytearray()

            def drain(seconds):
                end = time.time() + seconds
                while time.time() < end:
                    ready, _, _ = select.select([client, master], [], [], 0.05)
                    if client in ready:
                        got.extend(client.recv(65536))
                    if master in ready:
                        os.read(master, 65536)  # what reached the line

            client.sendall(opening)
            drain(0.3)
            for command in commands:
                client.sendall(command)
                drain(0.1)
            for chunk in device_sends:
                os.write(master, chunk)
                drain(0.1)
            drain(0.3)
            client.close()
        finally:
            server.kill()
            server.wait()
            os.close(master)
            os.close(slave)
    return bytes(got)


def main():
    folder = sys.argv[1] if len(sys.argv) > 1 else "fuzz/corpus/telnet"
    line = (com_port(1, [0, 0, 0x25, 0x80]) + com_port(2, [8]) + com_port(3, [1]) +
            com_port(4, [1]) + com_port(5, [1]) + com_port(5, [14]) + com_port(5, [8]) +
            com_port(5, [11]))
    sessions = {
        "open-line-data": record(OPENING, [line, com_port(12, [3])],
                                 [b"hello\r\n", bytes(range(256)), b"\xff\xff\r\0\r\n"]),
        # A baud rate with 0xFF in it comes back escaped in the confirmation.
        "baud-255-escape": record(OPENING, [com_port(1, [0, 0, 0, 0xFF]), com_port(5, [9]),
                                            com_port(5, [12]), com_port(1, [0, 0, 0, 0])],
                                  [b"\xff" * 40, b"x"]),
        "plain-telnet-client": record(bytes([IAC, DO, 1, IAC, WILL, 24, IAC, DONT, 0]), [],
                                      [b"a\rb\r\n\xff"]),
    }
    # Header: byte 0 the session (0: as the program opens; 3: no COM-PORT-
    # OPTION, no opening), byte 1 the number of read sizes less one, the sizes.
    seeds = {
        "open-line-data": (0, [255]),
        "open-line-data-cut": (0, [7, 1, 3, 0, 2]),
        "baud-255-escape": (0, [3, 1]),
        "plain-telnet-client": (3, [1]),
    }
    for name, (choice, sizes) in seeds.items():
        stream = sessions[name.removesuffix("-cut")]
        with open(os.path.join(folder, "ser2net-" + name), "wb") as f:
            f.write(bytes([choice, len(sizes) - 1] + sizes) + stream)
        print(f"ser2net-{name}: {len(stream)} bytes from the server")


if __name__ == "__main__":
    main()
