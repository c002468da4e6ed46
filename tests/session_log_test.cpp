// "Log to File...": the bytes a device sends reach the log file exactly as
// sent, through the whole receive path, until "Stop Logging" or the port's
// close; a full disk or a full queue is told, never silent.

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QPushButton>
#include <chrono>
#include <string>
#include <thread>

#include "ShellSession.h"
#include "app/Comm.h"
#include "files/LogWriter.h"
#include "support/Await.h"
#include "support/DumpWindow.h"
#include "support/FileSizeLimit.h"
#include "support/PtyDevice.h"
#include "widgets/CommPortNoBox.h"
#include "widgets/Memo.h"
#include "widgets/StatusBar.h"

namespace {

std::string FileText(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll().toStdString() : std::string("<none>");
}

// Line breaks, every byte value and an escape sequence the console works
// hard on.
std::string DeviceStream() {
    std::string sent = "boot\r\nline two\nbare cr\r\r\n";
    for (int b = 0; b < 256; ++b) {
        sent += static_cast<char>(b);
    }
    return sent + "\x1b[2147483647B" + "end\n";
}

// text with prefix before each line: at the start and after each CR, LF or
// CR LF that is followed by more.
std::string Stamped(const std::string& text, const std::string& prefix) {
    std::string out;
    bool lineStart = true;
    for (size_t i = 0; i < text.size(); ++i) {
        const char b = text[i];
        if (lineStart && !(b == '\n' && i > 0 && text[i - 1] == '\r')) {
            out += prefix;
        }
        out += b;
        lineStart = b == '\r' || b == '\n';
    }
    return out;
}

}  // namespace

class SessionLogTest : public DumpWindowTest {
  protected:
    void OpenPort() {
        form->CommPortNoBox1->setEditText(QString("COM%1").arg(device.Port()));
        form->TryPortOpenBtn->click();
        ASSERT_TRUE(form->Comm1->Connected()) << dialogs->Errors().join("\n").toStdString();
    }
    void StartLog(QAction* item, const QString& name) {
        dialogs->fileAnswers.push_back(QDir::current().filePath(name));
        item->trigger();
    }
    QString LogPath(const QString& name) const { return QDir::current().filePath(name); }
    QString Status() const { return form->StatusBar1->PanelText(4); }

    PtyDevice device{7};
};

TEST_F(SessionLogTest, TheFileHoldsExactlyWhatTheDeviceSentAfterWhatItHeld) {
    struct Case {
        const char* name;
        QAction* TForm1::*item;
        bool stamped;
        QString title;
    } cases[] = {
        {"console menu", &TForm1::LogtoFile1, false, "Log to File"},
        {"dump menu", &TForm1::LogtoFile2, false, "Log to File"},
        {"console menu, stamped", &TForm1::LogStamped1, true, "Log to File with Time Stamps"},
        {"dump menu, stamped", &TForm1::LogStamped2, true, "Log to File with Time Stamps"},
    };
    OpenPort();
    const std::string sent = DeviceStream();
    const std::string before = "an earlier session\n";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = LogPath(QString(c.name) + ".log");
        {
            QFile file(path);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            file.write(before.data(), static_cast<qint64>(before.size()));
        }
        dialogs->shown.clear();
        StartLog((*form).*c.item, QString(c.name) + ".log");
        ASSERT_EQ(dialogs->shown.size(), 1u);
        EXPECT_EQ(dialogs->shown[0].request.Title, c.title);
        EXPECT_EQ(dialogs->shown[0].request.DefaultExt, "log");
        EXPECT_EQ(Status(), "Logging: " + QString(c.name) + ".log");
        EXPECT_FALSE(form->LogtoFile1->isEnabled());
        EXPECT_FALSE(form->LogStamped2->isEnabled());
        EXPECT_TRUE(form->StopLogging1->isEnabled());

        ASSERT_TRUE(device.Send(sent));
        const std::string expected =
            before + (c.stamped ? Stamped(sent, "[" + LogStampText() + "] ") : sent);
        EXPECT_TRUE(Await([&] { return FileText(path) == expected; })) << FileText(path);
        form->StopLogging2->trigger();
        EXPECT_EQ(FileText(path), expected);
        EXPECT_EQ(Status(), "");
        EXPECT_TRUE(form->LogtoFile2->isEnabled());
        EXPECT_FALSE(form->StopLogging1->isEnabled());
        EXPECT_TRUE(dialogs->Errors().isEmpty()) << dialogs->Errors().join("\n").toStdString();
        EXPECT_TRUE(dialogs->Messages().isEmpty());
    }
}

// Each line carries the millisecond its first byte arrived.
TEST_F(SessionLogTest, EachLineIsStampedWithTheMillisecondItBegan) {
    StartLog(form->LogStamped1, "stamps.log");
    NowMs = 7;
    form->ReceiveBlock(std::span<const uint8_t>(reinterpret_cast<const uint8_t*>("one\r"), 4), 4);
    const std::string first = "[" + LogStampText() + "] ";
    EXPECT_EQ(LogStampText(), "05.03.24 13:04:05.007");
    Now += 61;
    NowMs = 250;
    form->ReceiveBlock(std::span<const uint8_t>(reinterpret_cast<const uint8_t*>("\ntwo"), 4), 4);
    form->StopLogging1->trigger();
    EXPECT_EQ(FileText(LogPath("stamps.log")), first + "one\r\n[" + LogStampText() + "] two");
    EXPECT_EQ(LogStampText(), "05.03.24 13:05:06.250");
}

// The plain-text log holds what the console shows: no colours, titles or
// queries, a BS takes back the character before it, LF line ends; the raw
// bytes never change on the way.
TEST_F(SessionLogTest, ThePlainLogHoldsTheTextTheConsoleShows) {
    struct Case {
        const char* name;
        std::string sent;
        std::string logged;
    } cases[] = {
        {"colours", "\x1b[1;34mbin\x1b[0m  notes.txt\r\n", "bin  notes.txt\n"},
        {"title and query", "\x1b]0;root@board: ~\x07root# \x1b[6n", "root# \n"},
        {"line ends", "a\rb\nc\r\n\r\nd", "a\nb\nc\n\nd\n"},
        {"typed and taken back", "lss\b \b\b\r\n", "l\n"},
        {"cancelled, restarted", "x\x1b[31\x18y\x1b[3\x1b[0mz\x00\r\n", "xyz\n"},
        {"string ended by ESC \\", "\x1bP1$r\x1b\\ok\r\n", "ok\n"},
        {"other bytes as they are",
         "\xb0"
         "C\ttab\x07\r\n",
         "\xb0"
         "C\ttab\x07\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString name = QString(c.name).replace(' ', '_') + ".log";
        StartLog(form->LogPlain1, name);
        EXPECT_EQ(dialogs->shown.back().request.Title, "Log to File (Plain Text)");
        // In pieces of one byte: a sequence or a CR LF split between reads.
        for (const char b : c.sent) {
            const auto byte = static_cast<uint8_t>(b);
            form->ReceiveBlock(std::span<const uint8_t>(&byte, 1), 1);
        }
        form->StopLogging1->trigger();
        EXPECT_EQ(FileText(LogPath(name)), c.logged);
    }
    NowMs = 5;
    StartLog(form->LogPlainStamped2, "stamped.log");
    const std::string text = "\x1b[32mI (1034) main:\x1b[0m ready\r\n\r\nnext";
    form->ReceiveBlock(
        std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(text.data()), text.size()),
        static_cast<uint16_t>(text.size()));
    form->StopLogging2->trigger();
    const std::string stamp = "[" + LogStampText() + "] ";
    EXPECT_EQ(FileText(LogPath("stamped.log")),
              stamp + "I (1034) main: ready\n" + stamp + "\n" + stamp + "next\n");
    EXPECT_TRUE(dialogs->Errors().isEmpty()) << dialogs->Errors().join("\n").toStdString();
}

// A coloured "ls" and "dmesg" at the simulated board's shell, through the
// whole receive path: the plain log is the console's text, line for line.
TEST_F(SessionLogTest, ThePlainLogOfAColouredShellSessionIsTheConsolesText) {
    OpenPort();
    StartLog(form->LogPlain1, "shell.log");
    ShellSession shell;
    std::string sent = shell.Greeting();
    for (const char* typed : {"ls\r", "dmesg\r", "echo done\r"}) {
        sent += shell.Feed(typed);
    }
    ASSERT_TRUE(device.Send(sent));
    ASSERT_TRUE(Await([&] { return form->Memo1->Text().find("done\r\n") != std::string::npos; }))
        << form->Memo1->Text();
    ASSERT_TRUE(Await([&] { return form->Memo1->Text().ends_with("# "); }));
    form->StopLogging1->trigger();
    std::string shown = form->Memo1->Text();
    for (size_t at = shown.find("\r\n"); at != std::string::npos; at = shown.find("\r\n", at)) {
        shown.replace(at, 2, "\n");
    }
    EXPECT_EQ(FileText(LogPath("shell.log")), shown + "\n");
    EXPECT_NE(shown.find("bin   dev  etc  flash.sh"), std::string::npos) << shown;
}

TEST_F(SessionLogTest, CancellingTheDialogLogsNothing) {
    form->LogtoFile1->trigger();
    EXPECT_FALSE(form->FSessionLog.Active());
    EXPECT_EQ(Status(), "");
    EXPECT_TRUE(form->LogtoFile1->isEnabled());
}

// Closing the port ends the log after the bytes read before the close.
TEST_F(SessionLogTest, ThePortsCloseEndsTheLog) {
    OpenPort();
    StartLog(form->LogtoFile1, "closed.log");
    ASSERT_TRUE(device.Send("before the close"));
    // Read and posted by the watcher, not yet handled here: no events are
    // handled while waiting.
    for (int i = 0; i < 5000 && form->FReceiveQueue.Pending() < 16; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ASSERT_EQ(form->FReceiveQueue.Pending(), 16u);
    form->TryPortOpenBtn->click();
    EXPECT_TRUE(Await([&] { return !form->FSessionLog.Active(); }));
    EXPECT_EQ(FileText(LogPath("closed.log")), "before the close");
    EXPECT_EQ(Status(), "");
    ASSERT_TRUE(device.Send("after"));
    KeepRunningFor(std::chrono::milliseconds(100));
    EXPECT_EQ(FileText(LogPath("closed.log")), "before the close");
}

TEST_F(SessionLogTest, AFullDiskStopsTheLogWithAClearMessageKeepingWhatWasWritten) {
    OpenPort();
    std::string sent;
    for (int i = 0; sent.size() < 20000; ++i) {
        sent += "line " + std::to_string(i) + "\r\n";
    }
    {
        ScopedFileSizeLimit limit(4096);
        StartLog(form->LogtoFile2, "full.log");
        ASSERT_TRUE(device.Send(sent));
        EXPECT_TRUE(Await([&] { return !dialogs->Errors().isEmpty(); }));
    }
    ASSERT_EQ(dialogs->Errors().size(), 1);
    const std::string error = dialogs->Errors()[0].toStdString();
    const std::string start =
        "Logging to \"" + LogPath("full.log").toStdString() + "\" stopped: File too large. ";
    EXPECT_EQ(error.substr(0, start.size()), start) << error;
    EXPECT_NE(error.find(" bytes were not logged; what was written before is in the file."),
              std::string::npos)
        << error;
    EXPECT_EQ(FileText(LogPath("full.log")), sent.substr(0, 4096));
    EXPECT_FALSE(form->FSessionLog.Active());
    EXPECT_EQ(Status(), "");
    EXPECT_TRUE(form->LogtoFile1->isEnabled());
}

TEST_F(SessionLogTest, BytesBeyondTheQueueAreCountedAndTold) {
    form->FSessionLog.SetQueueLimit(10);
    StartLog(form->LogtoFile1, "over.log");
    const std::string block(100, 'x');
    form->ReceiveBlock(
        std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(block.data()), 100), 100);
    EXPECT_EQ(Status(), "Logging: over.log (100 bytes were not logged)");
    form->StopLogging1->trigger();
    EXPECT_EQ(dialogs->Messages(),
              QStringList{"100 bytes were not logged to \"" + LogPath("over.log") +
                          "\": they arrived faster than the disk took them."});
    EXPECT_EQ(Status(), "");
}

// A device that goes and comes back with "Reopen when the device returns"
// ticked: the log goes on across the gap, which a stamped log marks with one
// line of its own.
TEST_F(SessionLogTest, TheLogGoesOnWhenTheDeviceReturns) {
    struct Case {
        const char* name;
        QAction* TForm1::*item;
        std::string expected;  // "[s] " stands for the stamp
    } cases[] = {
        {"plain", &TForm1::LogtoFile1, "before reset\r\nhalf a lineafter reset\r\n"},
        {"stamped", &TForm1::LogStamped1,
         "[s] before reset\r\n[s] half a line\r\n[s] Reopened Com7\r\n[s] after reset\r\n"},
    };
    form->Reopen_Check->setChecked(true);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        dialogs->shown.clear();
        OpenPort();
        const QString name = QString(c.name) + ".log";
        StartLog((*form).*c.item, name);
        ASSERT_TRUE(device.Send("before reset\r\nhalf a line"));
        ASSERT_TRUE(Await([&] { return FileText(LogPath(name)).ends_with("half a line"); }));
        device.Vanish();
        ASSERT_TRUE(Await([&] { return form->FPortReturn->Waiting(); }));
        device.Return();
        ASSERT_TRUE(Await([&] { return form->Comm1->Connected(); }));
        EXPECT_TRUE(form->FSessionLog.Active());
        ASSERT_TRUE(device.Send("after reset\r\n"));
        std::string expected = c.expected;
        for (size_t at; (at = expected.find("[s]")) != std::string::npos;) {
            expected.replace(at, 3, "[" + LogStampText() + "]");
        }
        EXPECT_TRUE(Await([&] { return FileText(LogPath(name)) == expected; }))
            << FileText(LogPath(name));
        form->StopLogging1->trigger();
        // With "Reopen" ticked the loss is told in the console, not in a box.
        EXPECT_EQ(dialogs->Errors(), QStringList{});
    }
}

// A log whose folder is removed while logging stops at its next flush with
// the write-error box, instead of writing on into a file nobody can read.
TEST_F(SessionLogTest, RemovingTheLogsFolderStopsTheLogWithAClearMessage) {
    const QString folder = LogPath("gone");
    ASSERT_TRUE(QDir().mkdir(folder));
    StartLog(form->LogtoFile1, "gone/removed.log");
    const std::string block = "before\r\n";
    const auto bytes =
        std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(block.data()), block.size());
    form->ReceiveBlock(bytes, bytes.size());
    ASSERT_TRUE(Await([&] { return FileText(folder + "/removed.log") == block; }));
    ASSERT_TRUE(QDir(folder).removeRecursively());
    // Bytes keep coming, as from a device; the flush after a second finds the
    // file without a name.
    EXPECT_TRUE(Await(
        [&] {
            form->ReceiveBlock(bytes, bytes.size());
            return !form->FSessionLog.Active();
        },
        std::chrono::milliseconds(10000)));
    ASSERT_EQ(dialogs->Errors().size(), 1);
    const std::string error = dialogs->Errors()[0].toStdString();
    const std::string start = "Logging to \"" + (folder + "/removed.log").toStdString() +
                              "\" stopped: No such file or directory. ";
    EXPECT_EQ(error.substr(0, start.size()), start) << error;
    EXPECT_NE(error.find(" bytes were not logged; the file was deleted while logging."),
              std::string::npos)
        << error;
    EXPECT_EQ(Status(), "");
    EXPECT_TRUE(form->LogtoFile1->isEnabled());
}
