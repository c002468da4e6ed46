#pragma once

#include <chrono>
#include <memory>
#include <string>

#include "serial/TtyLine.h"

// A temporary ports folder: TARNVALE_PORTS points at it while the object
// lives (the previous value comes back afterwards), so "COMn" resolves to
// the links made here and nothing else the machine has.
class ScopedPortsFolder {
  public:
    ScopedPortsFolder();
    ~ScopedPortsFolder();
    ScopedPortsFolder(const ScopedPortsFolder&) = delete;
    ScopedPortsFolder& operator=(const ScopedPortsFolder&) = delete;

    const std::string& Path() const { return FPath; }
    // comN -> device (a symlink), replacing an existing link.
    void Link(int port, const std::string& device) const;
    // comN as a regular file holding firstLine (a device path or a network
    // port's address), replacing an existing entry.
    void WriteEntry(int port, const std::string& firstLine) const;
    void Unlink(int port) const;

  private:
    std::string FPath;
    bool FHadPrevious = false;
    std::string FPrevious;
};

// A pseudo-terminal standing in for a serial device: its slave is linked as
// comN in a ports folder (its own unless one is given), and the test plays
// the device on the master side. Every wait is bounded; nothing here hangs.
//
//   PtyDevice device(3);            // "COM3"
//   comm.SetPort(device.Port()); comm.OpenPort();
//   device.Send("hello");           // the program receives it
//   EXPECT_EQ(device.Receive(2), "ok");  // what the program sent
class PtyDevice {
  public:
    explicit PtyDevice(int port = 1, const ScopedPortsFolder* folder = nullptr);
    ~PtyDevice();
    PtyDevice(const PtyDevice&) = delete;
    PtyDevice& operator=(const PtyDevice&) = delete;

    int Port() const { return FPort; }
    const std::string& SlavePath() const { return FSlavePath; }
    int MasterFd() const { return FMaster; }

    // Bytes from the device to the program; returns when all are written to
    // the pseudo-terminal (false if that did not happen within the limit).
    bool Send(const std::string& bytes);
    // What the program sent: waits until count bytes arrived or the limit
    // passed, and returns what arrived (shorter on a timeout).
    std::string Receive(size_t count,
                        std::chrono::milliseconds limit = std::chrono::milliseconds(3000));
    // Everything the program sends until it has been quiet for `quiet`.
    std::string ReceiveUntilQuiet(std::chrono::milliseconds quiet = std::chrono::milliseconds(200));

    // Bytes sent by the device that the program has not read yet.
    int QueuedForProgram() const;

    // The line settings as the device side sees them.
    TtyLine Line() const;

    // The device disappears (like a USB adapter pulled): the pseudo-terminal
    // hangs up. The link stays, pointing at nothing.
    void Vanish();
    // A new pseudo-terminal appears under the same comN.
    void Return();

  private:
    void Create();
    void Destroy();

    int FPort;
    const ScopedPortsFolder* FFolder;
    std::unique_ptr<ScopedPortsFolder> FOwnFolder;
    int FMaster = -1;
    int FSlave = -1;  // held open, as a device node always exists
    std::string FSlavePath;
};
