#pragma once

#include <map>
#include <memory>
#include <mutex>

#include "serial/CommApi.h"
#include "serial/PortRecord.h"

// The open ports of one transport by handle, and the comm calls every
// transport answers alike from the port record alone. A handle that is not
// in the table fails with ERROR_INVALID_HANDLE (CommError). Safe from any
// thread: the table has its own lock, each port its record's.
class PortTable {
  public:
    void Add(HANDLE handle, std::shared_ptr<PortRecord> port);
    // nullptr when handle is not open here.
    std::shared_ptr<PortRecord> Find(HANDLE handle);
    // The start of ReadFile and WriteFile: nothing moved yet, overlapped
    // cleared for a new transfer, and the port; nullptr (the error set) when
    // handle is not open here.
    std::shared_ptr<PortRecord> StartTransfer(HANDLE handle, OVERLAPPED& overlapped, bool isRead,
                                              DWORD& moved);

    // Takes the port out of the table, marks it closed (ending a wait in
    // progress) and lets the record say its last words (PortRecord::OnClosed).
    bool CloseHandle(HANDLE handle);
    bool SetCommMask(HANDLE handle, DWORD mask);
    bool GetCommMask(HANDLE handle, DWORD& mask);
    bool WaitCommEvent(HANDLE handle, DWORD& events);
    bool SetCommTimeouts(HANDLE handle, const COMMTIMEOUTS& timeouts);
    bool GetCommState(HANDLE handle, DCB& dcb);

  private:
    // Runs use on the port's record with its lock held.
    template <typename Use>
    bool WithPort(HANDLE handle, Use use);

    std::mutex mutex_;  // ports_
    std::map<HANDLE, std::shared_ptr<PortRecord>> ports_;
};
