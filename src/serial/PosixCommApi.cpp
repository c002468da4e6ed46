/*
 * Implements the comm calls on Linux ttys. CreateFile resolves a COM name through PortNames, then
 * opens, locks and puts the device in raw mode. It registers the device in its own epoll set with
 * its wake eventfd and stores the Device record in ports_, so the shared PortTable calls can
 * answer from it. Reads and writes move what the driver takes at once; otherwise they leave the
 * transfer pending in the OVERLAPPED for GetOverlappedResult to continue with poll and
 * PendingTransfer. WaitCommEvent sleeps in Device::Sleep, which turns epoll readiness, line
 * polling and output-queue checks into events, while lost-device errnos mark the record.
 */
#include "serial/PosixCommApi.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <optional>

#include "serial/CommError.h"
#include "serial/ModemWait.h"
#include "serial/OpenFailure.h"
#include "serial/PendingTransfer.h"
#include "serial/PortNames.h"
#include "serial/PortRecord.h"
#include "serial/TtyLine.h"

namespace {

using CommError::Fail;

// Per thread, so a failed CreateFile on one thread cannot overwrite the reason another thread is
// about to read.
thread_local std::string tOpenFailure;

// The failure of CreateFile: the code, and the reason in words, taken while
// the machine still looks as it did when the step failed.
HANDLE FailOpen(DWORD code, const std::string& comName, const std::optional<std::string>& device,
                int error) {
    tOpenFailure = OpenFailure::Describe(comName, device, error);
    Fail(code);
    return INVALID_HANDLE_VALUE;
}

// Modem-line events have no kernel wake-up; PollLinesAndQueue finds them by comparing TIOCMGET
// snapshots.
constexpr DWORD kLineEvents = EV_CTS | EV_DSR | EV_RLSD | EV_RING;

// How often a wait looks at the modem lines and the output queue when the
// mask asks for their events; the driver gives no wake-up for them.
constexpr int kPollIntervalMs = 10;

// Some USB serial drivers fail a transfer with ESHUTDOWN or EPROTO before the
// hang-up of a pulled adapter arrives.
bool IsLossErrno(int error) {
    return error == EIO || error == ENXIO || error == ENODEV || error == EPIPE ||
           error == ESHUTDOWN || error == EPROTO;
}

DWORD CodeOf(int error) {
    switch (error) {
        // A held lock (EWOULDBLOCK) or a busy device becomes access denied, the same as a
        // permission failure; lost-device errnos become ERROR_DEVICE_NOT_CONNECTED, and anything
        // else becomes ERROR_GEN_FAILURE.
        case ENOENT:
        case ENOTDIR:
            return ERROR_FILE_NOT_FOUND;
        case EACCES:
        case EPERM:
        case EBUSY:
        case EWOULDBLOCK:
            return ERROR_ACCESS_DENIED;
        case EBADF:
            return ERROR_INVALID_HANDLE;
        default:
            return IsLossErrno(error) ? ERROR_DEVICE_NOT_CONNECTED : ERROR_GEN_FAILURE;
    }
}

// Whether fd is the terminal this program runs in (reached as /dev/tty or by
// its own name).
bool IsControllingTerminal(int fd) {
    pid_t session = 0;
    // Compares the tty's session (TIOCGSID) with this process's session; a failed ioctl counts as
    // not the controlling terminal.
    return ioctl(fd, TIOCGSID, &session) == 0 && session == getsid(0);
}

// The DCB always reports binary mode and DTR enabled, and RTS is handshake only when RtsCts is
// set. Parity carries TtyLine's enum value, which LineOf casts back, so the two enums share their
// numbering.
DCB DcbOf(const TtyLine& line) {
    DCB dcb{};
    dcb.DCBlength = sizeof(DCB);
    dcb.BaudRate = line.BaudRate;
    dcb.fBinary = 1;
    dcb.fParity = line.LineParity != TtyLine::Parity::None;
    dcb.fOutxCtsFlow = line.RtsCts;
    dcb.fRtsControl = line.RtsCts ? RTS_CONTROL_HANDSHAKE : RTS_CONTROL_ENABLE;
    dcb.fDtrControl = DTR_CONTROL_ENABLE;
    dcb.fOutX = line.XonXoffOut;
    dcb.fInX = line.XonXoffIn;
    dcb.ByteSize = line.DataBits;
    dcb.Parity = static_cast<BYTE>(line.LineParity);
    dcb.StopBits = line.TwoStopBits ? TWOSTOPBITS : ONESTOPBIT;
    dcb.XonChar = static_cast<char>(line.XonChar);
    dcb.XoffChar = static_cast<char>(line.XoffChar);
    return dcb;
}

// nullopt for settings no tty takes.
std::optional<TtyLine> LineOf(const DCB& dcb) {
    if (!ValidLine(dcb)) {
        return std::nullopt;
    }
    TtyLine line;
    line.BaudRate = dcb.BaudRate;
    line.DataBits = dcb.ByteSize;
    // The cast is direct because ValidLine has already limited Parity to SPACEPARITY or below.
    line.LineParity = static_cast<TtyLine::Parity>(dcb.Parity);
    // Every StopBits value other than ONESTOPBIT that ValidLine lets through becomes two stop
    // bits.
    line.TwoStopBits = dcb.StopBits != ONESTOPBIT;
    // The tty has one RTS/CTS flag, so either DCB field switches it on.
    line.RtsCts = dcb.fOutxCtsFlow || dcb.fRtsControl == RTS_CONTROL_HANDSHAKE;
    line.XonXoffOut = dcb.fOutX;
    line.XonXoffIn = dcb.fInX;
    line.XonChar = static_cast<uint8_t>(dcb.XonChar);
    line.XoffChar = static_cast<uint8_t>(dcb.XoffChar);
    return line;
}

}  // namespace

// One open device.
struct PosixCommApi::Device : PortRecord {
    // The wait set for Sleep: the device fd (edge-triggered) and WakeFd.
    int EpollFd = -1;
    TtySnapshot Found;  // the line as it was before the open

    // Under Mutex.
    bool HasModemLines = false;
    // Set at open when TIOCMGET works; ModemLines is the last snapshot that PollLinesAndQueue
    // compares against.
    int ModemLines = 0;

    ModemWait LineWait;  // a lock of its own

    // Runs before ~PortRecord closes Fd, so the saved settings are restored and exclusive mode is
    // dropped while the descriptor is still open.
    ~Device() override {
        if (Fd >= 0) {
            Found.Restore(Fd);
            ioctl(Fd, TIOCNXCL);
        }
        if (EpollFd >= 0) {
            ::close(EpollFd);
        }
    }

    // With Mutex held.
    void MarkLost() {
        // Only the first loss acts: the device leaves the epoll set, and later Sleeps wait on
        // WakeFd alone.
        if (!Events.Lost) {
            Events.Lost = true;
            epoll_ctl(EpollFd, EPOLL_CTL_DEL, Fd, nullptr);
        }
    }

    // Records the failure of a call on the device; a vanished device is
    // remembered so the watcher's wait reports it.
    bool FailWith(int error) {
        // Only lost-device errnos mark the record, and Wake follows once the lock is released so
        // that a WaitCommEvent blocked in epoll_wait wakes and looks again.
        if (IsLossErrno(error)) {
            {
                std::lock_guard lock(Mutex);
                MarkLost();
            }
            Wake();
        }
        return Fail(CodeOf(error));
    }

    // Takes Mutex itself, like Closing, because GetOverlappedResult calls both without holding it.
    COMMTIMEOUTS CurrentTimeouts() {
        std::lock_guard lock(Mutex);
        return Timeouts;
    }

    bool Closing() {
        std::lock_guard lock(Mutex);
        return Events.Closing();
    }

    // Line events count from the mask change on, not from an old snapshot.
    void MaskChanged() override {
        // Skipped for a lost device or one without lines; a failed ioctl keeps the old snapshot.
        if (HasModemLines && !Events.Lost) {
            ioctl(Fd, TIOCMGET, &ModemLines);
        }
    }

    DWORD Sleep(std::unique_lock<std::mutex>& lock) override {
        // Without line or TX-empty events to watch, the wait blocks until the device or WakeFd is
        // ready; otherwise it wakes every 10 ms to poll.
        const int timeout = NeedsPolling() ? kPollIntervalMs : -1;
        // The lock is released across epoll_wait so that SetCommMask, CloseHandle and writes can
        // change the record and wake it; errno is saved before relocking.
        lock.unlock();
        epoll_event ready[2];
        const int count = epoll_wait(EpollFd, ready, 2, timeout);
        const int waitError = errno;
        lock.lock();
        // EINTR counts as a wake with nothing ready: the record is still polled and the caller
        // looks again.
        if (count < 0 && waitError != EINTR) {
            return CodeOf(waitError);
        }
        for (int i = 0; i < count; ++i) {
            // WakeFd only ends the sleep; whatever changed has already been written to the record.
            if (ready[i].data.fd == WakeFd) {
                DrainWake();
            } else if (ready[i].events & (EPOLLHUP | EPOLLERR)) {
                MarkLost();
            } else if (ready[i].events & EPOLLIN) {
                // Edge-triggered, so only bytes that newly arrived raise EV_RXCHAR, and only when
                // the mask asks for it.
                Events.Happened |= Events.Mask() & EV_RXCHAR;
            }
        }
        // Runs after every wake, timed or not, so line and queue changes are checked whatever
        // ended the sleep.
        PollLinesAndQueue();
        return ERROR_SUCCESS;
    }

    // With Mutex held: line and output-queue events that need looking at.
    bool NeedsPolling() const {
        const DWORD mask = Events.Mask();
        // A lost device never polls; line events need modem lines, and TX-empty needs a write
        // still awaiting it.
        return !Events.Lost && (((mask & kLineEvents) && HasModemLines) ||
                                ((mask & EV_TXEMPTY) && AwaitingTxEmpty));
    }

    // With Mutex held.
    void PollLinesAndQueue() {
        if (Events.Lost) {
            return;
        }
        const DWORD mask = Events.Mask();
        int lines = 0;
        if ((mask & kLineEvents) && HasModemLines && ioctl(Fd, TIOCMGET, &lines) == 0) {
            // XOR with the last snapshot gives the lines that flipped in either direction; a line
            // that flips back within one interval shows no change.
            const int changed = lines ^ ModemLines;
            ModemLines = lines;
            if (changed & TIOCM_CTS) {
                Events.Happened |= mask & EV_CTS;
            }
            if (changed & TIOCM_DSR) {
                Events.Happened |= mask & EV_DSR;
            }
            if (changed & TIOCM_CD) {
                Events.Happened |= mask & EV_RLSD;
            }
            if (changed & TIOCM_RI) {
                Events.Happened |= mask & EV_RING;
            }
        }
        int queued = 0;
        // TX-empty fires once per write that queued bytes: AwaitingTxEmpty is cleared when
        // TIOCOUTQ reads 0 and set again by the next WriteSome.
        if ((mask & EV_TXEMPTY) && AwaitingTxEmpty && ioctl(Fd, TIOCOUTQ, &queued) == 0 &&
            queued == 0) {
            AwaitingTxEmpty = false;
            Events.Happened |= EV_TXEMPTY;
        }
    }

    // Reads what is queued, up to count. The count read, or -1 (errno set)
    // when nothing was read. Bytes read before a hang-up or an error are
    // returned; the next read meets the failure again and reports it.
    ssize_t ReadSome(uint8_t* buffer, DWORD count) {
        DWORD done = 0;
        while (done < count) {
            // The fd is nonblocking, so the loop ends on EAGAIN with what it has; EINTR is
            // retried.
            const ssize_t n = ::read(Fd, buffer + done, count - done);
            if (n > 0) {
                done += static_cast<DWORD>(n);
                continue;
            }
            if (n < 0 && errno == EINTR) {
                continue;
            }
            if (n < 0 && errno == EAGAIN) {
                break;
            }
            // A failure after some bytes is deferred: those bytes are returned and this errno is
            // dropped.
            if (done > 0) {
                break;
            }
            if (n == 0) {
                errno = EIO;  // end of file on a tty: it has hung up
            }
            return -1;
        }
        return done;
    }

    // Writes what the driver takes at once, up to count. The count written,
    // or -1 (errno set).
    ssize_t WriteSome(const uint8_t* buffer, DWORD count) {
        DWORD done = 0;
        while (done < count) {
            // EAGAIN (driver full) or a zero return stops the loop with what was written; any
            // other error returns -1.
            const ssize_t n = ::write(Fd, buffer + done, count - done);
            if (n > 0) {
                done += static_cast<DWORD>(n);
            } else if (n < 0 && errno == EINTR) {
                continue;
            } else if (n < 0 && errno != EAGAIN) {
                return -1;
            } else {
                break;
            }
        }
        if (done > 0) {
            // Any bytes written arm TX-empty, and Wake runs only when the mask asks for it, so a
            // sleeping wait starts polling the output queue.
            std::lock_guard lock(Mutex);
            AwaitingTxEmpty = true;
            if (Events.Mask() & EV_TXEMPTY) {
                Wake();
            }
        }
        return done;
    }
};

namespace {

// A pseudo-terminal answers the modem-line and count calls with ENOTTY or
// EINVAL: it has no lines, which is not a failure of the device.
bool NoSuchLines(int error) {
    return error == ENOTTY || error == EINVAL;
}

DWORD StatusOf(int lines) {
    // e.g. CTS and CD on give MS_CTS_ON | MS_RLSD_ON; DTR and RTS are outputs and are not
    // reported.
    return (lines & TIOCM_CTS ? MS_CTS_ON : 0) | (lines & TIOCM_DSR ? MS_DSR_ON : 0) |
           (lines & TIOCM_RNG ? MS_RING_ON : 0) | (lines & TIOCM_CD ? MS_RLSD_ON : 0);
}

}  // namespace

PosixCommApi::~PosixCommApi() {
    // Events made by CreateEvent and not yet closed are closed with the API.
    for (HANDLE event : events_) {
        ::close(static_cast<int>(event));
    }
}

DWORD PosixCommApi::GetLastError() {
    return CommError::Last();
}

std::string PosixCommApi::OpenFailureReason() {
    // Empty after a CreateFile on this thread that succeeded, because CreateFile clears it first.
    return tOpenFailure;
}

std::shared_ptr<PosixCommApi::Device> PosixCommApi::Find(HANDLE handle) {
    // The cast is unchecked; ports_ receives only Device records, at the end of CreateFile.
    return std::static_pointer_cast<Device>(ports_.Find(handle));
}

HANDLE PosixCommApi::CreateEvent() {
    // Kept in events_ so that CloseHandle can tell an event from a port; 0 is returned on failure.
    const int fd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (fd < 0) {
        Fail(CodeOf(errno));
        return 0;
    }
    std::lock_guard lock(eventsMutex_);
    events_.insert(fd);
    return fd;
}

HANDLE PosixCommApi::CreateFile(const std::string& name) {
    const std::string devicePrefix = "\\\\.\\";
    // Stripping the "\\.\" prefix makes "\\.\COM12" and "COM12" open the same port.
    const std::string comName =
        name.rfind(devicePrefix, 0) == 0 ? name.substr(devicePrefix.size()) : name;
    tOpenFailure.clear();
    const std::optional<std::string> path = PortNames::DevicePath(comName);
    if (!path) {
        return FailOpen(ERROR_FILE_NOT_FOUND, comName, path, ENOENT);
    }
    // O_NOCTTY keeps the port from becoming a controlling terminal; with O_NONBLOCK the open does
    // not wait for carrier, and every later read and write is nonblocking, which ReadSome and
    // WriteSome rely on.
    const int fd = ::open(path->c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        const int error = errno;
        return FailOpen(CodeOf(error), comName, path, error);
    }
    TtyLine line;
    // A file that gives no terminal settings is reported as not found, with ENOTTY as the reason
    // to describe.
    if (!TtyLine::Read(fd, line)) {
        ::close(fd);
        // no tty: no serial device by that name
        return FailOpen(ERROR_FILE_NOT_FOUND, comName, path, ENOTTY);
    }
    if (IsControllingTerminal(fd)) {
        ::close(fd);
        tOpenFailure = OpenFailure::ControllingTerminal(comName, *path);
        Fail(ERROR_ACCESS_DENIED);
        return INVALID_HANDLE_VALUE;
    }
    // TIOCEXCL alone does not stop root; the lock does.
    if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
        ::close(fd);
        // Whatever flock's errno was, the description is told EWOULDBLOCK, which it reads as a
        // lock that is taken.
        return FailOpen(ERROR_ACCESS_DENIED, comName, path, EWOULDBLOCK);
    }
    auto device = std::make_shared<Device>();
    device->Fd = fd;
    // Saved before TtyLine::Write changes the line, so that ~Device can restore it.
    device->Found.Take(fd);
    // TIOCEXCL makes later opens fail with EBUSY for users other than root, which CodeOf maps to
    // access denied.
    ioctl(fd, TIOCEXCL);
    TtyLine::Write(fd, line);  // raw mode, the line as it was
    device->State = DcbOf(line);
    // False on a pseudo-terminal; line events are then never polled.
    device->HasModemLines = ioctl(fd, TIOCMGET, &device->ModemLines) == 0;
    device->EpollFd = epoll_create1(EPOLL_CLOEXEC);
    device->OpenWake();
    // Edge-triggered: a wait wakes for bytes that arrived, not for bytes that
    // are still queued from before.
    epoll_event arrival{};
    arrival.events = EPOLLIN | EPOLLET;
    arrival.data.fd = fd;
    epoll_event wake{};
    wake.events = EPOLLIN;
    wake.data.fd = device->WakeFd;
    // If this fails, device is dropped here, and its destructor restores the line and closes fd
    // and whichever of EpollFd and WakeFd were made.
    if (device->EpollFd < 0 || device->WakeFd < 0 ||
        epoll_ctl(device->EpollFd, EPOLL_CTL_ADD, fd, &arrival) != 0 ||
        epoll_ctl(device->EpollFd, EPOLL_CTL_ADD, device->WakeFd, &wake) != 0) {
        const int error = errno;
        return FailOpen(CodeOf(error), comName, path, error);
    }
    // The port is registered only after every step succeeded; the fd serves as the handle.
    ports_.Add(fd, device);
    return fd;
}

bool PosixCommApi::CloseHandle(HANDLE handle) {
    {
        std::lock_guard lock(eventsMutex_);
        // Events are checked first; any other handle goes to the port table.
        if (events_.erase(handle)) {
            ::close(static_cast<int>(handle));
            return true;
        }
    }
    return ports_.CloseHandle(handle);
}

bool PosixCommApi::SetCommMask(HANDLE handle, DWORD mask) {
    return ports_.SetCommMask(handle, mask);
}

bool PosixCommApi::GetCommMask(HANDLE handle, DWORD& mask) {
    return ports_.GetCommMask(handle, mask);
}

bool PosixCommApi::WaitCommEvent(HANDLE handle, DWORD& events) {
    return ports_.WaitCommEvent(handle, events);
}

bool PosixCommApi::SetupComm(HANDLE handle, DWORD, DWORD) {
    // The queue sizes are ignored; only the handle is checked.
    return Find(handle) ? true : Fail(ERROR_INVALID_HANDLE);
}

bool PosixCommApi::PurgeComm(HANDLE handle, DWORD flags) {
    const std::shared_ptr<Device> device = Find(handle);
    if (!device) {
        return Fail(ERROR_INVALID_HANDLE);
    }
    if (!TtyLine::Flush(device->Fd, flags & PURGE_RXCLEAR, flags & PURGE_TXCLEAR)) {
        return device->FailWith(errno);
    }
    return true;
}

bool PosixCommApi::SetCommTimeouts(HANDLE handle, const COMMTIMEOUTS& timeouts) {
    return ports_.SetCommTimeouts(handle, timeouts);
}

bool PosixCommApi::GetCommState(HANDLE handle, DCB& dcb) {
    return ports_.GetCommState(handle, dcb);
}

bool PosixCommApi::SetCommState(HANDLE handle, const DCB& dcb) {
    const std::shared_ptr<Device> device = Find(handle);
    if (!device) {
        return Fail(ERROR_INVALID_HANDLE);
    }
    const std::optional<TtyLine> line = LineOf(dcb);
    if (!line) {
        return Fail(ERROR_INVALID_PARAMETER);
    }
    if (!TtyLine::Write(device->Fd, *line)) {
        // A tty that refuses the settings gives invalid parameter unless the errno says the device
        // is gone.
        return IsLossErrno(errno) ? device->FailWith(errno) : Fail(ERROR_INVALID_PARAMETER);
    }
    std::lock_guard lock(device->Mutex);
    // Stored only after the tty took the line; GetCommState returns this DCB as the caller gave
    // it.
    device->State = dcb;
    return true;
}

bool PosixCommApi::EscapeCommFunction(HANDLE handle, DWORD function) {
    const std::shared_ptr<Device> device = Find(handle);
    if (!device) {
        return Fail(ERROR_INVALID_HANDLE);
    }
    int line = 0;
    unsigned long request = 0;
    switch (function) {
        case SETDTR:
        case CLRDTR:
            line = TIOCM_DTR;
            // TIOCMBIS sets the bits in line and TIOCMBIC clears them, leaving the other modem
            // lines alone.
            request = function == SETDTR ? TIOCMBIS : TIOCMBIC;
            break;
        case SETRTS:
        case CLRRTS:
            line = TIOCM_RTS;
            request = function == SETRTS ? TIOCMBIS : TIOCMBIC;
            break;
        case SETBREAK:
        case CLRBREAK:
            // The break lasts as long as the caller holds it, not the
            // driver's own length of tcsendbreak.
            if (ioctl(device->Fd, function == SETBREAK ? TIOCSBRK : TIOCCBRK) != 0) {
                // A lost device becomes not connected, and ENOTTY or EINVAL (a pseudo-terminal)
                // becomes not supported.
                return IsLossErrno(errno)   ? device->FailWith(errno)
                       : NoSuchLines(errno) ? Fail(ERROR_NOT_SUPPORTED)
                                            : Fail(ERROR_INVALID_PARAMETER);
            }
            return true;
        default:
            // Any other function is rejected as an invalid parameter.
            return Fail(ERROR_INVALID_PARAMETER);
    }
    if (ioctl(device->Fd, request, &line) != 0) {
        return IsLossErrno(errno) ? device->FailWith(errno) : Fail(ERROR_INVALID_PARAMETER);
    }
    return true;
}

bool PosixCommApi::ReadModemLines(Device& device, DWORD& status) {
    int lines = 0;
    if (ioctl(device.Fd, TIOCMGET, &lines) != 0) {
        // A device without lines gives ERROR_NOT_SUPPORTED and is not marked lost.
        return NoSuchLines(errno) ? Fail(ERROR_NOT_SUPPORTED) : device.FailWith(errno);
    }
    status = StatusOf(lines);
    return true;
}

bool PosixCommApi::GetCommModemStatus(HANDLE handle, DWORD& status) {
    status = 0;
    const std::shared_ptr<Device> device = Find(handle);
    if (!device) {
        return Fail(ERROR_INVALID_HANDLE);
    }
    device->LineWait.Mark(device->Fd);
    return ReadModemLines(*device, status);
}

bool PosixCommApi::WaitModemChange(HANDLE handle, DWORD& status) {
    status = 0;
    const std::shared_ptr<Device> device = Find(handle);
    if (!device) {
        return Fail(ERROR_INVALID_HANDLE);
    }
    const int error = device->LineWait.Wait(device->Fd);
    // ECANCELED is what CancelModemWait leaves in the wait; it is reported as aborted.
    if (error == ECANCELED) {
        return Fail(ERROR_OPERATION_ABORTED);
    }
    if (error != 0) {
        return NoSuchLines(error) ? Fail(ERROR_NOT_SUPPORTED) : device->FailWith(error);
    }
    // After a change, the lines are read afresh for the status.
    return ReadModemLines(*device, status);
}

bool PosixCommApi::CancelModemWait(HANDLE handle) {
    const std::shared_ptr<Device> device = Find(handle);
    if (!device) {
        return Fail(ERROR_INVALID_HANDLE);
    }
    device->LineWait.Cancel();
    return true;
}

bool PosixCommApi::GetLineRate(HANDLE handle, DWORD& rate) {
    const std::shared_ptr<Device> device = Find(handle);
    if (!device) {
        return Fail(ERROR_INVALID_HANDLE);
    }
    TtyLine line;
    // Reads the rate back from the tty rather than from State, so the result is what the driver
    // actually set.
    if (!TtyLine::Read(device->Fd, line)) {
        return device->FailWith(errno);
    }
    rate = line.BaudRate;
    return true;
}

bool PosixCommApi::GetLineCounts(HANDLE handle, LineCounts& counts) {
    counts = LineCounts{};
    const std::shared_ptr<Device> device = Find(handle);
    if (!device) {
        return Fail(ERROR_INVALID_HANDLE);
    }
    serial_icounter_struct kernel{};
    // These are the kernel's running totals, not counts since the last call, narrowed to DWORD.
    if (ioctl(device->Fd, TIOCGICOUNT, &kernel) != 0) {
        return NoSuchLines(errno) ? Fail(ERROR_NOT_SUPPORTED) : device->FailWith(errno);
    }
    counts.Frame = static_cast<DWORD>(kernel.frame);
    counts.Parity = static_cast<DWORD>(kernel.parity);
    counts.Overrun = static_cast<DWORD>(kernel.overrun);
    counts.BufferOverrun = static_cast<DWORD>(kernel.buf_overrun);
    counts.Break = static_cast<DWORD>(kernel.brk);
    return true;
}

bool PosixCommApi::ClearCommError(HANDLE handle, DWORD& errors, COMSTAT* stat) {
    // The outputs are zeroed before the handle check; errors is never set beyond 0 here.
    errors = 0;
    if (stat != nullptr) {
        *stat = COMSTAT{};
    }
    const std::shared_ptr<Device> device = Find(handle);
    if (!device) {
        return Fail(ERROR_INVALID_HANDLE);
    }
    // Without stat, nothing more is asked of the device.
    if (stat == nullptr) {
        return true;
    }
    int in = 0;
    int out = 0;
    // TIOCINQ and TIOCOUTQ give the bytes queued in each direction.
    if (ioctl(device->Fd, TIOCINQ, &in) != 0 || ioctl(device->Fd, TIOCOUTQ, &out) != 0) {
        return device->FailWith(errno);
    }
    stat->cbInQue = static_cast<DWORD>(in);
    stat->cbOutQue = static_cast<DWORD>(out);
    return true;
}

bool PosixCommApi::ReadFile(HANDLE handle, void* buffer, DWORD count, DWORD& read,
                            OVERLAPPED& overlapped) {
    const auto device =
        std::static_pointer_cast<Device>(ports_.StartTransfer(handle, overlapped, true, read));
    if (!device) {
        return false;
    }
    const ssize_t n = device->ReadSome(static_cast<uint8_t*>(buffer), count);
    if (n < 0) {
        return device->FailWith(errno);
    }
    bool atOnce = false;
    {
        std::lock_guard lock(device->Mutex);
        atOnce = device->ReadsReturnAtOnce();
    }
    // The read ends at once when bytes came, nothing was asked for, or the timeouts say to return
    // at once. For example, count 64 with 10 bytes queued returns 10 immediately; otherwise the
    // read goes pending with nothing moved.
    if (n > 0 || count == 0 || atOnce) {
        read = static_cast<DWORD>(n);
        overlapped.PendingDone = read;
        return true;
    }
    overlapped.Pend(buffer, count);
    return Fail(ERROR_IO_PENDING);
}

bool PosixCommApi::WriteFile(HANDLE handle, const void* buffer, DWORD count, DWORD& written,
                             OVERLAPPED& overlapped) {
    const auto device =
        std::static_pointer_cast<Device>(ports_.StartTransfer(handle, overlapped, false, written));
    if (!device) {
        return false;
    }
    const ssize_t n = device->WriteSome(static_cast<const uint8_t*>(buffer), count);
    if (n < 0) {
        return device->FailWith(errno);
    }
    // A partial write goes pending with PendingDone set to what was taken: count 100 with 60 taken
    // leaves Rest at offset 60 with 40 bytes to go.
    overlapped.PendingDone = static_cast<DWORD>(n);
    if (static_cast<DWORD>(n) == count) {
        written = count;
        return true;
    }
    overlapped.Pend(const_cast<void*>(buffer), count);
    return Fail(ERROR_IO_PENDING);
}

bool PosixCommApi::GetOverlappedResult(HANDLE handle, OVERLAPPED& overlapped, DWORD& transferred,
                                       bool wait) {
    // Set first, so a transfer that ended when it was started reports its count.
    transferred = overlapped.PendingDone;
    if (overlapped.PendingBuffer == nullptr) {
        return true;  // nothing pending: the transfer ended when it was started
    }
    const std::shared_ptr<Device> device = Find(handle);
    if (!device) {
        return Fail(ERROR_INVALID_HANDLE);
    }
    // The timeouts are read now, but the limit counts from the transfer's start.
    PendingTransfer transfer(overlapped, device->CurrentTimeouts());
    const bool isRead = transfer.IsRead();
    for (;;) {
        // Each round first moves what it can, then lets Step decide, so the first round picks up
        // bytes that arrived since ReadFile.
        const ssize_t n = isRead ? device->ReadSome(transfer.Rest(), transfer.RestCount())
                                 : device->WriteSome(transfer.Rest(), transfer.RestCount());
        if (n < 0) {
            transfer.Abandon();
            return device->FailWith(errno);
        }
        int timeout = -1;
        if (const std::optional<DWORD> result = transfer.Step(
                static_cast<DWORD>(n), isRead && device->Closing(), wait, transferred, timeout)) {
            // Success returns true; ERROR_IO_INCOMPLETE becomes the last error.
            return *result == ERROR_SUCCESS || Fail(*result);
        }
        // The wake descriptor ends a read's wait when ClosePort clears the
        // mask. Draining it is harmless: the watcher's own wait looks at the
        // device's state before it sleeps.
        pollfd ready[2] = {{device->Fd, static_cast<short>(isRead ? POLLIN : POLLOUT), 0},
                           {device->WakeFd, POLLIN, 0}};
        // Writes wait on POLLOUT only, reads also on WakeFd, and timeout is what Step left (-1: no
        // limit). Any wake, timed out or not, loops back to move bytes and lets Step check the
        // deadline.
        if (poll(ready, isRead ? 2 : 1, timeout) < 0 && errno != EINTR) {
            transfer.Abandon();
            return device->FailWith(errno);
        }
        if (ready[1].revents & POLLIN) {
            device->DrainWake();
        }
    }
}
