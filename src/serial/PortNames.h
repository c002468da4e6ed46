#pragma once

#include <optional>
#include <string>
#include <vector>

// Bridges the "COMn" port names (n = 1..255) to the serial devices of this
// machine, in this order:
//  1. Links in the ports folder: an entry named comN, either a symlink to the
//     device or a file whose first line is the device path or the address of
//     a port on another machine ("rfc2217://HOST:PORT", "tcp://HOST:PORT";
//     see NetworkAddress). A link wins.
//  2. Devices found under /sys/class/tty (those with a device behind them;
//     UARTs that report no hardware, type 0, are left out): ttyS<k> -> COM(k+1),
//     ttyUSB<k> -> COM(k+33), ttyACM<k> -> COM(k+65), ttyAMA<k> -> COM(k+97),
//     any other -> the next free number from 129, in name order.
// Nothing here opens a device; a name may resolve to a path that does not open.
class PortNames {
  public:
    struct Entry {
        int Number;          // n of "COMn"
        std::string Device;  // the device path, or a network port's address
    };

    static constexpr const char* kSysClassTty = "/sys/class/tty";

    // $TARNVALE_PORTS if set, else $XDG_CONFIG_HOME/tarnvale/ports, else
    // $HOME/.config/tarnvale/ports.
    static std::string PortsFolder();

    // The device behind "COMn" (the letters in any case); nullopt for a name
    // that is no COM name or a number that resolves to nothing.
    static std::optional<std::string> DevicePath(const std::string& comName,
                                                 const std::string& sysClassTty = kSysClassTty);

    // Every COM name that resolves, by ascending number.
    static std::vector<Entry> Table(const std::string& sysClassTty = kSysClassTty);

    // "COM" followed by the number.
    static std::string ComName(int number);
    // The number of a "COMn" name, or 0 when it is none (or n is outside 1..255).
    static int ComNumber(const std::string& comName);
};
