/*
 * Tests the main window as it first comes up: the page it opens on, its captions and initial
 * states, what its accessibility tree exposes, and where its menu shortcuts act. StartupTest moves
 * into an empty temporary directory and installs a fixed registry listing two ports before any
 * test builds its own TForm1. AccessibilityTest and ShortcutTest derive from it, so that setup is
 * always in place before their forms exist. AccessibilityTest walks the Qt accessibility tree and
 * indexes it by description. ShortcutTest records which menu actions fire when a Ctrl key is
 * pressed in a focused control.
 */
#include <gtest/gtest.h>

#include <QAccessible>
#include <QApplication>
#include <QCheckBox>
#include <QContextMenuEvent>
#include <QDir>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTimer>
#include <map>
#include <set>

#include "app/Comm.h"
#include "mainwindow/LineEditBox.h"
#include "mainwindow/MainWindow.h"
#include "plot/PlotPage.h"
#include "support/FixedRegistry.h"
#include "support/QStringPrinter.h"
#include "support/ScriptedDialogs.h"
#include "support/TestApplication.h"
#include "widgets/CommPortNoBox.h"
#include "widgets/Edit.h"
#include "widgets/Memo.h"
#include "widgets/Panel.h"
#include "widgets/RadioGroup.h"
#include "widgets/StatusBar.h"

namespace {

// Runs in an empty working directory (so no settings file is found) with a
// registry listing COM1 and COM3.
class StartupTest : public ::testing::Test {
  protected:
    // previousDir is taken in the initializer list, before the body changes directory, so the
    // destructor can return to it. The key's values pair a device path with a COM name. The form
    // is expected to list exactly these two, COM1 and COM3, with COM1 current.
    StartupTest() : previousDir(QDir::currentPath()) {
        QDir::setCurrent(workDir.path());
        RegistryKey ports;
        ports.Values = {{"/dev/ttyS0", "COM1"}, {"/dev/ttyUSB0", "COM3"}};
        registry.SetKey(HKEY_LOCAL_MACHINE, "HARDWARE\\DEVICEMAP\\SERIALCOMM", ports);
    }
    // The destructor body runs before the members are destroyed, so the working directory is
    // restored before workDir deletes the temporary folder it pointed to.
    ~StartupTest() override { QDir::setCurrent(previousDir); }

    QApplication& app = TestApplication();
    QString previousDir;
    QTemporaryDir workDir;
    ScopedFixedRegistry registry;
    // Records the dialogs the form raises in place of showing them; tests assert that its shown
    // list is empty when nothing should have been reported.
    ScopedScriptedDialogs dialogs;
};

// Form1 is expected to point at whichever TForm1 was just constructed. An invalid colour means the
// port panel has not been coloured yet; it turns Aqua or Red only after an open attempt.
TEST_F(StartupTest, OpensOnThePortSettingPageWithNothingOpen) {
    TForm1 form;
    EXPECT_EQ(Form1, &form);
    EXPECT_EQ(form.windowTitle(), "Tarnvale << Ver 1.00 >>");
    EXPECT_EQ(form.PageControl1->currentWidget(), form.TabSheet3);
    EXPECT_EQ(form.PageControl1->tabText(3), "Port Setting");
    EXPECT_EQ(form.StatusBar1->PanelText(0), "NOT Ready");
    for (int panel : {1, 2, 3, 4}) {
        EXPECT_EQ(form.StatusBar1->PanelText(panel), "") << panel;
    }
    EXPECT_EQ(form.PortStatusPanel->Caption(), "Port");
    EXPECT_FALSE(form.PortStatusPanel->Color().isValid());
    EXPECT_EQ(form.Label2->text(), "tarnvale.ini");
    EXPECT_EQ(form.FIniFileName, QDir(workDir.path()).filePath("tarnvale.ini"));
    EXPECT_EQ(form.CommPortNoBox1->count(), 2);
    EXPECT_EQ(form.CommPortNoBox1->currentText(), "COM1");
    EXPECT_EQ(form.Memo1->Text(), "");
    EXPECT_EQ(form.Memo2->Text(), "");
    EXPECT_FALSE(form.FPortOpened);
    EXPECT_FALSE(form.Comm1->Connected());
    EXPECT_TRUE(form.Comm1->FlowControls().none());
    EXPECT_TRUE(form.Comm1->OnCommReceive);
    EXPECT_FALSE(form.Timer1->isActive());
    EXPECT_EQ(form.FDumpColumn, 16);
    EXPECT_FALSE(form.FCaretPlaced);
    EXPECT_FALSE(form.FDumpWriting);
    EXPECT_FALSE(form.FEditBoxShown);
    EXPECT_TRUE(dialogs->shown.empty());
}

TEST_F(StartupTest, TheWindowSitsAtTheTopLeftWithThePagesInOrder) {
    TForm1 form;
    form.show();
    // Size and position are checked after show(), so they are the values the window actually takes
    // on screen.
    EXPECT_EQ(form.size(), QSize(709, 512));
    EXPECT_EQ(form.pos(), QPoint(0, 0));
    ASSERT_EQ(form.PageControl1->count(), 4);
    const QWidget* pages[] = {form.TabSheet1, form.TabSheet2, form.PlotPage1, form.TabSheet3};
    const char* titles[] = {"Text Console", "Dump List", "Plot", "Port Setting"};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(form.PageControl1->widget(i), pages[i]);
        EXPECT_EQ(form.PageControl1->tabText(i), titles[i]);
        EXPECT_FALSE(form.PageControl1->tabIcon(i).isNull()) << titles[i];
    }
    // Status bar panels 0 to 3 have fixed widths and centred text. Panel 0 holds the Ready or NOT
    // Ready state, and panel 1 holds the line summary once a port is open.
    const int widths[] = {150, 150, 100, 200};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(form.StatusBar1->Panel(i)->width(), widths[i]) << i;
        EXPECT_EQ(form.StatusBar1->Panel(i)->alignment(), Qt::AlignCenter) << i;
    }
}

// The captions are the window's vocabulary, typos included; settings files
// and users' habits depend on them.
TEST_F(StartupTest, ControlsCarryTheirCaptionsAndDesignStates) {
    TForm1 form;
    // The map is keyed by pointer, so it iterates in address order, not in the order listed. Each
    // failure message therefore carries the caption to identify the control.
    const std::map<QAbstractButton*, std::pair<QString, bool>> buttons = {
        {form.CheckBox1, {"Escape Sequence ", true}},
        {form.LocalEcho_Check, {"Local Echo", false}},
        {form.CheckBox2, {"Character Edit Box Mode", false}},
        {form.CheckBox13, {"Display at time", false}},
        {form.CheckBox5, {"Start Trigger", false}},
        {form.CheckBox6, {"End Trigger", false}},
        {form.CheckBox7, {"DTR/DSR", false}},
        {form.CheckBox8, {"RTS/CTS", false}},
        {form.CheckBox9, {"XON/XOFF", false}},
        {form.CheckBox10, {"+ LF (0x0A)", false}},
        {form.CheckBox11, {"+ CR (0x0D)", false}},
        {form.Button1, {"Disable", false}},  // start-up shows the stopped "Every Time"
        {form.Button5, {"Clear/Reset", false}},
        {form.BitBtn1, {"Open Ini. File", false}},
        {form.BitBtn2, {"Save to New", false}},
        {form.BitBtn3, {"Over Write", false}},
        {form.TryPortOpenBtn, {"Try Port Open", false}},
        {form.Button4, {"Sending", false}},
    };
    for (const auto& [button, expected] : buttons) {
        EXPECT_EQ(button->text(), expected.first);
        EXPECT_EQ(button->isChecked(), expected.second) << expected.first.toStdString();
    }
    struct Group {
        TRadioGroup* group;
        QString caption;
        QStringList items;
        int selected;
    };
    // selected is the item index: 6 is 9600, 1 is 8 Bits, 2 is None and 0 is 1 Bit, which gives
    // the 9600 8-N-1 default.
    const Group groups[] = {
        {form.DUMP_Mode, " DUMP Mode", {"Every Time", "Trigger Mode"}, 0},
        {form.Boundrate_RBox,
         "BoundRate",
         {"110", "300", "600", "1200", "2400", "4800", "9600", "14400", "19200", "38400", "56000",
          "57600", "115200", "128000", "256000"},
         6},  // 9600 from the missing settings file; the design's 115200 shows only until then
        {form.RadioGroup1, "  Data Byte ", {"7 Bits", "8 Bits"}, 1},
        {form.RadioGroup3, " Parity Bit ", {"Even", "Mark", "None", "Odd", "Space"}, 2},
        {form.RadioGroup2, " Stop Bits", {"1 Bit", "1.5 Bits", "2 Bits"}, 0},
    };
    for (const Group& g : groups) {
        EXPECT_EQ(g.group->title(), g.caption);
        EXPECT_EQ(g.group->Items(), g.items);
        EXPECT_EQ(g.group->ItemIndex(), g.selected) << g.caption.toStdString();
    }
    EXPECT_EQ(form.GroupBox3->title(), " Flow Cotrol ");
    EXPECT_EQ(form.GroupBox4->title(), " Send Test Function ");
    EXPECT_EQ(form.Panel1->Caption(), "Serial Console Panel");
    EXPECT_EQ(form.Label1->text(), "Ports List");
    EXPECT_EQ(form.Label5->text(), "Send Strings");
    EXPECT_EQ(form.Label6->text(), "HEX");
    EXPECT_EQ(form.Label7->text(), "HEX");
    EXPECT_EQ(form.Label3->text(), "00 01 02 03 04 05 06 07 08 09 0A 0B 0C 0D 0E 0F : Ascii Code");
    EXPECT_EQ(form.Label4->text(), form.Label3->text());
    EXPECT_EQ(form.Edit3->text(), "Test String");  // the missing settings file's default
    EXPECT_EQ(form.Edit1->MaxLength(), 2);
    EXPECT_EQ(form.Edit2->MaxLength(), 2);
    EXPECT_FALSE(form.Panel3->isEnabled());
    EXPECT_TRUE(form.Memo2->ReadOnly());
    EXPECT_TRUE(form.Memo2->WordWrap());
    EXPECT_FALSE(form.Memo1->ReadOnly());
    EXPECT_FALSE(form.Memo1->WordWrap());
    EXPECT_EQ(form.OpenDialog1.Filter, "Initial File|*.ini|All Files|*.*");
    EXPECT_EQ(form.OpenDialog1.DefaultExt, "ini");
    EXPECT_EQ(form.SaveDialog1.Filter, "");
    EXPECT_EQ(form.SaveDialog1.DefaultExt, "ini");
}

// Builds a TForm2 alongside a TForm1 and checks that the global Form2 points at it. It must be a
// separate top-level window that starts hidden.
TEST_F(StartupTest, TheCharacterEditBoxIsAHiddenWindowOfItsOwn) {
    TForm1 form1;
    TForm2 form2;
    EXPECT_EQ(Form2, &form2);
    EXPECT_TRUE(form2.isWindow());
    EXPECT_FALSE(form2.isVisible());
    EXPECT_EQ(form2.windowTitle(), "Character Edit Box ");
}

// What a screen reader (or GUI automation) finds walking the window's
// accessibility tree: every control, named as a person would say it.
class AccessibilityTest : public StartupTest {
  protected:
    // iface is Qt's cached accessibility interface, which Qt owns. It is used only while the form
    // it came from is still alive.
    struct Found {
        QString name;
        QAccessible::Role role;
        QAccessibleInterface* iface;
    };

    // Every accessible object below the window, by its description (the
    // designer name for controls without a caption of their own).
    std::map<QString, Found> Described(QWidget* window) {
        std::map<QString, Found> found;
        Walk(QAccessible::queryAccessibleInterface(window), found);
        return found;
    }

  private:
    // Walks depth-first. Objects with an empty description are not recorded, but their children
    // are still visited. When two objects share a description, the one visited later overwrites
    // the earlier entry.
    void Walk(QAccessibleInterface* iface, std::map<QString, Found>& found) {
        if (iface == nullptr) {
            return;
        }
        const QString description = iface->text(QAccessible::Description);
        if (!description.isEmpty()) {
            found[description] = {iface->text(QAccessible::Name), iface->role(), iface};
        }
        for (int i = 0; i < iface->childCount(); ++i) {
            Walk(iface->child(i), found);
        }
    }
};

// An empty expected name means the test only checks that the object can be reached; its name is
// not compared. Names come from a label, from a panel's caption or from the status text.
TEST_F(AccessibilityTest, ControlsWithoutCaptionsAreNamedByLabelOrTextAndDescribedByName) {
    TForm1 form;
    const std::map<QString, Found> found = Described(&form);
    const std::map<QString, QString> expectedNames = {
        {"CommPortNoBox1", "Ports List"},
        {"Edit1", "HEX"},
        {"Edit2", "HEX"},
        {"Edit3", "Send Strings"},
        {"PortStatusPanel", "Port"},
        {"Panel1", "Serial Console Panel"},
        {"Label2", "tarnvale.ini"},
        {"StatusPanel0", "NOT Ready"},
        {"StatusPanel1", ""},
        {"StatusPanel2", ""},
        {"StatusPanel3", ""},
        {"Memo1", ""},
        {"Memo2", ""},
    };
    for (const auto& [description, name] : expectedNames) {
        const auto it = found.find(description);
        ASSERT_NE(it, found.end()) << description.toStdString() << " is not reachable";
        if (!name.isEmpty()) {
            EXPECT_EQ(it->second.name, name) << description.toStdString();
        }
    }
    EXPECT_EQ(found.at("CommPortNoBox1").role, QAccessible::ComboBox);
}

// The values are set before the tree is walked, so the text and name read back show the widgets'
// current contents, not their design-time ones.
TEST_F(AccessibilityTest, InputsExposeTheirTextAndDisplaysFollowWhatTheyShow) {
    TForm1 form;
    form.Edit1->setText("0D");
    form.StatusBar1->SetPanelText(1, "Com3 9600 8-N-1");
    form.PortStatusPanel->SetCaption("Open Com3 Success");
    const std::map<QString, Found> found = Described(&form);
    const std::map<QString, QString> texts = {
        {"CommPortNoBox1", "COM1"}, {"Edit1", "0D"}, {"Edit3", "Test String"}};
    for (const auto& [description, text] : texts) {
        QAccessibleTextInterface* textInterface = found.at(description).iface->textInterface();
        ASSERT_NE(textInterface, nullptr) << description.toStdString();
        EXPECT_EQ(textInterface->text(0, textInterface->characterCount()), text);
    }
    EXPECT_EQ(found.at("CommPortNoBox1").iface->text(QAccessible::Value), "COM1");
    EXPECT_EQ(found.at("StatusPanel1").name, "Com3 9600 8-N-1");
    EXPECT_EQ(found.at("PortStatusPanel").name, "Open Com3 Success");
}

// Collects the Name of every node, described or not, into a set, so captions that appear more than
// once are counted once. Radio items such as 115200 are found by their own text.
TEST_F(AccessibilityTest, CaptionedControlsAreNamedByTheirCaptions) {
    TForm1 form;
    std::set<QString> names;
    std::function<void(QAccessibleInterface*)> walk = [&](QAccessibleInterface* iface) {
        names.insert(iface->text(QAccessible::Name));
        for (int i = 0; i < iface->childCount(); ++i) {
            walk(iface->child(i));
        }
    };
    walk(QAccessible::queryAccessibleInterface(&form));
    for (const char* caption :
         {"Try Port Open", "Sending", "Open Ini. File", "Save to New", "Over Write", "BoundRate",
          " Flow Cotrol ", "DTR/DSR", "115200", "Escape Sequence ", "Clear/Reset", "Disable",
          "Trigger Mode", "Text Console", "Dump List", "Port Setting"}) {
        EXPECT_TRUE(names.count(caption)) << caption;
    }
}

// The menus' shortcuts act only where their carrier has the focus, so the
// three Ctrl+S of the window never collide and Ctrl+C in the console is
// "Clear All", not a character for the port.
class ShortcutTest : public StartupTest {
  protected:
    // The base constructor has already switched directory and installed the registry before the
    // form member is built, because base classes are initialized first. The window is shown and
    // made active, then events are processed so that focus and activation have settled. Each
    // watched action logs itself when triggered, and the form is the connection's context, so the
    // connections end when the form does.
    ShortcutTest() {
        form.show();
        form.activateWindow();
        QApplication::setActiveWindow(&form);
        QApplication::processEvents();
        for (QAction* action : {form.ClearAll1, form.SavetoFile1, form.ClearAll2, form.SavetoFile2,
                                form.OpenIniFile1, form.OverWrite1}) {
            QObject::connect(action, &QAction::triggered, &form,
                             [this, action] { triggered.push_back(action); });
        }
    }

    // The page holding the widget is made current first, because a widget on a hidden page cannot
    // take focus. Memo1 lives on TabSheet1, Memo2 on TabSheet2, and every other target on
    // TabSheet3. Only a Ctrl key press is delivered, with no release.
    void PressIn(QWidget* widget, Qt::Key key) {
        form.PageControl1->setCurrentWidget(widget == form.Memo1   ? form.TabSheet1
                                            : widget == form.Memo2 ? form.TabSheet2
                                                                   : form.TabSheet3);
        widget->setFocus();
        QApplication::processEvents();
        QKeyEvent press(QEvent::KeyPress, key, Qt::ControlModifier);
        QApplication::sendEvent(widget, &press);
    }

    TForm1 form;
    std::vector<QAction*> triggered;
};

// ASSERT on a count of exactly one shows both that the expected action fired and that no other
// action bound to the same keys fired too. The three Ctrl+S cases resolve to three different
// actions depending on focus.
TEST_F(ShortcutTest, EachShortcutActsOnlyInItsOwnControl) {
    struct Case {
        QWidget* focus;
        Qt::Key key;
        QAction* expected;
    } cases[] = {
        {form.Memo1, Qt::Key_C, form.ClearAll1},
        {form.Memo1, Qt::Key_S, form.SavetoFile1},
        {form.Memo2, Qt::Key_C, form.ClearAll2},
        {form.Memo2, Qt::Key_S, form.SavetoFile2},
        {form.Edit3, Qt::Key_S, form.OverWrite1},
        {form.Boundrate_RBox->Button(3), Qt::Key_O, form.OpenIniFile1},
    };
    for (const Case& c : cases) {
        triggered.clear();
        PressIn(c.focus, c.key);
        ASSERT_EQ(triggered.size(), 1u) << c.expected->text().toStdString();
        EXPECT_EQ(triggered[0], c.expected);
    }
    EXPECT_EQ(form.ClearAll1->shortcut(), QKeySequence("Ctrl+C"));
    EXPECT_EQ(form.SelectAll1->shortcut(), QKeySequence("Ctrl+A"));
    EXPECT_EQ(form.SelectALL2->shortcut(), QKeySequence("Ctrl+A"));
    EXPECT_EQ(form.SavetoNew1->shortcut(), QKeySequence("Ctrl+N"));
}

// The right-click is sent straight to a radio button inside the Parity group, which has no menu of
// its own. The settings popup is expected to appear, and it is closed again before its entries are
// read.
TEST_F(ShortcutTest, TheSettingsMenuOpensOnControlsWithoutAMenuOfTheirOwn) {
    QRadioButton* inside = form.RadioGroup3->Button(0);
    form.PageControl1->setCurrentWidget(form.TabSheet3);
    QApplication::processEvents();
    QContextMenuEvent event(QContextMenuEvent::Mouse, QPoint(2, 2),
                            inside->mapToGlobal(QPoint(2, 2)));
    QApplication::sendEvent(inside, &event);
    EXPECT_TRUE(form.PopupMenu_Setting->isVisible());
    form.PopupMenu_Setting->close();
    // The empty caption is an entry with no text, placed between Over Write and Close Port.
    const QStringList captions = {"Open Ini. File", "Save to New", "Over Write", "", "Close Port"};
    QStringList shown;
    for (QAction* action : form.PopupMenu_Setting->actions()) {
        shown << action->text();
    }
    EXPECT_EQ(shown, captions);
}

}  // namespace
