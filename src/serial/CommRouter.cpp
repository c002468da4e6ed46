/*
 * Sends each comm call to the layer that holds its handle: CreateFile chooses by the port name's
 * device path, and Route asks the network layer whether it owns the handle, else uses the local
 * one. Which layer took the last open is kept per thread, so OpenFailureReason reads the reason
 * from the layer that failed. Both layers record their failures through CommError's per-thread
 * code, which GetLastError returns.
 */
#include "serial/CommRouter.h"

#include "serial/CommError.h"
#include "serial/PortNames.h"

namespace {

// Which layer the last CreateFile on this thread went to; the events released
// after a failed open must not hide its reason.
thread_local bool tLastOpenWasNetwork = false;

}  // namespace

template <typename Call>
bool CommRouter::Route(HANDLE handle, Call call) {
    // Any handle the network layer does not hold, an unknown one included, goes to the local
    // layer.
    if (network_.Owns(handle)) {
        return call(network_);
    }
    return call(local_);
}

HANDLE CommRouter::CreateEvent() {
    return local_.CreateEvent();
}

HANDLE CommRouter::CreateFile(const std::string& name) {
    // rfind from position 0 only tests for the prefix, so "\\.\COM12" and "COM12" both look up
    // "COM12"; the local layer still gets the name exactly as given.
    const std::string devicePrefix = "\\\\.\\";
    const std::string comName =
        name.rfind(devicePrefix, 0) == 0 ? name.substr(devicePrefix.size()) : name;
    const std::optional<std::string> target = PortNames::DevicePath(comName);
    const std::optional<NetworkAddress> address =
        target ? NetworkAddress::Parse(*target) : std::nullopt;
    // A name with no device path, or a path that is no network address, opens locally; the flag is
    // set before the open, so the reason of a failed open is read from the same layer.
    tLastOpenWasNetwork = address.has_value();
    return address ? network_.Open(*address, *target) : local_.CreateFile(name);
}

std::string CommRouter::OpenFailureReason() {
    return tLastOpenWasNetwork ? NetworkCommApi::OpenFailureReason() : local_.OpenFailureReason();
}

bool CommRouter::CloseHandle(HANDLE handle) {
    return Route(handle, [&](auto& api) { return api.CloseHandle(handle); });
}

bool CommRouter::SetCommMask(HANDLE handle, DWORD mask) {
    return Route(handle, [&](auto& api) { return api.SetCommMask(handle, mask); });
}

bool CommRouter::GetCommMask(HANDLE handle, DWORD& mask) {
    return Route(handle, [&](auto& api) { return api.GetCommMask(handle, mask); });
}

// The wait blocks inside the owning layer; the router itself holds no lock.
bool CommRouter::WaitCommEvent(HANDLE handle, DWORD& events) {
    return Route(handle, [&](auto& api) { return api.WaitCommEvent(handle, events); });
}

bool CommRouter::SetupComm(HANDLE handle, DWORD inQueue, DWORD outQueue) {
    // Network handles succeed here without any call into that layer; other handles go to the local
    // layer.
    return network_.Owns(handle) || local_.SetupComm(handle, inQueue, outQueue);
}

bool CommRouter::PurgeComm(HANDLE handle, DWORD flags) {
    return Route(handle, [&](auto& api) { return api.PurgeComm(handle, flags); });
}

bool CommRouter::SetCommTimeouts(HANDLE handle, const COMMTIMEOUTS& timeouts) {
    return Route(handle, [&](auto& api) { return api.SetCommTimeouts(handle, timeouts); });
}

bool CommRouter::GetCommState(HANDLE handle, DCB& dcb) {
    return Route(handle, [&](auto& api) { return api.GetCommState(handle, dcb); });
}

bool CommRouter::SetCommState(HANDLE handle, const DCB& dcb) {
    return Route(handle, [&](auto& api) { return api.SetCommState(handle, dcb); });
}

bool CommRouter::EscapeCommFunction(HANDLE handle, DWORD function) {
    return Route(handle, [&](auto& api) { return api.EscapeCommFunction(handle, function); });
}

bool CommRouter::ClearCommError(HANDLE handle, DWORD& errors, COMSTAT* stat) {
    return Route(handle, [&](auto& api) { return api.ClearCommError(handle, errors, stat); });
}

bool CommRouter::ReadFile(HANDLE handle, void* buffer, DWORD count, DWORD& read,
                          OVERLAPPED& overlapped) {
    return Route(handle,
                 [&](auto& api) { return api.ReadFile(handle, buffer, count, read, overlapped); });
}

bool CommRouter::WriteFile(HANDLE handle, const void* buffer, DWORD count, DWORD& written,
                           OVERLAPPED& overlapped) {
    return Route(handle, [&](auto& api) {
        return api.WriteFile(handle, buffer, count, written, overlapped);
    });
}

bool CommRouter::GetOverlappedResult(HANDLE handle, OVERLAPPED& overlapped, DWORD& transferred,
                                     bool wait) {
    return Route(handle, [&](auto& api) {
        return api.GetOverlappedResult(handle, overlapped, transferred, wait);
    });
}

bool CommRouter::GetCommModemStatus(HANDLE handle, DWORD& status) {
    return Route(handle, [&](auto& api) { return api.GetCommModemStatus(handle, status); });
}

bool CommRouter::WaitModemChange(HANDLE handle, DWORD& status) {
    return Route(handle, [&](auto& api) { return api.WaitModemChange(handle, status); });
}

bool CommRouter::CancelModemWait(HANDLE handle) {
    return Route(handle, [&](auto& api) { return api.CancelModemWait(handle); });
}

bool CommRouter::GetLineCounts(HANDLE handle, LineCounts& counts) {
    return Route(handle, [&](auto& api) { return api.GetLineCounts(handle, counts); });
}

bool CommRouter::GetLineRate(HANDLE handle, DWORD& rate) {
    return Route(handle, [&](auto& api) { return api.GetLineRate(handle, rate); });
}

// Both layers write failures through CommError, so this code does not depend on which layer
// failed.
DWORD CommRouter::GetLastError() {
    return CommError::Last();
}
