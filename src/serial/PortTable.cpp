/*
 * Keeps a transport's open ports in a map guarded by its own mutex. Each call looks up the record
 * under that lock, holds a shared_ptr to it, and then works under the record's Mutex. So
 * CloseHandle can remove a handle while calls that already hold the pointer finish on a record
 * that stays alive.
 */
#include "serial/PortTable.h"

#include "serial/CommError.h"

void PortTable::Add(HANDLE handle, std::shared_ptr<PortRecord> port) {
    std::lock_guard lock(mutex_);
    ports_[handle] = std::move(port);
}

std::shared_ptr<PortRecord> PortTable::Find(HANDLE handle) {
    std::lock_guard lock(mutex_);
    const auto found = ports_.find(handle);
    return found == ports_.end() ? nullptr : found->second;
}

std::shared_ptr<PortRecord> PortTable::StartTransfer(HANDLE handle, OVERLAPPED& overlapped,
                                                     bool isRead, DWORD& moved) {
    moved = 0;
    // The OVERLAPPED is prepared before the lookup, so it is reset even when the handle is
    // unknown.
    overlapped.Start(isRead);
    std::shared_ptr<PortRecord> port = Find(handle);
    if (!port) {
        CommError::Fail(ERROR_INVALID_HANDLE);
    }
    return port;
}

template <typename Use>
bool PortTable::WithPort(HANDLE handle, Use use) {
    const std::shared_ptr<PortRecord> port = Find(handle);
    if (!port) {
        return CommError::Fail(ERROR_INVALID_HANDLE);
    }
    std::lock_guard lock(port->Mutex);
    use(*port);
    return true;
}

bool PortTable::CloseHandle(HANDLE handle) {
    std::shared_ptr<PortRecord> port;
    {
        std::lock_guard lock(mutex_);
        const auto found = ports_.find(handle);
        if (found == ports_.end()) {
            return CommError::Fail(ERROR_INVALID_HANDLE);
        }
        port = found->second;
        // Erasing under the table lock makes a second CloseHandle of the same handle fail with
        // ERROR_INVALID_HANDLE; the record stays alive through port.
        ports_.erase(found);
    }
    {
        std::lock_guard lock(port->Mutex);
        port->Events.Closed = true;
        port->OnClosed();
    }
    // Wake runs after the record's lock is released, so a waiter woken from Sleep can take the
    // lock at once and see Closed.
    port->Wake();
    return true;
}

bool PortTable::SetCommMask(HANDLE handle, DWORD mask) {
    const std::shared_ptr<PortRecord> port = Find(handle);
    if (!port) {
        return CommError::Fail(ERROR_INVALID_HANDLE);
    }
    {
        std::lock_guard lock(port->Mutex);
        port->Events.SetMask(mask);
        port->MaskChanged();
    }
    port->Wake();
    return true;
}

bool PortTable::GetCommMask(HANDLE handle, DWORD& mask) {
    return WithPort(handle, [&](PortRecord& port) { mask = port.Events.Mask(); });
}

bool PortTable::WaitCommEvent(HANDLE handle, DWORD& events) {
    events = 0;
    const std::shared_ptr<PortRecord> port = Find(handle);
    if (!port) {
        return CommError::Fail(ERROR_INVALID_HANDLE);
    }
    std::unique_lock lock(port->Mutex);
    // Sleep is handed the lock so that the transport can release it while it blocks and take it
    // back before Events.Wait looks again.
    const DWORD result = port->Events.Wait(events, [&] { return port->Sleep(lock); });
    return result == ERROR_SUCCESS || CommError::Fail(result);
}

bool PortTable::SetCommTimeouts(HANDLE handle, const COMMTIMEOUTS& timeouts) {
    return WithPort(handle, [&](PortRecord& port) { port.Timeouts = timeouts; });
}

bool PortTable::GetCommState(HANDLE handle, DCB& dcb) {
    return WithPort(handle, [&](PortRecord& port) { dcb = port.State; });
}
