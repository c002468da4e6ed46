#pragma once

#include <chrono>
#include <cstdint>
#include <string>

// The serial device interface TComm talks to. Its operations and records are
// the Windows communications calls the component was designed around, so the
// component reads the way its algorithm is stated; PosixCommApi provides them
// over a Linux tty, FakeCommApi (tests) scripts them.

using DWORD = uint32_t;
using WORD = uint16_t;
using BYTE = uint8_t;
using HANDLE = intptr_t;

inline constexpr HANDLE INVALID_HANDLE_VALUE = -1;
inline constexpr DWORD MAXDWORD = 0xFFFFFFFF;

// Comm event bits (SetCommMask, WaitCommEvent).
inline constexpr DWORD EV_RXCHAR = 0x0001;
inline constexpr DWORD EV_RXFLAG = 0x0002;
inline constexpr DWORD EV_TXEMPTY = 0x0004;
inline constexpr DWORD EV_CTS = 0x0008;
inline constexpr DWORD EV_DSR = 0x0010;
inline constexpr DWORD EV_RLSD = 0x0020;
inline constexpr DWORD EV_BREAK = 0x0040;
inline constexpr DWORD EV_ERR = 0x0080;
inline constexpr DWORD EV_RING = 0x0100;
inline constexpr DWORD EV_PERR = 0x0200;

// PurgeComm flags.
inline constexpr DWORD PURGE_TXABORT = 0x0001;
inline constexpr DWORD PURGE_RXABORT = 0x0002;
inline constexpr DWORD PURGE_TXCLEAR = 0x0004;
inline constexpr DWORD PURGE_RXCLEAR = 0x0008;

// EscapeCommFunction functions.
inline constexpr DWORD SETRTS = 3;
inline constexpr DWORD CLRRTS = 4;
inline constexpr DWORD SETDTR = 5;
inline constexpr DWORD CLRDTR = 6;
inline constexpr DWORD SETBREAK = 8;  // the line held in the break state
inline constexpr DWORD CLRBREAK = 9;

// GetCommModemStatus bits: the input lines that are on.
inline constexpr DWORD MS_CTS_ON = 0x0010;
inline constexpr DWORD MS_DSR_ON = 0x0020;
inline constexpr DWORD MS_RING_ON = 0x0040;
inline constexpr DWORD MS_RLSD_ON = 0x0080;  // DCD

// DCB Parity, StopBits, fDtrControl and fRtsControl values.
inline constexpr BYTE NOPARITY = 0;
inline constexpr BYTE ODDPARITY = 1;
inline constexpr BYTE EVENPARITY = 2;
inline constexpr BYTE MARKPARITY = 3;
inline constexpr BYTE SPACEPARITY = 4;
inline constexpr BYTE ONESTOPBIT = 0;
inline constexpr BYTE ONE5STOPBITS = 1;
inline constexpr BYTE TWOSTOPBITS = 2;
inline constexpr DWORD DTR_CONTROL_DISABLE = 0;
inline constexpr DWORD DTR_CONTROL_ENABLE = 1;
inline constexpr DWORD DTR_CONTROL_HANDSHAKE = 2;
inline constexpr DWORD RTS_CONTROL_DISABLE = 0;
inline constexpr DWORD RTS_CONTROL_ENABLE = 1;
inline constexpr DWORD RTS_CONTROL_HANDSHAKE = 2;
inline constexpr DWORD RTS_CONTROL_TOGGLE = 3;

// GetLastError codes the component and the devices use.
inline constexpr DWORD ERROR_SUCCESS = 0;
inline constexpr DWORD ERROR_FILE_NOT_FOUND = 2;
inline constexpr DWORD ERROR_ACCESS_DENIED = 5;
inline constexpr DWORD ERROR_INVALID_HANDLE = 6;
inline constexpr DWORD ERROR_NOT_READY = 21;
inline constexpr DWORD ERROR_GEN_FAILURE = 31;
inline constexpr DWORD ERROR_NOT_SUPPORTED = 50;
inline constexpr DWORD ERROR_INVALID_PARAMETER = 87;
inline constexpr DWORD ERROR_OPERATION_ABORTED = 995;
inline constexpr DWORD ERROR_IO_INCOMPLETE = 996;
inline constexpr DWORD ERROR_IO_PENDING = 997;
inline constexpr DWORD ERROR_DEVICE_NOT_CONNECTED = 1167;

// Device control block: the line settings. 28 bytes, fields in this order.
struct DCB {
    DWORD DCBlength;
    DWORD BaudRate;
    DWORD fBinary : 1;
    DWORD fParity : 1;
    DWORD fOutxCtsFlow : 1;
    DWORD fOutxDsrFlow : 1;
    DWORD fDtrControl : 2;
    DWORD fDsrSensitivity : 1;
    DWORD fTXContinueOnXoff : 1;
    DWORD fOutX : 1;
    DWORD fInX : 1;
    DWORD fErrorChar : 1;
    DWORD fNull : 1;
    DWORD fRtsControl : 2;
    DWORD fAbortOnError : 1;
    DWORD fDummy2 : 17;
    WORD wReserved;
    WORD XonLim;
    WORD XoffLim;
    BYTE ByteSize;
    BYTE Parity;
    BYTE StopBits;
    char XonChar;
    char XoffChar;
    char ErrorChar;
    char EofChar;
    char EvtChar;
    WORD wReserved1;
};
static_assert(sizeof(DCB) == 28);

// The device's queue state (ClearCommError).
struct COMSTAT {
    DWORD Flags;     // fCtsHold .. fTxim; not reported by the devices here, always 0
    DWORD cbInQue;   // bytes received and not yet read
    DWORD cbOutQue;  // bytes waiting to be sent
};

// Read and write time limits, in milliseconds.
struct COMMTIMEOUTS {
    DWORD ReadIntervalTimeout;
    DWORD ReadTotalTimeoutMultiplier;
    DWORD ReadTotalTimeoutConstant;
    DWORD WriteTotalTimeoutMultiplier;
    DWORD WriteTotalTimeoutConstant;
};

// What the line has gone through since the port was opened, as the driver
// counts it.
struct LineCounts {
    DWORD Frame = 0;          // a character without its stop bit
    DWORD Parity = 0;         // a character whose parity bit is wrong
    DWORD Overrun = 0;        // characters lost in the receiver
    DWORD BufferOverrun = 0;  // characters lost because the input buffer was full
    DWORD Break = 0;          // breaks received
    bool operator==(const LineCounts&) const = default;
};

// The record of one read or one write in progress. Offset, OffsetHigh and
// hEvent are the caller's; the Pending* fields belong to the device, which
// keeps there what a transfer that returned ERROR_IO_PENDING still has to do
// until GetOverlappedResult finishes it. One record serves one transfer at a
// time.
struct OVERLAPPED {
    DWORD Offset = 0;
    DWORD OffsetHigh = 0;
    HANDLE hEvent = 0;
    void* PendingBuffer = nullptr;
    DWORD PendingCount = 0;
    DWORD PendingDone = 0;
    bool PendingIsRead = false;
    // The transfer's time limit counts from its start, however often
    // GetOverlappedResult is asked.
    std::chrono::steady_clock::time_point PendingSince{};

    // Clears what an earlier transfer left, for a new read or write that has
    // moved nothing yet and is not pending.
    void Start(bool isRead) {
        PendingBuffer = nullptr;
        PendingCount = 0;
        PendingDone = 0;
        PendingIsRead = isRead;
    }
    // Makes the started transfer pending for the rest of count bytes at
    // buffer (PendingDone of them are moved); its time limit starts now.
    void Pend(void* buffer, DWORD count) {
        PendingBuffer = buffer;
        PendingCount = count;
        PendingSince = std::chrono::steady_clock::now();
    }
};

// Every operation may be called from any thread; the watcher waits and reads
// while the user-interface thread writes. Boolean results follow the Windows
// convention: false means failed, and GetLastError (kept per thread) gives the
// code. Operations on INVALID_HANDLE_VALUE or a closed handle fail with
// ERROR_INVALID_HANDLE.
class CommApi {
  public:
    virtual ~CommApi() = default;

    // A manual-reset event, not signalled, for an OVERLAPPED record.
    virtual HANDLE CreateEvent() = 0;
    // Opens "\\.\COMn" exclusively for reading and writing; INVALID_HANDLE_VALUE
    // (and GetLastError) when the device is missing or taken.
    virtual HANDLE CreateFile(const std::string& name) = 0;
    virtual bool CloseHandle(HANDLE handle) = 0;

    // Selects the events that end a WaitCommEvent. A mask change ends a wait in
    // progress with no event bit set; a change made while no wait is in
    // progress makes the next wait return at once the same way.
    virtual bool SetCommMask(HANDLE handle, DWORD mask) = 0;
    virtual bool GetCommMask(HANDLE handle, DWORD& mask) = 0;
    // Blocks until an event of the mask happens (or happened since the last
    // wait ended) and gives its bits; see SetCommMask for mask changes.
    virtual bool WaitCommEvent(HANDLE handle, DWORD& events) = 0;

    virtual bool SetupComm(HANDLE handle, DWORD inQueue, DWORD outQueue) = 0;
    virtual bool PurgeComm(HANDLE handle, DWORD flags) = 0;
    virtual bool SetCommTimeouts(HANDLE handle, const COMMTIMEOUTS& timeouts) = 0;
    virtual bool GetCommState(HANDLE handle, DCB& dcb) = 0;
    // All or nothing: a setting the device refuses fails the call and leaves
    // every previous setting in force.
    virtual bool SetCommState(HANDLE handle, const DCB& dcb) = 0;
    // SETDTR, CLRDTR, SETRTS, CLRRTS, SETBREAK, CLRBREAK.
    virtual bool EscapeCommFunction(HANDLE handle, DWORD function) = 0;
    // Clears the error state and gives the error bits; with stat, also the
    // queue counts (a null stat skips asking the driver for them).
    virtual bool ClearCommError(HANDLE handle, DWORD& errors, COMSTAT* stat) = 0;

    // true: the transfer has ended. false with ERROR_IO_PENDING: it goes on
    // and GetOverlappedResult ends it.
    virtual bool ReadFile(HANDLE handle, void* buffer, DWORD count, DWORD& read,
                          OVERLAPPED& overlapped) = 0;
    virtual bool WriteFile(HANDLE handle, const void* buffer, DWORD count, DWORD& written,
                           OVERLAPPED& overlapped) = 0;
    // transferred: the bytes moved so far. Without wait, a transfer still in
    // progress gives false with ERROR_IO_INCOMPLETE, and one whose time limit
    // has passed ends (true) with the bytes it moved.
    virtual bool GetOverlappedResult(HANDLE handle, OVERLAPPED& overlapped, DWORD& transferred,
                                     bool wait) = 0;

    // The modem lines: the input lines that are on (MS_*). Fails with
    // ERROR_NOT_SUPPORTED for a device that has no modem lines (a
    // pseudo-terminal, a raw network stream), and with ERROR_NOT_READY while
    // a network server has not yet told them.
    virtual bool GetCommModemStatus(HANDLE handle, DWORD& status) = 0;
    // Blocks until an input line changes after the last GetCommModemStatus or
    // WaitModemChange on the handle returned, then gives the lines as
    // GetCommModemStatus does (a change that came in between ends the wait at
    // once). Fails with ERROR_OPERATION_ABORTED once CancelModemWait was
    // called (every later wait fails the same way at once), with
    // ERROR_NOT_SUPPORTED when the device cannot tell changes, and with
    // ERROR_DEVICE_NOT_CONNECTED when it vanished.
    virtual bool WaitModemChange(HANDLE handle, DWORD& status) = 0;
    // Ends the WaitModemChange in progress and every later one on the handle.
    virtual bool CancelModemWait(HANDLE handle) = 0;
    // The line's error and break counts since the device was opened;
    // ERROR_NOT_SUPPORTED for a device that keeps none.
    virtual bool GetLineCounts(HANDLE handle, LineCounts& counts) = 0;
    // The rate the line runs at, as the driver reports it after the last
    // SetCommState: a driver may round a rate its clock cannot make, or keep
    // the old one when it refuses the new. Fails with ERROR_NOT_SUPPORTED for
    // a device that does not report it (a network port).
    virtual bool GetLineRate(HANDLE handle, DWORD& rate) = 0;

    virtual DWORD GetLastError() = 0;
    // Why the last CreateFile on this thread failed, in words for the user
    // (lines separated by "\n"); empty when the device layer cannot say.
    virtual std::string OpenFailureReason() { return {}; }
};
