// "Reopen when the device returns": when the open port's device vanishes
// (an adapter pulled, a board resetting as it is flashed) and the box is
// ticked, the dead port is closed and FPortReturn looks for the same device;
// once it is back, the port is opened again with the settings it had.

#include <QCheckBox>
#include <QColor>
#include <string>

#include "app/Comm.h"
#include "mainwindow/MainWindow.h"
#include "widgets/CharsetCodec.h"
#include "widgets/Memo.h"
#include "widgets/Panel.h"
#include "widgets/StatusBar.h"

void TForm1::Comm1DeviceLost(QObject* /*Sender*/) {
    AbortTransfer(QStringLiteral("the device was disconnected"));
    if (!Reopen_Check->isChecked() || !Comm1->Connected() ||
        Comm1->Port() != FPortReturn->Opened().Number) {
        throw ECommReadWriteError(ERROR_DEVICE_NOT_CONNECTED);
    }
    // Holding the dead device would keep its name taken; a returning adapter
    // could then not come back under it. The session log goes on: the
    // reopen continues it.
    Comm1->ClosePort();
    FPortOpened = false;
    const QString port = QStringLiteral("Com") + QString::number(FPortReturn->Opened().Number);
    // Expected and recovered from: said in the status and the console, with
    // no box to dismiss while the port comes back behind it.
    PortStatusPanel->SetCaption(QStringLiteral("Waiting for ") + port);
    PortStatusPanel->SetColor(QColor());
    StatusBar1->SetPanelText(0, QStringLiteral("NOT Ready"));
    ConsoleNote(port + QStringLiteral(" was disconnected; waiting for the device to return."));
    FPortReturn->Start();
}

bool TForm1::ReopenReturnedPort() {
    try {
        Comm1->OpenPort();
    } catch (const ECommOpenError&) {
        return false;  // not ready yet (udev still setting its mode): look again
    }
    FPortReturn->Remember(Comm1->Port());
    FSessionLog.MarkGap("Reopened Com" + std::to_string(Comm1->Port()));
    FPortOpened = true;
    PortStatusPanel->SetCaption(QStringLiteral("Reopened Com") + QString::number(Comm1->Port()));
    PortStatusPanel->SetColor(QColor(0, 255, 255));
    StatusBar1->SetPanelText(0, QStringLiteral("Ready"));
    ConsoleNote(QStringLiteral("Com") + QString::number(Comm1->Port()) +
                QStringLiteral(" is back and open again."));
    return true;
}

void TForm1::Reopen_CheckClick(QObject* /*Sender*/) {
    if (!Reopen_Check->isChecked()) {
        FPortReturn->Stop();
    }
    FollowReleaseWatch();
}

void TForm1::ConsoleNote(const QString& Text) {
    // A line of its own: after what the device sent last, before what it
    // sends next.
    std::string line = Memo1->Buffer().End().column == 0 ? "" : "\r";
    // In the console's character set; what it cannot hold as Latin-1's '?'.
    const EncodedText encoded = EncodeText(FCharset, Text);
    line += (encoded.refused < 0 ? encoded.bytes : Text.toLatin1().toStdString()) + '\r';
    for (const char c : line) {
        ConsolePutChar(static_cast<uint8_t>(c));
    }
}
