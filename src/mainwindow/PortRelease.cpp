// Letting another program use the port for a while (a flasher, a script) and
// taking it back, asked from outside the window; and the start values given
// on the command line.

#include <QCheckBox>
#include <QColor>
#include <QPushButton>
#include <algorithm>
#include <memory>
#include <string>

#include "app/Application.h"
#include "app/Comm.h"
#include "app/EventHandler.h"
#include "macros/MacroBar.h"
#include "mainwindow/MainWindow.h"
#include "mainwindow/PortChoices.h"
#include "mainwindow/ReleaseRefused.h"
#include "mainwindow/ReleaseWatch.h"
#include "serial/PortLookup.h"
#include "widgets/CommPortNoBox.h"
#include "widgets/Panel.h"
#include "widgets/RadioGroup.h"
#include "widgets/StatusBar.h"

namespace {

const QString ReleasedNote = QStringLiteral("Port released for another program");
const QString TakenBackNote = QStringLiteral("Port taken back");

}  // namespace

bool TForm1::ReleasePort(const QString& Port) {
    const int number = PortNumberFor(Port.toStdString());
    if (number == 0) {
        return false;
    }
    if (FReleasedPort == number) {
        return true;
    }
    if (!Comm1->Connected() || Comm1->Port() != number) {
        return false;
    }
    if (FTransfer) {
        // Closing the port under a transfer would end it only at its time
        // limit, with a reason that does not say why.
        ConsoleNote(QStringLiteral("Not released for another program: a file transfer is running"));
        throw EReleaseRefused(Port.toStdString());
    }
    FPortReturn->Stop();
    MacroBar1->StopAll();
    // Closed here, not through ClosePort: the session log goes on across the
    // gap.
    Comm1->ClosePort();
    FPortOpened = false;
    FReleasedPort = number;
    PortStatusPanel->SetCaption(QStringLiteral("Released for another program"));
    PortStatusPanel->SetColor(QColor());  // the default, as for a closed port
    PortStatusPanel->repaint();
    StatusBar1->SetPanelText(0, QStringLiteral("NOT Ready"));
    NotePortGap(ReleasedNote);
    if (Reopen_Check->isChecked()) {
        FReleaseWatch->Start();
    }
    return true;
}

bool TForm1::ReclaimPort(const QString& Port) {
    const int number = PortNumberFor(Port.toStdString());
    if (number != 0 && number == FReleasedPort) {
        TakeBackPort();
        return true;
    }
    // Taken back already (by FReleaseWatch), or never let go.
    return number != 0 && Comm1->Connected() && Comm1->Port() == number;
}

void TForm1::TakeBackPort() {
    Comm1->OpenPort();
    FReleaseWatch->Stop();
    FReleasedPort = 0;
    FPortOpened = true;
    FPortReturn->Remember(Comm1->Port());
    PortStatusPanel->SetCaption(QStringLiteral("Open Com") + QString::number(Comm1->Port()) +
                                QStringLiteral(" Success"));
    PortStatusPanel->SetColor(QColor(0, 255, 255));
    PortStatusPanel->repaint();
    StatusBar1->SetPanelText(0, QStringLiteral("Ready"));
    NotePortGap(TakenBackNote);
}

void TForm1::ReleaseRequesterGone(const QString& Port) {
    const int number = PortNumberFor(Port.toStdString());
    if (number == 0 || number != FReleasedPort) {
        return;  // taken back already, or opened by hand meanwhile
    }
    if (!TakeBackReturnedPort()) {
        FReleaseWatch->Start(/*HeldNow=*/true);
    }
}

std::string TForm1::ReleasedDevice() const {
    return DeviceOfPort(FReleasedPort);
}

bool TForm1::TakeBackReturnedPort() {
    try {
        TakeBackPort();
    } catch (const ECommOpenError&) {
        return false;  // the other program still holds it
    }
    return true;
}

void TForm1::ForgetRelease() {
    FReleaseWatch->Stop();
    FReleasedPort = 0;
}

void TForm1::FollowReleaseWatch() {
    if (FReleasedPort != 0 && Reopen_Check->isChecked()) {
        FReleaseWatch->Start();
    } else {
        FReleaseWatch->Stop();
    }
}

void TForm1::NotePortGap(const QString& Note) {
    // After the blocks read before the close, and after the note before.
    Application::Post([this, alive = std::weak_ptr<char>(FAlive), Note] {
        if (alive.lock()) {
            RunHandler([this, &Note] {
                FSessionLog.MarkGap(Note.toStdString());
                ConsoleNote(Note);
            });
        }
    });
}

QString TForm1::OpenDevicePath() const {
    return Comm1->Connected() ? QString::fromStdString(DeviceOfPort(Comm1->Port())) : QString();
}

void TForm1::ApplyStartOptions(const QString& Port, uint32_t BaudRate, bool Open) {
    if (!Port.isEmpty()) {
        CommPortNoBox1->setEditText(Port);
    }
    if (BaudRate != 0) {
        const auto* listed = std::find(BaudRates.begin(), BaudRates.end(), BaudRate);
        if (listed != BaudRates.end()) {
            Boundrate_RBox->SetItemIndex(static_cast<int>(listed - BaudRates.begin()));
        } else {
            SetOtherRate(BaudRate);
        }
    }
    // Asked for on the command line: no change of the settings to save.
    RememberSettings();
    if (Open) {
        // Once the window shows, as a click on "Try Port Open" would.
        Application::Post([this, alive = std::weak_ptr<char>(FAlive)] {
            if (alive.lock()) {
                RunHandler([this] { TryPortOpenBtnClick(TryPortOpenBtn); });
            }
        });
    }
}
