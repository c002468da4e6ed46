#pragma once

#include <memory>
#include <mutex>
#include <set>

#include "serial/CommApi.h"
#include "serial/PortTable.h"

// The serial devices of this machine behind the comm interface, as Linux
// ttys. "\\.\COMn" is resolved through PortNames; a name that resolves to
// nothing fails like a missing device; OpenFailureReason then says why
// (serial/OpenFailure). A device is opened exclusively
// (TIOCEXCL and flock, so a second open fails with ERROR_ACCESS_DENIED even
// for root), non-blocking, in raw mode.
//
// What a tty cannot express is kept in the device's DCB, so GetCommState gives
// back what was set, but not applied: DTR/DSR handshake, XonLim and XoffLim,
// the queue sizes of SetupComm, the error bits of ClearCommError (always 0).
// DTR and the modem lines need a driver that has them; on a pseudo-terminal
// EscapeCommFunction fails for DTR and RTS, the modem-line and count calls
// fail with ERROR_NOT_SUPPORTED, and no line event is ever reported. A break
// (SETBREAK, CLRBREAK) is held with TIOCSBRK/TIOCCBRK; a pseudo-terminal
// takes it and sends nothing. WaitModemChange uses the kernel's wait
// (serial/ModemWait), so nothing runs while the lines rest.
//
// Time limits: a read returns at once with the bytes that are queued; with
// none it is pending until bytes arrive or ReadTotalTimeoutConstant passes. A
// write sends what the driver takes at once and is pending for the rest until
// WriteTotalTimeoutConstant passes; it then ends with fewer bytes written. A
// pending read also ends, with what it has, once the event mask is cleared, so
// ClosePort never waits out a read's time limit.
//
// The controlling terminal of this program is refused (ERROR_ACCESS_DENIED):
// it is the user's terminal, not a serial device. The line settings a device
// had when it was opened are put back when it is closed.
//
// A device that vanishes (hang-up, adapter pulled) is reported once: the next
// WaitCommEvent fails with ERROR_DEVICE_NOT_CONNECTED, and later waits end
// only when the mask changes. Reads, writes and queue queries then fail with
// that code. Closing the handle still works.
class PosixCommApi : public CommApi {
  public:
    PosixCommApi() = default;
    ~PosixCommApi() override;  // closes whatever is still open
    PosixCommApi(const PosixCommApi&) = delete;
    PosixCommApi& operator=(const PosixCommApi&) = delete;

    HANDLE CreateEvent() override;
    HANDLE CreateFile(const std::string& name) override;
    bool CloseHandle(HANDLE handle) override;
    bool SetCommMask(HANDLE handle, DWORD mask) override;
    bool GetCommMask(HANDLE handle, DWORD& mask) override;
    bool WaitCommEvent(HANDLE handle, DWORD& events) override;
    bool SetupComm(HANDLE handle, DWORD inQueue, DWORD outQueue) override;
    bool PurgeComm(HANDLE handle, DWORD flags) override;
    bool SetCommTimeouts(HANDLE handle, const COMMTIMEOUTS& timeouts) override;
    bool GetCommState(HANDLE handle, DCB& dcb) override;
    bool SetCommState(HANDLE handle, const DCB& dcb) override;
    bool EscapeCommFunction(HANDLE handle, DWORD function) override;
    bool ClearCommError(HANDLE handle, DWORD& errors, COMSTAT* stat) override;
    bool ReadFile(HANDLE handle, void* buffer, DWORD count, DWORD& read,
                  OVERLAPPED& overlapped) override;
    bool WriteFile(HANDLE handle, const void* buffer, DWORD count, DWORD& written,
                   OVERLAPPED& overlapped) override;
    bool GetOverlappedResult(HANDLE handle, OVERLAPPED& overlapped, DWORD& transferred,
                             bool wait) override;
    bool GetCommModemStatus(HANDLE handle, DWORD& status) override;
    bool WaitModemChange(HANDLE handle, DWORD& status) override;
    bool CancelModemWait(HANDLE handle) override;
    bool GetLineCounts(HANDLE handle, LineCounts& counts) override;
    // The output speed the driver keeps (termios2's c_ospeed).
    bool GetLineRate(HANDLE handle, DWORD& rate) override;
    DWORD GetLastError() override;
    std::string OpenFailureReason() override;

  private:
    struct Device;
    std::shared_ptr<Device> Find(HANDLE handle);
    // TIOCMGET as MS_* bits.
    static bool ReadModemLines(Device& device, DWORD& status);

    PortTable ports_;
    std::mutex eventsMutex_;  // events_
    std::set<HANDLE> events_;
};
