/*
 * Records what COMn resolves to now, and later uses stat to check whether the same device has come
 * back; for a network port, Of keeps the server address and no by-id name.
 */
#include "serial/PortIdentity.h"

#include <sys/stat.h>

#include <filesystem>
#include <optional>

#include "serial/PortNames.h"

namespace fs = std::filesystem;

PortIdentity PortIdentity::Of(int number, const std::string& byIdFolder) {
    const std::optional<std::string> device = PortNames::DevicePath(PortNames::ComName(number));
    if (!device) {
        return {number, {}, {}};
    }
    if (std::optional<NetworkAddress> server = NetworkAddress::Parse(*device)) {
        return {number, {}, std::move(server)};
    }
    return {number, PortDescription::ByIdName(*device, byIdFolder), {}};
}

bool PortIdentity::HasReturned(const std::string& byIdFolder) const {
    const std::optional<std::string> device = PortNames::DevicePath(PortNames::ComName(Number));
    struct stat node {};
    // A name that no longer resolves, a path that fails stat, or a node that is not a character
    // device all count as not back.
    if (!device || stat(device->c_str(), &node) != 0 || !S_ISCHR(node.st_mode)) {
        return false;
    }
    if (ById.empty()) {
        return true;
    }
    struct stat named {};
    const std::string byIdPath = (fs::path(byIdFolder) / ById).string();
    // Comparing st_rdev requires the by-id link and the COMn path to name the same device number,
    // so another adapter at that path fails.
    return stat(byIdPath.c_str(), &named) == 0 && S_ISCHR(named.st_mode) &&
           named.st_rdev == node.st_rdev;
}
