/*
 * Implements CommApi with every call refusing. CreateEvent and CreateFile return
 * INVALID_HANDLE_VALUE, each boolean call returns false without touching its output arguments, and
 * GetLastError reports a missing file. Code above it therefore takes the same path as when no port
 * can be opened.
 */
#pragma once

#include "platform/CommApi.h"

// The serial devices of this machine, over a Linux tty. Not yet connected to
// the devices: every operation fails.
class PosixCommApi : public CommApi {
  public:
    HANDLE CreateEvent() override { return Fail(); }
    HANDLE CreateFile(const std::string&) override { return Fail(); }
    bool CloseHandle(HANDLE) override { return false; }
    bool SetCommMask(HANDLE, DWORD) override { return false; }
    bool GetCommMask(HANDLE, DWORD&) override { return false; }
    bool WaitCommEvent(HANDLE, DWORD&) override { return false; }
    bool SetupComm(HANDLE, DWORD, DWORD) override { return false; }
    bool PurgeComm(HANDLE, DWORD) override { return false; }
    bool SetCommTimeouts(HANDLE, const COMMTIMEOUTS&) override { return false; }
    bool GetCommState(HANDLE, DCB&) override { return false; }
    bool SetCommState(HANDLE, const DCB&) override { return false; }
    bool EscapeCommFunction(HANDLE, DWORD) override { return false; }
    bool ClearCommError(HANDLE, DWORD&, COMSTAT&) override { return false; }
    bool ReadFile(HANDLE, void*, DWORD, DWORD&, OVERLAPPED&) override { return false; }
    bool WriteFile(HANDLE, const void*, DWORD, DWORD&, OVERLAPPED&) override { return false; }
    bool GetOverlappedResult(HANDLE, OVERLAPPED&, DWORD&, bool) override { return false; }
    // The code is the same whichever call failed, so it never tells a bad setting apart from an
    // absent port.
    DWORD GetLastError() override { return ERROR_FILE_NOT_FOUND; }

  private:
    // Shared by both calls that hand out handles.
    static HANDLE Fail() { return INVALID_HANDLE_VALUE; }
};
