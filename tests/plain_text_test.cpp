// What a device sends and what files are named is shown as the text it is,
// never as markup: Qt guesses the format of labels, tooltips and message
// boxes, and taken as rich text "<img src=/dev/zero>" makes Qt read
// /dev/zero for ever. Each place that shows such text is fed markup here;
// none of them may read an image, so none of them is ever painted with it
// taken as markup.

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QMessageBox>
#include <QTemporaryDir>
#include <QTimer>
#include <stdexcept>
#include <string>

#include "app/Application.h"
#include "app/Dialogs.h"
#include "plot/PlotPage.h"
#include "support/Await.h"
#include "support/ConsoleFixture.h"
#include "support/PtyDevice.h"
#include "support/QStringPrinter.h"
#include "support/ShownToolTip.h"
#include "support/TestApplication.h"
#include "terminal/TerminalView.h"
#include "transferwindow/TransferChoices.h"
#include "transferwindow/TransferPanel.h"
#include "transferwindow/TransferSession.h"
#include "widgets/CommPortNoBox.h"
#include "widgets/PlainToolTip.h"
#include "widgets/StatusBar.h"

namespace {

// Markup that would read a file, and markup that would only change the look;
// the last two have no '/', so they also serve as file names.
const QString kMarkup[] = {QStringLiteral("<img src=/dev/zero>"), QStringLiteral("<b>x</b>"),
                           QStringLiteral("<img src=&#47;dev&#47;zero>"),
                           QStringLiteral("<b>x<&#47;b>")};

// A label shows exactly its text only when told it is plain text.
void ExpectPlain(const QLabel* label, const QString& text) {
    EXPECT_EQ(label->textFormat(), Qt::PlainText) << text.toStdString();
    EXPECT_TRUE(label->text().contains(text))
        << label->text().toStdString() << " lacks " << text.toStdString();
}

TEST(PlainText, ATooltipShowsItsTextAsGivenBlanksAndLineBreaksKept) {
    QApplication& app = TestApplication();
    (void)app;
    for (const QString& text : kMarkup) {
        EXPECT_EQ(ShownToolTip(PlainToolTip(text)), text);
    }
    const QString lines = QStringLiteral("/dev/ttyUSB0\nFTDI <FT232R>  \"&amp;\"");
    EXPECT_EQ(ShownToolTip(PlainToolTip(lines)), lines);
    EXPECT_TRUE(PlainToolTip(QString()).isEmpty());
}

// The real boxes (no scripted dialogs): the error box of a handler's
// exception and the message box, each looked at while it is up and closed.
TEST(PlainText, MessageBoxesShowTheMessageAsPlainText) {
    QApplication& app = TestApplication();
    (void)app;
    for (const QString& text : kMarkup) {
        for (const bool error : {true, false}) {
            Qt::TextFormat format = Qt::AutoText;
            QString shown;
            QTimer closer;
            closer.setInterval(10);
            QObject::connect(&closer, &QTimer::timeout, [&] {
                auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
                if (box == nullptr) {
                    return;
                }
                format = box->textFormat();
                shown = box->text();
                box->done(QMessageBox::Ok);
            });
            closer.start();
            if (error) {
                Application::HandleException(
                    std::make_exception_ptr(std::runtime_error(text.toStdString())));
            } else {
                ShowMessage(text);
            }
            EXPECT_EQ(format, Qt::PlainText) << text.toStdString();
            EXPECT_TRUE(shown.contains(text)) << shown.toStdString();
        }
    }
    const std::unique_ptr<QMessageBox> question =
        PlainMessageBox(QMessageBox::Question, kMarkup[0], QMessageBox::Ok | QMessageBox::Cancel);
    ExpectPlain(question->findChild<QLabel*>(QStringLiteral("qt_msgbox_label")), kMarkup[0]);
}

// The plot's status line quotes the line it could not read.
TEST(PlainText, ThePlotsStatusLineQuotesADeviceLineAsPlainText) {
    QApplication& app = TestApplication();
    (void)app;
    for (const QString& text : kMarkup) {
        PlotPage page;
        const std::string line = text.toStdString() + "\r\n";
        page.Receive(std::span(reinterpret_cast<const uint8_t*>(line.data()), line.size()));
        ASSERT_TRUE(Await([&] { return page.StatusLabel->text().contains(text); }))
            << page.StatusLabel->text().toStdString();
        ExpectPlain(page.StatusLabel, text);
    }
}

// A file's name, as a YMODEM sender or the file system gives it.
TEST(PlainText, TheTransferPanelShowsAFileNameAsPlainText) {
    QApplication& app = TestApplication();
    (void)app;
    QTemporaryDir folder;
    for (const QString& name : {kMarkup[2], kMarkup[3]}) {
        const QString path = QDir(folder.path()).filePath(name);
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("hello\n");
        file.close();
        TransferChoices choices;
        choices.Send = SendProtocol::Raw;
        choices.SendFile = path;
        const std::unique_ptr<TransferSession> session = TransferSession::SendFile(choices);
        session->Start({[](std::string_view) {}, [] {}});
        TransferPanel panel;
        panel.Follow(session.get());
        panel.Refresh();
        const QList<QLabel*> labels = panel.findChildren<QLabel*>();
        ASSERT_FALSE(labels.isEmpty());
        bool named = false;
        for (const QLabel* label : labels) {
            EXPECT_EQ(label->textFormat(), Qt::PlainText)
                << label->accessibleDescription().toStdString();
            named = named || label->text().contains(name);
        }
        EXPECT_TRUE(named) << name.toStdString();
    }
}

// A port's device path (a link in the ports folder may be named anything)
// in the port list's tooltip.
TEST(PlainText, ThePortListsTooltipShowsTheDeviceAsGiven) {
    QApplication& app = TestApplication();
    (void)app;
    ScopedPortsFolder folder;
    folder.WriteEntry(205, "/dev/<b>x</b>");
    TCommPortNoBox box;
    box.FillPortList();
    const int item = box.findText(QStringLiteral("COM205"));
    ASSERT_GE(item, 0);
    EXPECT_EQ(ShownToolTip(box.itemData(item, Qt::ToolTipRole).toString()),
              QStringLiteral("/dev/<b>x</b>"));
}

class PlainTextWindow : public ConsoleFixture {};

// The title a program on the board sets, in Terminal Mode's status panel and
// its tooltip.
TEST_F(PlainTextWindow, TheTerminalsTitleAndItsTooltipShowMarkupAsText) {
    OpenPort();
    Form().TerminalMode_Check->setChecked(true);
    for (const QString& text : kMarkup) {
        Receive("\x1b]0;" + text.toStdString() + "\x07");
        QLabel* panel = Form().StatusBar1->Panel(5);
        ASSERT_TRUE(Await([&] { return panel->text() == text; })) << panel->text().toStdString();
        ExpectPlain(panel, text);
        EXPECT_EQ(ShownToolTip(panel->toolTip()), text);
    }
}

// The settings file's name, shown on the "Port Setting" page with its path as
// tooltip.
TEST_F(PlainTextWindow, TheSettingsFilesNameAndItsTooltipShowMarkupAsText) {
    const QString name = kMarkup[1].left(4) + QStringLiteral(".ini");  // "<b>x.ini"
    Form().FIniFileName = QDir::current().filePath(name);
    Form().ShowIniFileName(QString());
    ExpectPlain(Form().Label2, name);
    EXPECT_EQ(ShownToolTip(Form().Label2->toolTip()), Form().FIniFileName);
}

}  // namespace
