#include "serial/NetworkCommApi.h"

#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <map>
#include <mutex>
#include <optional>

#include "serial/CommError.h"
#include "serial/PendingTransfer.h"
#include "serial/PortRecord.h"
#include "serial/Rfc2217Commands.h"
#include "serial/TelnetSession.h"

namespace {

using Clock = std::chrono::steady_clock;

using CommError::Fail;

thread_local std::string tOpenFailure;

// Bytes received and not yet read, at most: like a tty's input buffer, a
// reader that does not keep up stops the sender (here through TCP's window)
// instead of growing a queue without end. Also below the 16-bit receive size.
constexpr size_t kInLimit = 4096;
// Bytes accepted by writes and not yet taken by the network, at most.
constexpr size_t kOutLimit = 4096;
// Bytes for the wire, replies to the server's negotiation included, at most,
// before reading stops: a server that negotiates without end and never
// reads then stops itself (TCP's window) instead of growing the output
// without end. One receive's replies may come on top.
constexpr size_t kOutLimitWithReplies = kOutLimit + 4096;
// A pending transfer looks again this often, since the watcher may move the
// bytes it waits for.
constexpr int kTransferSliceMs = 10;

DCB InitialState() {
    DCB dcb{};
    dcb.DCBlength = sizeof(DCB);
    dcb.BaudRate = 9600;
    dcb.fBinary = 1;
    dcb.fDtrControl = DTR_CONTROL_ENABLE;
    dcb.fRtsControl = RTS_CONTROL_ENABLE;
    dcb.ByteSize = 8;
    dcb.XonChar = 17;
    dcb.XoffChar = 19;
    return dcb;
}

HANDLE FailOpen(DWORD code, const std::string& url, const std::string& reason) {
    tOpenFailure = url + ": " + reason;
    Fail(code);
    return INVALID_HANDLE_VALUE;
}

// A connected non-blocking socket, or -1 with tOpenFailure and the code set.
// The host name's lookup and the connection share the time limit.
int Connect(const HostLookup& lookup, const NetworkAddress& address, const std::string& url) {
    const auto deadline = Clock::now() + NetworkCommApi::kConnectLimit;
    const std::string limit = std::to_string(NetworkCommApi::kConnectLimit.count() / 1000);
    const HostLookup::Result looked = lookup.Find(address.Host, address.Port, deadline);
    if (looked.timedOut) {
        FailOpen(ERROR_GEN_FAILURE, url,
                 "the host \"" + address.Host + "\" could not be looked up within " + limit +
                     " seconds");
        return -1;
    }
    if (!looked.addresses) {
        FailOpen(
            ERROR_FILE_NOT_FOUND, url,
            "the host \"" + address.Host + "\" was not found (" + gai_strerror(looked.error) + ")");
        return -1;
    }
    int error = ETIMEDOUT;
    int fd = -1;
    for (addrinfo* candidate = looked.addresses.get();
         candidate && fd < 0 && Clock::now() < deadline; candidate = candidate->ai_next) {
        fd = ::socket(candidate->ai_family, candidate->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC,
                      candidate->ai_protocol);
        if (fd < 0) {
            error = errno;
            continue;
        }
        if (::connect(fd, candidate->ai_addr, candidate->ai_addrlen) != 0) {
            error = errno;
            if (error == EINPROGRESS) {
                const auto left =
                    std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
                pollfd ready{fd, POLLOUT, 0};
                socklen_t size = sizeof error;
                if (poll(&ready, 1, static_cast<int>(std::max<int64_t>(left.count(), 0))) <= 0) {
                    error = ETIMEDOUT;
                } else if (getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &size) != 0) {
                    error = errno;
                }
            }
            if (error != 0) {
                ::close(fd);
                fd = -1;
            }
        }
    }
    if (fd < 0) {
        std::string reason;
        if (error == ECONNREFUSED) {
            reason = "connection refused (nothing serves port " + address.Port + " there)";
        } else if (error == ETIMEDOUT) {
            reason = "no answer within " + limit + " seconds";
        } else {
            reason = std::string("cannot connect (") + std::strerror(error) + ")";
        }
        FailOpen(error == ECONNREFUSED ? ERROR_FILE_NOT_FOUND : ERROR_GEN_FAILURE, url, reason);
        return -1;
    }
    const int on = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);  // a terminal: small writes
    return fd;
}

}  // namespace

// One open connection. Mutex also guards the socket's reads and writes.
struct NetworkCommApi::Link : PortRecord {
    std::optional<TelnetSession> Telnet;  // none for raw TCP

    // Under Mutex.
    std::string In;   // data bytes received, not yet read
    std::string Out;  // bytes for the wire, not yet taken by the socket
    // The open waits for the server's COM-PORT answer: it is read whatever
    // data comes before it, and data beyond In's room is dropped (the open
    // purges it anyway).
    bool AwaitingAnswer = false;
    // What the server told of the line: the last NOTIFY-MODEMSTATE (none
    // yet), how many have come (a WaitModemChange ends when that moves past
    // what its caller saw), and the NOTIFY-LINESTATE errors counted.
    std::optional<uint8_t> ModemState;
    uint64_t ModemNotices = 0;
    uint64_t ModemNoticesSeen = 0;
    bool ModemWaitCancelled = false;
    LineCounts Counts;
    std::condition_variable ModemChanged;  // with Mutex

    Link() { State = InitialState(); }

    // With Mutex held: takes in what the server's notices say of the line.
    void TakeNotices() {
        for (const TelnetSession::Notice& notice : Telnet->TakeNotices()) {
            if (notice.Command == TelnetSession::NotifyModemstate) {
                ModemState = notice.Value;
                ++ModemNotices;
                ModemChanged.notify_all();
            } else if (notice.Command == TelnetSession::NotifyLinestate) {
                Rfc2217Commands::Count(notice.Value, Counts);
            }
        }
    }

    // The last commands (DTR off, purge) as far as they go at once.
    void OnClosed() override {
        Flush();
        ModemChanged.notify_all();
    }

    DWORD Sleep(std::unique_lock<std::mutex>& lock) override {
        const short wanted = Wanted();
        pollfd ready[2] = {{WakeFd, POLLIN, 0}, {wanted ? Fd : -1, wanted, 0}};
        lock.unlock();
        const int count = poll(ready, 2, -1);
        const int waitError = errno;
        lock.lock();
        if (count < 0 && waitError != EINTR) {
            return ERROR_GEN_FAILURE;
        }
        if (ready[0].revents & POLLIN) {
            DrainWake();
        }
        if (ready[1].revents) {
            Pump();
        }
        return ERROR_SUCCESS;
    }

    // With Mutex held. The watcher's wait reports it.
    void MarkLost() {
        Events.Lost = true;
        In.clear();
        Out.clear();
        ModemChanged.notify_all();
    }

    // With Mutex held: whether Pump reads now.
    bool Readable() const {
        return !Events.Lost && Out.size() < kOutLimitWithReplies &&
               (AwaitingAnswer || In.size() < kInLimit);
    }

    // With Mutex held: what to wait for on the socket. Only what Pump or
    // Flush would act on, so a full queue or a lost connection does not end
    // the wait at once again.
    short Wanted() const {
        if (Events.Lost) {
            return 0;
        }
        return static_cast<short>((Readable() ? POLLIN : 0) | (Out.empty() ? 0 : POLLOUT));
    }

    // With Mutex held: moves what arrived into In, as far as it has room,
    // answering the server's negotiation. false when the connection is gone.
    bool Pump() {
        uint8_t buffer[kInLimit];
        while (Readable()) {
            const size_t room = AwaitingAnswer ? sizeof buffer : kInLimit - In.size();
            const ssize_t n = ::recv(Fd, buffer, room, MSG_DONTWAIT);
            if (n > 0) {
                const size_t before = In.size();
                if (Telnet) {
                    Telnet->Receive(buffer, static_cast<size_t>(n), In, Out);
                    TakeNotices();
                } else {
                    In.append(reinterpret_cast<const char*>(buffer), static_cast<size_t>(n));
                }
                if (In.size() > kInLimit) {
                    In.resize(kInLimit);
                }
                if (In.size() > before) {
                    Events.Happened |= Events.Mask() & EV_RXCHAR;
                }
            } else if (n == 0 || (errno != EINTR && errno != EAGAIN)) {
                MarkLost();  // the peer closed, or the connection broke
            } else if (errno == EAGAIN) {
                break;
            }
        }
        return Flush();
    }

    // With Mutex held: hands Out to the socket as far as it takes it. false
    // when the connection is gone.
    bool Flush() {
        while (!Events.Lost && !Out.empty()) {
            const ssize_t n = ::send(Fd, Out.data(), Out.size(), MSG_DONTWAIT | MSG_NOSIGNAL);
            if (n > 0) {
                Out.erase(0, static_cast<size_t>(n));
            } else if (n < 0 && errno == EAGAIN) {
                break;
            } else if (n < 0 && errno != EINTR) {
                MarkLost();
            }
        }
        if (!Events.Lost && Out.empty() && AwaitingTxEmpty) {
            AwaitingTxEmpty = false;
            Events.Happened |= Events.Mask() & EV_TXEMPTY;
        }
        return !Events.Lost;
    }

    // With Mutex held, on a thread other than the watcher: moves bytes both
    // ways and wakes the watcher for what that changed.
    bool PumpAndWake() {
        const DWORD before = Events.Happened;
        const bool wasBlocked = !Readable();
        const bool alive = Pump();
        if (Events.Happened != before || wasBlocked || !alive) {
            Wake();
        }
        return alive || Fail(ERROR_DEVICE_NOT_CONNECTED);
    }

    // With Mutex held: sends a COM-PORT-OPTION command (nothing over raw TCP).
    bool SendCommand(const std::string& command) {
        if (!Telnet) {
            return true;
        }
        Out += command;
        return PumpAndWake();
    }

    // With Mutex held: the modem lines as GetCommModemStatus gives them; the
    // caller has seen every notice so far.
    bool ModemStatus(DWORD& status) {
        if (!Telnet) {
            return Fail(ERROR_NOT_SUPPORTED);
        }
        ModemNoticesSeen = ModemNotices;
        if (!ModemState) {
            return Fail(ERROR_NOT_READY);
        }
        status = Rfc2217Commands::ModemStatus(*ModemState);
        return true;
    }

    // With Mutex held: takes up to count bytes from In.
    DWORD Take(uint8_t* buffer, DWORD count) {
        const size_t n = std::min<size_t>(count, In.size());
        std::copy_n(In.begin(), n, buffer);
        In.erase(0, n);
        return static_cast<DWORD>(n);
    }

    // With Mutex held: queues up to count bytes for the wire, as far as Out
    // has room.
    DWORD Give(const uint8_t* buffer, DWORD count) {
        DWORD done = 0;
        while (done < count && Out.size() < kOutLimit) {
            const DWORD n =
                std::min<DWORD>(count - done, static_cast<DWORD>(kOutLimit - Out.size()));
            if (Telnet) {
                Telnet->Send(buffer + done, n, Out);
            } else {
                Out.append(reinterpret_cast<const char*>(buffer + done), n);
            }
            done += n;
        }
        if (done > 0) {
            AwaitingTxEmpty = true;
        }
        return done;
    }
};

DWORD NetworkCommApi::GetLastError() {
    return CommError::Last();
}

std::string NetworkCommApi::OpenFailureReason() {
    return tOpenFailure;
}

std::shared_ptr<NetworkCommApi::Link> NetworkCommApi::Find(HANDLE handle) {
    return std::static_pointer_cast<Link>(ports_.Find(handle));
}

bool NetworkCommApi::Owns(HANDLE handle) {
    return Find(handle) != nullptr;
}

std::shared_ptr<NetworkCommApi::Link> NetworkCommApi::Connected(const HostLookup& lookup,
                                                                const NetworkAddress& address,
                                                                const std::string& url) {
    const int fd = Connect(lookup, address, url);
    if (fd < 0) {
        return nullptr;
    }
    auto link = std::make_shared<Link>();
    link->Fd = fd;
    if (!link->OpenWake()) {
        FailOpen(ERROR_GEN_FAILURE, url, std::strerror(errno));
        return nullptr;
    }
    if (address.Kind == NetworkAddress::Protocol::Rfc2217) {
        link->Telnet.emplace(true);
        std::lock_guard lock(link->Mutex);
        link->Out = link->Telnet->Opening();
        // Line settings sent before the server has taken the option could be
        // dropped, so the open waits for its answer.
        const auto deadline = Clock::now() + kConnectLimit;
        link->AwaitingAnswer = true;
        while (link->Pump() && !link->Telnet->ComPortAccepted() && Clock::now() < deadline) {
            const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
            pollfd ready{fd, link->Wanted(), 0};
            poll(&ready, 1, static_cast<int>(std::max<int64_t>(left.count(), 0)));
        }
        link->AwaitingAnswer = false;
        const std::optional<bool> accepted = link->Telnet->ComPortAccepted();
        if (link->Events.Lost || !accepted || !*accepted) {
            const std::string reason =
                link->Events.Lost ? "the server closed the connection during the Telnet negotiation"
                : !accepted       ? "no RFC 2217 answer within " +
                                  std::to_string(kConnectLimit.count() / 1000) + " seconds"
                            : "the server refuses RFC 2217 (COM-PORT-OPTION); try tcp://";
            FailOpen(ERROR_GEN_FAILURE, url, reason);
            return nullptr;
        }
        link->Out += Rfc2217Commands::Notifications();
        link->Flush();
    }
    return link;
}

struct NetworkCommApi::Prepared {
    std::mutex Mutex;                                    // Links
    std::map<std::string, std::shared_ptr<Link>> Links;  // by KeyOf(address)

    static Prepared& Kept() {
        static Prepared kept;
        return kept;
    }
    static std::string KeyOf(const NetworkAddress& address) {
        return (address.Kind == NetworkAddress::Protocol::Rfc2217 ? "rfc2217://" : "tcp://") +
               address.Host + "|" + address.Port;
    }
};

int NetworkCommApi::Prepare(const HostLookup& lookup, const NetworkAddress& address) {
    const std::shared_ptr<Link> link = Connected(lookup, address, address.Host);
    if (!link) {
        return -1;
    }
    Prepared& kept = Prepared::Kept();
    std::lock_guard lock(kept.Mutex);
    kept.Links[Prepared::KeyOf(address)] = link;
    return link->Fd;
}

void NetworkCommApi::DropPrepared(const NetworkAddress& address, int token) {
    Prepared& kept = Prepared::Kept();
    std::lock_guard lock(kept.Mutex);
    const auto found = kept.Links.find(Prepared::KeyOf(address));
    if (found != kept.Links.end() && (token < 0 || found->second->Fd == token)) {
        kept.Links.erase(found);
    }
}

HANDLE NetworkCommApi::Open(const NetworkAddress& address, const std::string& url) {
    tOpenFailure.clear();
    std::shared_ptr<Link> link;
    {
        Prepared& kept = Prepared::Kept();
        std::lock_guard lock(kept.Mutex);
        if (const auto found = kept.Links.find(Prepared::KeyOf(address));
            found != kept.Links.end()) {
            link = found->second;
            kept.Links.erase(found);
        }
    }
    if (link) {
        std::lock_guard lock(link->Mutex);
        if (!link->Pump()) {
            // Connecting anew here could hold the caller as long as the
            // connect limit; the one who prepared looks again instead.
            return FailOpen(ERROR_GEN_FAILURE, url, "the server closed the connection");
        }
    } else {
        link = Connected(lookup_, address, url);
        if (!link) {
            return INVALID_HANDLE_VALUE;
        }
    }
    ports_.Add(link->Fd, link);
    return link->Fd;
}

bool NetworkCommApi::CloseHandle(HANDLE handle) {
    return ports_.CloseHandle(handle);
}

bool NetworkCommApi::SetCommMask(HANDLE handle, DWORD mask) {
    return ports_.SetCommMask(handle, mask);
}

bool NetworkCommApi::GetCommMask(HANDLE handle, DWORD& mask) {
    return ports_.GetCommMask(handle, mask);
}

bool NetworkCommApi::WaitCommEvent(HANDLE handle, DWORD& events) {
    return ports_.WaitCommEvent(handle, events);
}

bool NetworkCommApi::PurgeComm(HANDLE handle, DWORD flags) {
    const std::shared_ptr<Link> link = Find(handle);
    if (!link) {
        return Fail(ERROR_INVALID_HANDLE);
    }
    std::lock_guard lock(link->Mutex);
    if (link->Events.Lost) {
        return Fail(ERROR_DEVICE_NOT_CONNECTED);
    }
    const bool input = flags & PURGE_RXCLEAR;
    const bool output = flags & PURGE_TXCLEAR;
    if (input) {
        link->PumpAndWake();  // what has arrived by now goes too
        link->In.clear();
    }
    return link->SendCommand(Rfc2217Commands::Purge(input, output));
}

bool NetworkCommApi::SetCommTimeouts(HANDLE handle, const COMMTIMEOUTS& timeouts) {
    return ports_.SetCommTimeouts(handle, timeouts);
}

bool NetworkCommApi::GetCommState(HANDLE handle, DCB& dcb) {
    return ports_.GetCommState(handle, dcb);
}

bool NetworkCommApi::SetCommState(HANDLE handle, const DCB& dcb) {
    const std::shared_ptr<Link> link = Find(handle);
    if (!link) {
        return Fail(ERROR_INVALID_HANDLE);
    }
    if (!ValidLine(dcb)) {
        return Fail(ERROR_INVALID_PARAMETER);
    }
    std::lock_guard lock(link->Mutex);
    if (link->Events.Lost) {
        return Fail(ERROR_DEVICE_NOT_CONNECTED);
    }
    if (!link->SendCommand(Rfc2217Commands::Line(dcb))) {
        return false;
    }
    link->State = dcb;
    return true;
}

bool NetworkCommApi::EscapeCommFunction(HANDLE handle, DWORD function) {
    const std::shared_ptr<Link> link = Find(handle);
    if (!link) {
        return Fail(ERROR_INVALID_HANDLE);
    }
    const std::optional<std::string> command = Rfc2217Commands::Escape(function);
    if (!command) {
        return Fail(ERROR_INVALID_PARAMETER);
    }
    std::lock_guard lock(link->Mutex);
    if (link->Events.Lost) {
        return Fail(ERROR_DEVICE_NOT_CONNECTED);
    }
    if (!link->Telnet) {
        return Fail(ERROR_NOT_SUPPORTED);
    }
    // The line settings sent later carry the levels set here, not the ones
    // of the open.
    DCB& state = link->State;
    if (function == SETDTR || function == CLRDTR) {
        state.fDtrControl = function == SETDTR ? DTR_CONTROL_ENABLE : DTR_CONTROL_DISABLE;
    } else if ((function == SETRTS || function == CLRRTS) &&
               state.fRtsControl != RTS_CONTROL_HANDSHAKE) {
        state.fRtsControl = function == SETRTS ? RTS_CONTROL_ENABLE : RTS_CONTROL_DISABLE;
    }
    return link->SendCommand(*command);
}

bool NetworkCommApi::GetCommModemStatus(HANDLE handle, DWORD& status) {
    status = 0;
    const std::shared_ptr<Link> link = Find(handle);
    if (!link) {
        return Fail(ERROR_INVALID_HANDLE);
    }
    std::lock_guard lock(link->Mutex);
    return link->ModemStatus(status);
}

bool NetworkCommApi::WaitModemChange(HANDLE handle, DWORD& status) {
    status = 0;
    const std::shared_ptr<Link> link = Find(handle);
    if (!link) {
        return Fail(ERROR_INVALID_HANDLE);
    }
    std::unique_lock lock(link->Mutex);
    if (!link->Telnet) {
        return Fail(ERROR_NOT_SUPPORTED);
    }
    // The watcher's wait reads the connection and takes the notices in.
    link->ModemChanged.wait(lock, [&] {
        return link->ModemWaitCancelled || link->Events.Lost || link->Events.Closed ||
               link->ModemNotices != link->ModemNoticesSeen;
    });
    if (link->ModemWaitCancelled) {
        return Fail(ERROR_OPERATION_ABORTED);
    }
    if (link->Events.Lost || link->Events.Closed) {
        return Fail(ERROR_DEVICE_NOT_CONNECTED);
    }
    return link->ModemStatus(status);
}

bool NetworkCommApi::CancelModemWait(HANDLE handle) {
    const std::shared_ptr<Link> link = Find(handle);
    if (!link) {
        return Fail(ERROR_INVALID_HANDLE);
    }
    std::lock_guard lock(link->Mutex);
    link->ModemWaitCancelled = true;
    link->ModemChanged.notify_all();
    return true;
}

bool NetworkCommApi::GetLineCounts(HANDLE handle, LineCounts& counts) {
    counts = LineCounts{};
    const std::shared_ptr<Link> link = Find(handle);
    if (!link) {
        return Fail(ERROR_INVALID_HANDLE);
    }
    std::lock_guard lock(link->Mutex);
    if (!link->Telnet) {
        return Fail(ERROR_NOT_SUPPORTED);
    }
    counts = link->Counts;
    return true;
}

bool NetworkCommApi::GetLineRate(HANDLE handle, DWORD& /*rate*/) {
    return Fail(Find(handle) ? ERROR_NOT_SUPPORTED : ERROR_INVALID_HANDLE);
}

bool NetworkCommApi::ClearCommError(HANDLE handle, DWORD& errors, COMSTAT* stat) {
    errors = 0;
    if (stat != nullptr) {
        *stat = COMSTAT{};
    }
    const std::shared_ptr<Link> link = Find(handle);
    if (!link) {
        return Fail(ERROR_INVALID_HANDLE);
    }
    if (stat == nullptr) {
        return true;
    }
    std::lock_guard lock(link->Mutex);
    if (link->Events.Lost || !link->PumpAndWake()) {
        return Fail(ERROR_DEVICE_NOT_CONNECTED);
    }
    stat->cbInQue = static_cast<DWORD>(link->In.size());
    stat->cbOutQue = static_cast<DWORD>(link->Out.size());
    return true;
}

bool NetworkCommApi::ReadFile(HANDLE handle, void* buffer, DWORD count, DWORD& read,
                              OVERLAPPED& overlapped) {
    const auto link =
        std::static_pointer_cast<Link>(ports_.StartTransfer(handle, overlapped, true, read));
    if (!link) {
        return false;
    }
    std::lock_guard lock(link->Mutex);
    if (link->Events.Lost || !link->PumpAndWake()) {
        return Fail(ERROR_DEVICE_NOT_CONNECTED);
    }
    const DWORD n = link->Take(static_cast<uint8_t*>(buffer), count);
    if (n > 0 || count == 0 || link->ReadsReturnAtOnce()) {
        link->PumpAndWake();  // the room just made takes more from the network
        read = n;
        overlapped.PendingDone = n;
        return true;
    }
    overlapped.Pend(buffer, count);
    return Fail(ERROR_IO_PENDING);
}

bool NetworkCommApi::WriteFile(HANDLE handle, const void* buffer, DWORD count, DWORD& written,
                               OVERLAPPED& overlapped) {
    const auto link =
        std::static_pointer_cast<Link>(ports_.StartTransfer(handle, overlapped, false, written));
    if (!link) {
        return false;
    }
    std::lock_guard lock(link->Mutex);
    if (link->Events.Lost || !link->PumpAndWake()) {
        return Fail(ERROR_DEVICE_NOT_CONNECTED);
    }
    const DWORD n = link->Give(static_cast<const uint8_t*>(buffer), count);
    if (!link->PumpAndWake()) {
        return false;
    }
    overlapped.PendingDone = n;
    if (n == count) {
        written = count;
        return true;
    }
    overlapped.Pend(const_cast<void*>(buffer), count);
    return Fail(ERROR_IO_PENDING);
}

bool NetworkCommApi::GetOverlappedResult(HANDLE handle, OVERLAPPED& overlapped, DWORD& transferred,
                                         bool wait) {
    transferred = overlapped.PendingDone;
    if (overlapped.PendingBuffer == nullptr) {
        return true;  // nothing pending: the transfer ended when it was started
    }
    const std::shared_ptr<Link> link = Find(handle);
    if (!link) {
        return Fail(ERROR_INVALID_HANDLE);
    }
    std::unique_lock lock(link->Mutex);
    PendingTransfer transfer(overlapped, link->Timeouts);
    const bool isRead = transfer.IsRead();
    for (;;) {
        if (link->Events.Lost || !link->PumpAndWake()) {
            transfer.Abandon();
            return Fail(ERROR_DEVICE_NOT_CONNECTED);
        }
        const DWORD n = isRead ? link->Take(transfer.Rest(), transfer.RestCount())
                               : link->Give(transfer.Rest(), transfer.RestCount());
        link->PumpAndWake();
        int timeout = -1;
        if (const std::optional<DWORD> result =
                transfer.Step(n, isRead && link->Events.Closing(), wait, transferred, timeout)) {
            return *result == ERROR_SUCCESS || Fail(*result);
        }
        timeout = timeout < 0 ? kTransferSliceMs : std::min(timeout, kTransferSliceMs);
        pollfd ready{link->Fd, static_cast<short>(isRead ? POLLIN : POLLOUT), 0};
        lock.unlock();
        poll(&ready, 1, timeout);
        lock.lock();
    }
}
