#pragma once

#include <string>

#include "serial/PortNames.h"

// What the system knows of a serial device beyond its path, read straight
// from sysfs and /dev/serial/by-id (no udev library): for a USB adapter its
// maker and product as it reports them, and its stable by-id name. Nothing
// here opens the device; a path the system knows nothing of gets empty texts.
class PortDescription {
  public:
    static constexpr const char* kSerialById = "/dev/serial/by-id";

    // The name in byIdFolder whose link leads to device (both followed to
    // the real node), e.g. "usb-FTDI_FT232R_USB_UART_A50285BI-if00-port0";
    // empty when none does.
    static std::string ByIdName(const std::string& device,
                                const std::string& byIdFolder = kSerialById);

    // "FTDI FT232R USB UART (0403:6001)" for a USB device (the parts sysfs
    // has), else its by-id name; empty when the system says nothing.
    static std::string Of(const std::string& device,
                          const std::string& sysClassTty = PortNames::kSysClassTty,
                          const std::string& byIdFolder = kSerialById);
};
