/*
 * Drives a serial port through a CommApi. TComm opens the port, keeps its settings in the device
 * control block, and does overlapped reads and writes. TCommWatch runs a thread that waits for
 * device events and turns them into the owner's callbacks. OpenPort creates both overlapped events
 * and the handle, applies queues, timeouts and every stored setting, then starts the watcher and
 * the modem line watch. ClosePort clears FConnected and the event mask first, so the watcher's
 * wait returns and its thread can be joined. Each Set method stores its value but changes the
 * device only while the port is open, so OpenPort can apply stored values again.
 */
#include "app/Comm.h"

#include <algorithm>
#include <chrono>
#include <limits>

#include "app/Application.h"
#include "serial/CommRouter.h"

namespace {

// The code is shown signed, so 0xFFFFFFFF prints as -1 rather than 4294967295.
std::string WithCode(const char* prefix, uint32_t code) {
    return prefix + std::to_string(static_cast<int32_t>(code));
}

// A 16-bit event size; larger counts are a range error.
uint16_t SizeOf(DWORD count) {
    // A count of 70000 throws instead of wrapping to 4464; the throw reaches Execute's catch when
    // it comes from NotifyReceive or NotifyTransmit.
    if (count > std::numeric_limits<uint16_t>::max()) {
        throw ERangeError();
    }
    return static_cast<uint16_t>(count);
}

// Negative values are rejected too: with a 4096-byte input queue and a receive notify size of
// 5000, SetReceiveNotifySize asks for -904 and throws.
WORD WordOf(int64_t value) {
    if (value < 0 || value > std::numeric_limits<WORD>::max()) {
        throw ERangeError();
    }
    return static_cast<WORD>(value);
}

using Clock = std::chrono::steady_clock;

// How long the waits of WriteData pause between passes, so a line held by
// flow control does not keep a core busy.
constexpr auto kRoomWaitPause = std::chrono::milliseconds(5);

// The write time limit given to the device; the wait for room keeps it too.
constexpr DWORD kWriteLimitMs = 1000;

constexpr const char* kLineHeld = "the device is holding the line (flow control)";

std::string IncompleteText(uint32_t sent, uint32_t count, const char* reason) {
    return "Write incomplete: " + std::to_string(sent) + " of " + std::to_string(count) +
           " bytes sent, " + reason;
}

std::string LineFailureText(DWORD function, DWORD code) {
    // Any function other than the break and RTS codes is named DTR.
    const char* what = function == SETBREAK || function == CLRBREAK ? "The break"
                       : function == SETRTS || function == CLRRTS   ? "RTS"
                                                                    : "DTR";
    switch (code) {
        case ERROR_NOT_SUPPORTED:
        case ERROR_INVALID_PARAMETER:
            return std::string(what) + " cannot be set: the device has no modem lines";
        case ERROR_DEVICE_NOT_CONNECTED:
            return std::string(what) + " cannot be set: the device was disconnected";
        default:
            return std::string(what) + " cannot be set (error " +
                   std::to_string(static_cast<int32_t>(code)) + ")";
    }
}

}  // namespace

// The reason goes on a second line only when the API gave one.
ECommOpenError::ECommOpenError(uint32_t code, const std::string& reason)
    : ECommError(WithCode("Open ErrorCode = ", code) + (reason.empty() ? "" : "\n" + reason)),
      ErrorCode(code) {}

ECommReadWriteError::ECommReadWriteError(uint32_t code)
    : ECommError(WithCode("I/O ErrorCode = ", code) +
                 (code == ERROR_DEVICE_NOT_CONNECTED ? "\nThe device was disconnected." : "")),
      ErrorCode(code) {}

// Sent and Count are kept apart from the text so a catcher can resume or report the partial write.
ECommWriteIncomplete::ECommWriteIncomplete(uint32_t sent, uint32_t count, const char* reason)
    : ECommError(IncompleteText(sent, count, reason)), Sent(sent), Count(count) {}

// ---- TCommWatch ----

TCommWatch::TCommWatch(TComm* Comm, HANDLE Handle) : FCommHandle(Handle), FComm(Comm) {
    // The mask is set before the thread starts, so its first wait already watches for received
    // bytes.
    FComm->FApi->SetCommMask(FCommHandle, EV_RXCHAR);
    // The thread captures this, so the destructor's join must run before any member goes away.
    FThread = std::thread([this] { Execute(); });
}

// Joining does not stop the loop: the thread leaves only once FConnected is false and its current
// wait has returned, which ClosePort arranges before resetting FWatch.
TCommWatch::~TCommWatch() {
    if (FThread.joinable()) {
        FThread.join();
    }
}

void TCommWatch::Execute() {
    CommApi& api = *FComm->FApi;
    while (FComm->FConnected) {
        DWORD events = 0;
        // A failed wait counts as no event, so it reaches NotifyCommEvent below.
        if (!api.WaitCommEvent(FCommHandle, events)) {
            events = 0;
            // A vanished device fails one wait; the device then waits for the
            // mask change of ClosePort only, so this is reported once: by the
            // owner's handler when there is one (it may have better to do
            // than a box), else here.
            if (api.GetLastError() == ERROR_DEVICE_NOT_CONNECTED) {
                if (FComm->OnDeviceLost) {
                    // The handler runs on this watcher thread, not the user-interface thread.
                    FComm->OnDeviceLost(FComm);
                } else {
                    Application::HandleException(
                        std::make_exception_ptr(ECommReadWriteError(ERROR_DEVICE_NOT_CONNECTED)));
                }
            }
        }
        // Received bytes take priority when several bits are set; only one notification is made
        // per wait.
        try {
            if (events & EV_RXCHAR) {
                FComm->NotifyReceive();
            } else if (events & EV_TXEMPTY) {
                FComm->NotifyTransmit();
            } else {
                FComm->NotifyCommEvent();
            }
        } catch (...) {
            // Exceptions from the owner's handlers are caught so the loop keeps watching;
            // HandleException posts the box to the user-interface thread.
            Application::HandleException(std::current_exception());
        }
    }
}

// ---- TComm ----

TComm::TComm(QObject* Owner, std::shared_ptr<CommApi> api)
    : QObject(Owner), FApi(api ? std::move(api) : std::make_shared<CommRouter>()) {}

// Closing here joins the watcher thread before the object it points to is destroyed.
TComm::~TComm() {
    if (IsOpen()) {
        ClosePort();
    }
}

template <typename Change>
void TComm::UpdateDCB(Change change) {
    if (!IsOpen()) {
        return;
    }
    // The current device state is read first, so fields the change leaves alone keep the driver's
    // values.
    FApi->GetCommState(FHandle, FDCB);
    change(FDCB);
    FApi->SetCommState(FHandle, FDCB);
}

void TComm::SetParityBits(TCommParityBits Value) {
    FParityBits = Value;
    UpdateDCB([&](DCB& dcb) { dcb.Parity = Value; });
}

void TComm::SetbyteSize(TCommByteSize Value) {
    FByteSize = Value;
    // The stored value is four less than the data bits: a Value of 4 sets 8 bits.
    UpdateDCB([&](DCB& dcb) { dcb.ByteSize = Value + 4; });
}

void TComm::SetStopBits(TCommStopBits Value) {
    FStopBits = Value;
    UpdateDCB([&](DCB& dcb) { dcb.StopBits = Value; });
}

void TComm::SetFlowControls(TCommFlowControls Value) {
    FFlowControls = Value;
    // Outside handshaking, RTS and DTR follow FRts and FDtr, the levels last set through SetLine
    // or OpenPort.
    const bool rtsCts = Value.test(cfcRtsCts);
    const bool dtrDsr = Value.test(cfcDtrDsr);
    const bool xonXoff = Value.test(cfcXonXoff);
    UpdateDCB([&](DCB& dcb) {
        dcb.fBinary = 1;
        dcb.fParity = 1;
        dcb.fOutxCtsFlow = rtsCts;
        dcb.fRtsControl = rtsCts ? RTS_CONTROL_HANDSHAKE
                          : FRts ? RTS_CONTROL_ENABLE
                                 : RTS_CONTROL_DISABLE;
        dcb.fOutxDsrFlow = dtrDsr;
        // A dropped line stays dropped: a network port sends these levels
        // with the settings.
        dcb.fDtrControl = dtrDsr ? DTR_CONTROL_HANDSHAKE
                          : FDtr ? DTR_CONTROL_ENABLE
                                 : DTR_CONTROL_DISABLE;
        dcb.fOutX = xonXoff;
        dcb.fInX = xonXoff;
        dcb.fDsrSensitivity = 0;
        dcb.fTXContinueOnXoff = 0;
        dcb.fErrorChar = 0;
        dcb.fNull = 0;
        dcb.fAbortOnError = 0;
        // These are the standard XON (DC1) and XOFF (DC3) characters.
        dcb.XonChar = 17;
        dcb.XoffChar = 19;
    });
}

// The value is stored even when the device update below throws.
void TComm::SetReceiveNotifySize(int32_t Value) {
    FReceiveNotifySize = Value;
    // The XOFF limit is the free space left at the notify size: a 4096-byte queue and a notify
    // size of 1024 give 3072.
    UpdateDCB([&](DCB& dcb) { dcb.XoffLim = WordOf(int64_t{FInQueueSize} - Value); });
}

void TComm::SetSendNotifySize(int32_t Value) {
    FSendNotifySize = Value;
    UpdateDCB([&](DCB& dcb) { dcb.XonLim = WordOf(Value); });
}

// Off the device while closed; OpenPort applies the stored mask after the other settings.
void TComm::SetEventMask(TCommEventMask Value) {
    FEventMask = Value;
    if (IsOpen()) {
        FApi->SetCommMask(FHandle, static_cast<DWORD>(Value.to_ulong()));
    }
}

void TComm::ApplyBaudRate(uint32_t Value) {
    // Called while closed, it forgets the rate, so a later OpenPort applies 0.
    if (!IsOpen()) {
        FBaudRate = 0;
        throw ECommError("Set BaundRate Error");
    }
    UpdateDCB([&](DCB& dcb) { dcb.BaudRate = Value; });
}

void TComm::OpenPort() {
    if (IsOpen()) {
        return;
    }
    // The events come before the handle, so a failed open must release them, as the branch below
    // does.
    FReadOverlapped = OVERLAPPED{};
    FReadOverlapped.hEvent = FApi->CreateEvent();
    FWriteOverlapped = OVERLAPPED{};
    FWriteOverlapped.hEvent = FApi->CreateEvent();

    FHandle = FApi->CreateFile("\\\\.\\COM" + std::to_string(FPort));
    if (FHandle == INVALID_HANDLE_VALUE) {
        ReleaseEvents();
        // The code reported is the invalid-handle value itself, which WithCode prints as -1.
        throw ECommOpenError(static_cast<uint32_t>(INVALID_HANDLE_VALUE),
                             FApi->OpenFailureReason());
    }
    FApi->SetCommMask(FHandle, EV_RXCHAR);
    FApi->SetupComm(FHandle, FInQueueSize, FOutQueueSize);
    // Anything left queued in the driver from before this open is discarded.
    FApi->PurgeComm(FHandle, PURGE_TXABORT | PURGE_RXABORT | PURGE_TXCLEAR | PURGE_RXCLEAR);
    // The write total is kWriteLimitMs whatever the length, since its per-byte multiplier is 0;
    // WriteData's wait for room keeps the same limit.
    FApi->SetCommTimeouts(FHandle, COMMTIMEOUTS{MAXDWORD, 0, 1000, 0, kWriteLimitMs});
    FApi->GetCommState(FHandle, FDCB);
    // SetCommState needs the structure's length filled in.
    FDCB.DCBlength = sizeof(DCB);
    // The driver's open leaves the lines raised, and the records follow it so SetFlowControls
    // keeps them up.
    FDtr = true;
    FRts = true;
    FBreakOn = false;

    // Each setter writes through UpdateDCB, so every call reads and writes the device once.
    ApplyBaudRate(FBaudRate);
    SetbyteSize(FByteSize);
    SetParityBits(FParityBits);
    SetStopBits(FStopBits);
    SetFlowControls(FFlowControls);
    SetReceiveNotifySize(FReceiveNotifySize);
    SetSendNotifySize(FSendNotifySize);
    SetEventMask(FEventMask);

    // The state is read again so FDCB holds what the device actually accepted.
    FApi->GetCommState(FHandle, FDCB);
    // This must come before the watcher starts, or its loop would end at once.
    FConnected = true;
    FWatch = std::make_unique<TCommWatch>(this, FHandle);
    // Unasked, the lines stay as the driver's open left them: raised.
    if (FRaiseLinesAtOpen) {
        FApi->EscapeCommFunction(FHandle, SETDTR);
    }
    FLineWatch = std::make_unique<ModemLineWatch>(*FApi, FHandle, [this](ModemReading reading) {
        if (OnModemChange) {
            OnModemChange(this, reading);
        }
    });
    if (OnOpenChange) {
        OnOpenChange(this);
    }
}

// The steps run in the reverse order of OpenPort: stop the watcher, clear the lines, then close
// the handle.
void TComm::ClosePort() {
    if (!IsOpen()) {
        return;
    }
    FConnected = false;
    // An empty mask ends the watcher's pending wait, so the join in the next step can finish.
    FApi->SetCommMask(FHandle, 0);
    FWatch.reset();  // joins: the watcher has left its loop
    FLineWatch.reset();
    if (FBreakOn) {
        FApi->EscapeCommFunction(FHandle, CLRBREAK);  // the line must not stay in break
        FBreakOn = false;
    }
    // DTR is dropped only when this object raised it at open.
    if (FRaiseLinesAtOpen) {
        FApi->EscapeCommFunction(FHandle, CLRDTR);
    }
    // Bytes still unsent are discarded before the handle closes.
    FApi->PurgeComm(FHandle, PURGE_TXABORT | PURGE_RXABORT | PURGE_TXCLEAR | PURGE_RXCLEAR);
    FApi->CloseHandle(FHandle);
    FHandle = INVALID_HANDLE_VALUE;
    ReleaseEvents();
    if (OnOpenChange) {
        OnOpenChange(this);
    }
}

// The recorded level changes only after the driver accepted the function, so FDtr, FRts and
// FBreakOn match the line.
void TComm::SetLine(DWORD Function) {
    if (!IsOpen()) {
        throw ECommError("Communication was not started");
    }
    const bool rts = Function == SETRTS || Function == CLRRTS;
    if (rts && FFlowControls.test(cfcRtsCts)) {
        // Under RTS/CTS handshaking the driver drives RTS, and SetFlowControls would not keep a
        // level set here.
        throw ECommError("RTS is driven by the RTS/CTS flow control; untick it to set RTS");
    }
    if (!FApi->EscapeCommFunction(FHandle, Function)) {
        throw ECommError(LineFailureText(Function, FApi->GetLastError()));
    }
    switch (Function) {
        case SETDTR:
        case CLRDTR:
            FDtr = Function == SETDTR;
            break;
        case SETRTS:
        case CLRRTS:
            FRts = Function == SETRTS;
            break;
        case SETBREAK:
        case CLRBREAK:
            FBreakOn = Function == SETBREAK;
            break;
        default:
            break;
    }
}

// On failure Rate is left as the caller passed it.
bool TComm::ReadLineRate(uint32_t& Rate) {
    DWORD rate = 0;
    if (!IsOpen() || !FApi->GetLineRate(FHandle, rate)) {
        return false;
    }
    Rate = rate;
    return true;
}

bool TComm::ReadLineCounts(LineCounts& Counts, DWORD& Error) {
    // Counts are cleared first, so every failing path returns them empty.
    Counts = LineCounts{};
    if (!IsOpen()) {
        Error = ERROR_INVALID_HANDLE;
        return false;
    }
    if (!FApi->GetLineCounts(FHandle, Counts)) {
        Error = FApi->GetLastError();
        return false;
    }
    Error = ERROR_SUCCESS;
    return true;
}

// Both handles are zeroed so a second call does not close them again.
void TComm::ReleaseEvents() {
    FApi->CloseHandle(FReadOverlapped.hEvent);
    FApi->CloseHandle(FWriteOverlapped.hEvent);
    FReadOverlapped.hEvent = 0;
    FWriteOverlapped.hEvent = 0;
}

void TComm::WriteData(const void* Buffer, int32_t Count) {
    if (!IsOpen()) {
        throw ECommError("Communication was not started");
    }
    // Longer data must go through WriteInPieces.
    if (Count > FOutQueueSize) {
        throw ECommError("It is too long transmission data.");
    }
    // FinishWrite pumps UI events, and a handler writing meanwhile would share FWriteOverlapped
    // with the write still pending.
    if (FWritePending) {
        throw ECommError("An earlier write is still waiting for the device; nothing was sent");
    }
    const auto deadline = Clock::now() + std::chrono::milliseconds(kWriteLimitMs);
    for (;;) {
        // Pumping events lets a handler close the port, which the next check catches.
        Application::ProcessMessages();
        if (!IsOpen()) {
            throw ECommError("Communication was not started");
        }
        DWORD errors = 0;
        COMSTAT stat{};
        FApi->ClearCommError(FHandle, errors, &stat);
        // With a 4096-byte queue holding 4000 bytes, a 200-byte write sees only 96 free and waits,
        // for up to 1000 ms, before throwing with nothing sent.
        if (Count <= int64_t{FOutQueueSize} - stat.cbOutQue) {
            break;
        }
        if (Clock::now() >= deadline) {
            throw ECommWriteIncomplete(0, static_cast<uint32_t>(Count), kLineHeld);
        }
        std::this_thread::sleep_for(kRoomWaitPause);
    }
    // A negative Count passes the room check and is rejected only here.
    if (Count < 0) {
        throw ERangeError();
    }
    // The handle is copied so a close during FinishWrite shows up as FHandle differing below.
    const HANDLE handle = FHandle;
    DWORD written = 0;
    bool failed = false;
    if (!FApi->WriteFile(handle, Buffer, static_cast<DWORD>(Count), written, FWriteOverlapped)) {
        if (FApi->GetLastError() != ERROR_IO_PENDING) {
            RaiseStartFailure();
        }
        written = FinishWrite(handle, failed);
    }
    // A port closed under the write takes precedence as a reason, then a failed wait; otherwise
    // the device timed out while holding the line.
    if (written < static_cast<DWORD>(Count)) {
        const char* reason = FHandle != handle ? "the port was closed"
                             : failed          ? "the write failed"
                                               : kLineHeld;
        throw ECommWriteIncomplete(written, static_cast<uint32_t>(Count), reason);
    }
}

void TComm::WriteText(const std::string& Text) {
    // Text longer than the output queue throws; use WriteInPieces for it.
    WriteData(Text.data(), static_cast<int32_t>(Text.size()));
}

void TComm::WriteInPieces(std::string_view Bytes) {
    // A piece of at least 1 keeps a zero queue size from looping with no progress: 10000 bytes
    // through a 4096-byte queue go as 4096, 4096 and 1808.
    const size_t piece = std::max<size_t>(1, FOutQueueSize);
    for (size_t done = 0; done < Bytes.size(); done += piece) {
        const size_t length = std::min(piece, Bytes.size() - done);
        // Each piece waits for room on its own; a throw leaves earlier pieces sent.
        WriteData(Bytes.data() + done, static_cast<int32_t>(length));
    }
}

int32_t TComm::ReadData(void* Buffer, int32_t Count) {
    if (!IsOpen()) {
        throw ECommError("Communication Port is Close");
    }
    // The error state only: the queue counts would go unused.
    DWORD errors = 0;
    // Clears any pending error state, which could otherwise stall the read.
    FApi->ClearCommError(FHandle, errors, nullptr);
    if (Count < 0) {
        throw ERangeError();
    }
    DWORD read = 0;
    if (!FApi->ReadFile(FHandle, Buffer, static_cast<DWORD>(Count), read, FReadOverlapped)) {
        if (FApi->GetLastError() != ERROR_IO_PENDING) {
            RaiseStartFailure();
        }
        read = FinishRead();
    }
    // The count may be less than Count, including 0 when nothing had arrived.
    return static_cast<int32_t>(read);
}

void TComm::RaiseStartFailure() {
    // The code is taken before ClearCommError runs, since that call could replace it.
    const DWORD code = FApi->GetLastError();
    DWORD errors = 0;
    FApi->ClearCommError(FHandle, errors, nullptr);
    // A vanished device is named as such; the error bits would say nothing.
    throw ECommReadWriteError(code == ERROR_DEVICE_NOT_CONNECTED ? code : errors);
}

DWORD TComm::FinishRead() {
    DWORD read = 0;
    // The wait blocks; it repeats only while the driver reports the read incomplete.
    while (!FApi->GetOverlappedResult(FHandle, FReadOverlapped, read, true)) {
        if (FApi->GetLastError() != ERROR_IO_INCOMPLETE) {
            DWORD errors = 0;
            FApi->ClearCommError(FHandle, errors, nullptr);
            break;
        }
    }
    return read;
}

// The completion is polled rather than waited on, so the window keeps handling events between 5 ms
// pauses.
DWORD TComm::FinishWrite(HANDLE handle, bool& failed) {
    // The window keeps working while the device holds the line; a write
    // started meanwhile is refused (see WriteData), since it would share
    // FWriteOverlapped with this one.
    FWritePending = true;
    DWORD written = 0;
    failed = false;
    while (!FApi->GetOverlappedResult(handle, FWriteOverlapped, written, false)) {
        if (FApi->GetLastError() != ERROR_IO_INCOMPLETE) {
            DWORD errors = 0;
            FApi->ClearCommError(handle, errors, nullptr);
            failed = true;
            break;
        }
        Application::ProcessMessages();
        std::this_thread::sleep_for(kRoomWaitPause);
    }
    FWritePending = false;
    return written;
}

// Runs on the watcher thread and reports the bytes waiting in the input queue, skipping empty
// wakes.
void TComm::NotifyReceive() {
    if (!IsOpen() || !OnCommReceive) {
        return;
    }
    DWORD errors = 0;
    COMSTAT stat{};
    FApi->ClearCommError(FHandle, errors, &stat);
    if (stat.cbInQue > 0) {
        OnCommReceive(this, SizeOf(stat.cbInQue));
    }
    // Clears errors raised while the handler read.
    FApi->ClearCommError(FHandle, errors, nullptr);
}

// Reports the bytes still queued for output, even when it is zero.
void TComm::NotifyTransmit() {
    if (!IsOpen() || !OnCommTransmit) {
        return;
    }
    DWORD errors = 0;
    COMSTAT stat{};
    FApi->ClearCommError(FHandle, errors, &stat);
    OnCommTransmit(this, SizeOf(stat.cbOutQue));
}

void TComm::NotifyCommEvent() {
    if (!IsOpen() || !OnCommEvent) {
        return;
    }
    // If GetCommMask fails, mask stays all ones, so after the 16-bit cut the handler gets
    // FEventMask unchanged.
    DWORD mask = MAXDWORD;
    FApi->GetCommMask(FHandle, mask);
    OnCommEvent(this, FEventMask & TCommEventMask(mask & 0xFFFF));
}
