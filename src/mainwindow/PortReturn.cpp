// "Reopen when the device returns": when the open port's device vanishes
// (an adapter pulled, a board resetting as it is flashed) and the box is
// ticked, the dead port is closed and the window looks for the same device
// a few times a second; once it is back, the port is opened again with the
// settings it had. A port served over the network is back once its server
// takes a connection again.

#include <QCheckBox>
#include <QColor>
#include <QTimer>

#include "Comm.h"
#include "mainwindow/MainWindow.h"
#include "platform/Panel.h"
#include "platform/StatusBar.h"

void TForm1::RememberOpenedPort() {
    FOpenedPort = PortIdentity::Of(Comm1->Port());
}

void TForm1::Comm1DeviceLost(QObject* /*Sender*/) {
    if (!Reopen_Check->isChecked() || !Comm1->Connected() || Comm1->Port() != FOpenedPort.Number) {
        return;
    }
    // Holding the dead device would keep its name taken; a returning adapter
    // could then not come back under it.
    ClosePort();
    FPortOpened = false;
    PortStatusPanel->SetCaption(QStringLiteral("Waiting for Com") +
                                QString::number(FOpenedPort.Number));
    PortStatusPanel->SetColor(QColor());
    StatusBar1->SetPanelText(0, QStringLiteral("NOT Ready"));
    FServerProbe.Reset();
    FReturnTimer->start();
}

void TForm1::ReturnTimerTimer(QObject* /*Sender*/) {
    const bool back =
        FOpenedPort.Server ? FServerProbe.Answered(*FOpenedPort.Server) : FOpenedPort.HasReturned();
    if (!back) {
        return;
    }
    // Stopped first: any other failure is shown once, like that of a manual
    // open, not at every tick.
    FReturnTimer->stop();
    try {
        Comm1->OpenPort();
    } catch (const ECommOpenError&) {
        FReturnTimer->start();  // not ready yet (udev still setting its mode): look again
        return;
    }
    RememberOpenedPort();
    FPortOpened = true;
    PortStatusPanel->SetCaption(QStringLiteral("Reopened Com") + QString::number(Comm1->Port()));
    PortStatusPanel->SetColor(QColor(0, 255, 255));
    StatusBar1->SetPanelText(0, QStringLiteral("Ready"));
}

void TForm1::StopWaitingForReturn() {
    FReturnTimer->stop();
    FServerProbe.Reset();
}

void TForm1::Reopen_CheckClick(QObject* /*Sender*/) {
    if (!Reopen_Check->isChecked()) {
        StopWaitingForReturn();
    }
}
