#pragma once

#include <functional>
#include <thread>

#include "serial/CommApi.h"

// The input modem lines of one open port as they change: what the device
// answers, or why it cannot.
struct ModemReading {
    DWORD Status = 0;             // MS_* bits, when Error is ERROR_SUCCESS
    DWORD Error = ERROR_SUCCESS;  // ERROR_NOT_SUPPORTED: the device has no lines
};

// Watches the modem lines of an open port on a thread of its own, waiting in
// the device's own wait (WaitModemChange), so nothing runs while the lines
// rest. Reports the lines once at the start and again at every change, on
// that thread; a device that cannot tell its lines, or fails, is reported
// once with the code and the watch ends (ERROR_NOT_READY, a server that has
// not told them yet, is reported and the watch goes on). Destroying it ends
// the wait (CancelModemWait) and joins the thread; the port must still be
// open then.
class ModemLineWatch {
  public:
    ModemLineWatch(CommApi& api, HANDLE handle, std::function<void(ModemReading)> report);
    ~ModemLineWatch();
    ModemLineWatch(const ModemLineWatch&) = delete;
    ModemLineWatch& operator=(const ModemLineWatch&) = delete;

  private:
    void Run();

    CommApi& api_;
    HANDLE handle_;
    std::function<void(ModemReading)> report_;
    std::thread thread_;
};
