#pragma once

#include "serial/CommApi.h"
#include "serial/NetworkCommApi.h"
#include "serial/PosixCommApi.h"

// Every COM name behind one comm interface: a name that resolves
// (PortNames) to "rfc2217://" or "tcp://" opens through NetworkCommApi, any
// other through PosixCommApi; later calls go to whichever opened the handle.
// Events come from PosixCommApi. GetLastError gives the code of the last
// failed call made on this thread, whichever took it (CommError).
class CommRouter : public CommApi {
  public:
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
    std::string OpenFailureReason() override;

  private:
    // Runs call on the layer that owns handle.
    template <typename Call>
    bool Route(HANDLE handle, Call call);

    PosixCommApi local_;
    NetworkCommApi network_;
};
