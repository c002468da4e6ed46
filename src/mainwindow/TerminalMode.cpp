// "Terminal Mode": the console page as a real terminal (TerminalView), for
// the shells, editors and menus a board runs. Received bytes reach it through
// ReceiveBlock (ConsoleOutput.cpp); this file switches the views and carries
// what the terminal says to the port and the status bar.

#include <QAction>
#include <QCheckBox>
#include <QEvent>
#include <QLabel>
#include <QPalette>
#include <QTabWidget>
#include <QTimer>
#include <algorithm>
#include <exception>
#include <functional>
#include <string>
#include <utility>

#include "app/Application.h"
#include "app/Comm.h"
#include "app/EventHandler.h"
#include "find/FilterView.h"
#include "find/FindBar.h"
#include "mainwindow/MainWindow.h"
#include "terminal/TerminalView.h"
#include "widgets/EventWatch.h"
#include "widgets/Memo.h"
#include "widgets/PlainToolTip.h"
#include "widgets/StatusBar.h"

namespace {

constexpr int TerminalStatusPanel = 5;

}  // namespace

void TForm1::ConnectTerminal() {
    ConnectHandler(TerminalMode_Check, &QCheckBox::toggled, this,
                   [this] { TerminalMode_CheckClick(TerminalMode_Check); });
    QObject::connect(Terminal1, &TerminalView::sendBytes, this, [this](const QByteArray& bytes) {
        RunHandler([this, &bytes] { TerminalSendBytes(bytes); });
    });
    ConnectHandler(Terminal1, &TerminalView::titleChanged, this, [this] { ShowTerminalStatus(); });
    ConnectHandler(Terminal1, &TerminalView::bell, this, [this] { TerminalBell(); });
    ConnectHandler(Terminal1, &TerminalView::sizeChanged, this, [this] { TerminalResized(); });
    ConnectHandler(TellSize1, &QAction::triggered, this, [this] { TellSize1Click(TellSize1); });
    ConnectHandler(BackspaceDel1, &QAction::toggled, this,
                   [this] { Terminal1->SetBackspaceSendsDel(BackspaceDel1->isChecked()); });
    ConnectHandler(FBellTimer, &QTimer::timeout, this, [this] {
        StatusBar1->setAutoFillBackground(false);
        StatusBar1->setPalette(QPalette());  // the window's again
    });
    ConnectHandler(FSizeTimer, &QTimer::timeout, this, [this] { ShowTerminalStatus(); });
    // FindBar3 hides at the end of its Close, which then gives the focus to
    // TerminalText1: the terminal comes back after that.
    new EventWatch(FindBar3, QEvent::Hide, [this] {
        QTimer::singleShot(0, this, [this] { RunHandler([this] { CloseTerminalFind(); }); });
    });
}

void TForm1::TerminalMode_CheckClick(QObject* Sender) {
    const bool on = TerminalMode_Check->isChecked();
    for (FindBar* bar : {FindBar1, FindBar3}) {
        if (!bar->isHidden()) {
            bar->Close();
        }
    }
    CloseTerminalFind();
    Memo1->setVisible(!on);
    Terminal1->setVisible(on);
    StatusBar1->Panel(TerminalStatusPanel)->setVisible(on);
    TellSize1->setVisible(on);
    // The terminal has no Select All; its selection is the mouse's.
    SelectAll1->setEnabled(!on);
    SelectAll1->setToolTip(on ? QStringLiteral("Greyed: in Terminal Mode the mouse selects")
                              : QString());
    TerminalKeys_CheckClick(Sender);
    Terminal1->SetBackspaceSendsDel(BackspaceDel1->isChecked());
    if (PageControl1->currentWidget() == TabSheet1) {
        (on ? static_cast<QWidget*>(Terminal1) : Memo1)->setFocus();
    }
}

void TForm1::TerminalSendBytes(const QByteArray& Bytes) {
    FTerminalOut.append(Bytes.constData(), static_cast<size_t>(Bytes.size()));
    if (!FTerminalSending && !FTerminalSendDue) {
        FTerminalSendDue = true;
        QTimer::singleShot(0, this, [this] { RunHandler([this] { SendTerminalOutput(); }); });
    }
}

void TForm1::SendTerminalOutput() {
    FTerminalSendDue = false;
    if (FTerminalSending) {
        return;  // the send under way takes what was added
    }
    if (FTransfer) {
        return;  // held, as typed characters are, until the transfer ends
    }
    FTerminalSending = true;
    while (!FTerminalOut.empty()) {
        std::string bytes;
        bytes.swap(FTerminalOut);
        try {
            // The same write as a typed key: flow control, the time limit and
            // the short-write report included. A closed port raises.
            Comm1->WriteInPieces(bytes);
        } catch (...) {
            Application::HandleException(std::current_exception());
        }
    }
    FTerminalSending = false;
}

void TForm1::ShowTerminalStatus() {
    const QString text = FSizeTimer->isActive()
                             ? QStringLiteral("%1 x %2")
                                   .arg(Terminal1->Model().Columns())
                                   .arg(Terminal1->Model().Rows())
                             : QString::fromStdString(Terminal1->Model().Title());
    StatusBar1->SetPanelText(TerminalStatusPanel, text);
    StatusBar1->Panel(TerminalStatusPanel)->setToolTip(PlainToolTip(text));
}

void TForm1::TerminalBell() {
    QPalette flash = StatusBar1->palette();
    flash.setColor(QPalette::Window, flash.color(QPalette::Highlight));
    StatusBar1->setPalette(flash);
    StatusBar1->setAutoFillBackground(true);
    FBellTimer->start();
}

void TForm1::TerminalResized() {
    FSizeTimer->start();
    ShowTerminalStatus();
}

void TForm1::TellSize1Click(QObject* /*Sender*/) {
    Terminal1->SendSize();
}

void TForm1::Find1Click(QObject* /*Sender*/) {
    if (!TerminalMode_Check->isChecked()) {
        FindBar1->Open();
        return;
    }
    LendTerminalText();
    Terminal1->hide();
    if (FilterView3->isHidden()) {
        TerminalText1->show();
    }
    FindBar3->Open();
}

void TForm1::CloseTerminalFind() {
    if (!FindBar3->isHidden()) {
        return;  // opened again meanwhile
    }
    TerminalText1->hide();
    ReturnTerminalText();
    if (TerminalMode_Check->isChecked() && Terminal1->isHidden()) {
        Terminal1->show();
        Terminal1->setFocus();
    }
}

TMemo& TForm1::LendTerminalText() {
    ReturnTerminalText();  // a find open already shows the text as it was
    TextBuffer text = Terminal1->LendScrollback();
    FTerminalScreenLine = text.StoredLines() - 1;
    FTerminalWidestLine = text.WidestLine();
    for (const std::string& row : Terminal1->Model().ScreenLines()) {
        text.TypeRunAtEnd(row);
        text.TypeAtEnd('\r');
    }
    TerminalText1->LendText(std::move(text));
    return *TerminalText1;
}

void TForm1::ReturnTerminalText() {
    if (FTerminalScreenLine == SIZE_MAX) {
        return;
    }
    TextBuffer text = TerminalText1->TakeText();
    // Without them, and with no scan of the lines for the widest.
    text.EraseAddedLines(FTerminalScreenLine, FTerminalWidestLine);
    FTerminalScreenLine = SIZE_MAX;
    Terminal1->ReturnScrollback(std::move(text));
}
