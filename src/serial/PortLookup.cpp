#include "serial/PortLookup.h"

#include <filesystem>
#include <optional>

#include "serial/NetworkAddress.h"
#include "serial/PortNames.h"

namespace fs = std::filesystem;

namespace {

// The path with its links followed; as it is when that fails (a device that
// is gone) or when it is a network port's address.
std::string Followed(const std::string& device) {
    if (NetworkAddress::Parse(device)) {
        return device;
    }
    std::error_code error;
    const fs::path canonical = fs::canonical(device, error);
    return error ? device : canonical.string();
}

}  // namespace

int PortNumberFor(const std::string& port) {
    if (const int number = PortNames::ComNumber(port); number > 0) {
        return number;
    }
    if (port.empty() || port.front() != '/') {
        return 0;
    }
    const std::string wanted = Followed(port);
    for (const PortNames::Entry& entry : PortNames::Table()) {
        if (Followed(entry.Device) == wanted) {
            return entry.Number;
        }
    }
    return 0;
}

std::string DeviceOfPort(int number) {
    const std::optional<std::string> device = PortNames::DevicePath(PortNames::ComName(number));
    return device ? Followed(*device) : std::string();
}
