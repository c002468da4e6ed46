#pragma once

#include <chrono>
#include <cstddef>
#include <string>
#include <string_view>

// The device's end of a pseudo-terminal. The other end (the slave, a real tty
// device at DevicePath) is left closed for a reader such as Tarnvale to open;
// it is in raw mode (no echo, no line editing, no character translation), and
// the master is raw by the kernel's own default. The master is non-blocking.
//
// Whether a reader has the slave open is seen from the master: the kernel
// reports POLLHUP on the master while no one has the slave open. Bytes written
// while nobody has it open are not lost but kept for the next reader, so the
// modes only talk while a reader is attached.
//
// The constructor throws DevsimError when no pseudo-terminal can be had.
class PseudoTerminal {
  public:
    PseudoTerminal();
    ~PseudoTerminal();
    PseudoTerminal(const PseudoTerminal&) = delete;
    PseudoTerminal& operator=(const PseudoTerminal&) = delete;

    const std::string& DevicePath() const { return FDevicePath; }

    // True while some process has the slave open.
    bool ReaderAttached() const;

    enum class SendOutcome { Sent, ReaderGone, Stopped };

    // Writes all of data, waiting for room whenever the pty's buffer is full
    // and resuming after partial writes, so nothing is dropped. Gives up when
    // the reader closes the slave or a stop is requested. Throws DevsimError on
    // any other write failure.
    SendOutcome Send(std::string_view data);

    // Reads what the reader has sent, waiting up to the timeout for it (the
    // full timeout also while no reader is attached). Returns the count read,
    // 0 when nothing came or a stop was requested.
    std::size_t Receive(char* buffer, std::size_t size, std::chrono::milliseconds timeout);

    // The number of bytes written that the reader has not read yet, as far as
    // its line discipline holds them. Opens the slave for a moment to ask.
    std::size_t UnreadByReader() const;

  private:
    int FMaster = -1;
    std::string FDevicePath;
};
