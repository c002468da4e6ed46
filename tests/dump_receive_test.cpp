// Bytes sent by a device reach the dump list through the whole receive path:
// pseudo-terminal, comm watcher, user-interface thread, console and escape
// routing, capture step.

#include <QCheckBox>
#include <QComboBox>
#include <QPushButton>
#include <algorithm>
#include <string>
#include <vector>

#include "app/Comm.h"
#include "support/Await.h"
#include "support/DumpWindow.h"
#include "support/PtyDevice.h"
#include "widgets/CommPortNoBox.h"
#include "widgets/Memo.h"

namespace {

// The bytes of the dump lines, read back from their hex fields.
std::string HexFieldBytes(const TMemo& memo, int32_t firstLine) {
    std::string bytes;
    for (int32_t i = firstLine; i < memo.LineCount(); ++i) {
        const std::string line = memo.Line(i);
        for (size_t k = 0; k + 1 < 47 && k + 1 < line.size(); k += 3) {
            if (line[k] == ' ') {
                break;
            }
            bytes += static_cast<char>(std::stoi(line.substr(k, 2), nullptr, 16));
        }
    }
    return bytes;
}

}  // namespace

class DumpReceive : public DumpWindowTest {
  protected:
    // "Every Time" with "Display at time", then the device's port opened the
    // way the user does it.
    void OpenActiveDump() {
        form->CheckBox13->setChecked(true);
        form->Button1->click();
        ASSERT_TRUE(form->FDumpActive);
        form->CommPortNoBox1->setEditText(QString("COM%1").arg(device.Port()));
        form->TryPortOpenBtn->click();
        ASSERT_TRUE(form->Comm1->Connected()) << dialogs->Errors().join("\n").toStdString();
    }

    PtyDevice device{7};
};

TEST_F(DumpReceive, DeviceBytesAppearExactlyEscapeSequencesIncluded) {
    OpenActiveDump();
    const std::string sent = std::string("Hi\x1b[2J\x1b[1;4H\r\n\x00\x1c\x7f\xff", 18) + "xyz";
    ASSERT_TRUE(device.Send(sent));
    const std::string expected =
        Stamp() + CRLF +
        DumpLine("48 69 1B 5B 32 4A 1B 5B 31 3B 34 48 0D 0A 00 1C", "Hi.[2J.[1;4H...\x1c") + CRLF +
        DumpLine("7F FF 78 79 7A", "\x7f\xffxyz") + CRLF;
    EXPECT_TRUE(Await([&] { return Text() == expected; })) << Text();
}

// A stream longer than one read, with escape sequences spread through it,
// comes out whole and in order.
TEST_F(DumpReceive, ALongStreamArrivesWholeAndInOrder) {
    OpenActiveDump();
    std::string sent;
    const std::vector<std::string> sequences = {"\x1b[2J", "\x1b[3C", "\x1b[2;5H", "\x1b[K"};
    for (int i = 0; sent.size() < 6000; ++i) {
        const uint8_t b = static_cast<uint8_t>(i * 37 + 11);
        sent += b == 0x1B ? char(0x1C) : static_cast<char>(b);
        if (i % 97 == 0) {
            sent += sequences[(i / 97) % sequences.size()];
        }
    }
    ASSERT_TRUE(device.Send(sent));
    std::string dumped;
    EXPECT_TRUE(Await([&] {
        dumped = HexFieldBytes(*form->Memo2, 1);
        return dumped.size() >= sent.size();
    })) << "dumped "
        << dumped.size() << " of " << sent.size() << " bytes";
    EXPECT_EQ(form->Memo2->Line(0), Stamp());
    const auto differ = std::mismatch(dumped.begin(), dumped.end(), sent.begin(), sent.end());
    EXPECT_EQ(differ.first - dumped.begin(), static_cast<long>(sent.size()))
        << "first difference at this offset; dumped " << dumped.size() << " bytes";
}
