#include <gtest/gtest.h>

#include <QAbstractItemView>
#include <QApplication>
#include <QStringList>
#include <optional>
#include <string>
#include <vector>

#include "serial/Registry.h"
#include "support/FixedRegistry.h"
#include "support/PtyDevice.h"
#include "support/QStringPrinter.h"
#include "support/ScriptedDialogs.h"
#include "support/ShownToolTip.h"
#include "support/TestApplication.h"
#include "widgets/CommPortNoBox.h"

namespace {

const std::string SerialComm = "HARDWARE\\DEVICEMAP\\SERIALCOMM";

QStringList Items(const QComboBox& box) {
    QStringList items;
    for (int i = 0; i < box.count(); ++i) {
        items << box.itemText(i);
    }
    return items;
}

class PortListTest : public ::testing::Test {
  protected:
    void SetPorts(std::vector<RegistryValue> values, bool infoReadable = true) {
        RegistryKey key;
        key.InfoReadable = infoReadable;
        key.Values = std::move(values);
        registry.SetKey(HKEY_LOCAL_MACHINE, SerialComm, key);
    }

    QApplication& app = TestApplication();
    ScopedFixedRegistry registry;
    ScopedScriptedDialogs dialogs;
    TCommPortNoBox box;
};

TEST_F(PortListTest, ListsThePortsInRegistryOrderAndShowsTheFirst) {
    SetPorts({{"/dev/ttyS0", "COM1"}, {"/dev/ttyUSB0", "COM3"}});
    EXPECT_TRUE(box.TryFillPortList());
    EXPECT_EQ(Items(box), (QStringList{"COM1", "COM3"}));
    EXPECT_EQ(box.currentText(), "COM1");
    EXPECT_TRUE(box.isEditable());
}

TEST_F(PortListTest, FillingTwiceListsEveryPortTwice) {
    SetPorts({{"/dev/ttyS0", "COM1"}, {"/dev/ttyUSB0", "COM3"}});
    box.FillPortList();
    box.setEditText("COM7");
    box.FillPortList();
    EXPECT_EQ(Items(box), (QStringList{"COM1", "COM3", "COM1", "COM3"}));
    EXPECT_EQ(box.currentText(), "COM1");
}

TEST_F(PortListTest, AKeyWithoutValuesEmptiesTheText) {
    SetPorts({});
    box.setEditText("typed");
    EXPECT_TRUE(box.TryFillPortList());
    EXPECT_EQ(box.count(), 0);
    EXPECT_EQ(box.currentText(), "");
}

TEST_F(PortListTest, AnEmptyValueAddsAnEmptyItem) {
    SetPorts({{"/dev/ttyS0", ""}, {"/dev/ttyS1", "COM2"}});
    EXPECT_TRUE(box.TryFillPortList());
    EXPECT_EQ(Items(box), (QStringList{"", "COM2"}));
    EXPECT_EQ(box.currentText(), "");
}

TEST_F(PortListTest, AMissingKeyChangesNothing) {
    box.setEditText("typed");
    EXPECT_TRUE(box.TryFillPortList());
    EXPECT_EQ(box.count(), 0);
    EXPECT_EQ(box.currentText(), "typed");
}

TEST_F(PortListTest, UnreadableKeyInformationShowsGetNg) {
    SetPorts({{"/dev/ttyS0", "COM1"}}, /*infoReadable=*/false);
    EXPECT_TRUE(box.TryFillPortList());
    EXPECT_EQ(box.count(), 0);
    EXPECT_EQ(box.currentText(), "GET NG");
}

// The list stops at the value it cannot read; what came before stays, the
// text is untouched, and nobody is told.
TEST_F(PortListTest, AnUnreadableValueStopsTheListQuietly) {
    SetPorts({{"/dev/ttyS0", "COM1"}, {"/dev/odd", std::nullopt}, {"/dev/ttyS2", "COM3"}});
    box.setEditText("typed");
    EXPECT_FALSE(box.TryFillPortList());
    EXPECT_EQ(Items(box), (QStringList{"COM1"}));
    EXPECT_EQ(box.currentText(), "typed");
    EXPECT_TRUE(dialogs->shown.empty());
    EXPECT_THROW(box.FillPortList(), ERegistryException);
}

// The drop-down may name each port's device, but picking a port puts only
// its name into the box, since the port number is taken from that text.
TEST_F(PortListTest, PickingAPortShowsOnlyItsName) {
    SetPorts({{"/dev/ttyS0", "COM1"}, {"/dev/ttyUSB0", "COM34"}});
    box.FillPortList();
    box.setCurrentIndex(1);
    EXPECT_EQ(box.currentText(), "COM34");
    EXPECT_EQ(ShownToolTip(box.itemData(1, Qt::ToolTipRole).toString()), "/dev/ttyUSB0");
}

// Opening the drop-down reads the ports anew: what the user typed and the
// port they chose stay, whatever came or went.
TEST_F(PortListTest, OpeningTheDropDownRefreshesTheListKeepingTextAndChoice) {
    SetPorts({{"/dev/ttyS0", "COM1"}, {"/dev/ttyUSB0", "COM34"}});
    box.FillPortList();
    box.setCurrentIndex(1);
    SetPorts({{"/dev/ttyS1", "COM2"}, {"/dev/ttyUSB0", "COM34"}, {"/dev/ttyACM0", "COM66"}});
    box.showPopup();
    EXPECT_EQ(Items(box), (QStringList{"COM2", "COM34", "COM66"}));
    EXPECT_EQ(box.currentIndex(), 1);
    EXPECT_EQ(box.currentText(), "COM34");
    box.hidePopup();

    box.setEditText("COM9 typed");
    SetPorts({{"/dev/ttyS0", "COM1"}});
    EXPECT_TRUE(box.RefreshPortList());
    EXPECT_EQ(Items(box), (QStringList{"COM1"}));
    EXPECT_EQ(box.currentText(), "COM9 typed");
}

// A list that cannot be read leaves the items as they were; a key that went
// away means no ports.
TEST_F(PortListTest, RefreshingKeepsTheItemsWhenTheListCannotBeRead) {
    SetPorts({{"/dev/ttyS0", "COM1"}});
    box.FillPortList();
    SetPorts({{"/dev/ttyS0", "COM1"}, {"/dev/odd", std::nullopt}});
    EXPECT_FALSE(box.RefreshPortList());
    SetPorts({{"/dev/ttyS1", "COM2"}}, /*infoReadable=*/false);
    EXPECT_FALSE(box.RefreshPortList());
    EXPECT_EQ(Items(box), QStringList{"COM1"});
    EXPECT_EQ(box.currentText(), "COM1");
    EXPECT_TRUE(dialogs->shown.empty());
}

// With the machine's own port table: a device linked after start-up shows
// up when the drop-down opens.
TEST(PortListRefresh, ADeviceLinkedAfterStartUpAppears) {
    QApplication& app = TestApplication();
    (void)app;
    ScopedPortsFolder folder;
    PtyDevice first(201, &folder);
    TCommPortNoBox box;
    box.FillPortList();
    EXPECT_TRUE(Items(box).contains("COM201"));
    EXPECT_FALSE(Items(box).contains("COM202"));
    box.setEditText("COM201");

    PtyDevice second(202, &folder);
    box.showPopup();
    EXPECT_TRUE(Items(box).contains("COM202"));
    EXPECT_EQ(ShownToolTip(box.itemData(box.findText("COM202"), Qt::ToolTipRole).toString()),
              QString::fromStdString(second.SlavePath()));
    EXPECT_EQ(box.currentText(), "COM201");
    box.hidePopup();
}

// A port on another machine is listed with its address beside the name.
TEST(PortListRefresh, ANetworkPortShowsItsAddress) {
    QApplication& app = TestApplication();
    (void)app;
    ScopedPortsFolder folder;
    folder.WriteEntry(203, "rfc2217://rack7:2001");
    folder.WriteEntry(204, "tcp://[::1]:4000");
    TCommPortNoBox box;
    box.FillPortList();
    EXPECT_EQ(ShownToolTip(box.itemData(box.findText("COM203"), Qt::ToolTipRole).toString()),
              "rfc2217://rack7:2001");
    EXPECT_EQ(ShownToolTip(box.itemData(box.findText("COM204"), Qt::ToolTipRole).toString()),
              "tcp://[::1]:4000");
}

}  // namespace
