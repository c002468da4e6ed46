// Knowing a port's device again when it comes back: pseudo-terminals linked
// as COM ports, and a by-id folder of links.

#include "serial/PortIdentity.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "support/PtyDevice.h"

namespace fs = std::filesystem;

namespace {

class PortIdentityTest : public ::testing::Test {
  protected:
    PortIdentityTest() {
        std::string pattern = (fs::temp_directory_path() / "tarnvale-by-id-XXXXXX").string();
        byId = mkdtemp(pattern.data());
    }
    ~PortIdentityTest() override { fs::remove_all(byId); }

    void LinkById(const std::string& name, const std::string& device) const {
        fs::remove(fs::path(byId) / name);
        fs::create_symlink(device, fs::path(byId) / name);
    }

    ScopedPortsFolder ports;
    std::string byId;
};

TEST_F(PortIdentityTest, ADeviceWithoutByIdNameReturnsWhenItsNameResolvesAgain) {
    PtyDevice device(5, &ports);
    const PortIdentity identity = PortIdentity::Of(5, byId);
    EXPECT_EQ(identity.Number, 5);
    EXPECT_EQ(identity.ById, "");
    EXPECT_TRUE(identity.HasReturned(byId));
    device.Vanish();
    EXPECT_FALSE(identity.HasReturned(byId));  // the link dangles
    device.Return();
    EXPECT_TRUE(identity.HasReturned(byId));  // a new device under the same name
    ports.Unlink(5);
    EXPECT_FALSE(identity.HasReturned(byId));
}

// With a by-id name, only the device that name leads to counts: another
// adapter taking the same path is not the one that went.
TEST_F(PortIdentityTest, ADeviceWithAByIdNameReturnsOnlyAsThatDevice) {
    PtyDevice device(5, &ports);
    PtyDevice other(6, &ports);
    LinkById("usb-Maker_Board_42-if00", device.SlavePath());
    const PortIdentity identity = PortIdentity::Of(5, byId);
    EXPECT_EQ(identity.ById, "usb-Maker_Board_42-if00");
    EXPECT_TRUE(identity.HasReturned(byId));
    LinkById("usb-Maker_Board_42-if00", other.SlavePath());
    EXPECT_FALSE(identity.HasReturned(byId));
    fs::remove(fs::path(byId) / "usb-Maker_Board_42-if00");
    EXPECT_FALSE(identity.HasReturned(byId));
}

}  // namespace
