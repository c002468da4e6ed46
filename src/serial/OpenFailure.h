#pragma once

#include <optional>
#include <string>

// Why a serial device would not open, said so that a Linux user can act on
// it: the device path and the reason on the first line, then what was found
// and, where there is one, the fix. The reasons: no device behind the name
// (with the ports that do exist, or the ports-folder link that dangles), no
// permission (the device's group and mode, whether the user is in that group,
// and how to get in), held by another program (which process, found through
// /proc as fuser does, or who holds its lock), and not a serial device at all
// (a regular file, a FIFO, the controlling terminal).
//
// It looks at the machine as it is when called (the device node, the user's
// groups, /proc), so call it right after the failed step. Whatever cannot be
// read there (another user's processes) is skipped; describing never fails.
class OpenFailure {
  public:
    // comName: the "COMn" name asked for; device: the path it resolved to
    // (nullopt: none); error: the errno of the step that failed (EWOULDBLOCK
    // for a lock that is taken). Lines are separated by "\n".
    static std::string Describe(const std::string& comName,
                                const std::optional<std::string>& device, int error);
    // The device is the terminal this program runs in (refused as a port,
    // whatever name reached it).
    static std::string ControllingTerminal(const std::string& comName, const std::string& device);
};
