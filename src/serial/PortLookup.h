#pragma once

#include <string>

// Which "COMn" a port named from outside the window is: "COMn" itself (any
// case), or a device path, found in the ports table (PortNames) by the
// device it leads to, so /dev/serial/by-id/... and a ports-folder link to
// /dev/ttyUSB0 both find the COM name of /dev/ttyUSB0. Nothing is opened.
// 0 when the name is neither, or no COM name leads to that device.
int PortNumberFor(const std::string& port);

// The device behind "COMn" with its links followed (a network port's
// address as it is); empty when the number resolves to nothing.
std::string DeviceOfPort(int number);
