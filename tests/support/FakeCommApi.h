#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "serial/CommApi.h"

// A scripted comm device for tests. It records every call (but the
// modem-line and count calls, which a port's line watcher makes on its own
// thread at any time), in order and with
// the thread that made it, as readable text ("SetCommMask(1)",
// "EscapeCommFunction(CLRDTR)", "CloseHandle(event 2)"), keeps every DCB
// written, and answers as the test scripts it. Waits behave like the real
// device's: a mask change ends a wait (or the next one), raised events end it
// with their bits. Thread-safe; a TComm's watcher waits on it while the test
// drives it. Nothing blocks longer than the test lets it: every Await* gives
// up after a few seconds and returns false.
class FakeCommApi : public CommApi {
  public:
    static constexpr HANDLE kDevice = 100;

    // How a ReadFile or WriteFile ends.
    struct Transfer {
        enum Kind { Completes, FailsAtOnce, PendingCompletes, PendingFails } kind = Completes;
        DWORD error = ERROR_GEN_FAILURE;  // GetLastError of a failure
        int incompleteAnswers = 0;        // ERROR_IO_INCOMPLETE answers before the end
    };

    FakeCommApi() { FState.DCBlength = sizeof(DCB); }

    // ---- the script (set before the calls it affects; guarded, any thread) ----
    void SetOpenFails(bool fails);
    void SetState(const DCB& dcb);         // what GetCommState gives before any write
    void SetOutQueue(DWORD bytes);         // cbOutQue
    void SetErrorBits(DWORD bits);         // the error word of ClearCommError
    void SetInQueueOverride(DWORD bytes);  // cbInQue regardless of Receive() data
    void SetWriteTransfer(const Transfer& transfer);
    void SetReadTransfer(const Transfer& transfer);
    // Bytes the device received: queued for ReadFile, and EV_RXCHAR raised.
    void Receive(const std::string& bytes);
    // Ends the current wait (or the next) with these bits, if the mask has them.
    void RaiseEvents(DWORD events);
    // The next wait fails with this code instead of waiting.
    void FailNextWait(DWORD code);
    // The input modem lines (MS_* bits): GetCommModemStatus gives them, and a
    // change ends the WaitModemChange in progress (or the next).
    void SetModemStatus(DWORD status);
    // GetCommModemStatus and WaitModemChange fail with this code (0: they
    // answer), as a device without modem lines does with ERROR_NOT_SUPPORTED.
    void SetModemAnswer(DWORD error);
    void SetLineCounts(const LineCounts& counts);
    void SetCountsAnswer(DWORD error);  // 0: GetLineCounts answers
    // What GetLineRate reports for the rate of the DCB last written (by
    // default that rate), as a driver that rounds or refuses a rate would.
    void SetDriverRate(std::function<DWORD(DWORD asked)> rate);
    // EscapeCommFunction(function) fails with this code (0: it works).
    void SetEscapeAnswer(DWORD function, DWORD error);
    // Runs inside ClearCommError, before it answers; lets a test change the
    // device in the middle of a component's loop.
    void OnClearCommError(std::function<void()> hook);

    // ---- observations ----
    std::vector<std::string> Calls() const;
    std::vector<std::string> CallsOnThisThread() const;
    std::vector<DCB> WrittenDcbs() const;
    DCB State() const;
    DWORD Mask() const;
    std::string Written() const;  // every byte written, in order
    std::set<HANDLE> OpenEvents() const;
    int WaitsStarted() const;
    int ClearCommErrorCalls() const;
    bool WaitInProgress() const;
    // Every EscapeCommFunction that worked, with when it was made.
    struct Escape {
        std::string Function;  // "SETDTR", "CLRBREAK" ...
        std::chrono::steady_clock::time_point At;
    };
    std::vector<Escape> Escapes() const;
    // The names of Escapes(), in order.
    std::vector<std::string> EscapeNames() const;
    bool ModemWaitInProgress() const;
    bool AwaitModemWaiting() const;

    // Blocks (at most a few seconds) until a wait is in progress / until at
    // least n waits have started.
    bool AwaitWaiting() const;
    bool AwaitWaitsStarted(int n) const;

    // ---- CommApi ----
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
    bool GetLineRate(HANDLE handle, DWORD& rate) override;
    DWORD GetLastError() override;

  private:
    struct Call {
        std::string text;
        std::thread::id thread;
    };
    struct PendingTransfer {
        bool isRead = false;
        Transfer script;
        int incompleteLeft = 0;
        void* buffer = nullptr;
        DWORD count = 0;
    };

    void Record(std::string text);  // with FMutex held
    bool DeviceOk(HANDLE handle);   // with FMutex held; records nothing
    DWORD InQueue() const;          // with FMutex held
    // With FMutex held: the end of a read (up to count queued bytes, the
    // count taken) and of a write (all of it, the count).
    DWORD TakeInput(void* buffer, DWORD count);
    DWORD AppendWritten(const void* buffer, DWORD count);
    bool Await(std::function<bool()> done) const;

    mutable std::mutex FMutex;
    mutable std::condition_variable FChanged;
    std::vector<Call> FCalls;
    std::vector<DCB> FWrittenDcbs;

    bool FOpenFails = false;
    bool FDeviceOpen = false;
    DCB FState{};
    DWORD FMask = 0;
    uint64_t FMaskChanges = 0;
    bool FWaitedBefore = false;
    uint64_t FMaskChangesAtLastWait = 0;
    DWORD FRaised = 0;
    DWORD FFailNextWait = 0;
    bool FWaiting = false;
    int FWaitsStarted = 0;
    int FClearCommErrorCalls = 0;
    std::function<void()> FClearCommErrorHook;

    std::string FInput;
    bool FInQueueOverridden = false;
    DWORD FInQueueOverride = 0;
    DWORD FOutQueue = 0;
    DWORD FErrorBits = 0;
    std::string FWritten;
    Transfer FWriteTransfer;
    Transfer FReadTransfer;
    std::map<const OVERLAPPED*, PendingTransfer> FPending;

    DWORD FModemStatus = 0;
    uint64_t FModemChanges = 0;
    uint64_t FModemChangesSeen = 0;
    DWORD FModemAnswer = 0;
    bool FModemWaiting = false;
    bool FModemCancelled = false;
    LineCounts FLineCounts;
    DWORD FCountsAnswer = 0;
    std::function<DWORD(DWORD)> FDriverRate;
    std::map<DWORD, DWORD> FEscapeAnswers;
    std::vector<Escape> FEscapes;

    HANDLE FNextEvent = 1;
    std::set<HANDLE> FOpenEvents;
};
