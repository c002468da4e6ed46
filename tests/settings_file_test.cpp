// The settings file seen through the main window: start-up from the current
// directory, the three file commands, and the file they leave behind.

#include <gtest/gtest.h>
#include <unistd.h>

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QPushButton>
#include <QTemporaryDir>
#include <functional>
#include <memory>
#include <string>

#include "app/Comm.h"
#include "app/SettingsClaim.h"
#include "macros/Macro.h"
#include "macros/MacroBar.h"
#include "mainwindow/MainWindow.h"
#include "support/FixedRegistry.h"
#include "support/QStringPrinter.h"
#include "support/ScriptedDialogs.h"
#include "support/TestApplication.h"
#include "text/DiskRoom.h"
#include "widgets/CommPortNoBox.h"
#include "widgets/Edit.h"
#include "widgets/Memo.h"
#include "widgets/ModemLinesStrip.h"
#include "widgets/RadioGroup.h"
#include "widgets/StatusBar.h"

namespace {

// Every state the settings file carries, one line each, so a mismatch shows
// which control differs. The dump's activity is left out: loading a file does
// not settle it.
std::string Describe(TForm1& f) {
    // Labels follow the file's key names, so a mismatch in a test names the key to look at.
    const std::pair<const char*, QCheckBox*> ticks[] = {
        {"DTR/DSR", f.CheckBox7},
        {"RTS/CTS", f.CheckBox8},
        {"XON/XOFF", f.CheckBox9},
        {"ConsoleMode", f.CheckBox1},
        {"SendCR", f.CheckBox2},
        {"StartTR", f.CheckBox5},
        {"EndTR", f.CheckBox6},
        {"+LF", f.CheckBox10},
        {"+CR", f.CheckBox11},
        {"Time", f.CheckBox13},
        {"LocalEcho", f.LocalEcho_Check},
        {"Reopen", f.Reopen_Check},
        {"TerminalKeys", f.TerminalKeys_Check},
        {"TerminalMode", f.TerminalMode_Check},
    };
    // Prints each group's ItemIndex, so "no item selected" shows as -1.
    const std::pair<const char*, TRadioGroup*> selections[] = {
        {"Boundrate", f.Boundrate_RBox}, {"DataByte", f.RadioGroup1}, {"StopBits", f.RadioGroup2},
        {"ParityBit", f.RadioGroup3},    {"Mode", f.DUMP_Mode},
    };
    std::string text;
    for (const auto& [key, box] : ticks) {
        text += std::string(key) + "=" + (box->isChecked() ? "1" : "0") + "\n";
    }
    text += std::string("BackspaceDEL=") + (f.BackspaceDel1->isChecked() ? "1" : "0") + "\n";
    text += "PortNo=" + std::to_string(f.Comm1->Port()) + "\n";
    for (const auto& [key, group] : selections) {
        text += std::string(key) + "=" + std::to_string(group->ItemIndex()) + "\n";
    }
    // Brackets make blanks at either end visible, so " COM7 " prints as [ COM7 ].
    text += "BaudRate=[" + f.OtherRate_Box->currentText().toStdString() + "]\n";
    text += "PortNoStr=[" + f.CommPortNoBox1->currentText().toStdString() + "]\n";
    text += "StrTRString=[" + f.Edit1->text().toStdString() + "]\n";
    text += "EndTRString=[" + f.Edit2->text().toStdString() + "]\n";
    text += "TestString=[" + f.Edit3->text().toStdString() + "]\n";
    const LineTimings& timings = f.ModemLines1->Timings;
    // Prints both the menu tick and Comm1's own flag, so a load that sets one without the other
    // shows up.
    text += std::string("RaiseAtOpen=") + (f.ModemLines1->RaiseAtOpen1->isChecked() ? "1" : "0") +
            " Comm1=" + (f.Comm1->RaiseLinesAtOpen() ? "1" : "0") + "\n";
    // The holds are printed in the order pulse, break, reset, boot; the defaults print as
    // 100,250,100,50.
    text += "Lines=" + std::to_string(timings.PulseMs) + "," + std::to_string(timings.BreakMs) +
            "," + std::to_string(timings.ResetMs) + "," + std::to_string(timings.BootMs) + "\n";
    return text;
}

// Sets every control the file carries away from its default, with texts that
// a careless reader or writer would change: blanks at both ends, enclosing
// quotes, 8-bit characters.
void SetNonDefaults(TForm1& f) {
    // Ten boxes are ticked and ConsoleMode is cleared, each the opposite of its default. Reopen,
    // TerminalKeys and TerminalMode are left alone because WindowsStyleFile has no keys for them.
    for (QCheckBox* box :
         {f.CheckBox7, f.CheckBox8, f.CheckBox9, f.CheckBox2, f.CheckBox5, f.CheckBox6,
          f.CheckBox10, f.CheckBox11, f.CheckBox13, f.LocalEcho_Check}) {
        box->setChecked(true);
    }
    f.CheckBox1->setChecked(false);
    f.Comm1->SetPort(7);
    // Index 14 is the last baud rate item, and the default is 6. DataByte 0 differs from its
    // default of 1.
    f.Boundrate_RBox->SetItemIndex(14);
    f.RadioGroup1->SetItemIndex(0);
    f.RadioGroup2->SetItemIndex(2);
    f.RadioGroup3->SetItemIndex(4);
    f.DUMP_Mode->SetItemIndex(1);
    // Blanks at both ends, Latin-1 bytes and enclosing quotes each test a different part of
    // reading and writing values.
    f.CommPortNoBox1->setEditText(" COM7 ");
    f.Edit1->setText(QString::fromLatin1("\xE9\xB5"));
    f.Edit2->setText("\"q\"");
    f.Edit3->setText(" AT ");
}

// The same states as SetNonDefaults, written by hand the way a Windows editor
// and the Windows profile functions leave a file: upper-case sections, blanks
// around "=", a comment, keys in another order.
QByteArray WindowsStyleFile(const QByteArray& eol) {
    // The section names are in other cases than the program writes ("[Serialport]", "[Mode]",
    // "[DUMP]", "[TestString]"), and "rts/cts" is lower case. In the EndTRString line, the outer
    // quotes are stripped and the inner ones are kept, so the value reads as "q" with its quotes.
    const QByteArray lines[] = {
        "; written by hand",
        "[SERIALPORT]",
        "PortNoStr = \" COM7 \"",
        "DTR/DSR = 1",
        "rts/cts = 1",
        "XON/XOFF = 1",
        "PortNo = 7",
        "Boundrate = 14",
        "DataByte = 0",
        "StopBits = 2",
        "ParityBit = 4",
        "",
        "[MODE]",
        "ConsoleMode = 0",
        "SendCR = 1",
        "LocalEcho = 1",
        "",
        "[Dump]",
        "StartTR = 1",
        "EndTR = 1",
        "Time = 1",
        "Mode = 1",
        "StrTRString = \xE9\xB5",
        "EndTRString = \"\"q\"\"",
        "",
        "[TESTSTRING]",
        "+LF = 1",
        "+CR = 1",
        "TestString = \" AT \"",
    };
    QByteArray file;
    // The line end follows every line, the last one included.
    for (const QByteArray& line : lines) {
        file += line + eol;
    }
    return file;
}

// Each test runs in a temporary directory of its own, made current, because start-up looks there
// for tarnvale.ini.
class SettingsFileTest : public ::testing::Test {
  protected:
    // The previous directory is recorded in the initialiser list, before the body changes it.
    SettingsFileTest() : FPreviousDirectory(QDir::currentPath()) {
        TestApplication();
        QDir::setCurrent(FFolder.path());
    }
    // The window is destroyed first, while the temporary directory is still current and still
    // exists; FFolder is removed only after this body runs.
    ~SettingsFileTest() override {
        form.reset();
        QDir::setCurrent(FPreviousDirectory);
    }

    // Constructing the window loads the settings, so tests write tarnvale.ini before calling this.
    void Start() { form = std::make_unique<TForm1>(); }

    // Files live in the current directory, where start-up looks.
    static QString Path(const QString& name) { return QDir::current().filePath(name); }

    // A failed ASSERT here returns only from this helper; the calling test goes on.
    static void WriteFile(const QString& name, const QByteArray& bytes) {
        QFile file(Path(name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        ASSERT_EQ(file.write(bytes), bytes.size());
    }

    static QByteArray ReadFile(const QString& name) {
        QFile file(Path(name));
        // A missing or unreadable file reads as an empty array.
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    // "Open Ini. File", answering the dialog with name.
    void Open(const QString& name) {
        // The answer is queued before the click because the scripted dialog takes it from the
        // queue when it is shown.
        dialogs->fileAnswers.push_back(Path(name));
        form->BitBtn1->click();
    }

    // "Save to New", answering the dialog with name.
    void SaveToNew(const QString& name) {
        dialogs->fileAnswers.push_back(Path(name));
        form->BitBtn2->click();
    }

    // Queued answers and recorded dialogs outlive each window, so Errors() gathers the messages of
    // every Start within one test.
    ScopedScriptedDialogs dialogs;
    ScopedFixedRegistry registry;  // a machine without serial ports
    std::unique_ptr<TForm1> form;

  private:
    QTemporaryDir FFolder;
    QString FPreviousDirectory;
};

// --- Start-up ----------------------------------------------------------------

TEST_F(SettingsFileTest, FirstStartTakesTheFileDefaultsNotTheDesignValues) {
    Start();
    // These are the file defaults, not the design values. For example, Boundrate is 6 here, while
    // the port range test shows the design value is 12, and TestString has no blanks, unlike the
    // design's " Test String ".
    EXPECT_EQ(Describe(*form),
              "DTR/DSR=0\nRTS/CTS=0\nXON/XOFF=0\nConsoleMode=1\nSendCR=0\nStartTR=0\nEndTR=0\n"
              "+LF=0\n+CR=0\nTime=0\nLocalEcho=0\nReopen=0\nTerminalKeys=0\nTerminalMode=0\n"
              "BackspaceDEL=1\n"
              "PortNo=1\nBoundrate=6\nDataByte=1\n"
              "StopBits=0\nParityBit=2\nMode=0\nBaudRate=[]\nPortNoStr=[COM1]\nStrTRString=[]\n"
              "EndTRString=[]\nTestString=[Test String]\n"
              "RaiseAtOpen=1 Comm1=1\nLines=100,250,100,50\n");
    EXPECT_EQ(form->Boundrate_RBox->Items()[6], "9600");
    // FIniFileName is the full path in the current directory, and the label shows only the file
    // name.
    EXPECT_EQ(form->FIniFileName, Path("tarnvale.ini"));
    EXPECT_EQ(form->Label2->text(), "tarnvale.ini");
    EXPECT_FALSE(form->FDumpActive);
    EXPECT_EQ(form->Button1->text(), "Disable");
    EXPECT_TRUE(dialogs->Errors().isEmpty());
    EXPECT_FALSE(QFile::exists(Path("tarnvale.ini"))) << "start-up must not write";
}

TEST_F(SettingsFileTest, StartUpSettlesTheDumpFromModeAndActive) {
    struct Case {
        const char* mode;
        const char* active;
        bool dumpActive;
        QString button, panel3;
    } cases[] = {
        // A mode change while loading stops the capture after "Active" was read.
        {"1", "1", false, "STOP", "Stoped"},
        {"1", "0", false, "STOP", "Stoped"},
        {"0", "1", true, "ACTIVE", ""},
        {"0", "0", false, "Disable", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string("Mode ") + c.mode + ", Active " + c.active);
        // Active comes before Mode in the text. With Mode=1 the capture ends stopped whatever
        // Active holds, and only Mode=0 with Active=1 leaves it active.
        WriteFile("tarnvale.ini",
                  QByteArray("[DUMP]\r\nActive=") + c.active + "\r\nMode=" + c.mode + "\r\n");
        Start();
        EXPECT_EQ(form->FDumpActive, c.dumpActive);
        EXPECT_EQ(form->Button1->text(), c.button);
        EXPECT_EQ(form->StatusBar1->PanelText(3), c.panel3);
        form.reset();
    }
}

TEST_F(SettingsFileTest, StartUpShowsTheLoadedLocalEcho) {
    // The status bar's third panel (index 2) shows ECHO once a loaded LocalEcho is applied.
    WriteFile("tarnvale.ini", "[Mode]\r\nLocalEcho=1\r\n");
    Start();
    EXPECT_TRUE(form->LocalEcho_Check->isChecked());
    EXPECT_EQ(form->StatusBar1->PanelText(2), "ECHO");
}

// How much room the text store leaves on its disk comes from the file, and
// a file without the keys brings back the defaults.
TEST_F(SettingsFileTest, StartUpTakesTheRoomTheTextStoreLeavesFree) {
    // KeepFreePercent=120 is limited to 100.
    WriteFile("tarnvale.ini", "[Cache]\r\nKeepFreeGiB=5\r\nKeepFreePercent=120\r\n");
    Start();
    EXPECT_EQ(DiskRoom::KeepGiB(), 5);
    EXPECT_EQ(DiskRoom::KeepPercent(), 100);
    form.reset();
    // This file has no [Cache] section. The second start must put the defaults back, not keep the
    // 5 and 100 from the first start.
    WriteFile("tarnvale.ini", "[Mode]\r\nLocalEcho=1\r\n");
    Start();
    EXPECT_EQ(DiskRoom::KeepGiB(), DiskRoom::DefaultKeepGiB);
    EXPECT_EQ(DiskRoom::KeepPercent(), DiskRoom::DefaultKeepPercent);
}

// The timed line commands' holds are from 1 to 10000 ms: a value outside
// (a break held until the port closes, a negative hold) is not used, the
// default is, and one message lists them; the keys after them are read.
TEST_F(SettingsFileTest, LineHoldsOutOfRangeAreNotUsedAndSaidOnce) {
    // ResetMs=10000 is the top of the range and is kept; the three values outside the range fall
    // back to their defaults in one message. LocalEcho after [Lines] is still read.
    WriteFile("tarnvale.ini",
              "[Lines]\r\nPulseMs=0\r\nBreakMs=600000\r\nResetMs=10000\r\nBootMs=-100\r\n"
              "[Mode]\r\nLocalEcho=1\r\n");
    Start();
    const LineTimings& timings = form->ModemLines1->Timings;
    EXPECT_EQ(timings.PulseMs, 100);
    EXPECT_EQ(timings.BreakMs, 250);
    EXPECT_EQ(timings.ResetMs, 10000);
    EXPECT_EQ(timings.BootMs, 50);
    EXPECT_TRUE(form->LocalEcho_Check->isChecked());
    EXPECT_EQ(dialogs->Errors(),
              QStringList{"The settings file " + Path("tarnvale.ini") +
                          " holds values out of range:\n"
                          "[Lines] PulseMs=0 is not from 1 to 10000 ms; 100 ms is used\n"
                          "[Lines] BreakMs=600000 is not from 1 to 10000 ms; 250 ms is used\n"
                          "[Lines] BootMs=-100 is not from 1 to 10000 ms; 50 ms is used"});
    form.reset();
    // The edge values 1 and 2000 are kept. The error count stays at 1 because no new message is
    // added to the one from the first start.
    WriteFile("tarnvale.ini", "[Lines]\r\nPulseMs=1\r\nBreakMs=2000\r\n");
    Start();
    EXPECT_EQ(form->ModemLines1->Timings.PulseMs, 1);
    EXPECT_EQ(form->ModemLines1->Timings.BreakMs, 2000);
    EXPECT_EQ(dialogs->Errors().size(), 1);
}

TEST_F(SettingsFileTest, PortNumberOutOfRangeAtStartUpStopsLoadingAndStartUp) {
    // PortNo=300 is above 255.
    WriteFile("tarnvale.ini",
              "[Mode]\r\nLocalEcho=1\r\n"
              "[Serialport]\r\nPortNo=300\r\nBoundrate=3\r\n"
              "[TestString]\r\nTestString=later\r\n");
    Start();
    EXPECT_EQ(dialogs->Errors(), QStringList{"Range check error"});
    EXPECT_TRUE(form->LocalEcho_Check->isChecked()) << "keys before PortNo are applied";
    // Keys after the failing one keep their design values (Boundrate 12, " Test String "), not the
    // file defaults, and Button1 keeps its design caption "Stop".
    EXPECT_EQ(form->Comm1->Port(), 1);
    // The design values of the later keys stay.
    EXPECT_EQ(form->Boundrate_RBox->ItemIndex(), 12);
    EXPECT_EQ(form->Edit3->text(), " Test String ");
    // The start-up steps after loading are skipped: the dump was never settled.
    EXPECT_EQ(form->Button1->text(), "Stop");
    EXPECT_EQ(form->Label2->text(), "tarnvale.ini");
}

TEST_F(SettingsFileTest, UnreadableSettingsGiveTheDefaults) {
    QByteArray garbage;
    // 4096 bytes that vary with the index, so the file holds no readable lines.
    for (int i = 0; i < 4096; ++i) {
        garbage += static_cast<char>((i * 7919) & 0xFF);
    }
    // The total stays under 1 MiB, so the file is read rather than refused: 4096 + 1 + 13 + 10 + 1
    // + 1040384 + 1 = 1044506 bytes, below 1048576.
    garbage += "\n[Serialport]\nBoundrate=" + QByteArray(1, '\0') +
               QByteArray((1 << 20) - 8192, 'x') + "\n";
    // In the second case a directory takes the settings file's name.
    const std::pair<const char*, std::function<void()>> cases[] = {
        {"binary garbage and a line of almost 1 MiB", [&] { WriteFile("tarnvale.ini", garbage); }},
        {"a folder", [] { ASSERT_TRUE(QDir::current().mkdir("tarnvale.ini")); }},
    };
    // The defaults are taken from a start with no file at all.
    Start();
    const std::string defaults = Describe(*form);
    form.reset();
    for (const auto& [name, make] : cases) {
        SCOPED_TRACE(name);
        QFile::remove(Path("tarnvale.ini"));
        make();
        Start();
        EXPECT_EQ(Describe(*form), defaults);
        EXPECT_TRUE(dialogs->Errors().isEmpty());
        form.reset();
    }
}

// A settings file larger than 1 MiB is not a settings file this program
// wrote; reading it key by key took a minute for 20 MB. It is refused unread,
// with a message, and start-up goes on with the defaults.
TEST_F(SettingsFileTest, HugeSettingsFileIsRefusedAndTheDefaultsUsed) {
    Start();
    const std::string defaults = Describe(*form);
    form.reset();
    // The valid keys come first, but the (1 << 20) + 1 newlines push the file over 1 MiB. So
    // PortNo=5 is never applied, because the file is refused unread.
    WriteFile("tarnvale.ini",
              "[Serialport]\r\nPortNo=5\r\nBoundrate=3\r\n" + QByteArray((1 << 20) + 1, '\n'));
    Start();
    EXPECT_EQ(dialogs->Errors(),
              QStringList{"The settings file " + Path("tarnvale.ini") +
                          " is larger than 1024 KiB and was not read; the default settings are "
                          "used"});
    EXPECT_EQ(Describe(*form), defaults);
    EXPECT_EQ(form->Label2->text(), "tarnvale.ini");
    // Start-up went on after the load: the dump was settled.
    EXPECT_EQ(form->Button1->text(), "Disable");
}

// --- Reading values ----------------------------------------------------------

TEST_F(SettingsFileTest, ValueFormsAndSelectionLimits) {
    using Read = std::function<int(TForm1&)>;
    // Every reader returns an int, so one table can hold ticks, port numbers and selection
    // indexes.
    const Read dtr = [](TForm1& f) { return int(f.CheckBox7->isChecked()); };
    const Read console = [](TForm1& f) { return int(f.CheckBox1->isChecked()); };
    const Read port = [](TForm1& f) { return int(f.Comm1->Port()); };
    const Read baud = [](TForm1& f) { return f.Boundrate_RBox->ItemIndex(); };
    const Read dataByte = [](TForm1& f) { return f.RadioGroup1->ItemIndex(); };
    const Read mode = [](TForm1& f) { return f.DUMP_Mode->ItemIndex(); };
    // Each case's file holds one key. Keys it lacks get their defaults, so the cases do not depend
    // on one another.
    struct Case {
        QByteArray file;
        Read read;
        int expected;
    } cases[] = {
        // Booleans are integers: unreadable gives the default, non-zero is true.
        {"[Serialport]\nDTR/DSR=yes", dtr, 0},
        {"[Mode]\nConsoleMode=yes", console, 1},
        {"[Serialport]\nDTR/DSR=2", dtr, 1},
        {"[Serialport]\nDTR/DSR=0x10", dtr, 1},
        {"[Mode]\nConsoleMode=0", console, 0},
        // Integers: decimal, or hexadecimal after 0x, 0X or $.
        {"[Serialport]\nPortNo=0x10", port, 16},
        {"[Serialport]\nPortNo=$10", port, 16},
        {"[Serialport]\nPortNo=0X1f", port, 31},
        {"[Serialport]\nPortNo=255", port, 255},
        {"[Serialport]\nPortNo=0", port, 0},
        {"[Serialport]\nPortNo=ten", port, 1},
        // Selections: beyond the last item selects the last; below -1 is none.
        {"[Serialport]\nBoundrate=99", baud, 14},
        {"[Serialport]\nBoundrate=-1", baud, -1},
        {"[Serialport]\nDataByte=$FFFFFFFF", dataByte, -1},
        {"[DUMP]\nMode=-5", mode, -1},
        {"[DUMP]\nMode=1", mode, 1},
    };
    // One window serves every case; each Open reloads the whole file over it.
    Start();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file.toStdString());
        // A newline is appended so the last key's line is complete.
        WriteFile("case.ini", c.file + "\n");
        Open("case.ini");
        EXPECT_EQ(c.read(*form), c.expected);
    }
    EXPECT_TRUE(dialogs->Errors().isEmpty());
    // The last item, at index 14, is the one a Boundrate of 99 was limited to.
    EXPECT_EQ(form->Boundrate_RBox->Items()[14], "256000");
}

// The file transfer's last choices: paths in any script come back as they
// were, and values a hand-edited file puts out of range are limited.
TEST_F(SettingsFileTest, TransferChoicesComeBack) {
    Start();
    TransferChoices chosen;
    chosen.Send = SendProtocol::Xmodem1K;
    // Characters outside Latin-1 in both paths check that they come back unchanged.
    chosen.SendFile = QStringLiteral("/tmp/Prüfung ✓/fw.bin");
    chosen.Receive = ReceiveProtocol::Xmodem;
    chosen.ReceiveFolder = QStringLiteral("/tmp/ダウンロード");
    chosen.XmodemName = QStringLiteral("in.bin");
    chosen.Pacing = {.charDelay = 2, .lineDelay = 50, .lineEnd = LineEnd::CrLf};
    chosen.StripSub = true;
    chosen.KeepPartial = true;
    chosen.StartWaitSeconds = 90;
    chosen.BlockSeconds = 5;
    chosen.Retries = 3;
    form->FTransferChoices = chosen;
    SaveToNew("transfer.ini");
    // The choices are cleared so that every value checked after Open comes from the file, not from
    // memory.
    form->FTransferChoices = {};
    Open("transfer.ini");
    const TransferChoices& read = form->FTransferChoices;
    EXPECT_EQ(read.Send, chosen.Send);
    EXPECT_EQ(read.SendFile, chosen.SendFile);
    EXPECT_EQ(read.Receive, chosen.Receive);
    EXPECT_EQ(read.ReceiveFolder, chosen.ReceiveFolder);
    EXPECT_EQ(read.XmodemName, chosen.XmodemName);
    EXPECT_EQ(read.Pacing.charDelay, 2);
    EXPECT_EQ(read.Pacing.lineDelay, 50);
    EXPECT_EQ(read.Pacing.lineEnd, LineEnd::CrLf);
    EXPECT_TRUE(read.StripSub);
    EXPECT_TRUE(read.KeepPartial);
    EXPECT_EQ(read.StartWaitSeconds, 90);
    EXPECT_EQ(read.BlockSeconds, 5);
    EXPECT_EQ(read.Retries, 3);

    // Each value is out of range: protocol 9 becomes Ymodem, LineEnd -4 becomes AsIs, StartWait 0
    // becomes 1 and Retries 100000 becomes 100, all without a message.
    WriteFile("edited.ini",
              "[Transfer]\r\nSendProtocol=9\r\nLineEnd=-4\r\nStartWait=0\r\n"
              "Retries=100000\r\n");
    Open("edited.ini");
    EXPECT_EQ(read.Send, SendProtocol::Ymodem);
    EXPECT_EQ(read.Pacing.lineEnd, LineEnd::AsIs);
    EXPECT_EQ(read.StartWaitSeconds, 1);
    EXPECT_EQ(read.Retries, 100);
    EXPECT_TRUE(dialogs->Errors().isEmpty());
}

TEST_F(SettingsFileTest, WindowsStyleFileReadsLikeOurOwn) {
    Start();
    SetNonDefaults(*form);
    const std::string expected = Describe(*form);
    for (const QByteArray& eol : {QByteArray("\r\n"), QByteArray("\n")}) {
        SCOPED_TRACE(eol == "\n" ? "LF" : "CR LF");
        // Opening a missing file first resets the window to the defaults, and the ASSERT proves
        // it, so the hand-written file must set every value itself.
        Open("missing.ini");
        ASSERT_NE(Describe(*form), expected);
        WriteFile("windows.ini", WindowsStyleFile(eol));
        Open("windows.ini");
        EXPECT_EQ(Describe(*form), expected);
    }
    EXPECT_TRUE(dialogs->Errors().isEmpty());
}

TEST_F(SettingsFileTest, PortNumberOutOfRangeStopsLoadingAtThatKey) {
    // 256 is one past the largest port number, and -1 is below the smallest.
    for (const char* value : {"300", "256", "-1"}) {
        SCOPED_TRACE(value);
        Start();
        form->Comm1->SetPort(5);
        form->Boundrate_RBox->SetItemIndex(3);
        form->Edit3->setText("before");
        WriteFile("bad.ini", QByteArray("[Mode]\r\nLocalEcho=1\r\n[Serialport]\r\nPortNo=") +
                                 value +
                                 "\r\nBoundrate=10\r\n[TestString]\r\nTestString=after\r\n");
        Open("bad.ini");
        EXPECT_EQ(dialogs->Errors(), QStringList{"Range check error"});
        EXPECT_TRUE(form->LocalEcho_Check->isChecked());
        // When opening a file, keys at and after the failing one keep the window's own values (5,
        // 3, "before"). FIniFileName moves to bad.ini while the label still names tarnvale.ini.
        EXPECT_EQ(form->Comm1->Port(), 5);
        EXPECT_EQ(form->Boundrate_RBox->ItemIndex(), 3);
        EXPECT_EQ(form->Edit3->text(), "before");
        EXPECT_EQ(form->Label2->text(), "tarnvale.ini");
        EXPECT_EQ(form->FIniFileName, Path("bad.ini"));
        form.reset();
        // Clearing the recorded dialogs lets the next value expect exactly one error.
        dialogs->shown.clear();
    }
}

TEST_F(SettingsFileTest, CharacterSetIsUtf8ForANewFileAndLatin1ForAnOlderOne) {
    // With no file, or a file without [Mode], the set is UTF-8. A [Mode] section without Charset
    // counts as an earlier version, and a name that is not known falls back to Latin-1 without a
    // message. Names match in any case.
    const std::tuple<const char*, QByteArray, Charset> cases[] = {
        {"no file", {}, Charset::Utf8},
        {"a file without [Mode]", "[Cache]\r\nKeepFreeGiB=1\r\n", Charset::Utf8},
        {"a file of an earlier version", "[Mode]\r\nLocalEcho=1\r\n", Charset::Latin1},
        {"the key", "[Mode]\r\nLocalEcho=1\r\nCharset=CP437\r\n", Charset::Cp437},
        {"the key alone", "[Mode]\r\ncharset=shift-jis\r\n", Charset::ShiftJis},
        {"a name not known", "[Mode]\r\nSendCR=0\r\nCharset=EBCDIC\r\n", Charset::Latin1},
    };
    for (const auto& [what, content, set] : cases) {
        SCOPED_TRACE(what);
        QFile::remove(Path("tarnvale.ini"));
        if (!content.isEmpty()) {
            WriteFile("tarnvale.ini", content);
        }
        Start();
        EXPECT_EQ(form->FCharset, set);
        EXPECT_EQ(form->Memo1->CharacterSet(), set);
        form.reset();
    }
    EXPECT_TRUE(dialogs->Errors().isEmpty());
}

TEST_F(SettingsFileTest, CharacterSetAndWrapAreSavedAndReadBack) {
    Start();
    form->SetConsoleCharset(Charset::Windows1252);
    form->WrapLines1->setChecked(true);
    // Over Write saves both values; the fresh start below must find them in the file.
    form->BitBtn3->click();
    const QByteArray file = ReadFile("tarnvale.ini");
    EXPECT_TRUE(file.contains("\r\nWrap=1\r\n")) << file.toStdString();
    EXPECT_TRUE(file.contains("\r\nCharset=Windows-1252\r\n")) << file.toStdString();
    form.reset();
    Start();
    EXPECT_EQ(form->FCharset, Charset::Windows1252);
    EXPECT_TRUE(form->Memo1->WordWrap());
}

// --- Writing -----------------------------------------------------------------

TEST_F(SettingsFileTest, FileWrittenFromNothingHasTheSectionsAndKeysInOrder) {
    Start();
    form->BitBtn3->click();
    EXPECT_EQ(form->Label2->text(), "tarnvale.ini Saved");
    const QByteArray file = ReadFile("tarnvale.ini");
    // Equal counts mean every LF belongs to a CR LF, so there is no bare LF.
    EXPECT_EQ(file.count("\n"), file.count("\r\n")) << "every line ends in CR LF";
    // SkipEmptyParts drops the empty piece after the final CR LF.
    QStringList lines = QString::fromLatin1(file).split("\r\n", Qt::SkipEmptyParts);
    EXPECT_EQ(lines.first(lines.indexOf("[Macros]")),
              (QStringList{
                  "[Serialport]",   "DTR/DSR=0",      "RTS/CTS=0",    "XON/XOFF=0",
                  "PortNo=1",       "Boundrate=6",    "DataByte=1",   "StopBits=0",
                  "ParityBit=2",    "PortNoStr=COM1", "Reopen=0",     "[Mode]",
                  "ConsoleMode=1",  "SendCR=0",       "LocalEcho=0",  "TerminalKeys=0",
                  "BackspaceDEL=1", "TerminalMode=0", "Wrap=0",       "ConsoleStamps=0",
                  "FontSize=0",     "Charset=UTF-8",  "[DUMP]",       "StartTR=0",
                  "EndTR=0",        "Active=0",       "Time=0",       "Mode=0",
                  "StrTRString=",   "EndTRString=",   "[TestString]", "+LF=0",
                  "+CR=0",          "TestString=Test String",
              }));
    // 12 macros with four keys each, plus the header and Show, make 50 lines.
    QStringList macros{"[Macros]", "Show=0"};
    for (int n = 1; n <= 12; ++n) {
        macros << QString("Name%1=").arg(n) << QString("Data%1=").arg(n)
               << QString("LineEnd%1=None").arg(n) << QString("Repeat%1=0").arg(n);
    }
    // Each block is cut from one header to the next, so the sections must come in the order
    // Macros, Transfer, Lines, Cache, Plot, Window.
    const qsizetype from = lines.indexOf("[Macros]");
    const qsizetype transfer = lines.indexOf("[Transfer]");
    const qsizetype lineControl = lines.indexOf("[Lines]");
    const qsizetype cache = lines.indexOf("[Cache]");
    EXPECT_EQ(lines.mid(from, transfer - from), macros);
    EXPECT_EQ(
        lines.mid(transfer, lineControl - transfer),
        (QStringList{"[Transfer]", "SendProtocol=3", "SendFile=", "ReceiveProtocol=1",
                     "ReceiveFolder=", "XmodemName=", "CharDelay=0", "LineDelay=0", "LineEnd=0",
                     "StripSUB=0", "KeepPartial=0", "StartWait=60", "BlockTime=10", "Retries=10"}));
    EXPECT_EQ(lines.mid(lineControl, cache - lineControl),
              (QStringList{"[Lines]", "RaiseAtOpen=1", "PulseMs=100", "BreakMs=250", "ResetMs=100",
                           "BootMs=50"}));
    EXPECT_EQ(lines.mid(cache, lines.indexOf("[Plot]") - cache),
              (QStringList{"[Cache]", "KeepFreeGiB=1", "KeepFreePercent=10"}));
    const qsizetype window = lines.indexOf("[Window]");
    EXPECT_EQ(lines.mid(lines.indexOf("[Plot]"), window - lines.indexOf("[Plot]")),
              (QStringList{"[Plot]", "Hidden=", "XAxis=Samples", "Window=1000", "YAutomatic=1",
                           "YMin=0", "YMax=100"}));
    // The window's place and size, last; the design's 709 x 512.
    EXPECT_EQ(lines.mid(window), (QStringList{"[Window]", "Geometry=0,0,709,512"}));
}

TEST_F(SettingsFileTest, OverWriteThenOpenRestoresEveryControl) {
    Start();
    SetNonDefaults(*form);
    // Our own key: files written by the Windows program lack it (see below).
    form->Reopen_Check->setChecked(true);
    form->TerminalKeys_Check->setChecked(true);
    form->TerminalMode_Check->setChecked(true);
    form->BackspaceDel1->setChecked(false);
    form->ModemLines1->RaiseAtOpen1->setChecked(false);
    // The aggregate order is pulse, break, reset, boot, the same as Describe prints.
    form->ModemLines1->Timings = {30, 500, 200, 20};
    const std::string expected = Describe(*form);
    form->BitBtn3->click();
    Open("missing.ini");
    ASSERT_NE(Describe(*form), expected);
    // Opening a missing file still reports "Loaded" and resets the controls to their defaults.
    EXPECT_EQ(form->Label2->text(), "missing.ini Loaded");
    Open("tarnvale.ini");
    EXPECT_EQ(Describe(*form), expected);
    EXPECT_EQ(form->Label2->text(), "tarnvale.ini Loaded");
    // Blanks and quotes are protected by quoting; 8-bit text is stored as bytes.
    const QByteArray file = ReadFile("tarnvale.ini");
    // Values with blanks at their ends, or with enclosing quotes, are written inside quotes; 8-bit
    // text is written as its bytes.
    EXPECT_TRUE(file.contains("\r\nTestString=\" AT \"\r\n")) << file.toStdString();
    EXPECT_TRUE(file.contains("\r\nEndTRString=\"\"q\"\"\r\n")) << file.toStdString();
    EXPECT_TRUE(file.contains("\r\nStrTRString=\xE9\xB5\r\n")) << file.toStdString();
    EXPECT_TRUE(dialogs->Errors().isEmpty());
}

// "BaudRate" is in the file only while "Other:" holds a rate; a file without
// it reads as files did before it, whatever the box held.
TEST_F(SettingsFileTest, TheOtherRateIsKeptOnlyWhileItIsUsed) {
    Start();
    form->OtherRate_Box->setEditText("1500000");
    form->BitBtn3->click();
    QByteArray file = ReadFile("tarnvale.ini");
    // A rate in "Other:" is saved as Boundrate=-1 together with BaudRate.
    EXPECT_TRUE(file.contains("\r\nBoundrate=-1\r\n")) << file.toStdString();
    EXPECT_TRUE(file.contains("\r\nBaudRate=1500000\r\n")) << file.toStdString();

    Open("missing.ini");
    // Loading a file without BaudRate clears the box.
    EXPECT_EQ(form->OtherRate_Box->currentText(), "");
    EXPECT_EQ(form->Boundrate_RBox->ItemIndex(), 6);
    Open("tarnvale.ini");
    EXPECT_EQ(form->OtherRate_Box->currentText(), "1500000");
    EXPECT_EQ(form->Boundrate_RBox->ItemIndex(), -1);

    // Back to a rate of the group: the key leaves the file.
    form->Boundrate_RBox->SetItemIndex(12);
    EXPECT_EQ(form->OtherRate_Box->currentText(), "");
    form->BitBtn3->click();
    file = ReadFile("tarnvale.ini");
    EXPECT_FALSE(file.contains("BaudRate")) << file.toStdString();
    EXPECT_TRUE(file.contains("\r\nBoundrate=12\r\n")) << file.toStdString();
    // The box holds a rate again before Open, and the file, now without BaudRate, clears it.
    form->OtherRate_Box->setEditText("921600");
    Open("tarnvale.ini");
    EXPECT_EQ(form->OtherRate_Box->currentText(), "");
    EXPECT_EQ(form->Boundrate_RBox->ItemIndex(), 12);

    // An older file, read while the box holds a rate and the group has none.
    WriteFile("old.ini", "[Serialport]\r\nBoundrate=-1\r\n");
    form->OtherRate_Box->setEditText("921600");
    Open("old.ini");
    EXPECT_EQ(form->OtherRate_Box->currentText(), "");
    EXPECT_EQ(form->Boundrate_RBox->ItemIndex(), -1);
    EXPECT_TRUE(dialogs->Errors().isEmpty());
}

TEST_F(SettingsFileTest, OpenSetsTheDumpFlagButNotTheDumpPage) {
    Start();
    ASSERT_EQ(form->Button1->text(), "Disable");
    // At start-up this file would make Button1 read "ACTIVE"; Open sets only the flag.
    WriteFile("active.ini", "[DUMP]\r\nActive=1\r\nMode=0\r\n");
    Open("active.ini");
    EXPECT_TRUE(form->FDumpActive);
    EXPECT_EQ(form->Button1->text(), "Disable");
}

TEST_F(SettingsFileTest, SaveToNewUpdatesAnExistingFileKeyByKey) {
    WriteFile("shared.ini", "; keep me\r\n[Other]\r\nKey=Value\r\n[Serialport]\r\nPortNo=9\r\n");
    Start();
    SaveToNew("shared.ini");
    EXPECT_EQ(form->FIniFileName, Path("shared.ini"));
    EXPECT_EQ(form->Label2->text(), "shared.ini Saved");
    const QByteArray file = ReadFile("shared.ini");
    // The comment and the other section are kept, and PortNo is replaced in place, not added a
    // second time.
    EXPECT_TRUE(
        file.startsWith("; keep me\r\n[Other]\r\nKey=Value\r\n[Serialport]\r\nPortNo=1\r\n"))
        << file.toStdString();
    EXPECT_EQ(file.count("PortNo="), 1);
}

// "Save to New" replaces a file that is there only once the user agrees.
TEST_F(SettingsFileTest, SaveToNewAsksBeforeReplacingAFile) {
    WriteFile("shared.ini", "[Serialport]\r\nPortNo=9\r\n");
    Start();
    // Declining the replacement leaves the file's bytes untouched and leaves FIniFileName on the
    // old file.
    dialogs->confirmAnswers.push_back(false);
    SaveToNew("shared.ini");
    ASSERT_EQ(dialogs->shown.back().kind, ScriptedDialogs::Shown::Kind::Confirm);
    EXPECT_EQ(dialogs->shown.back().text, "shared.ini already exists.\nReplace its settings?");
    EXPECT_EQ(ReadFile("shared.ini"), "[Serialport]\r\nPortNo=9\r\n");
    EXPECT_EQ(form->FIniFileName, Path("tarnvale.ini"));
    dialogs->shown.clear();
    SaveToNew("new.ini");
    EXPECT_TRUE(dialogs->shown.size() == 1 &&
                dialogs->shown[0].kind == ScriptedDialogs::Shown::Kind::SaveFile);
    EXPECT_TRUE(QFile::exists(Path("new.ini")));
}

// A file with lines that are not sections, keys, comments or blank (the
// console's transcript after a "Save to File") is never written into.
TEST_F(SettingsFileTest, ASaveRefusesAFileThatIsNotASettingsFile) {
    // Empty files count as settings files, and so do comments starting with ";" or "#", indented
    // keys and LF-only line ends. A plain line like "abcd", even among keys, does not.
    const struct {
        const char* content;
        bool settings;
    } files[] = {
        {"", true},
        {"; comment\r\n# comment\r\n\r\n[Section]\r\n  Key = Value\r\n", true},
        {"[Serialport]\nPortNo=3\n", true},
        {"login: root\r\n", false},
        {"[Serialport]\r\nPortNo=3\r\nabcd\r\n", false},
    };
    const struct {
        const char* name;
        std::function<void()> save;
    } saves[] = {
        {"Save to New", [this] { SaveToNew("console.txt"); }},
        {"Over Write",
         [this] {
             // Over Write saves to FIniFileName, so setting it directly aims the save at the
             // console text.
             form->FIniFileName = Path("console.txt");
             form->BitBtn3->click();
         }},
    };
    for (const auto& save : saves) {
        for (const auto& file : files) {
            SCOPED_TRACE(std::string(save.name) + ": " + file.content);
            WriteFile("console.txt", file.content);
            Start();
            save.save();
            if (file.settings) {
                EXPECT_TRUE(dialogs->Errors().isEmpty());
                EXPECT_TRUE(ReadFile("console.txt").contains("PortNo=1"));
            } else {
                EXPECT_EQ(dialogs->Errors(),
                          QStringList{"console.txt is not a settings file; nothing was written"});
                EXPECT_EQ(ReadFile("console.txt"), file.content);
                // A refused save leaves the label on the file that was loaded.
                EXPECT_EQ(form->Label2->text(), "tarnvale.ini");
            }
            form.reset();
            dialogs->shown.clear();
        }
    }
}

TEST_F(SettingsFileTest, SaveToNewKeepsTheExtensionTheLastTextSaveSet) {
    Start();
    // A name without an extension gets ".ini" while no text save has set one.
    SaveToNew("first");
    EXPECT_EQ(form->FIniFileName, Path("first.ini"));
    ASSERT_FALSE(dialogs->shown.empty());
    const FileDialogRequest& request = dialogs->shown.back().request;
    EXPECT_EQ(request.Title, "Enter New Initial FileName");
    EXPECT_EQ(request.Filter, "");
    EXPECT_EQ(request.InitialDir, QDir::currentPath());

    // After "Save to File" writes console.txt, the next Save to New uses the "txt" filter and adds
    // ".txt".
    dialogs->fileAnswers.push_back(Path("console"));
    form->SavetoFile1->trigger();
    ASSERT_TRUE(QFile::exists(Path("console.txt")));

    SaveToNew("second");
    EXPECT_EQ(dialogs->shown.back().request.Filter, "txt");
    EXPECT_EQ(form->FIniFileName, Path("second.txt"));
    EXPECT_EQ(form->Label2->text(), "second.txt Saved");
    EXPECT_TRUE(ReadFile("second.txt").startsWith("[Serialport]\r\nDTR/DSR=0\r\n"));
}

TEST_F(SettingsFileTest, OpenAsksInTheCurrentDirectoryAndCancelChangesNothing) {
    Start();
    // No answer is queued, so the dialog counts as cancelled.
    form->BitBtn1->click();  // no answer: cancel
    ASSERT_EQ(dialogs->shown.size(), 1u);
    const FileDialogRequest& request = dialogs->shown[0].request;
    EXPECT_EQ(request.Title, "Enter Load Initial FileName");
    EXPECT_EQ(request.Filter, "Initial File|*.ini|All Files|*.*");
    EXPECT_EQ(request.DefaultExt, "ini");
    EXPECT_EQ(request.InitialDir, QDir::currentPath());
    EXPECT_EQ(form->FIniFileName, Path("tarnvale.ini"));
    EXPECT_EQ(form->Label2->text(), "tarnvale.ini");

    // "named" gets ".ini" from DefaultExt; the file does not exist, yet the label reads "Loaded".
    Open("named");
    EXPECT_EQ(form->FIniFileName, Path("named.ini"));
    EXPECT_EQ(form->Label2->text(), "named.ini Loaded");
}

// Each pop-up item runs the same command as the button with its caption,
// "Open Ini. File" included.
TEST_F(SettingsFileTest, PopUpItemsRunTheButtonsCommands) {
    Start();
    form->OpenIniFile1->trigger();
    ASSERT_EQ(dialogs->shown.size(), 1u);
    EXPECT_EQ(dialogs->shown[0].request.Title, "Enter Load Initial FileName");

    form->SavetoNew1->trigger();
    ASSERT_EQ(dialogs->shown.size(), 2u);
    EXPECT_EQ(dialogs->shown[1].request.Title, "Enter New Initial FileName");

    form->OverWrite1->trigger();
    EXPECT_EQ(form->Label2->text(), "tarnvale.ini Saved");
    EXPECT_TRUE(QFile::exists(Path("tarnvale.ini")));
}

TEST_F(SettingsFileTest, UnwritableFileGivesAnErrorNamingIt) {
    // A plain file where a folder is needed makes "plain.txt/new.ini" impossible to create.
    WriteFile("plain.txt", "not a folder");
    struct Case {
        const char* name;
        std::function<void()> save;
        QString path;
    } cases[] = {
        {"Save to New below a plain file", [this] { SaveToNew("plain.txt/new.ini"); },
         Path("plain.txt/new.ini")},
        {"Over Write on a folder", [this] { form->BitBtn3->click(); }, Path("tarnvale.ini")},
    };
    // A folder named tarnvale.ini makes Over Write fail. Start-up gives the defaults without a
    // message, so the single error comes from the save.
    ASSERT_TRUE(QDir::current().mkdir("tarnvale.ini"));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Start();
        c.save();
        ASSERT_EQ(dialogs->Errors().size(), 1);
        EXPECT_TRUE(dialogs->Errors()[0].contains(c.path)) << dialogs->Errors()[0].toStdString();
        EXPECT_EQ(form->Label2->text(), "tarnvale.ini");
        form.reset();
        dialogs->shown.clear();
    }
    EXPECT_TRUE(QFileInfo(Path("tarnvale.ini")).isDir());
}

}  // namespace

namespace {

// --- Kept on close ------------------------------------------------------------

// Started from the desktop's menu: a close writes the settings, and the next
// start finds the rate, the macros and the window's size and place.
TEST_F(SettingsFileTest, AMenuStartKeepsTheSettingsAtClose) {
    // The folders in this path do not exist before the claim.
    const QString file = Path("config/tarnvale/tarnvale.ini");
    SettingsClaim claim(file);
    ASSERT_EQ(claim.FileName(), file);
    form = std::make_unique<TForm1>(nullptr, claim.FileName());
    // Only with this flag does close write the settings without asking.
    form->FSaveOnClose = true;
    form->OtherRate_Box->setEditText("921600");
    MacroSet macros;
    macros[0] = {"reset", "AT+RST", MacroLineEnd::CRLF, 0};
    macros[11] = {"poll", "status", MacroLineEnd::CR, 500};
    form->MacroBar1->SetMacros(macros);
    form->resize(900, 650);
    form->move(40, 30);
    form->show();
    EXPECT_TRUE(form->close());
    // No dialog at all is shown at close; if any is, the failure message lists the errors.
    EXPECT_TRUE(dialogs->shown.empty()) << dialogs->Errors().join("; ").toStdString();

    form = std::make_unique<TForm1>(nullptr, claim.FileName());
    EXPECT_EQ(form->OtherRate_Box->currentText(), "921600");
    EXPECT_EQ(form->Boundrate_RBox->ItemIndex(), -1);
    EXPECT_EQ(form->MacroBar1->Macros(), macros);
    EXPECT_EQ(form->size(), QSize(900, 650));
    EXPECT_EQ(form->pos(), QPoint(40, 30));
    // Geometry is stored as x, y, width, height.
    EXPECT_TRUE(
        ReadFile("config/tarnvale/tarnvale.ini").contains("\r\nGeometry=40,30,900,650\r\n"));
}

// Each further window started from the menu takes a file of its own while
// the first runs; a file whose window has gone is free again.
TEST_F(SettingsFileTest, EachMenuWindowClaimsASettingsFileOfItsOwn) {
    const QString first = Path("menu/tarnvale.ini");
    auto one = std::make_unique<SettingsClaim>(first);
    SettingsClaim two(first);
    SettingsClaim three(first);
    EXPECT_EQ(one->FileName(), first);
    // While the first claim is held, later claims take numbered names: -2, then -3.
    EXPECT_EQ(two.FileName(), Path("menu/tarnvale-2.ini"));
    EXPECT_EQ(three.FileName(), Path("menu/tarnvale-3.ini"));
    one.reset();
    // Releasing the first claim frees its name for the next one.
    EXPECT_EQ(SettingsClaim(first).FileName(), first);
    // A folder where no lock file can be made: the first file, unlocked.
    ASSERT_TRUE(QFile::setPermissions(Path("menu"), QFile::ReadOwner | QFile::ExeOwner));
    // Root can write despite these permissions, so the check is skipped there.
    if (::access(Path("menu").toLocal8Bit().constData(), W_OK) != 0) {  // not so for root
        EXPECT_EQ(SettingsClaim(Path("menu/other.ini")).FileName(), Path("menu/other.ini"));
    }
    // Write permission is restored so the temporary directory can be removed.
    QFile::setPermissions(Path("menu"), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

// With a file of the user's, a close asks only when the settings differ from
// the file's; Cancel keeps the window, Don't Save leaves the file as it was,
// Save writes it. Moving the window is no change.
TEST_F(SettingsFileTest, ClosingWithUnsavedChangesAsksToSave) {
    WriteFile("board.ini", "[TestString]\r\nTestString=AT\r\n");
    const QByteArray before = ReadFile("board.ini");
    form = std::make_unique<TForm1>(nullptr, Path("board.ini"));
    form->show();
    form->move(70, 80);
    // Only the window moved, so close asks nothing.
    EXPECT_TRUE(form->close());
    EXPECT_TRUE(dialogs->shown.empty());

    using Answer = Dialogs::SaveAnswer;
    form->show();
    form->Edit3->setText("AT+GMR");
    // The answers are used in order: Cancel for the first close, Don't Save for the second.
    dialogs->saveAnswers = {Answer::Cancel, Answer::DontSave};
    // Cancel makes close return false and keeps the window shown.
    EXPECT_FALSE(form->close());
    EXPECT_TRUE(form->isVisible());
    EXPECT_TRUE(form->close());
    ASSERT_EQ(dialogs->shown.size(), 2u);
    for (const auto& shown : dialogs->shown) {
        EXPECT_EQ(shown.kind, ScriptedDialogs::Shown::Kind::AskSave);
        EXPECT_EQ(shown.text, "Save the settings to board.ini?");
    }
    EXPECT_EQ(ReadFile("board.ini"), before);

    form->show();
    dialogs->saveAnswers = {Answer::Save};
    EXPECT_TRUE(form->close());
    EXPECT_TRUE(ReadFile("board.ini").contains("\r\nTestString=AT+GMR\r\n"));
    // Saved: the next close has nothing to ask.
    dialogs->shown.clear();
    form->show();
    EXPECT_TRUE(form->close());
    EXPECT_TRUE(dialogs->shown.empty());
    // "Over Write" counts as saved too; "Open Ini. File" as the new state.
    form->show();
    form->Edit3->setText("AT");
    form->BitBtn3->click();
    EXPECT_TRUE(form->close());
    form->show();
    form->CheckBox10->setChecked(true);
    // CheckBox10 is ticked, then Open takes the file's state as the new baseline, so the close
    // that follows has nothing to ask.
    Open("board.ini");
    EXPECT_TRUE(form->close());
    EXPECT_TRUE(dialogs->Messages().isEmpty());
    EXPECT_EQ(dialogs->shown.size(), 1u);  // the open dialog alone
}

}  // namespace
