#pragma once

#include <chrono>
#include <memory>
#include <string>

#include "serial/CommApi.h"
#include "serial/HostLookup.h"
#include "serial/NetworkAddress.h"
#include "serial/PortTable.h"

// Serial ports on other machines behind the comm interface, over TCP: a raw
// byte stream ("tcp://") or Telnet with the COM-PORT-OPTION ("rfc2217://"),
// as ser2net serves them. The same semantics as a local tty (PosixCommApi):
// EV_RXCHAR when bytes arrive, reads that return what is queued or wait up to
// ReadTotalTimeoutConstant, writes that queue what fits and wait up to
// WriteTotalTimeoutConstant for the rest, the queue counts, purges, and a
// peer that goes away reported once by WaitCommEvent with
// ERROR_DEVICE_NOT_CONNECTED, later waits ending only when the mask changes.
//
// Open connects without blocking beyond the connect time limit and gives
// INVALID_HANDLE_VALUE with a reason in words (OpenFailureReason) when the
// host is unknown, refuses, or does not answer in time. Looking the host
// name up counts against the same limit.
//
// Over RFC 2217 SetCommState sends the baud rate, data size, parity (mark and
// space too), stop size (1, 1.5, 2) and flow control, DTR and RTS; purges and
// EscapeCommFunction send theirs. The server confirms but cannot refuse
// here, so SetCommState fails only for settings no serial line has. Over raw
// TCP the settings are kept and not sent. Bytes already handed to the network
// are not taken back by a purge. No modem-line or line-error events.
//
// Line control over RFC 2217: the open asks the server to notify modem-line
// changes and line errors (SET-MODEMSTATE-MASK, SET-LINESTATE-MASK);
// GetCommModemStatus gives the last NOTIFY-MODEMSTATE (ERROR_NOT_READY until
// one came), WaitModemChange waits for the next one (the watcher's wait reads
// the connection, so it needs the port's watcher running), GetLineCounts
// counts the NOTIFY-LINESTATE errors. DTR, RTS and break go as SET-CONTROL,
// and the DTR and RTS levels set that way are the ones later line settings
// carry. Over raw TCP those calls fail with ERROR_NOT_SUPPORTED.
//
// Device data that arrives ahead of the server's COM-PORT answer does not
// hold the open up; beyond the receive queue it is dropped (the port's open
// purges it). Replies owed to the server's negotiation count against the
// output: while it is full, nothing more is read, so a server that
// negotiates without end and never reads is held by TCP, not by memory.
class NetworkCommApi {
  public:
    static constexpr std::chrono::milliseconds kConnectLimit{5000};

    // lookup finds the hosts (the system's resolver unless a test says).
    explicit NetworkCommApi(HostLookup lookup = HostLookup()) : lookup_(std::move(lookup)) {}
    NetworkCommApi(const NetworkCommApi&) = delete;
    NetworkCommApi& operator=(const NetworkCommApi&) = delete;

    // A connected port, or INVALID_HANDLE_VALUE (GetLastError and
    // OpenFailureReason say why). The handle is the socket's descriptor, so it
    // never equals another open descriptor's. A connection Prepare kept for
    // address is taken instead of connecting, and fails the open at once
    // when the server has closed it meanwhile.
    HANDLE Open(const NetworkAddress& address, const std::string& url);
    // Connects to address and carries out the open's negotiation as Open
    // does, blocking (so not on the window's thread), and keeps the
    // connection for the next Open of address in this process, which takes
    // it without waiting; one kept earlier for address is dropped. Gives a
    // token for DropPrepared, or -1 when the server could not be opened (the
    // reason is not kept).
    static int Prepare(const HostLookup& lookup, const NetworkAddress& address);
    // Closes the connection kept for address if no Open took it: the one
    // token names, or any with token -1.
    static void DropPrepared(const NetworkAddress& address, int token = -1);
    // Why the last Open on this thread failed; empty after one that worked.
    static std::string OpenFailureReason();
    bool Owns(HANDLE handle);

    // The comm interface's operations on a handle Open gave.
    bool CloseHandle(HANDLE handle);
    bool SetCommMask(HANDLE handle, DWORD mask);
    bool GetCommMask(HANDLE handle, DWORD& mask);
    bool WaitCommEvent(HANDLE handle, DWORD& events);
    bool PurgeComm(HANDLE handle, DWORD flags);
    bool SetCommTimeouts(HANDLE handle, const COMMTIMEOUTS& timeouts);
    bool GetCommState(HANDLE handle, DCB& dcb);
    bool SetCommState(HANDLE handle, const DCB& dcb);
    bool EscapeCommFunction(HANDLE handle, DWORD function);
    bool ClearCommError(HANDLE handle, DWORD& errors, COMSTAT* stat);
    bool ReadFile(HANDLE handle, void* buffer, DWORD count, DWORD& read, OVERLAPPED& overlapped);
    bool WriteFile(HANDLE handle, const void* buffer, DWORD count, DWORD& written,
                   OVERLAPPED& overlapped);
    bool GetOverlappedResult(HANDLE handle, OVERLAPPED& overlapped, DWORD& transferred, bool wait);
    bool GetCommModemStatus(HANDLE handle, DWORD& status);
    bool WaitModemChange(HANDLE handle, DWORD& status);
    bool CancelModemWait(HANDLE handle);
    bool GetLineCounts(HANDLE handle, LineCounts& counts);
    // ERROR_NOT_SUPPORTED: the server answers SET-BAUDRATE after the open
    // has returned, so the rate it took is not known here.
    bool GetLineRate(HANDLE handle, DWORD& rate);
    // The code of the last failed call on this thread.
    static DWORD GetLastError();

  private:
    struct Link;
    struct Prepared;
    std::shared_ptr<Link> Find(HANDLE handle);
    // A connection with the open's negotiation done, or nullptr
    // (OpenFailureReason and GetLastError set).
    static std::shared_ptr<Link> Connected(const HostLookup& lookup, const NetworkAddress& address,
                                           const std::string& url);

    HostLookup lookup_;
    PortTable ports_;
};
