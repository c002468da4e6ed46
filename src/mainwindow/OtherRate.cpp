// "Other:" beside the rate group: any rate the driver takes (ESP32 boards at
// 921600, Rockchip and Allwinner boards at 1500000), and the check that the
// driver really runs the line at the rate asked.

#include <QComboBox>
#include <QString>
#include <cmath>
#include <cstdint>

#include "app/Comm.h"
#include "app/Dialogs.h"
#include "base/Exception.h"
#include "mainwindow/MainWindow.h"
#include "widgets/RadioGroup.h"

namespace {

// A UART's clock divides into the rate it makes; receivers tolerate about
// this much difference before characters garble.
constexpr double kRateTolerance = 0.03;

}  // namespace

void TForm1::OtherRate_BoxChange(QObject* /*Sender*/) {
    if (!OtherRate_Box->currentText().isEmpty()) {
        Boundrate_RBox->SetItemIndex(-1);
    }
}

void TForm1::Boundrate_RBoxClick(QObject* /*Sender*/) {
    if (Boundrate_RBox->ItemIndex() >= 0) {
        OtherRate_Box->setEditText(QString());
    }
}

uint32_t TForm1::OtherRate() const {
    const QString text = OtherRate_Box->currentText().trimmed();
    if (text.isEmpty()) {
        return 0;
    }
    bool number = false;
    const qulonglong rate = text.toULongLong(&number);
    if (!number || rate == 0 || rate > MaxOtherRate) {
        throw Exception("'" + text.toStdString() +
                        "' is not a baud rate: give a whole number from 1 to " +
                        std::to_string(MaxOtherRate));
    }
    return static_cast<uint32_t>(rate);
}

void TForm1::SetOtherRate(uint32_t Rate) {
    OtherRate_Box->setEditText(Rate == 0 ? QString() : QString::number(Rate));
}

uint32_t TForm1::CheckLineRate() {
    const uint32_t asked = Comm1->BaudRate();
    uint32_t actual = asked;
    if (!Comm1->ReadLineRate(actual) || asked == 0) {
        return asked;
    }
    const double off = std::abs(double(actual) - double(asked)) / double(asked);
    if (off <= kRateTolerance) {
        return asked;
    }
    ShowMessage(QStringLiteral("Com%1 is open at %2 baud, not at the %3 baud asked: its driver "
                               "cannot make that rate (%4% off; more than 3% off garbles "
                               "characters).")
                    .arg(Comm1->Port())
                    .arg(actual)
                    .arg(asked)
                    .arg(off * 100, 0, 'f', 1));
    return actual;
}
