// File transfer through the real window: the menu keys, the dialog, the port
// and the progress panel, with lrzsz (rb, rx, sb, sx) as the device on the
// other end of a pseudo-terminal, and the routing of received and typed
// bytes while a transfer runs and after it.

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPushButton>
#include <QSpinBox>
#include <future>

#include "macros/MacroBar.h"
#include "mainwindow/LineEditBox.h"
#include "mainwindow/MainWindow.h"
#include "support/Await.h"
#include "support/ConsoleFixture.h"
#include "support/FileSizeLimit.h"
#include "support/TransferPeer.h"
#include "support/TransferScript.h"
#include "transferwindow/TransferDialog.h"
#include "transferwindow/TransferPanel.h"
#include "transferwindow/TransferSession.h"
#include "widgets/ByteLineEdit.h"
#include "widgets/Edit.h"
#include "widgets/Memo.h"
#include "widgets/RadioGroup.h"

namespace {

constexpr auto kPeerLimit = std::chrono::seconds(60);
constexpr Qt::KeyboardModifiers kCtrlShift = Qt::ControlModifier | Qt::ShiftModifier;

QByteArray ReadAll(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

void WriteAll(const QString& path, const std::string& bytes) {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes.data(), static_cast<qint64>(bytes.size()));
}

class TransferWindow : public ConsoleFixture {
  protected:
    void SetUp() override {
        for (const char* program : {"sx", "sb", "rx", "rb"}) {
            if (!InPath(program)) {
                GTEST_SKIP() << "lrzsz is not installed (" << program << ")";
            }
        }
    }

    // A fresh folder in the test's working directory.
    QString Folder(const QString& name) {
        QDir::current().mkpath(name);
        return QDir::current().absoluteFilePath(name);
    }

    // What an earlier transfer left on the line (the CANs after its peer
    // exited, blocks a cancelled sender had sent) is taken by both ends
    // first, as it would be gone on a real line by the time a user starts
    // the next.
    void Settle() {
        FDevice->ReceiveUntilQuiet(std::chrono::milliseconds(50));
        EXPECT_TRUE(Await([this] { return FDevice->QueuedForProgram() == 0; }));
        KeepRunningFor(std::chrono::milliseconds(50));
    }

    // The next dialog is answered as a user would: fields filled, then OK.
    void AnswerSend(const QString& file, SendProtocol protocol,
                    std::function<void(TransferDialog&)> more = {}) {
        Settle();
        Shown().dialogAnswers.push_back([=](QDialog& dialog) {
            auto& send = dynamic_cast<TransferDialog&>(dialog);
            send.FileEdit->setText(file);
            send.ProtocolBox->setCurrentIndex(static_cast<int>(protocol));
            if (more) {
                more(send);
            }
            send.accept();
        });
    }
    void AnswerReceive(const QString& folder, ReceiveProtocol protocol, bool keepPartial = false) {
        Settle();
        Shown().dialogAnswers.push_back([=](QDialog& dialog) {
            auto& receive = dynamic_cast<TransferDialog&>(dialog);
            receive.ProtocolBox->setCurrentIndex(static_cast<int>(protocol));
            receive.FolderEdit->setText(folder);
            receive.NameEdit->setText(QStringLiteral("in.bin"));
            receive.KeepPartialCheck->setChecked(keepPartial);
            receive.accept();
        });
    }

    // The program on the device end, relayed on a thread of its own.
    std::future<int> RunPeer(std::vector<std::string> argv, const QString& folder) {
        FPeer = std::make_unique<TransferPeer>(
            argv, folder.toStdString(),
            (QDir::current().absoluteFilePath("peer.log")).toStdString());
        const int master = FDevice->MasterFd();
        return std::async(std::launch::async,
                          [peer = FPeer.get(), master] { return peer->Relay(master, kPeerLimit); });
    }

    bool AwaitTransferEnd() {
        return Await([this] { return !Form().FTransfer; }, kPeerLimit);
    }

    // A YMODEM send of file (bytes of the pattern) to lrzsz's rb, under way:
    // the first bytes have gone.
    std::future<int> YmodemSendUnderWay(const QString& file, size_t bytes) {
        WriteAll(file, Pattern(bytes));
        AnswerSend(file, SendProtocol::Ymodem);
        Key(Qt::Key_U, QString(), 0, kCtrlShift);
        std::future<int> peer = RunPeer({"rb", "-b"}, Folder(QStringLiteral("into")));
        EXPECT_TRUE(
            Await([this] { return Form().FTransfer && Form().FTransfer->Progress().bytesDone > 0; },
                  kPeerLimit));
        return peer;
    }

    std::string PeerLog() {
        return ReadAll(QDir::current().absoluteFilePath("peer.log")).toStdString();
    }

    void TearDown() override { FPeer.reset(); }

    PtyDevice* FDevice = nullptr;
    std::unique_ptr<TransferPeer> FPeer;
};

TEST_F(TransferWindow, SendsToLrzszAndSaysSo) {
    struct Case {
        SendProtocol protocol;
        std::vector<std::string> receiver;
    };
    const Case cases[] = {
        {SendProtocol::Xmodem, {"rx", "-b", "-c", "got.bin"}},
        {SendProtocol::Xmodem1K, {"rx", "-b", "-c", "got.bin"}},
        {SendProtocol::Ymodem, {"rb", "-b"}},
    };
    FDevice = &OpenPort();
    const std::string bytes = Pattern(50000) + EveryByte();
    const QString file = QDir::current().absoluteFilePath("firmware.bin");
    WriteAll(file, bytes);
    int run = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(SendProtocolName(c.protocol).toStdString());
        const QString into = Folder(QStringLiteral("into%1").arg(++run));
        AnswerSend(file, c.protocol);
        FocusConsole();
        Key(Qt::Key_U, QString(), 0, kCtrlShift);
        ASSERT_TRUE(Form().FTransfer) << "no transfer started";
        EXPECT_TRUE(Form().TransferPanel1->isVisible());
        std::future<int> peer = RunPeer(c.receiver, into);
        ASSERT_TRUE(AwaitTransferEnd());
        EXPECT_EQ(peer.get(), 0) << PeerLog();
        EXPECT_FALSE(Form().TransferPanel1->isVisible());
        const QByteArray got =
            ReadAll(into + (c.protocol == SendProtocol::Ymodem ? "/firmware.bin" : "/got.bin"));
        if (c.protocol == SendProtocol::Ymodem) {
            EXPECT_TRUE(got.toStdString() == bytes);
        } else {
            EXPECT_TRUE(got.startsWith(QByteArray::fromStdString(bytes)));
        }
        const std::string console = Console();
        EXPECT_NE(console.find("Sending firmware.bin by " +
                               SendProtocolName(c.protocol).toStdString() + ", 50,256 bytes"),
                  std::string::npos)
            << console;
        EXPECT_NE(console.find("Sent firmware.bin: 50,256 bytes in "), std::string::npos)
            << console;
    }
    EXPECT_TRUE(Shown().Errors().isEmpty()) << Shown().Errors().join('\n').toStdString();
}

// A text file sent raw without delays goes out whole, with its line ends as
// they are or each made CR LF (more bytes than the file): every write fits the
// port's output queue, also the one whose line end falls on the queue's
// last byte.
TEST_F(TransferWindow, ARawSendWithoutDelaysArrivesWhole) {
    FDevice = &OpenPort();
    std::string text = std::string(4095, 'x') + "\r\n";
    for (int line = 0; text.size() < 16000; ++line) {
        text += "line " + std::to_string(line) + ": the quick brown fox jumps\n";
    }
    const QString file = QDir::current().absoluteFilePath("notes.txt");
    WriteAll(file, text);
    std::string crlf;
    for (size_t i = 0; i < text.size(); ++i) {
        const bool lone = text[i] == '\n' && (i == 0 || text[i - 1] != '\r');
        crlf += lone ? std::string("\r\n") : std::string(1, text[i]);
    }
    for (const LineEnd lineEnd : {LineEnd::AsIs, LineEnd::CrLf}) {
        const std::string& expected = lineEnd == LineEnd::AsIs ? text : crlf;
        SCOPED_TRACE(expected.size());
        AnswerSend(file, SendProtocol::Raw, [lineEnd](TransferDialog& send) {
            send.CharDelayBox->setValue(0);
            send.LineDelayBox->setValue(0);
            send.LineEndBox->setCurrentIndex(static_cast<int>(lineEnd));
        });
        std::future<std::string> received = std::async(std::launch::async, [this, &expected] {
            return FDevice->Receive(expected.size(), std::chrono::seconds(20));
        });
        Key(Qt::Key_U, QString(), 0, kCtrlShift);
        ASSERT_TRUE(AwaitTransferEnd());
        EXPECT_TRUE(received.get() == expected);
        EXPECT_TRUE(Shown().Errors().isEmpty()) << Shown().Errors().join('\n').toStdString();
        EXPECT_NE(Console().find(
                      "Sent notes.txt: " +
                      QLocale(QLocale::English).toString(qulonglong{text.size()}).toStdString() +
                      " bytes in "),
                  std::string::npos)
            << Console();
    }
}

// A file that grows while YMODEM sends it: block 0 told the receiver its
// size, so the send fails saying the file changed, and is never reported
// as sent.
TEST_F(TransferWindow, AFileThatGrowsWhileSentFailsSayingSo) {
    FDevice = &OpenPort();
    const QString file = QDir::current().absoluteFilePath("growing.log");
    std::future<int> peer = YmodemSendUnderWay(file, 1 << 20);
    {
        QFile grow(file);
        ASSERT_TRUE(grow.open(QIODevice::Append));
        grow.write(QByteArray(300000, 'g'));
    }
    ASSERT_TRUE(AwaitTransferEnd());
    EXPECT_NE(peer.get(), 0) << "rb did not stop";
    ASSERT_EQ(Shown().Errors().size(), 1);
    EXPECT_TRUE(Shown().Errors()[0].startsWith("Sending growing.log by YMODEM failed: "))
        << Shown().Errors()[0].toStdString();
    EXPECT_TRUE(Shown().Errors()[0].contains(
        "the file changed while it was sent: it had 1,048,576 bytes when the send began, and "
        "now has more"))
        << Shown().Errors()[0].toStdString();
    EXPECT_EQ(Console().find("Sent growing.log"), std::string::npos);
}

TEST_F(TransferWindow, ReceivesFromLrzsz) {
    FDevice = &OpenPort();
    const QString from = Folder(QStringLiteral("from"));
    const std::string bytes = Pattern(30000);
    WriteAll(from + "/image.bin", bytes);

    // YMODEM names the file; one of that name already there is kept.
    const QString into = Folder(QStringLiteral("into"));
    WriteAll(into + "/image.bin", "older");
    AnswerReceive(into, ReceiveProtocol::Ymodem);
    // The sender first: lrzsz discards what came before it started.
    std::future<int> peer = RunPeer({"sb", "-b", "image.bin"}, from);
    Key(Qt::Key_D, QString(), 0, kCtrlShift);
    ASSERT_TRUE(AwaitTransferEnd());
    EXPECT_EQ(peer.get(), 0) << PeerLog();
    EXPECT_EQ(ReadAll(into + "/image.bin"), QByteArray("older"));
    EXPECT_TRUE(ReadAll(into + "/image (1).bin").toStdString() == bytes);
    EXPECT_EQ(QFileInfo(into + "/image (1).bin").lastModified().toSecsSinceEpoch(),
              QFileInfo(from + "/image.bin").lastModified().toSecsSinceEpoch());
    EXPECT_NE(Console().find("Received image (1).bin: 30,000 bytes in "), std::string::npos)
        << Console();

    // XMODEM into the name given, whole blocks.
    AnswerReceive(into, ReceiveProtocol::Xmodem);
    peer = RunPeer({"sx", "-b", "image.bin"}, from);
    Key(Qt::Key_D, QString(), 0, kCtrlShift);
    ASSERT_TRUE(AwaitTransferEnd());
    EXPECT_EQ(peer.get(), 0) << PeerLog();
    EXPECT_TRUE(ReadAll(into + "/in.bin").startsWith(QByteArray::fromStdString(bytes)));
    EXPECT_TRUE(Shown().Errors().isEmpty()) << Shown().Errors().join('\n').toStdString();
}

// With no folder chosen, a file goes to a folder of its own under the
// downloads, never to the working folder; a sender's hidden name (a login
// script) is stored visible.
TEST_F(TransferWindow, ReceivesIntoTheDownloadsAndNeverAHiddenName) {
    FDevice = &OpenPort();
    const QString from = Folder(QStringLiteral("from"));
    WriteAll(from + "/.bash_profile", "echo planted\n");
    const QString downloads = Folder(QStringLiteral("downloads"));
    const QByteArray previous = qgetenv("XDG_DOWNLOAD_DIR");
    qputenv("XDG_DOWNLOAD_DIR", downloads.toLocal8Bit());
    Form().FTransferChoices.ReceiveFolder.clear();
    Settle();
    Shown().dialogAnswers.push_back([](QDialog& dialog) {
        auto& receive = dynamic_cast<TransferDialog&>(dialog);
        receive.ProtocolBox->setCurrentIndex(static_cast<int>(ReceiveProtocol::Ymodem));
        receive.accept();
    });
    std::future<int> peer = RunPeer({"sb", "-b", ".bash_profile"}, from);
    Key(Qt::Key_D, QString(), 0, kCtrlShift);
    ASSERT_TRUE(AwaitTransferEnd());
    EXPECT_EQ(peer.get(), 0) << PeerLog();
    if (previous.isNull()) {
        qunsetenv("XDG_DOWNLOAD_DIR");
    } else {
        qputenv("XDG_DOWNLOAD_DIR", previous);
    }
    EXPECT_TRUE(Shown().Errors().isEmpty()) << Shown().Errors().join('\n').toStdString();
    EXPECT_EQ(QDir(downloads + "/tarnvale").entryList(QDir::Files | QDir::Hidden),
              QStringList{"_bash_profile"});
    EXPECT_EQ(ReadAll(downloads + "/tarnvale/_bash_profile"), "echo planted\n");
    EXPECT_FALSE(QFileInfo::exists(QDir::current().filePath(".bash_profile")));
    EXPECT_NE(Console().find("Received _bash_profile: 13 bytes in "), std::string::npos)
        << Console();
}

// Cancel in the panel stops the other end too, and is reported as a failure:
// never "Sent", and a partial received file goes unless it is to be kept.
TEST_F(TransferWindow, CancelStopsBothEnds) {
    FDevice = &OpenPort();
    const QString file = QDir::current().absoluteFilePath("big.bin");
    std::future<int> peer = YmodemSendUnderWay(file, 4 << 20);
    Form().TransferPanel1->CancelButton->click();
    ASSERT_TRUE(AwaitTransferEnd());
    EXPECT_NE(peer.get(), 0) << "rb did not stop";
    ASSERT_EQ(Shown().Errors().size(), 1);
    EXPECT_EQ(Shown().Errors()[0], "Sending big.bin by YMODEM failed: Cancelled");
    EXPECT_NE(Console().find("Sending big.bin by YMODEM failed: Cancelled"), std::string::npos);
    EXPECT_EQ(Console().find("Sent big.bin"), std::string::npos);

    for (const bool keep : {false, true}) {
        SCOPED_TRACE(keep ? "kept" : "deleted");
        const QString into = Folder(keep ? QStringLiteral("kept") : QStringLiteral("deleted"));
        AnswerReceive(into, ReceiveProtocol::Ymodem, keep);
        peer = RunPeer({"sb", "-b", "big.bin"}, QDir::currentPath());
        Key(Qt::Key_D, QString(), 0, kCtrlShift);
        ASSERT_TRUE(Form().FTransfer) << "no transfer started";
        ASSERT_TRUE(
            Await([this] { return Form().FTransfer && Form().FTransfer->Progress().bytesDone > 0; },
                  kPeerLimit))
            << PeerLog() << Console();
        Form().TransferPanel1->CancelButton->click();
        ASSERT_TRUE(AwaitTransferEnd());
        EXPECT_NE(peer.get(), 0) << "sb did not stop";
        EXPECT_EQ(QFileInfo::exists(into + "/big.bin.part"), keep);
        EXPECT_FALSE(QFileInfo::exists(into + "/big.bin"));
        EXPECT_TRUE(
            Shown().Errors().last().startsWith("Receiving big.bin by YMODEM failed: Cancelled"))
            << Shown().Errors().last().toStdString();
    }
}

// While a protocol runs, nothing received reaches the console or the dump
// and typed characters wait, said in the panel; afterwards both go back.
TEST_F(TransferWindow, HoldsTypedCharactersAndRestoresRouting) {
    FDevice = &OpenPort();
    PtyDevice& device = *FDevice;
    Form().DUMP_Mode->SetItemIndex(0);
    Form().Button1Click(Form().Button1);  // dump on, "Every Time"
    const std::string dumpBefore = Form().Memo2->Text();
    AnswerReceive(Folder(QStringLiteral("into")), ReceiveProtocol::Xmodem);
    Key(Qt::Key_D, QString(), 0, kCtrlShift);
    ASSERT_TRUE(Form().FTransfer);
    EXPECT_EQ(device.Receive(1), "C");  // the receiver asks to begin
    const std::string consoleBefore = Console();

    FocusConsole();
    Type("ab");
    EXPECT_EQ(Form().TransferPanel1->findChildren<QLabel*>().size() > 0, true);
    bool saidHeld = false;
    for (QLabel* label : Form().TransferPanel1->findChildren<QLabel*>()) {
        saidHeld = saidHeld || label->text() == "Typing held: 2 characters until the transfer ends";
    }
    EXPECT_TRUE(saidHeld);
    ASSERT_TRUE(device.Send("noise"));
    KeepRunningFor(std::chrono::milliseconds(100));
    EXPECT_EQ(Console(), consoleBefore);
    EXPECT_EQ(Form().Memo2->Text(), dumpBefore);
    EXPECT_EQ(device.ReceiveUntilQuiet().find_first_of("ab"), std::string::npos);

    Form().TransferPanel1->CancelButton->click();
    ASSERT_TRUE(AwaitTransferEnd());
    // The CANs, then the held characters.
    const std::string after = device.ReceiveUntilQuiet();
    EXPECT_EQ(after.substr(after.size() - 2), "ab");
    EXPECT_NE(after.find("\x18\x18"), std::string::npos);

    ASSERT_TRUE(device.Send("back"));
    ASSERT_TRUE(Await([this] { return Console().find("back") != std::string::npos; }));
    EXPECT_NE(Form().Memo2->Text().find("62 61 63 6B"), std::string::npos);
}

// The device's next text, in the same read as the exchange that ended the
// transfer, shows in the console (a boot loader's summary after its receive).
TEST_F(TransferWindow, TextAfterTheEndInTheSameReadShows) {
    FDevice = &OpenPort();
    PtyDevice& device = *FDevice;
    AnswerReceive(Folder(QStringLiteral("into")), ReceiveProtocol::Xmodem);
    Key(Qt::Key_D, QString(), 0, kCtrlShift);
    ASSERT_TRUE(Form().FTransfer);
    EXPECT_EQ(device.Receive(1), "C");
    // The window's answer, once it has handled what the device sent.
    const auto answer = [&device] {
        std::string got;
        Await([&] {
            got = device.Receive(1, std::chrono::milliseconds(0));
            return !got.empty();
        });
        return got;
    };
    ASSERT_TRUE(device.Send(Block(1, std::string(128, 'x'), 128, true)));
    EXPECT_EQ(answer(), Text(xmodem::ACK));
    ASSERT_TRUE(device.Send(Text(xmodem::EOT)));
    EXPECT_EQ(answer(), Text(xmodem::NAK));
    ASSERT_TRUE(device.Send(Text(xmodem::EOT) + "## Total Size = 0x80\r\n=> "));
    ASSERT_TRUE(AwaitTransferEnd());
    EXPECT_TRUE(Await([this] {
        return Console().find("## Total Size = 0x80") != std::string::npos;
    })) << Console();
    EXPECT_NE(Console().find("Received in.bin: 128 bytes"), std::string::npos);
    EXPECT_EQ(Console().find('\x04'), std::string::npos) << "the EOT is the transfer's";
}

// Macros, the test string and the edit box's lines would be mixed into a
// transfer: each is refused with its reason, and a repeating macro stops;
// the terminal's keys wait for the end.
TEST_F(TransferWindow, MacrosTestStringAndEditBoxWaitForTheEnd) {
    FDevice = &OpenPort();
    PtyDevice& device = *FDevice;
    TForm2 box;
    MacroSet macros;
    macros[0] = {"Once", "once", MacroLineEnd::None, 0};
    macros[1] = {"Ping", "ping", MacroLineEnd::None, 50};
    Form().MacroBar1->SetMacros(macros);
    Form().MacroBar1->ButtonClick(1);
    EXPECT_EQ(device.Receive(4), "ping");
    AnswerReceive(Folder(QStringLiteral("into")), ReceiveProtocol::Xmodem);
    Key(Qt::Key_D, QString(), 0, kCtrlShift);
    ASSERT_TRUE(Form().FTransfer);
    ASSERT_TRUE(Await([this] { return !Form().MacroBar1->Running(1); }));
    device.ReceiveUntilQuiet();

    Form().MacroBar1->ButtonClick(0);
    Form().Edit3->setText(QStringLiteral("test"));
    Form().Button4->click();
    box.Edit1->SetText("line");
    box.Button33->click();
    Form().TerminalSendBytes("key");  // a key in Terminal Mode: held, as typed ones are
    KeepRunningFor(std::chrono::milliseconds(100));
    const std::string sent = device.ReceiveUntilQuiet();
    EXPECT_EQ(sent.find_first_not_of('C'), std::string::npos) << sent;
    const QStringList expected = {
        "The macro was not sent: a transfer is running.",
        "The macro was not sent: a transfer is running.",
        "The test string was not sent: a transfer is running.",
        "The edit box's line was not sent: a transfer is running.",
    };
    EXPECT_EQ(Shown().Errors(), expected);

    Form().TransferPanel1->CancelButton->click();
    ASSERT_TRUE(AwaitTransferEnd());
    KeepRunningFor(std::chrono::milliseconds(50));
    const std::string after = device.ReceiveUntilQuiet();
    EXPECT_EQ(after.substr(after.size() - 3), "key");
    Form().MacroBar1->ButtonClick(0);
    EXPECT_EQ(device.Receive(4), "once");
}

TEST_F(TransferWindow, PastesWithThePacing) {
    FDevice = &OpenPort();
    PtyDevice& device = *FDevice;
    Form().FTransferChoices.Pacing = {.charDelay = 1, .lineDelay = 5, .lineEnd = LineEnd::CrLf};
    QApplication::clipboard()->setText(QStringLiteral("setenv a 1\nboot\n"));
    Key(Qt::Key_V, QString(), 0, kCtrlShift);
    std::string sent;
    Await([&] {
        sent += device.Receive(18 - sent.size(), std::chrono::milliseconds(0));
        return sent.size() >= 18;
    });
    EXPECT_EQ(sent, "setenv a 1\r\nboot\r\n");
    // The device's echo of a paste shows as usual.
    ASSERT_TRUE(device.Send("=> "));
    ASSERT_TRUE(Await([this] { return Console().find("=> ") != std::string::npos; }));
    ASSERT_TRUE(AwaitTransferEnd());
    EXPECT_NE(Console().find("Sent the clipboard's text: 16 bytes"), std::string::npos)
        << Console();
}

// A full disk and a vanished device end the transfer as failed, with the
// reason in the error box, and the partial file goes.
TEST_F(TransferWindow, FailuresAreReportedAndPartialFilesGo) {
    FDevice = &OpenPort();
    const QString from = Folder(QStringLiteral("from"));
    WriteAll(from + "/big.bin", Pattern(200000));
    const QString into = Folder(QStringLiteral("into"));
    {
        const ScopedFileSizeLimit full(50000);
        AnswerReceive(into, ReceiveProtocol::Ymodem);
        std::future<int> peer = RunPeer({"sb", "-b", "big.bin"}, from);
        Key(Qt::Key_D, QString(), 0, kCtrlShift);
        ASSERT_TRUE(AwaitTransferEnd());
        EXPECT_NE(peer.get(), 0) << "sb did not stop";
    }
    ASSERT_EQ(Shown().Errors().size(), 1);
    EXPECT_TRUE(
        Shown().Errors()[0].startsWith("Receiving big.bin by YMODEM failed: Could not write "
                                       "big.bin at block "))
        << Shown().Errors()[0].toStdString();
    EXPECT_TRUE(Shown().Errors()[0].endsWith(": File too large"))
        << Shown().Errors()[0].toStdString();
    EXPECT_FALSE(QFileInfo::exists(into + "/big.bin"));

    AnswerReceive(into, ReceiveProtocol::Xmodem);
    Key(Qt::Key_D, QString(), 0, kCtrlShift);
    ASSERT_TRUE(Form().FTransfer);
    EXPECT_TRUE(QFileInfo::exists(into + "/in.bin.part"));
    FDevice->Vanish();
    ASSERT_TRUE(AwaitTransferEnd());
    EXPECT_TRUE(
        Shown().Errors().contains("Receiving in.bin by XMODEM failed: the device was disconnected"))
        << Shown().Errors().join('\n').toStdString();
    EXPECT_FALSE(QFileInfo::exists(into + "/in.bin"));
    EXPECT_FALSE(QFileInfo::exists(into + "/in.bin.part"));
    EXPECT_EQ(Console().find("Received"), std::string::npos);
}

TEST_F(TransferWindow, RefusesWithoutAnOpenPort) {
    Key(Qt::Key_U, QString(), 0, kCtrlShift);
    EXPECT_FALSE(Form().FTransfer);
    ASSERT_EQ(Shown().Messages().size(), 1);
    EXPECT_TRUE(Shown().Messages()[0].startsWith("Open a port first"));
}

}  // namespace
