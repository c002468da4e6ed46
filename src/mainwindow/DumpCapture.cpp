// Which received bytes reach the dump list, and the controls of the "Dump
// List" page that decide it: start/stop, mode, triggers, "Clear/Reset".

#include <QCheckBox>
#include <QLabel>
#include <QPushButton>
#include <algorithm>

#include "app/Dialogs.h"
#include "mainwindow/MainWindow.h"
#include "widgets/Edit.h"
#include "widgets/Memo.h"
#include "widgets/RadioGroup.h"
#include "widgets/StatusBar.h"

namespace {

constexpr int EveryTime = 0;
constexpr int TriggerMode = 1;
constexpr int DumpStatusPanel = 3;

constexpr char HexDigits[] = "0123456789ABCDEF";

// The trigger box holds exactly the two upper-case digits of the byte. The
// box is read for every byte, so a text changed during a capture counts from
// the next byte on.
bool Matches(const TEdit* box, uint8_t b) {
    const QString text = box->text();
    return text.size() == 2 && text[0] == QLatin1Char(HexDigits[b >> 4]) &&
           text[1] == QLatin1Char(HexDigits[b & 0x0F]);
}

QString UpperAscii(QString text) {
    for (QChar& c : text) {
        if (c >= 'a' && c <= 'z') {
            c = QChar(c.unicode() - 'a' + 'A');
        }
    }
    return text;
}

}  // namespace

void TForm1::CaptureByte(uint8_t b) {
    CaptureRun(std::span<const uint8_t>(&b, 1));
}

size_t TForm1::CaptureStep(size_t Remaining) {
    if (!FDumpActive) {
        return Remaining;
    }
    if (DUMP_Mode->ItemIndex() == EveryTime) {
        return std::min(Remaining, static_cast<size_t>(DumpRoom()));
    }
    return 1;
}

void TForm1::CaptureRun(std::span<const uint8_t> Bytes) {
    if (!FDumpActive) {
        return;
    }
    const int mode = DUMP_Mode->ItemIndex();
    if (mode == EveryTime) {
        // A stamp opens a new line, so the bytes still fit it.
        if (CheckBox13->isChecked()) {
            AddTimeStamp();
        }
        DumpBytes(Bytes);
        return;
    }
    if (mode != TriggerMode) {
        return;
    }
    const uint8_t b = Bytes[0];  // CaptureStep hands out one byte at a time here
    if (FTriggerArmed) {
        if (!CheckBox5->isChecked() || Matches(Edit1, b)) {
            // Cheap for every byte: the status bar sets a text only when it changes.
            StatusBar1->SetPanelText(DumpStatusPanel, QStringLiteral("DUMP Writing"));
            FDumpWriting = true;
            AddTimeStamp();
        }
        if (CheckBox6->isChecked() && Matches(Edit2, b)) {
            FDumpWriting = false;
            StopDump();
            StatusBar1->SetPanelText(DumpStatusPanel, QStringLiteral("DUMP Stop"));
            DumpByte(b);
        }
    }
    if (FDumpWriting) {
        DumpByte(b);
    }
}

void TForm1::StartDump() {
    FDumpActive = true;
    FTriggerArmed = false;
    switch (DUMP_Mode->ItemIndex()) {
        case EveryTime:
            ShowDumpState(QStringLiteral("ACTIVE"), QString(), EveryTime);
            break;
        case TriggerMode:
            if (!CheckTriggerText(Edit1->text()) || !CheckTriggerText(Edit2->text())) {
                return;
            }
            ShowDumpState(QStringLiteral("Waiting.."), QStringLiteral("Waiting for Trigger"),
                          TriggerMode);
            FTriggerArmed = true;
            break;
        default:
            break;
    }
}

void TForm1::StopDump() {
    FDumpActive = false;
    FTriggerArmed = false;
    switch (DUMP_Mode->ItemIndex()) {
        case EveryTime:
            ShowDumpState(QStringLiteral("Disable"), QString(), EveryTime);
            break;
        case TriggerMode:
            ShowDumpState(QStringLiteral("STOP"), QStringLiteral("Stoped"), TriggerMode);
            break;
        default:
            break;
    }
}

bool TForm1::CheckTriggerText(const QString& text) {
    const QString upper = UpperAscii(text);
    if (upper.size() != 2) {
        ShowMessage(QStringLiteral("Error HEX string is too short. "));
        return false;
    }
    if (IsHexDigit(upper[0]) && IsHexDigit(upper[1])) {
        return true;
    }
    ShowMessage(QStringLiteral("Error HEX Sring is Invalid characters"));
    return false;
}

bool TForm1::IsHexDigit(QChar c) {
    return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F');
}

void TForm1::Button1Click(QObject* /*Sender*/) {
    FDumpActive = !FDumpActive;
    FDumpWriting = false;
    if (FDumpActive) {
        StartDump();
    } else {
        StopDump();
    }
}

void TForm1::Button5Click(QObject* /*Sender*/) {
    Memo2->Clear();
    StopDump();
}

void TForm1::DUMP_ModeClick(QObject* /*Sender*/) {
    StopDump();
}

void TForm1::ShowDumpState(const QString& caption, const QString& status, int mode) {
    if (Button1->text() != caption) {
        Button1->setText(caption);
    }
    StatusBar1->SetPanelText(DumpStatusPanel, status);
    const bool triggers = mode == TriggerMode;
    CheckBox13->setEnabled(!triggers);
    for (QWidget* control : {static_cast<QWidget*>(CheckBox5), static_cast<QWidget*>(CheckBox6),
                             static_cast<QWidget*>(Edit1), static_cast<QWidget*>(Edit2),
                             static_cast<QWidget*>(Label6), static_cast<QWidget*>(Label7)}) {
        control->setEnabled(triggers);
    }
}
