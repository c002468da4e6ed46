/*
 * Starts a thread that reports the modem status once, then again at every change, until an error
 * or a cancel ends it. The destructor cancels the wait and joins that thread.
 */
#include "app/ModemLineWatch.h"

ModemLineWatch::ModemLineWatch(CommApi& api, HANDLE handle,
                               std::function<void(ModemReading)> report)
    : api_(api), handle_(handle), report_(std::move(report)) {
    thread_ = std::thread([this] { Run(); });
}

ModemLineWatch::~ModemLineWatch() {
    api_.CancelModemWait(handle_);
    thread_.join();
}

void ModemLineWatch::Run() {
    ModemReading reading;
    if (!api_.GetCommModemStatus(handle_, reading.Status)) {
        reading.Error = api_.GetLastError();
    }
    report_(reading);
    // ERROR_NOT_READY still goes on to waiting; any other error ends the thread after its one
    // report.
    if (reading.Error != ERROR_SUCCESS && reading.Error != ERROR_NOT_READY) {
        return;
    }
    for (;;) {
        // The reading is reset on each turn, so an earlier error code is not carried into the next
        // report.
        reading = {};
        if (!api_.WaitModemChange(handle_, reading.Status)) {
            reading.Error = api_.GetLastError();
            // An abort is the destructor's cancel, so it is not reported.
            if (reading.Error != ERROR_OPERATION_ABORTED) {
                report_(reading);
            }
            return;
        }
        report_(reading);
    }
}
