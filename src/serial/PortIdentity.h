#pragma once

#include <optional>
#include <string>

#include "serial/NetworkAddress.h"
#include "serial/PortDescription.h"

// Which device a port was, so that it can be known again when it comes back
// (an adapter unplugged and plugged in, a board that resets as it is
// flashed): its "COMn" number, which a ports-folder link or the discovery
// rule resolves anew, and, where the device has one, its stable
// /dev/serial/by-id name; for a port served over the network, the server's
// address instead. Nothing here opens a device or connects.
struct PortIdentity {
    int Number = 0;
    std::string ById;                      // empty: the device had none
    std::optional<NetworkAddress> Server;  // a network port's server

    // The identity of the device that COMnumber resolves to now.
    static PortIdentity Of(int number,
                           const std::string& byIdFolder = PortDescription::kSerialById);

    // Whether the device is there again: COMn resolves to a character device
    // that exists, and where there is a by-id name, that name leads to it.
    // So a link that is made again under the same name, or the same device
    // path coming back, counts; a different adapter taking the path does not.
    // Never true of a network port: only connecting tells (ServerProbe).
    bool HasReturned(const std::string& byIdFolder = PortDescription::kSerialById) const;
};
