// What the system says of a serial device: a sysfs tree laid out as the
// kernel lays out a USB adapter, and a by-id folder of links.

#include "serial/PortDescription.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>

#include "support/PtyDevice.h"

namespace fs = std::filesystem;

namespace {

class PortDescriptionTest : public ::testing::Test {
  protected:
    PortDescriptionTest() {
        // mkdtemp fills in the XXXXXX in place, giving each test a fresh folder that the
        // destructor removes.
        std::string pattern = (fs::temp_directory_path() / "tarnvale-sys-XXXXXX").string();
        root = mkdtemp(pattern.data());
        // These are the two folders that Of is pointed at in place of the real class and by-id
        // folders.
        fs::create_directories(root / "class/tty");
        fs::create_directories(root / "by-id");
    }
    ~PortDescriptionTest() override { fs::remove_all(root); }

    // /sys/class/tty/<tty>/device -> the port below a USB interface of the
    // device folder `usb`, which holds the given attribute files.
    void UsbTty(const std::string& tty, const std::string& usb,
                const std::map<std::string, std::string>& attributes) {
        const fs::path device = root / "devices" / usb;
        // The port sits two folders below `device`, under an interface folder named `<usb>:1.0`,
        // while the attribute files sit in `device` itself.
        const fs::path port = device / (usb + ":1.0") / tty;
        fs::create_directories(port);
        for (const auto& [name, value] : attributes) {
            std::ofstream(device / name) << value << "\n";
        }
        fs::create_directories(root / "class/tty" / tty);
        // The tty's `device` entry is a link to the port folder.
        fs::create_symlink(port, root / "class/tty" / tty / "device");
    }
    std::string Of(const std::string& device) const {
        return PortDescription::Of(device, (root / "class/tty").string(),
                                   (root / "by-id").string());
    }

    fs::path root;
};

TEST_F(PortDescriptionTest, AUsbAdapterIsNamedByItsMakerProductAndIds) {
    UsbTty("ttyUSB0", "1-1",
           {{"idVendor", "0403"},
            {"idProduct", "6001"},
            {"manufacturer", "FTDI"},
            {"product", "FT232R USB UART"}});
    UsbTty("ttyACM0", "1-2", {{"idVendor", "2e8a"}, {"idProduct", "000a"}});
    // A tty with a device but no USB attribute files.
    fs::create_directories(root / "class/tty/ttyS0/device");
    // With maker and product names present, the result is "maker product (vendor:product)"; with
    // only the ids, it is just "vendor:product"; a tty without attributes or without an entry
    // gives "".
    EXPECT_EQ(Of("/dev/ttyUSB0"), "FTDI FT232R USB UART (0403:6001)");
    EXPECT_EQ(Of("/dev/ttyACM0"), "2e8a:000a");
    EXPECT_EQ(Of("/dev/ttyS0"), "");
    EXPECT_EQ(Of("/dev/ttyUSB9"), "");
}

TEST_F(PortDescriptionTest, ADeviceWithoutUsbDataIsNamedByItsByIdLink) {
    // A pseudo-terminal gives a real device path for the link to point at, and it has no entry in
    // the fake class folder, so the name has to come from the by-id link.
    PtyDevice device(3);
    fs::create_symlink(device.SlavePath(), root / "by-id/usb-Maker_Thing_123-if00");
    EXPECT_EQ(Of(device.SlavePath()), "usb-Maker_Thing_123-if00");
    EXPECT_EQ(PortDescription::ByIdName(device.SlavePath(), (root / "by-id").string()),
              "usb-Maker_Thing_123-if00");
    // No link in the folder points at /dev/null.
    EXPECT_EQ(PortDescription::ByIdName("/dev/null", (root / "by-id").string()), "");
}

}  // namespace
