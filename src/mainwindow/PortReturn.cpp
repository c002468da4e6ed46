// "Reopen when the device returns": when the open port's device vanishes
// (an adapter pulled, a board resetting as it is flashed) and the box is
// ticked, the dead port is closed and FPortReturn looks for the same device;
// once it is back, the port is opened again with the settings it had.

#include <QCheckBox>
#include <QColor>
#include <string>

#include "app/Comm.h"
#include "mainwindow/MainWindow.h"
#include "widgets/Panel.h"
#include "widgets/StatusBar.h"

void TForm1::Comm1DeviceLost(QObject* /*Sender*/) {
    if (!Reopen_Check->isChecked() || !Comm1->Connected() ||
        Comm1->Port() != FPortReturn->Opened().Number) {
        return;
    }
    // Holding the dead device would keep its name taken; a returning adapter
    // could then not come back under it. The session log goes on: the
    // reopen continues it.
    Comm1->ClosePort();
    FPortOpened = false;
    PortStatusPanel->SetCaption(QStringLiteral("Waiting for Com") +
                                QString::number(FPortReturn->Opened().Number));
    PortStatusPanel->SetColor(QColor());
    StatusBar1->SetPanelText(0, QStringLiteral("NOT Ready"));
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
    return true;
}

void TForm1::Reopen_CheckClick(QObject* /*Sender*/) {
    if (!Reopen_Check->isChecked()) {
        FPortReturn->Stop();
    }
}
