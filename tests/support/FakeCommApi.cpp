/*
 * Simulates one serial device behind the CommApi calls, with all state guarded by FMutex and every
 * change announced on FChanged. Test-side setters script answers, input bytes, events and modem
 * changes. The CommApi methods, called by the code under test on any thread, read that script,
 * record most calls along with the calling thread, and block in WaitCommEvent and WaitModemChange
 * until a matching change arrives. Observers copy state out under the lock, and the Await helpers
 * wait on FChanged for a condition for up to five seconds. Failures set a per-thread last error
 * that GetLastError reads back.
 */
#include "support/FakeCommApi.h"

#include <algorithm>
#include <cstring>

namespace {

// Kept per thread, as the system's last error is, so a failure on one thread does not overwrite
// another thread's.
thread_local DWORD tLastError = ERROR_SUCCESS;

// Returns false, so a method can fail in one statement: return Fail(code).
bool Fail(DWORD code) {
    tLastError = code;
    return false;
}

constexpr auto kAwaitLimit = std::chrono::seconds(5);

// Codes not listed are recorded by their decimal value.
std::string EscapeName(DWORD function) {
    switch (function) {
        case SETDTR:
            return "SETDTR";
        case CLRDTR:
            return "CLRDTR";
        case SETRTS:
            return "SETRTS";
        case CLRRTS:
            return "CLRRTS";
        case SETBREAK:
            return "SETBREAK";
        case CLRBREAK:
            return "CLRBREAK";
        default:
            return std::to_string(function);
    }
}

}  // namespace

// Callers already hold FMutex.
void FakeCommApi::Record(std::string text) {
    FCalls.push_back({std::move(text), std::this_thread::get_id()});
}

// False for any handle but kDevice, and for kDevice once it is closed.
bool FakeCommApi::DeviceOk(HANDLE handle) {
    return FDeviceOpen && handle == kDevice;
}

DWORD FakeCommApi::InQueue() const {
    // An override lets ClearCommError report a count that differs from the bytes ReadFile can
    // take; for example 10 with no input reports 10, while a read gets 0.
    return FInQueueOverridden ? FInQueueOverride : static_cast<DWORD>(FInput.size());
}

DWORD FakeCommApi::TakeInput(void* buffer, DWORD count) {
    // Takes from the front: for example, "hello" with count 3 copies "hel" and leaves "lo".
    const DWORD taken = std::min<DWORD>(count, static_cast<DWORD>(FInput.size()));
    std::memcpy(buffer, FInput.data(), taken);
    FInput.erase(0, taken);
    return taken;
}

DWORD FakeCommApi::AppendWritten(const void* buffer, DWORD count) {
    FWritten.append(static_cast<const char*>(buffer), count);
    // Every byte is accepted, so the count reported is the count asked.
    return count;
}

bool FakeCommApi::Await(std::function<bool()> done) const {
    std::unique_lock lock(FMutex);
    // The predicate runs with FMutex held, so it may read fields directly; the result is false if
    // the predicate still fails after five seconds.
    return FChanged.wait_for(lock, kAwaitLimit, done);
}

// ---- script ----

void FakeCommApi::SetOpenFails(bool fails) {
    std::lock_guard lock(FMutex);
    FOpenFails = fails;
}

void FakeCommApi::SetState(const DCB& dcb) {
    std::lock_guard lock(FMutex);
    FState = dcb;
}

void FakeCommApi::SetOutQueue(DWORD bytes) {
    std::lock_guard lock(FMutex);
    FOutQueue = bytes;
}

void FakeCommApi::SetErrorBits(DWORD bits) {
    std::lock_guard lock(FMutex);
    FErrorBits = bits;
}

void FakeCommApi::SetInQueueOverride(DWORD bytes) {
    std::lock_guard lock(FMutex);
    FInQueueOverridden = true;
    FInQueueOverride = bytes;
}

void FakeCommApi::SetWriteTransfer(const Transfer& transfer) {
    std::lock_guard lock(FMutex);
    FWriteTransfer = transfer;
}

void FakeCommApi::SetReadTransfer(const Transfer& transfer) {
    std::lock_guard lock(FMutex);
    FReadTransfer = transfer;
}

void FakeCommApi::Receive(const std::string& bytes) {
    std::lock_guard lock(FMutex);
    // Bytes are stored even when EV_RXCHAR is off in the mask; only the event is dropped then.
    FInput += bytes;
    FRaised |= FMask & EV_RXCHAR;
    FChanged.notify_all();
}

void FakeCommApi::RaiseEvents(DWORD events) {
    std::lock_guard lock(FMutex);
    // Events outside the current mask are dropped, not kept for later: with mask EV_RXCHAR,
    // raising EV_RXCHAR|EV_BREAK keeps only EV_RXCHAR.
    FRaised |= FMask & events;
    FChanged.notify_all();
}

void FakeCommApi::FailNextWait(DWORD code) {
    std::lock_guard lock(FMutex);
    // A waiting WaitCommEvent fails once with this code; if none is waiting, the next one does.
    FFailNextWait = code;
    FChanged.notify_all();
}

void FakeCommApi::SetModemStatus(DWORD status) {
    std::lock_guard lock(FMutex);
    FModemStatus = status;
    // The counter, not the value, wakes WaitModemChange, so setting the same status again still
    // counts as a change.
    ++FModemChanges;
    FChanged.notify_all();
}

void FakeCommApi::SetModemAnswer(DWORD error) {
    std::lock_guard lock(FMutex);
    // A nonzero error makes GetCommModemStatus and WaitModemChange fail with it, and wakes a
    // blocked waiter.
    FModemAnswer = error;
    FChanged.notify_all();
}

void FakeCommApi::SetLineCounts(const LineCounts& counts) {
    std::lock_guard lock(FMutex);
    FLineCounts = counts;
}

void FakeCommApi::SetCountsAnswer(DWORD error) {
    std::lock_guard lock(FMutex);
    FCountsAnswer = error;
}

void FakeCommApi::SetDriverRate(std::function<DWORD(DWORD asked)> rate) {
    std::lock_guard lock(FMutex);
    // Maps the baud rate in the current state to the rate GetLineRate reports; while this is
    // empty, the state's rate is reported as it is.
    FDriverRate = std::move(rate);
}

void FakeCommApi::SetEscapeAnswer(DWORD function, DWORD error) {
    std::lock_guard lock(FMutex);
    // An error of 0 lets the function succeed.
    FEscapeAnswers[function] = error;
}

void FakeCommApi::OnClearCommError(std::function<void()> hook) {
    std::lock_guard lock(FMutex);
    FClearCommErrorHook = std::move(hook);
}

// ---- observations ----

std::vector<std::string> FakeCommApi::Calls() const {
    std::lock_guard lock(FMutex);
    std::vector<std::string> texts;
    for (const Call& call : FCalls) {
        texts.push_back(call.text);
    }
    return texts;
}

std::vector<std::string> FakeCommApi::CallsOnThisThread() const {
    std::lock_guard lock(FMutex);
    std::vector<std::string> texts;
    for (const Call& call : FCalls) {
        // Compares each call with the caller's thread, so a test can tell the calls it made itself
        // from those made by worker threads.
        if (call.thread == std::this_thread::get_id()) {
            texts.push_back(call.text);
        }
    }
    return texts;
}

std::vector<DCB> FakeCommApi::WrittenDcbs() const {
    std::lock_guard lock(FMutex);
    return FWrittenDcbs;
}

DCB FakeCommApi::State() const {
    std::lock_guard lock(FMutex);
    return FState;
}

DWORD FakeCommApi::Mask() const {
    std::lock_guard lock(FMutex);
    return FMask;
}

std::string FakeCommApi::Written() const {
    std::lock_guard lock(FMutex);
    return FWritten;
}

std::set<HANDLE> FakeCommApi::OpenEvents() const {
    std::lock_guard lock(FMutex);
    return FOpenEvents;
}

int FakeCommApi::WaitsStarted() const {
    std::lock_guard lock(FMutex);
    return FWaitsStarted;
}

int FakeCommApi::ClearCommErrorCalls() const {
    std::lock_guard lock(FMutex);
    return FClearCommErrorCalls;
}

bool FakeCommApi::WaitInProgress() const {
    std::lock_guard lock(FMutex);
    return FWaiting;
}

std::vector<FakeCommApi::Escape> FakeCommApi::Escapes() const {
    std::lock_guard lock(FMutex);
    return FEscapes;
}

std::vector<std::string> FakeCommApi::EscapeNames() const {
    std::vector<std::string> names;
    // Escapes() takes the lock itself, so this method does not.
    for (const Escape& escape : Escapes()) {
        names.push_back(escape.Function);
    }
    return names;
}

bool FakeCommApi::ModemWaitInProgress() const {
    std::lock_guard lock(FMutex);
    return FModemWaiting;
}

bool FakeCommApi::AwaitModemWaiting() const {
    return Await([this] { return FModemWaiting; });
}

bool FakeCommApi::AwaitWaiting() const {
    return Await([this] { return FWaiting; });
}

bool FakeCommApi::AwaitWaitsStarted(int n) const {
    // At least n, so a count already past n also satisfies it.
    return Await([this, n] { return FWaitsStarted >= n; });
}

// ---- CommApi ----

DWORD FakeCommApi::GetLastError() {
    // No lock is needed: the value belongs to the calling thread.
    return tLastError;
}

HANDLE FakeCommApi::CreateEvent() {
    std::lock_guard lock(FMutex);
    // Event handles come from a counter and stay in FOpenEvents until closed, so a test can see
    // which were never closed.
    const HANDLE event = FNextEvent++;
    FOpenEvents.insert(event);
    Record("CreateEvent() -> " + std::to_string(event));
    return event;
}

HANDLE FakeCommApi::CreateFile(const std::string& name) {
    std::lock_guard lock(FMutex);
    Record("CreateFile(" + name + ")");
    // A second open while the device is open is refused as access denied, even when failure is
    // also scripted; a scripted failure alone answers file not found.
    if (FOpenFails || FDeviceOpen) {
        Fail(FDeviceOpen ? ERROR_ACCESS_DENIED : ERROR_FILE_NOT_FOUND);
        return INVALID_HANDLE_VALUE;
    }
    FDeviceOpen = true;
    // A new session starts fresh: its first WaitCommEvent uses the first-wait rule, and any modem
    // cancel is undone.
    FWaitedBefore = false;
    FModemCancelled = false;
    return kDevice;
}

bool FakeCommApi::CloseHandle(HANDLE handle) {
    std::lock_guard lock(FMutex);
    // Event handles are checked before the device handle.
    if (FOpenEvents.erase(handle)) {
        Record("CloseHandle(event " + std::to_string(handle) + ")");
        return true;
    }
    if (DeviceOk(handle)) {
        Record("CloseHandle(device)");
        FDeviceOpen = false;
        // Wakes blocked waits, so they return with an invalid-handle error.
        FChanged.notify_all();
        return true;
    }
    Record("CloseHandle(" + std::to_string(handle) + ")");
    return Fail(ERROR_INVALID_HANDLE);
}

bool FakeCommApi::SetCommMask(HANDLE handle, DWORD mask) {
    std::lock_guard lock(FMutex);
    Record("SetCommMask(" + std::to_string(mask) + ")");
    if (!DeviceOk(handle)) {
        return Fail(ERROR_INVALID_HANDLE);
    }
    FMask = mask;
    // The change count is what wakes a pending WaitCommEvent, which then returns true with no
    // events.
    ++FMaskChanges;
    FChanged.notify_all();
    return true;
}

bool FakeCommApi::GetCommMask(HANDLE handle, DWORD& mask) {
    std::lock_guard lock(FMutex);
    Record("GetCommMask");
    if (!DeviceOk(handle)) {
        return Fail(ERROR_INVALID_HANDLE);
    }
    mask = FMask;
    return true;
}

bool FakeCommApi::WaitCommEvent(HANDLE handle, DWORD& events) {
    // Zeroed first, so every failure and every return caused by a mask change leave it 0.
    events = 0;
    std::unique_lock lock(FMutex);
    Record("WaitCommEvent");
    if (!DeviceOk(handle)) {
        return Fail(ERROR_INVALID_HANDLE);
    }
    ++FWaitsStarted;
    // On the first wait since opening, only a change during this wait counts; after that, any
    // change since the last wait ended counts too. For example, a wait ends at 3 changes,
    // SetCommMask makes it 4, and the next wait returns at once with no events.
    const uint64_t baseline = FWaitedBefore ? FMaskChangesAtLastWait : FMaskChanges;
    // Waiting with a mask cleared before any wait returns at once.
    const bool clearedBeforeFirstWait = !FWaitedBefore && FMask == 0;
    // Set and announced before blocking, so AwaitWaiting sees the wait in progress.
    FWaiting = true;
    FChanged.notify_all();
    FChanged.wait(lock, [&] {
        return clearedBeforeFirstWait || !FDeviceOpen || FMaskChanges != baseline ||
               FFailNextWait != 0 || (FRaised & FMask) != 0;
    });
    FWaiting = false;
    FWaitedBefore = true;
    FMaskChangesAtLastWait = FMaskChanges;
    FChanged.notify_all();
    // After waking, a closed device takes precedence over a mask change, which takes precedence
    // over a scripted failure, which takes precedence over raised events.
    if (!FDeviceOpen) {
        return Fail(ERROR_INVALID_HANDLE);
    }
    if (clearedBeforeFirstWait || FMaskChanges != baseline) {
        return true;
    }
    if (FFailNextWait != 0) {
        const DWORD code = FFailNextWait;
        FFailNextWait = 0;
        return Fail(code);
    }
    events = FRaised & FMask;
    // Raised events are used up by one wait.
    FRaised = 0;
    return true;
}

bool FakeCommApi::SetupComm(HANDLE handle, DWORD inQueue, DWORD outQueue) {
    std::lock_guard lock(FMutex);
    Record("SetupComm(" + std::to_string(inQueue) + "," + std::to_string(outQueue) + ")");
    // The queue sizes are only recorded.
    return DeviceOk(handle) ? true : Fail(ERROR_INVALID_HANDLE);
}

bool FakeCommApi::PurgeComm(HANDLE handle, DWORD flags) {
    std::lock_guard lock(FMutex);
    Record("PurgeComm(" + std::to_string(flags) + ")");
    if (!DeviceOk(handle)) {
        return Fail(ERROR_INVALID_HANDLE);
    }
    // Only the receive clear has an effect; written bytes are kept.
    if (flags & PURGE_RXCLEAR) {
        FInput.clear();
    }
    return true;
}

bool FakeCommApi::SetCommTimeouts(HANDLE handle, const COMMTIMEOUTS& t) {
    std::lock_guard lock(FMutex);
    Record("SetCommTimeouts(" + std::to_string(t.ReadIntervalTimeout) + "," +
           std::to_string(t.ReadTotalTimeoutMultiplier) + "," +
           std::to_string(t.ReadTotalTimeoutConstant) + "," +
           std::to_string(t.WriteTotalTimeoutMultiplier) + "," +
           std::to_string(t.WriteTotalTimeoutConstant) + ")");
    return DeviceOk(handle) ? true : Fail(ERROR_INVALID_HANDLE);
}

bool FakeCommApi::GetCommState(HANDLE handle, DCB& dcb) {
    std::lock_guard lock(FMutex);
    Record("GetCommState");
    if (!DeviceOk(handle)) {
        return Fail(ERROR_INVALID_HANDLE);
    }
    dcb = FState;
    return true;
}

bool FakeCommApi::SetCommState(HANDLE handle, const DCB& dcb) {
    std::lock_guard lock(FMutex);
    Record("SetCommState");
    if (!DeviceOk(handle)) {
        return Fail(ERROR_INVALID_HANDLE);
    }
    // Every write is kept in order for WrittenDcbs and also becomes the state that later reads
    // return.
    FWrittenDcbs.push_back(dcb);
    FState = dcb;
    return true;
}

bool FakeCommApi::EscapeCommFunction(HANDLE handle, DWORD function) {
    std::lock_guard lock(FMutex);
    Record("EscapeCommFunction(" + EscapeName(function) + ")");
    if (!DeviceOk(handle)) {
        return Fail(ERROR_INVALID_HANDLE);
    }
    // A scripted failure is not added to Escapes().
    if (const auto answer = FEscapeAnswers.find(function);
        answer != FEscapeAnswers.end() && answer->second != 0) {
        return Fail(answer->second);
    }
    // Successful escapes keep their time, so a test can measure the gap between two of them.
    FEscapes.push_back({EscapeName(function), std::chrono::steady_clock::now()});
    return true;
}

bool FakeCommApi::GetCommModemStatus(HANDLE handle, DWORD& status) {
    std::lock_guard lock(FMutex);
    status = 0;
    if (!DeviceOk(handle)) {
        return Fail(ERROR_INVALID_HANDLE);
    }
    // The current changes count as seen even when the answer is a failure, so a later
    // WaitModemChange waits for the next change; the modem and line queries are not recorded in
    // Calls().
    FModemChangesSeen = FModemChanges;
    if (FModemAnswer != 0) {
        return Fail(FModemAnswer);
    }
    status = FModemStatus;
    return true;
}

bool FakeCommApi::WaitModemChange(HANDLE handle, DWORD& status) {
    std::unique_lock lock(FMutex);
    status = 0;
    if (!DeviceOk(handle)) {
        return Fail(ERROR_INVALID_HANDLE);
    }
    FModemWaiting = true;
    FChanged.notify_all();
    // Wakes on a cancel, a closed device, a scripted error or a status change not yet seen, and
    // answers them in that order.
    FChanged.wait(lock, [&] {
        return FModemCancelled || !FDeviceOpen || FModemAnswer != 0 ||
               FModemChanges != FModemChangesSeen;
    });
    FModemWaiting = false;
    FChanged.notify_all();
    if (FModemCancelled) {
        return Fail(ERROR_OPERATION_ABORTED);
    }
    if (!FDeviceOpen) {
        return Fail(ERROR_INVALID_HANDLE);
    }
    if (FModemAnswer != 0) {
        return Fail(FModemAnswer);
    }
    FModemChangesSeen = FModemChanges;
    status = FModemStatus;
    return true;
}

bool FakeCommApi::CancelModemWait(HANDLE handle) {
    std::lock_guard lock(FMutex);
    if (!DeviceOk(handle)) {
        return Fail(ERROR_INVALID_HANDLE);
    }
    // Only CreateFile, among the methods here, clears the flag.
    FModemCancelled = true;
    FChanged.notify_all();
    return true;
}

bool FakeCommApi::GetLineCounts(HANDLE handle, LineCounts& counts) {
    std::lock_guard lock(FMutex);
    // Zeroed first, so a failed call leaves the counts at zero.
    counts = LineCounts{};
    if (!DeviceOk(handle)) {
        return Fail(ERROR_INVALID_HANDLE);
    }
    if (FCountsAnswer != 0) {
        return Fail(FCountsAnswer);
    }
    counts = FLineCounts;
    return true;
}

bool FakeCommApi::GetLineRate(HANDLE handle, DWORD& rate) {
    std::lock_guard lock(FMutex);
    if (!DeviceOk(handle)) {
        return Fail(ERROR_INVALID_HANDLE);
    }
    rate = FDriverRate ? FDriverRate(FState.BaudRate) : FState.BaudRate;
    return true;
}

bool FakeCommApi::ClearCommError(HANDLE handle, DWORD& errors, COMSTAT* stat) {
    // The hook is copied under the lock and run without it, so it may call this object's locking
    // methods.
    std::function<void()> hook;
    {
        std::lock_guard lock(FMutex);
        hook = FClearCommErrorHook;
    }
    if (hook) {
        hook();
    }
    std::lock_guard lock(FMutex);
    Record("ClearCommError");
    // Counted before the handle check, so failed calls count too.
    ++FClearCommErrorCalls;
    errors = 0;
    if (stat != nullptr) {
        *stat = COMSTAT{};
    }
    if (!DeviceOk(handle)) {
        return Fail(ERROR_INVALID_HANDLE);
    }
    errors = FErrorBits;
    if (stat != nullptr) {
        // cbInQue comes from InQueue(), so a set override takes precedence over the real input
        // size.
        stat->cbInQue = InQueue();
        stat->cbOutQue = FOutQueue;
    }
    return true;
}

bool FakeCommApi::ReadFile(HANDLE handle, void* buffer, DWORD count, DWORD& read,
                           OVERLAPPED& overlapped) {
    std::lock_guard lock(FMutex);
    Record("ReadFile(" + std::to_string(count) + ")");
    read = 0;
    if (!DeviceOk(handle)) {
        return Fail(ERROR_INVALID_HANDLE);
    }
    // Completes takes whatever input there is at once, possibly 0 bytes. The pending kinds store
    // the transfer under the OVERLAPPED address and return ERROR_IO_PENDING, keeping the caller's
    // buffer pointer, which must stay valid until GetOverlappedResult completes the transfer.
    switch (FReadTransfer.kind) {
        case Transfer::Completes:
            read = TakeInput(buffer, count);
            return true;
        case Transfer::FailsAtOnce:
            return Fail(FReadTransfer.error);
        case Transfer::PendingCompletes:
        case Transfer::PendingFails:
            FPending[&overlapped] = {true, FReadTransfer, FReadTransfer.incompleteAnswers, buffer,
                                     count};
            return Fail(ERROR_IO_PENDING);
    }
    return true;
}

bool FakeCommApi::WriteFile(HANDLE handle, const void* buffer, DWORD count, DWORD& written,
                            OVERLAPPED& overlapped) {
    std::lock_guard lock(FMutex);
    Record("WriteFile(" + std::to_string(count) + ")");
    written = 0;
    if (!DeviceOk(handle)) {
        return Fail(ERROR_INVALID_HANDLE);
    }
    switch (FWriteTransfer.kind) {
        case Transfer::Completes:
            written = AppendWritten(buffer, count);
            return true;
        case Transfer::FailsAtOnce:
            return Fail(FWriteTransfer.error);
        case Transfer::PendingCompletes:
        case Transfer::PendingFails:
            // The buffer is only read from, by AppendWritten, when the transfer completes.
            FPending[&overlapped] = {false, FWriteTransfer, FWriteTransfer.incompleteAnswers,
                                     const_cast<void*>(buffer), count};
            return Fail(ERROR_IO_PENDING);
    }
    return true;
}

bool FakeCommApi::GetOverlappedResult(HANDLE handle, OVERLAPPED& overlapped, DWORD& transferred,
                                      bool wait) {
    std::lock_guard lock(FMutex);
    // The wait flag is only recorded; it never blocks or changes the answer.
    Record(std::string("GetOverlappedResult(") + (wait ? "wait" : "no wait") + ")");
    transferred = 0;
    if (!DeviceOk(handle)) {
        return Fail(ERROR_INVALID_HANDLE);
    }
    const auto found = FPending.find(&overlapped);
    // An OVERLAPPED with nothing pending succeeds with 0 transferred.
    if (found == FPending.end()) {
        return true;
    }
    PendingTransfer pending = found->second;
    // The first incompleteAnswers calls answer ERROR_IO_INCOMPLETE; with 2, the first two calls
    // fail that way and the third completes.
    if (pending.incompleteLeft > 0) {
        --found->second.incompleteLeft;
        return Fail(ERROR_IO_INCOMPLETE);
    }
    FPending.erase(found);
    if (pending.script.kind == Transfer::PendingFails) {
        return Fail(pending.script.error);
    }
    // A read takes its bytes at this point, so input received after ReadFile is included.
    transferred = pending.isRead ? TakeInput(pending.buffer, pending.count)
                                 : AppendWritten(pending.buffer, pending.count);
    return true;
}
