// The macro bar: clicks and function keys send through the window's send
// function, repeats against a held line send one at a time, failures stop the
// repeat, and the edit dialog answers through the scripted dialogs.

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTimer>
#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "app/Comm.h"
#include "macros/MacroBar.h"
#include "macros/MacroDialog.h"
#include "support/Await.h"
#include "support/PtyDevice.h"
#include "support/QStringPrinter.h"
#include "support/ScriptedDialogs.h"
#include "support/TestApplication.h"

namespace {

using namespace std::string_literals;

// Slots 0-3 are filled and the rest stay empty. The fields are the name, the text, the line end
// and the repeat period, where 0 means once. Slot 2 has no name, so its button shows its key. Slot
// 3's period of 1 makes it repeat. A "hex:" text gives raw bytes.
MacroSet SomeMacros() {
    MacroSet macros;
    macros[0] = {"AT", "AT+GMR", MacroLineEnd::CRLF, 0};
    macros[1] = {"Status & more", "status", MacroLineEnd::CR, 0};
    macros[2] = {"", "hex: 02 00 FF 03", MacroLineEnd::None, 0};
    macros[3] = {"Poll", "uptime", MacroLineEnd::CR, 1};
    return macros;
}

// A bar whose sends are recorded, with the depth of nested sends watched.
class MacroBarTest : public ::testing::Test {
  protected:
    MacroBarTest() {
        // Each send is recorded before the hook or the failure runs, so a failed send still
        // appears in sent. depth rises while a send runs, and maxDepth keeps its highest value.
        bar.Send = [this](const std::string& bytes) {
            ++depth;
            maxDepth = std::max(maxDepth, depth);
            sent.push_back(bytes);
            if (duringSend) {
                // The hook runs once; a send it triggers must not recurse.
                auto hook = std::move(duringSend);
                duringSend = nullptr;
                hook();
            }
            --depth;
            // The throw comes after depth is restored, so a failure never leaves depth raised for
            // the next send.
            if (failNext) {
                failNext = false;
                throw ECommWriteIncomplete(0, static_cast<uint32_t>(bytes.size()),
                                           "the line is held by flow control");
            }
        };
        // The bar calls this only after a send returns, so a failed send is missing here but
        // present in sent.
        bar.OnSent = [this](const std::string& bytes) { echoed.push_back(bytes); };
        bar.SetMacros(SomeMacros());
    }
    // Every test ends by checking that no send ever ran inside another.
    ~MacroBarTest() override { EXPECT_LE(maxDepth, 1) << "a send ran inside another"; }

    // The event has no text and carries the auto-repeat flag. The result is whether the bar took
    // the key.
    bool Key(int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier, bool autoRepeat = false) {
        QKeyEvent press(QEvent::KeyPress, key, modifiers, QString(), autoRepeat);
        return bar.HandleKey(&press);
    }

    // Members are built in declaration order, so the QApplication exists before the window and the
    // bar below.
    QApplication& app = TestApplication();
    ScopedScriptedDialogs dialogs;
    QWidget window;  // the bar lives in a window, hidden only when told
    // The window is the bar's Qt parent and deletes it, so the bar needs no delete of its own.
    MacroBar& bar = *new MacroBar(&window);
    std::vector<std::string> sent;
    std::vector<std::string> echoed;
    std::function<void()> duringSend;
    bool failNext = false;
    int depth = 0;
    int maxDepth = 0;
};

TEST_F(MacroBarTest, AClickSendsTheBytesAndTheLineEndAndEchoesThem) {
    bar.Buttons[0]->click();
    bar.Buttons[2]->click();
    // The "s" literal keeps the embedded zero byte, which would otherwise end the string early.
    EXPECT_EQ(sent, (std::vector<std::string>{"AT+GMR\r\n", "\x02\x00\xff\x03"s}));
    EXPECT_EQ(echoed, sent);
    // A macro that does not repeat leaves its button unchecked after the click.
    EXPECT_FALSE(bar.Buttons[0]->isChecked());
    EXPECT_TRUE(dialogs->shown.empty());
}

TEST_F(MacroBarTest, ButtonsShowNamesKeysAndExactlyWhatIsSent) {
    EXPECT_EQ(bar.Buttons[0]->text(), "AT");
    // The "&" is doubled so Qt shows it as-is instead of making it a shortcut.
    EXPECT_EQ(bar.Buttons[1]->text(), "Status && more");  // no mnemonic
    EXPECT_EQ(bar.Buttons[2]->text(), "F3");
    EXPECT_EQ(bar.Buttons[11]->text(), "F12");
    // The tooltip writes the bytes as escapes: \0 for zero and uppercase hex for 0xFF.
    EXPECT_TRUE(bar.Buttons[2]->toolTip().contains("F3: \\x02\\0\\xFF\\x03"))
        << bar.Buttons[2]->toolTip().toStdString();
    EXPECT_TRUE(bar.Buttons[0]->toolTip().contains("F1: AT+GMR\\r\\n"));
    bar.SetTerminalKeys(true);
    EXPECT_EQ(bar.Buttons[2]->text(), "Shift+F3");
    EXPECT_EQ(bar.KeyName(11), "Shift+F12");
}

struct KeyCase {
    const char* what;
    int key;
    Qt::KeyboardModifiers modifiers;
    bool terminalKeys;
    bool autoRepeat;
    // taken is what HandleKey must return; a taken key must not reach the console.
    bool taken;
    std::vector<std::string> sent;
};

TEST_F(MacroBarTest, FunctionKeysSendTheirMacroAndLeaveOtherKeys) {
    const KeyCase cases[] = {
        {"F1", Qt::Key_F1, Qt::NoModifier, false, false, true, {"AT+GMR\r\n"}},
        {"F2", Qt::Key_F2, Qt::NoModifier, false, false, true, {"status\r"}},
        {"F2 held down", Qt::Key_F2, Qt::NoModifier, false, true, true, {}},
        {"F12, empty", Qt::Key_F12, Qt::NoModifier, false, false, true, {}},
        {"Shift+F2", Qt::Key_F2, Qt::ShiftModifier, false, false, false, {}},
        {"Ctrl+F2", Qt::Key_F2, Qt::ControlModifier, false, false, false, {}},
        {"Alt+F2", Qt::Key_F2, Qt::AltModifier, false, false, false, {}},
        {"F13", Qt::Key_F13, Qt::NoModifier, false, false, false, {}},
        {"A", Qt::Key_A, Qt::NoModifier, false, false, false, {}},
        {"terminal keys: F2", Qt::Key_F2, Qt::NoModifier, true, false, false, {}},
        {"terminal keys: Shift+F2", Qt::Key_F2, Qt::ShiftModifier, true, false, true, {"status\r"}},
        {"terminal keys: Ctrl+Shift+F2",
         Qt::Key_F2,
         Qt::ShiftModifier | Qt::ControlModifier,
         true,
         false,
         false,
         {}},
    };
    for (const KeyCase& c : cases) {
        SCOPED_TRACE(c.what);
        sent.clear();
        bar.SetTerminalKeys(c.terminalKeys);
        EXPECT_EQ(Key(c.key, c.modifiers, c.autoRepeat), c.taken);
        EXPECT_EQ(sent, c.sent);
    }
    EXPECT_TRUE(dialogs->shown.empty());

    // "Show Macros" off: the keys are the console's again.
    bar.SetTerminalKeys(false);
    bar.hide();
    sent.clear();
    EXPECT_FALSE(Key(Qt::Key_F1));
    EXPECT_TRUE(sent.empty());
}

TEST_F(MacroBarTest, AKeyStartsAndStopsARepeatLikeAClick) {
    EXPECT_TRUE(Key(Qt::Key_F4));
    EXPECT_TRUE(bar.Running(3));
    EXPECT_TRUE(bar.Buttons[3]->isChecked());
    EXPECT_EQ(sent, std::vector<std::string>{"uptime\r"});  // the first send at once
    // An auto-repeated press of a held key is taken but neither stops nor restarts the repeat.
    EXPECT_TRUE(Key(Qt::Key_F4, Qt::NoModifier, true));     // held: no change
    EXPECT_TRUE(bar.Running(3));
    EXPECT_TRUE(Key(Qt::Key_F4));
    EXPECT_FALSE(bar.Running(3));
    EXPECT_FALSE(bar.Buttons[3]->isChecked());
}

// The line is held: the first send of the repeating macro does not return
// until its timer has fired several times, and the user asks for another
// macro meanwhile. Nothing is sent inside the held send, the ticks that came
// during it are not made up afterwards, and the other macro goes once, after.
TEST_F(MacroBarTest, ARepeatAgainstAHeldLineSendsOneAtATime) {
    int ticks = 0;
    // The timer's timeouts are counted apart from the bar, so the ticks that come during the held
    // send can be seen.
    QObject::connect(bar.RepeatTimers[3], &QTimer::timeout, &bar, [&] { ++ticks; });
    duringSend = [&] {
        // The timer can only fire while events are processed, so this wait lets ticks pile up
        // inside the first send.
        EXPECT_TRUE(Await([&] { return ticks >= 5; }));
        for (int i = 0; i < 3; ++i) {
            bar.Buttons[1]->click();
            Key(Qt::Key_F2);
        }
        EXPECT_EQ(sent.size(), 1u);
    };
    bar.Buttons[3]->click();
    // The piled-up ticks give no extra "uptime\r", and six requests for macro 1 give one send
    // after the held one.
    EXPECT_EQ(sent, (std::vector<std::string>{"uptime\r", "status\r"}));

    // Once the line moves, the repeat goes on, one send per tick.
    EXPECT_TRUE(Await([&] { return sent.size() >= 5; }));
    EXPECT_EQ(maxDepth, 1);
    EXPECT_TRUE(std::all_of(sent.begin() + 2, sent.end(),
                            [](const std::string& s) { return s == "uptime\r"; }));

    // A second click stops the repeat and its timer.
    bar.Buttons[3]->click();
    EXPECT_FALSE(bar.Running(3));
    EXPECT_FALSE(bar.RepeatTimers[3]->isActive());
    EXPECT_TRUE(dialogs->Errors().isEmpty());
}

TEST_F(MacroBarTest, AFailedSendStopsTheRepeatAndIsReportedOnce) {
    bar.Buttons[3]->click();
    ASSERT_TRUE(bar.Running(3));
    failNext = true;
    // The next tick's send throws, and the repeat ends by itself.
    ASSERT_TRUE(Await([&] { return !bar.Running(3); }));

    EXPECT_EQ(dialogs->Errors(),
              QStringList{QString::fromStdString(
                  ECommWriteIncomplete(0, 7, "the line is held by flow control").Message())});
    EXPECT_FALSE(bar.Buttons[3]->isChecked());
    EXPECT_EQ(echoed.size(), sent.size() - 1);  // the failed one is not echoed

    // A macro waiting behind a failed send still goes.
    failNext = true;
    // Macro 0 is requested while macro 1's send is failing. It must still be sent after the
    // failure.
    duringSend = [&] { bar.Buttons[0]->click(); };
    bar.Buttons[1]->click();
    EXPECT_EQ(sent.back(), "AT+GMR\r\n");
    EXPECT_EQ(dialogs->Errors().size(), 2);
}

TEST_F(MacroBarTest, StopAllAndNewMacrosEndEveryRepeat) {
    MacroSet macros = SomeMacros();
    // Slot 4 repeats every 1000, so both repeats run at once.
    macros[4] = {"Poll 2", "status", MacroLineEnd::CR, 1000};
    bar.SetMacros(macros);
    bar.Buttons[3]->click();
    bar.Buttons[4]->click();
    ASSERT_TRUE(bar.Running(3) && bar.Running(4));

    // The port closes while a tick waits behind a send in progress.
    duringSend = [&] {
        bar.Buttons[0]->click();
        bar.StopAll();
    };
    bar.Buttons[1]->click();
    EXPECT_FALSE(bar.Running(3));
    EXPECT_FALSE(bar.Running(4));
    EXPECT_FALSE(bar.Buttons[4]->isChecked());
    EXPECT_NE(sent.back(), "AT+GMR\r\n");  // dropped with the closed port

    bar.Buttons[4]->click();
    ASSERT_TRUE(bar.Running(4));
    bar.SetMacros(SomeMacros());
    // New macros end every repeat, and slot 4 goes back to being empty, so its button shows "F5".
    EXPECT_FALSE(bar.Running(4));
    EXPECT_EQ(bar.Buttons[4]->text(), "F5");
}

MacroDialog& AsMacroDialog(QDialog& dialog) {
    // qobject_cast gives null when the shown dialog is not a MacroDialog, and the EXPECT records
    // that.
    auto* macroDialog = qobject_cast<MacroDialog*>(&dialog);
    EXPECT_NE(macroDialog, nullptr);
    return *macroDialog;
}

TEST_F(MacroBarTest, EditMacroShowsTheMacroAndSavesWhatIsAccepted) {
    // Each queued answer runs on the next dialog shown, in place of a user.
    dialogs->dialogAnswers.push_back([](QDialog& dialog) {
        MacroDialog& d = AsMacroDialog(dialog);
        EXPECT_EQ(d.NameEdit->text(), "Status & more");
        EXPECT_EQ(d.TextEdit->text(), "status");
        // Index 1 is the CR of macro 1, and the preview shows the bytes that would be sent, with
        // 0D at the end.
        EXPECT_EQ(d.LineEndBox->currentIndex(), 1);
        EXPECT_EQ(d.RepeatBox->text(), "once");
        EXPECT_EQ(d.Preview->text(), "73 74 61 74 75 73 0D ");

        d.NameEdit->setText("Reboot");
        d.TextEdit->setText("reboot\\x00");
        // Index 3 adds 0D 0A, which is CRLF in the saved macro. "\x00" becomes a zero byte in the
        // preview but is saved as typed.
        d.LineEndBox->setCurrentIndex(3);
        EXPECT_EQ(d.Preview->text(), "72 65 62 6F 6F 74 00 0D 0A ");
        d.RepeatBox->setValue(500);
        d.Buttons->button(QDialogButtonBox::Ok)->click();
    });
    bar.EditActions[1]->trigger();

    ASSERT_EQ(dialogs->shown.size(), 1u);
    EXPECT_EQ(dialogs->shown[0].text, "Edit Macro F2");
    EXPECT_EQ(bar.Macros()[1], (Macro{"Reboot", "reboot\\x00", MacroLineEnd::CRLF, 500}));
    EXPECT_EQ(bar.Buttons[1]->text(), "Reboot");

    // Cancel keeps the macro.
    dialogs->dialogAnswers.push_back([](QDialog& dialog) {
        AsMacroDialog(dialog).TextEdit->setText("other");
        AsMacroDialog(dialog).Buttons->button(QDialogButtonBox::Cancel)->click();
    });
    bar.EditActions[1]->trigger();
    EXPECT_EQ(bar.Macros()[1].Text, "reboot\\x00");
}

TEST_F(MacroBarTest, AMalformedTextIsRefusedAtItsFaultAndNothingIsSaved) {
    dialogs->dialogAnswers.push_back([this](QDialog& dialog) {
        MacroDialog& d = AsMacroDialog(dialog);
        // The fault's character 3 counts from 1 and is the backslash. The cursor goes to 2, its
        // index counted from 0.
        d.TextEdit->setText("AT\\qX");
        EXPECT_EQ(d.Preview->text(),
                  "Fault at character 3: unknown escape \\q; write \\\\ for a backslash");
        d.Buttons->button(QDialogButtonBox::Ok)->click();
        // The refused OK leaves the dialog open and not accepted, and it adds one message.
        EXPECT_EQ(d.result(), QDialog::Rejected);  // still open
        EXPECT_EQ(d.TextEdit->cursorPosition(), 2);
        EXPECT_EQ(dialogs->Messages(),
                  QStringList{"The macro was not saved: its text has a fault at character 3: "
                              "unknown escape \\q; write \\\\ for a backslash"});

        d.TextEdit->setText("hex: 41 4");
        // The lone "4" is character 9 of "hex: 41 4", so a byte is missing its second digit.
        EXPECT_EQ(d.Preview->text(), "Fault at character 9: a byte is two hexadecimal digits");
        d.TextEdit->setText("AT\u20AC");
        EXPECT_TRUE(d.Preview->text().startsWith("Fault at character 3: "))
            << d.Preview->text().toStdString();
        d.Buttons->button(QDialogButtonBox::Ok)->click();
        EXPECT_EQ(d.result(), QDialog::Rejected);
        // Then the user gives up.
    });
    bar.EditActions[0]->trigger();
    // Both refused texts leave the macro as it was, with one message for each refused OK.
    EXPECT_EQ(bar.Macros()[0], SomeMacros()[0]);
    EXPECT_EQ(dialogs->Messages().size(), 2);
}

TEST_F(MacroBarTest, AClickOnAnEmptyMacroOpensItsEditor) {
    dialogs->dialogAnswers.push_back([](QDialog& dialog) {
        MacroDialog& d = AsMacroDialog(dialog);
        d.TextEdit->setText("hello");
        d.Buttons->button(QDialogButtonBox::Ok)->click();
    });
    // A click on an empty slot opens its editor instead of sending, and the button stays
    // unchecked.
    bar.Buttons[7]->click();
    EXPECT_TRUE(sent.empty());
    EXPECT_FALSE(bar.Buttons[7]->isChecked());
    ASSERT_EQ(dialogs->shown.size(), 1u);
    EXPECT_EQ(dialogs->shown[0].text, "Edit Macro F8");
    bar.Buttons[7]->click();
    // The saved macro sends only "hello", so the slot's line end added nothing.
    EXPECT_EQ(sent, std::vector<std::string>{"hello"});
}

// The bar on a real port: F3's bytes, every one of them, reach the device.
TEST(MacroBarPortTest, F3SendsItsBytesThroughThePort) {
    // The call is made for its QApplication, which the widgets below need.
    TestApplication();
    ScopedScriptedDialogs dialogs;
    PtyDevice device{3};
    TComm comm;
    comm.SetPort(static_cast<uint8_t>(device.Port()));
    comm.SetFlowControls(TCommFlowControls());
    comm.OpenPort();
    QWidget window;
    MacroBar& bar = *new MacroBar(&window);
    bar.Send = [&](const std::string& bytes) { comm.WriteText(bytes); };
    bar.SetMacros(SomeMacros());

    QKeyEvent f3(QEvent::KeyPress, Qt::Key_F3, Qt::NoModifier);
    EXPECT_TRUE(bar.HandleKey(&f3));
    // All four bytes, the zero byte among them, reach the device through the port.
    EXPECT_EQ(device.Receive(4), "\x02\x00\xff\x03"s);
    QKeyEvent f1(QEvent::KeyPress, Qt::Key_F1, Qt::NoModifier);
    EXPECT_TRUE(bar.HandleKey(&f1));
    EXPECT_EQ(device.Receive(8), "AT+GMR\r\n");

    // Sending on a closed port fails like any send and says so.
    comm.ClosePort();
    // The key is still taken. The failed send on the closed port appears as one error dialog.
    EXPECT_TRUE(bar.HandleKey(&f1));
    EXPECT_EQ(dialogs->Errors(), QStringList{"Communication was not started"});
}

}  // namespace
