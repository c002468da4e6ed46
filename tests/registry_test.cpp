/*
 * Checks TRegistry against keys that a ScopedFixedRegistry installs: a key opens by its path in
 * any case, with or without a leading backslash, and only the exact key under the chosen root. Key
 * info gives the value count and the longest name and data lengths. Value names come back in the
 * order they were stored. ReadString throws for data that is not a string, for a missing value and
 * on a closed key. Without a fixed registry, the serial ports key maps each pseudo-terminal
 * device's path to its COM name.
 */
#include "serial/Registry.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/FixedRegistry.h"
#include "support/PtyDevice.h"
#include "support/QStringPrinter.h"

namespace {

// Backslashes are doubled only for the C++ literal; the tests also open this path in mixed case
// and with a leading backslash.
const std::string SerialComm = "HARDWARE\\DEVICEMAP\\SERIALCOMM";

// SetUp installs a key but opens nothing, so each test decides when the key is open.
class RegistryTest : public ::testing::Test {
  protected:
    void SetUp() override {
        RegistryKey key;
        // Kept in this order because GetValueNames must return the names in it; the nullopt data
        // is the one value that cannot be read as a string.
        key.Values = {{"/dev/ttyS0", "COM1"},
                      {"/dev/ttyUSB0", "COM34"},
                      {"empty", ""},
                      {"binary", std::nullopt}};
        fixed.SetKey(HKEY_LOCAL_MACHINE, SerialComm, key);
        registry.RootKey = HKEY_LOCAL_MACHINE;
    }

    // Declared before registry, so it is constructed first and destroyed last.
    ScopedFixedRegistry fixed;
    TRegistry registry;
};

TEST_F(RegistryTest, OpensAKeyByPathInAnyCaseBelowItsRootOnly) {
    EXPECT_TRUE(registry.OpenKeyReadOnly("hardware\\DeviceMap\\serialcomm"));
    EXPECT_TRUE(registry.OpenKeyReadOnly("\\" + SerialComm));
    // A parent of a stored key does not open as a key of its own.
    EXPECT_FALSE(registry.OpenKeyReadOnly("HARDWARE\\DEVICEMAP"));
    registry.RootKey = HKEY_CURRENT_USER;
    EXPECT_FALSE(registry.OpenKeyReadOnly(SerialComm));
}

TEST_F(RegistryTest, ReadsValueNamesInOrderAndTheirStringData) {
    ASSERT_TRUE(registry.OpenKeyReadOnly(SerialComm));
    TRegKeyInfo info;
    ASSERT_TRUE(registry.GetKeyInfo(info));
    EXPECT_EQ(info.NumValues, 4);
    EXPECT_EQ(info.MaxValueLen, 12);  // "/dev/ttyUSB0"
    EXPECT_EQ(info.MaxDataLen, 5);    // "COM34"

    // Starts with a stale entry, so the check shows GetValueNames replaces the vector's contents
    // rather than appending to them.
    std::vector<std::string> names{"left over"};
    registry.GetValueNames(names);
    EXPECT_EQ(names, (std::vector<std::string>{"/dev/ttyS0", "/dev/ttyUSB0", "empty", "binary"}));
    EXPECT_EQ(registry.ReadString("/dev/ttyUSB0"), "COM34");
    // Value names match in any case, like key paths.
    EXPECT_EQ(registry.ReadString("/DEV/TTYS0"), "COM1");
    EXPECT_EQ(registry.ReadString("empty"), "");
}

TEST_F(RegistryTest, RefusesValuesThatCannotBeReadAsStrings) {
    ASSERT_TRUE(registry.OpenKeyReadOnly(SerialComm));
    EXPECT_THROW(registry.ReadString("binary"), ERegistryException);
    EXPECT_THROW(registry.ReadString("missing"), ERegistryException);
    registry.CloseKey();
    // After CloseKey, even a value that exists throws.
    EXPECT_THROW(registry.ReadString("/dev/ttyS0"), ERegistryException);
}

TEST_F(RegistryTest, AClosedOrUnreadableKeyHasNoInformationAndNoValues) {
    TRegKeyInfo info;
    // No key has been opened yet, so the info call fails and the names are cleared.
    EXPECT_FALSE(registry.GetKeyInfo(info));
    std::vector<std::string> names{"left over"};
    registry.GetValueNames(names);
    EXPECT_TRUE(names.empty());

    RegistryKey unreadable;
    unreadable.InfoReadable = false;
    fixed.SetKey(HKEY_LOCAL_MACHINE, "SOFTWARE\\Locked", unreadable);
    ASSERT_TRUE(registry.OpenKeyReadOnly("SOFTWARE\\Locked"));
    EXPECT_FALSE(registry.GetKeyInfo(info));
}

// Without a fixed registry, the serial ports key holds one value per port
// that PortNames knows, named by its device, in ascending port order.
TEST(MachineRegistryTest, SerialPortsAreThePortsOfPortNames) {
    ScopedPortsFolder ports;
    PtyDevice com7(7, &ports);
    // Created as port 7 and then port 3; the expected order COM3, COM7 shows the values are sorted
    // by port, not by creation. The loop keeps only these two paths because the machine may have
    // other ports.
    PtyDevice com3(3, &ports);
    TRegistry registry;
    registry.RootKey = HKEY_LOCAL_MACHINE;
    ASSERT_TRUE(registry.OpenKeyReadOnly(SerialComm));
    TRegKeyInfo info;
    EXPECT_TRUE(registry.GetKeyInfo(info));
    std::vector<std::string> names;
    registry.GetValueNames(names);
    std::vector<std::string> linked;
    for (const std::string& name : names) {
        if (name == com3.SlavePath() || name == com7.SlavePath()) {
            linked.push_back(registry.ReadString(name));
        }
    }
    EXPECT_EQ(linked, (std::vector<std::string>{"COM3", "COM7"}));

    registry.RootKey = HKEY_CURRENT_USER;
    EXPECT_FALSE(registry.OpenKeyReadOnly(SerialComm));
    registry.RootKey = HKEY_LOCAL_MACHINE;
    EXPECT_FALSE(registry.OpenKeyReadOnly("SOFTWARE"));
}

}  // namespace
