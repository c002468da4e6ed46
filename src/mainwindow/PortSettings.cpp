// The "Port Setting" page's commands that talk to the port: "Try Port Open"
// with the steps that copy the page's choices into Comm1, and "Sending".

#include <QCheckBox>
#include <QColor>
#include <array>
#include <cstdint>
#include <string>

#include "app/Comm.h"
#include "base/DigitText.h"
#include "base/Exception.h"
#include "macros/MacroBar.h"
#include "mainwindow/MainWindow.h"
#include "mainwindow/PortChoices.h"
#include "plot/PlotPage.h"
#include "widgets/CommPortNoBox.h"
#include "widgets/Edit.h"
#include "widgets/Panel.h"
#include "widgets/RadioGroup.h"
#include "widgets/StatusBar.h"

namespace {

// The selected item of group as an index into a table of size items, or -1
// when nothing (or nothing the table knows) is selected.
int Selected(const TRadioGroup* group, size_t size) {
    const int index = group->ItemIndex();
    return index >= 0 && static_cast<size_t>(index) < size ? index : -1;
}

}  // namespace

void TForm1::TryPortOpenBtnClick(QObject* /*Sender*/) {
    FPortReturn->Stop();
    ClosePort();
    FPortOpened = Comm1->Connected();
    // The open port is closed now, whatever happens next: a failure says so
    // instead of leaving the last success on show.
    bool numbered = false;
    try {
        ApplyPortNumber();
        numbered = true;
        ApplyBaudSelection();
        ApplyDataBits();
        ApplyStopBits();
        ApplyFlowControl();
        ApplyParity();
        Comm1->OpenPort();
    } catch (...) {
        // A number that does not fit is named as typed.
        ShowPortFailed(numbered ? QString::number(Comm1->Port())
                                : QString::fromStdString(PortBoxDigits()));
        throw;
    }
    if (!Comm1->Connected()) {
        ShowPortFailed(QString::number(Comm1->Port()));
        return;
    }
    const QString port = QString::number(Comm1->Port());
    PortStatusPanel->SetCaption(QStringLiteral("Open Com") + port + QStringLiteral(" Success"));
    // A rate the driver could not make is said, and the summary shows the
    // one the line runs at.
    const uint32_t rate = CheckLineRate();
    FLineSummary =
        std::to_string(rate) + " " + FDataBitsText + "-" + FParityText + "-" + FStopBitsText;
    StatusBar1->SetPanelText(1, QStringLiteral("Com") + port + QStringLiteral(" ") +
                                    QString::fromStdString(FLineSummary));
    PortStatusPanel->SetColor(QColor(0, 255, 255));
    PortStatusPanel->repaint();
    StatusBar1->SetPanelText(0, QStringLiteral("Ready"));
    FPortOpened = true;
    FPortReturn->Remember(Comm1->Port());
    ForgetClearedText();
    // A new port is a new device: the plot forgets the series of the last.
    PlotPage1->Clear();
}

void TForm1::ShowPortFailed(const QString& port) {
    PortStatusPanel->SetCaption(QStringLiteral("Open Com") + port + QStringLiteral(" Failed"));
    PortStatusPanel->SetColor(QColor(255, 0, 0));
    PortStatusPanel->repaint();
    StatusBar1->SetPanelText(0, QStringLiteral("NOT Ready"));
    StatusBar1->SetPanelText(1, QString());
}

void TForm1::ClosePortClick(QObject* /*Sender*/) {
    FPortReturn->Stop();
    ClosePort();
    FPortOpened = false;
    PortStatusPanel->SetCaption(QStringLiteral("Closed Com") + QString::number(Comm1->Port()));
    PortStatusPanel->SetColor(QColor());
    PortStatusPanel->repaint();
    StatusBar1->SetPanelText(0, QStringLiteral("NOT Ready"));
    StatusBar1->SetPanelText(1, QString());
}

std::string TForm1::PortBoxDigits() const {
    std::string digits;
    for (QChar c : CommPortNoBox1->currentText()) {
        if (c >= QLatin1Char('0') && c <= QLatin1Char('9')) {
            digits += static_cast<char>(c.unicode());
        }
    }
    return digits;
}

void TForm1::ApplyPortNumber() {
    const std::string digits = PortBoxDigits();
    if (digits.empty()) {
        Comm1->SetPort(1);
        return;
    }
    const int32_t port = DigitTextToInt(digits);
    if (port > 255) {
        throw ERangeError();
    }
    Comm1->SetPort(static_cast<uint8_t>(port));
}

void TForm1::ApplyBaudSelection() {
    if (const uint32_t other = OtherRate(); other != 0) {
        Comm1->SetBaudRate(other);
        return;
    }
    const int index = Selected(Boundrate_RBox, BaudRates.size());
    if (index >= 0) {
        Comm1->SetBaudRate(BaudRates[index]);
    }
}

void TForm1::ApplyDataBits() {
    const int index = Selected(RadioGroup1, DataBitsChoices.size());
    if (index >= 0) {
        Comm1->SetbyteSize(DataBitsChoices[index].Size);
        FDataBitsText = DataBitsChoices[index].Text;
    }
}

void TForm1::ApplyStopBits() {
    const int index = Selected(RadioGroup2, StopBitsChoices.size());
    if (index >= 0) {
        Comm1->SetStopBits(StopBitsChoices[index].Bits);
        FStopBitsText = StopBitsChoices[index].Text;
    }
}

void TForm1::ApplyFlowControl() {
    Comm1->SetFlowControls(TCommFlowControls());
    const std::pair<QCheckBox*, TCommFlowControl> boxes[] = {
        {CheckBox7, cfcDtrDsr}, {CheckBox8, cfcRtsCts}, {CheckBox9, cfcXonXoff}};
    for (const auto& [box, member] : boxes) {
        if (box->isChecked()) {
            Comm1->SetFlowControls(Comm1->FlowControls().set(member));
        }
    }
}

void TForm1::ApplyParity() {
    const int index = Selected(RadioGroup3, ParityChoices.size());
    if (index >= 0) {
        Comm1->SetParityBits(ParityChoices[index].Parity);
        FParityText = ParityChoices[index].Letter;
    }
}

void TForm1::Button4Click(QObject* /*Sender*/) {
    std::string text;
    if (!EncodeForSending(Edit3->text(), text)) {
        return;
    }
    if (CheckBox10->isChecked()) {
        text += '\n';
    }
    if (CheckBox11->isChecked()) {
        text += '\r';
    }
    RefuseDuringTransfer("The test string was");
    Comm1->WriteText(text);
}

void TForm1::ClosePort() {
    ForgetRelease();
    AbortTransfer(QStringLiteral("the port was closed"));
    const bool wasOpen = Comm1->Connected();
    MacroBar1->StopAll();
    Comm1->ClosePort();
    if (wasOpen) {
        FSessionLog.StopAfterReceived();
    }
}
