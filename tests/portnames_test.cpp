// "COMn" names to device paths: links in the ports folder, then the serial
// devices found in sysfs.

#include "serial/PortNames.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>

#include "support/PtyDevice.h"

namespace fs = std::filesystem;

namespace {

// Sets (or, with nullptr, removes) an environment variable for one test.
class ScopedEnv {
  public:
    ScopedEnv(const char* name, const char* value) : FName(name) {
        // The value is copied because setenv may invalidate the pointer that getenv returned.
        if (const char* previous = std::getenv(name)) {
            FPrevious = previous;
        }
        if (value) {
            setenv(name, value, 1);
        } else {
            unsetenv(name);
        }
    }
    // The earlier value is restored, or the variable is unset if there was none; nested scopes
    // undo in reverse order.
    ~ScopedEnv() {
        if (FPrevious) {
            setenv(FName, FPrevious->c_str(), 1);
        } else {
            unsetenv(FName);
        }
    }

  private:
    // Only the pointer is kept, so the name must outlive this object; the tests pass string
    // literals.
    const char* FName;
    std::optional<std::string> FPrevious;
};

// A fake /sys/class/tty: each entry a folder, with `device` when a device is
// behind it and `type` for UARTs.
class FakeSysClassTty {
  public:
    // FFolder is declared before FRoot, so it already exists when FRoot is built from its path.
    FakeSysClassTty() : FRoot(fs::path(FFolder.Path()) / "sys-class-tty") {
        fs::create_directories(FRoot);
    }
    void Add(const std::string& name, bool hasDevice = true, const char* uartType = nullptr) {
        fs::create_directories(FRoot / name);
        if (hasDevice) {
            fs::create_directories(FRoot / name / "device");
        }
        if (uartType) {
            // A `type` of "0" marks a UART slot with no hardware, and that tty is left out of the
            // table.
            std::ofstream(FRoot / name / "type") << uartType << "\n";
        }
    }
    std::string Path() const { return FRoot.string(); }
    const ScopedPortsFolder& Ports() const { return FFolder; }

  private:
    ScopedPortsFolder FFolder;  // also keeps real links of the machine out
    fs::path FRoot;
};

// Reduces entries to (number, device) pairs so that whole tables compare in one check.
std::vector<std::pair<int, std::string>> Pairs(const std::vector<PortNames::Entry>& entries) {
    std::vector<std::pair<int, std::string>> pairs;
    for (const PortNames::Entry& entry : entries) {
        pairs.emplace_back(entry.Number, entry.Device);
    }
    return pairs;
}

TEST(PortNames, PortsFolderComesFromTheEnvironment) {
    {
        // TARNVALE_PORTS comes first, then XDG_CONFIG_HOME/tarnvale/ports, then
        // HOME/.config/tarnvale/ports.
        ScopedEnv ports("TARNVALE_PORTS", "/somewhere/ports");
        EXPECT_EQ(PortNames::PortsFolder(), "/somewhere/ports");
    }
    // Unset for the rest of the test so the lookup falls through to the next source.
    ScopedEnv ports("TARNVALE_PORTS", nullptr);
    {
        ScopedEnv config("XDG_CONFIG_HOME", "/cfg");
        EXPECT_EQ(PortNames::PortsFolder(), "/cfg/tarnvale/ports");
    }
    ScopedEnv config("XDG_CONFIG_HOME", nullptr);
    ScopedEnv home("HOME", "/home/someone");
    EXPECT_EQ(PortNames::PortsFolder(), "/home/someone/.config/tarnvale/ports");
}

TEST(PortNames, ComNumbers) {
    struct Case {
        const char* name;
        int number;
    };
    // Only COM1 to COM255 give a number, with the prefix matched in any case; a leading zero,
    // trailing characters, COM0, an empty name or another prefix all give 0.
    const Case cases[] = {{"COM1", 1},   {"com7", 7},    {"Com255", 255}, {"COM0", 0},
                          {"COM256", 0}, {"COM01", 0},   {"COM", 0},      {"LPT1", 0},
                          {"COM1 ", 0},  {"COM1000", 0}, {"", 0},         {"COMx", 0}};
    for (const Case& c : cases) {
        EXPECT_EQ(PortNames::ComNumber(c.name), c.number) << c.name;
    }
    EXPECT_EQ(PortNames::ComName(12), "COM12");
}

TEST(PortNames, LinksInThePortsFolder) {
    FakeSysClassTty sys;
    const fs::path folder = sys.Ports().Path();
    sys.Ports().Link(2, "/dev/ttyUSB7");
    // The relative target is joined to the folder without being resolved, so the expected path is
    // the folder followed by ../pts/4.
    fs::create_symlink("../pts/4", folder / "com3");  // relative to the folder
    // A plain file names its device on the first line, with the spaces trimmed; later lines are
    // ignored.
    std::ofstream(folder / "com4") << "  /dev/ttyACM0  \nignored\n";
    std::ofstream(folder / "com5") << "\n";  // empty: no device
    std::ofstream(folder / "com0") << "/dev/ttyS9\n";
    // Only lower-case comN names from com1 up count, so com0, COM6 and notes.txt are not entries.
    std::ofstream(folder / "COM6") << "/dev/ttyS9\n";  // names are lower-case comN
    std::ofstream(folder / "notes.txt") << "/dev/ttyS9\n";

    EXPECT_EQ(PortNames::DevicePath("COM2", sys.Path()), "/dev/ttyUSB7");
    EXPECT_EQ(PortNames::DevicePath("com2", sys.Path()), "/dev/ttyUSB7");
    EXPECT_EQ(PortNames::DevicePath("COM3", sys.Path()), (folder / "../pts/4").string());
    EXPECT_EQ(PortNames::DevicePath("COM4", sys.Path()), "/dev/ttyACM0");
    EXPECT_EQ(PortNames::DevicePath("COM5", sys.Path()), std::nullopt);
    EXPECT_EQ(PortNames::DevicePath("COM6", sys.Path()), std::nullopt);
    // COM1 has neither a link nor a sysfs device.
    EXPECT_EQ(PortNames::DevicePath("COM1", sys.Path()), std::nullopt);
    EXPECT_EQ(PortNames::DevicePath("LPT2", sys.Path()), std::nullopt);
    // Ordered by number, holding only the valid links.
    EXPECT_EQ(Pairs(PortNames::Table(sys.Path())), (std::vector<std::pair<int, std::string>>{
                                                       {2, "/dev/ttyUSB7"},
                                                       {3, (folder / "../pts/4").string()},
                                                       {4, "/dev/ttyACM0"},
                                                   }));
}

TEST(PortNames, DiscoveredDevicesAndTheirNumbers) {
    FakeSysClassTty sys;
    sys.Add("ttyS0", true, "4");
    sys.Add("ttyS1", true, "0");  // a UART slot with no hardware
    // ttyS3 still gets 4 although ttyS2 is absent: here the number is the block's base plus the
    // tty index.
    sys.Add("ttyS3");
    sys.Add("ttyUSB0");
    sys.Add("ttyACM2");
    sys.Add("ttyAMA1");
    sys.Add("ttyXRUSB0");
    sys.Add("rfcomm0");
    sys.Add("tty1", false);  // a virtual console: no device behind it
    sys.Add("ttyS300");      // beyond COM255
    // The blocks seen here start at 1 for ttyS, 33 for ttyUSB, 65 for ttyACM and 97 for ttyAMA, so
    // ttyACM2 gives 67 and ttyAMA1 gives 98; rfcomm0 and ttyXRUSB0 take 129 and 130. tty1, with no
    // device, and ttyS300, above 255, are left out.
    EXPECT_EQ(Pairs(PortNames::Table(sys.Path())), (std::vector<std::pair<int, std::string>>{
                                                       {1, "/dev/ttyS0"},
                                                       {4, "/dev/ttyS3"},
                                                       {33, "/dev/ttyUSB0"},
                                                       {67, "/dev/ttyACM2"},
                                                       {98, "/dev/ttyAMA1"},
                                                       {129, "/dev/rfcomm0"},
                                                       {130, "/dev/ttyXRUSB0"},
                                                   }));
    EXPECT_EQ(PortNames::DevicePath("COM33", sys.Path()), "/dev/ttyUSB0");
    // COM2 would be ttyS1, which was left out as empty hardware.
    EXPECT_EQ(PortNames::DevicePath("COM2", sys.Path()), std::nullopt);
}

TEST(PortNames, LinksWinAndTakeTheirNumbers) {
    FakeSysClassTty sys;
    sys.Add("ttyUSB0");
    sys.Add("rfcomm0");
    sys.Add("ttyXRUSB0");
    sys.Ports().Link(33, "/dev/pts/9");
    sys.Ports().Link(129, "/dev/pts/8");
    // The link on 33 replaces ttyUSB0, which is not renumbered. The link on 129 pushes rfcomm0 and
    // ttyXRUSB0 up to 130 and 131.
    EXPECT_EQ(Pairs(PortNames::Table(sys.Path())), (std::vector<std::pair<int, std::string>>{
                                                       {33, "/dev/pts/9"},
                                                       {129, "/dev/pts/8"},
                                                       {130, "/dev/rfcomm0"},
                                                       {131, "/dev/ttyXRUSB0"},
                                                   }));
    EXPECT_EQ(PortNames::DevicePath("COM33", sys.Path()), "/dev/pts/9");
}

TEST(PortNames, MissingSysfsAndFolderGiveNothing) {
    // The ports folder is pointed away so the machine's own links are not read; with both sources
    // missing, the table is empty.
    ScopedEnv ports("TARNVALE_PORTS", "/nonexistent/tarnvale-ports");
    EXPECT_TRUE(PortNames::Table("/nonexistent/sys-class-tty").empty());
    EXPECT_EQ(PortNames::DevicePath("COM1", "/nonexistent/sys-class-tty"), std::nullopt);
}

}  // namespace
