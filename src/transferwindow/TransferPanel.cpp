/*
 * Shows a running transfer's progress in a frame of labels, a progress bar and a Cancel button.
 * Follow binds the panel to a session or, given nullptr, stops the refresh timer and hides the
 * panel. While a session is bound, a timer calls Refresh, which reads the session's progress,
 * direction, protocol and elapsed time and rewrites every label. The held-typing count comes from
 * the caller through SetHeld, and each Follow clears it. The panel only reads the session through
 * a non-owning pointer, so Follow(nullptr) has to come before that session is destroyed.
 */
#include "transferwindow/TransferPanel.h"

#include <QFile>
#include <QGridLayout>
#include <QLabel>
#include <QLocale>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>

#include "transferwindow/TransferSession.h"

namespace {

// Period of the refresh timer in milliseconds, so Refresh runs five times a second while a session
// is followed.
constexpr int kRefreshMs = 200;

// Groups digits with commas whatever the user's locale, e.g. 123456 becomes "123,456".
QString Count(uint64_t n) {
    return QLocale(QLocale::English).toString(static_cast<qulonglong>(n));
}

// Minutes and zero-padded seconds, e.g. 125 gives "2:05"; minutes never roll into hours, so 3725
// gives "62:05".
QString Duration(int64_t seconds) {
    return QStringLiteral("%1:%2").arg(seconds / 60).arg(seconds % 60, 2, 10, QChar('0'));
}

// Adds a selectable label at the given cell and returns it, tagged with an accessible description
// that names the field.
QLabel* Field(QGridLayout* grid, int row, int column, const QString& description) {
    auto* label = new QLabel;
    label->setTextFormat(Qt::PlainText);  // a sender's file name is shown as it is
    label->setAccessibleDescription(description);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    grid->addWidget(label, row, column);
    return label;
}

}  // namespace

TransferPanel::TransferPanel(QWidget* parent) : QFrame(parent) {
    setFrameShape(QFrame::StyledPanel);
    setAccessibleName(QStringLiteral("File transfer"));
    auto* grid = new QGridLayout(this);
    grid->setContentsMargins(6, 4, 6, 4);
    title_ = Field(grid, 0, 0, QStringLiteral("TransferTitle"));
    bar_ = new QProgressBar;
    bar_->setAccessibleDescription(QStringLiteral("TransferBar"));
    grid->addWidget(bar_, 0, 1, 1, 3);
    CancelButton = new QPushButton(QStringLiteral("Cancel"));
    CancelButton->setAccessibleDescription(QStringLiteral("TransferCancel"));
    grid->addWidget(CancelButton, 0, 4);
    bytes_ = Field(grid, 1, 0, QStringLiteral("TransferBytes"));
    block_ = Field(grid, 1, 1, QStringLiteral("TransferBlock"));
    rate_ = Field(grid, 1, 2, QStringLiteral("TransferRate"));
    left_ = Field(grid, 1, 3, QStringLiteral("TransferLeft"));
    retries_ = Field(grid, 1, 4, QStringLiteral("TransferRetries"));
    // The event and held labels are added again with spans, so the last event can use three
    // columns and the held count the other two.
    event_ = Field(grid, 2, 0, QStringLiteral("TransferEvent"));
    grid->addWidget(event_, 2, 0, 1, 3);
    held_ = Field(grid, 2, 3, QStringLiteral("TransferHeld"));
    grid->addWidget(held_, 2, 3, 1, 2);
    // Only column 0 stretches, so the title and the event text take any spare width.
    grid->setColumnStretch(0, 2);
    refresh_ = new QTimer(this);
    connect(refresh_, &QTimer::timeout, this, [this] { Refresh(); });
    hide();
}

// Every call clears the held count, so neither a new session nor the hidden panel shows a count
// left from before.
void TransferPanel::Follow(const TransferSession* session) {
    session_ = session;
    SetHeld(0);
    if (session == nullptr) {
        refresh_->stop();
        hide();
        return;
    }
    // Refresh runs before show so the panel never appears with the previous session's text.
    Refresh();
    show();
    refresh_->start(kRefreshMs);
}

void TransferPanel::SetHeld(int count) {
    // Empty for zero; singular for one; e.g. 3 gives "Typing held: 3 characters until the transfer
    // ends".
    held_->setText(count == 0 ? QString()
                              : QStringLiteral("Typing held: %1 until the transfer ends")
                                    .arg(count == 1 ? QStringLiteral("1 character")
                                                    : QStringLiteral("%1 characters").arg(count)));
}

void TransferPanel::Refresh() {
    // Guards a direct call made after Follow(nullptr).
    if (session_ == nullptr) {
        return;
    }
    const TransferProgress& progress = session_->Progress();
    // The name arrives as bytes; decodeName turns them into text, and an empty name shows as
    // "...".
    const QString name = QFile::decodeName(QByteArray::fromStdString(progress.fileName));
    title_->setText(
        QStringLiteral("%1 %2 %3")
            .arg(session_->Sending() ? QStringLiteral("Sending") : QStringLiteral("Receiving"),
                 session_->Protocol(), name.isEmpty() ? QStringLiteral("...") : name));
    const int64_t total = progress.bytesTotal;
    // With a known size, the bar counts tenths of a percent: 1,500 of 4,000 bytes sets 375 of
    // 1000. bytesDone is capped at the total so the bar never passes full.
    if (total > 0) {
        bar_->setRange(0, 1000);
        bar_->setValue(static_cast<int>(std::min<uint64_t>(progress.bytesDone, total) * 1000 /
                                        static_cast<uint64_t>(total)));
        bytes_->setText(QStringLiteral("%1 of %2 bytes")
                            .arg(Count(progress.bytesDone), Count(static_cast<uint64_t>(total))));
    } else {
        // A zero-byte total gets range 0..1 at 1, a full bar; a negative total gets the 0..0
        // range.
        bar_->setRange(0, total == 0 ? 1 : 0);  // busy while the size is unknown
        bar_->setValue(total == 0 ? 1 : 0);
        bytes_->setText(QStringLiteral("%1 bytes").arg(Count(progress.bytesDone)));
    }
    block_->setText(QStringLiteral("Block %1").arg(progress.block));
    const int64_t ms = session_->Elapsed();
    // Average since Start: bytes times 1000 over milliseconds, e.g. 48,000 bytes in 5,000 ms is
    // 9,600 bytes/s; zero before any time has passed.
    const double rate =
        ms > 0 ? static_cast<double>(progress.bytesDone) * 1000.0 / static_cast<double>(ms) : 0.0;
    rate_->setText(QStringLiteral("%1 bytes/s").arg(Count(static_cast<uint64_t>(rate))));
    // Time left only with a known size, a positive rate and bytes remaining: 4,000 bytes left at
    // 100 bytes/s gives "0:40 left"; otherwise the label is cleared.
    if (total > 0 && rate > 0 && static_cast<uint64_t>(total) > progress.bytesDone) {
        const auto seconds = static_cast<int64_t>(
            static_cast<double>(static_cast<uint64_t>(total) - progress.bytesDone) / rate);
        left_->setText(Duration(seconds) + QStringLiteral(" left"));
    } else {
        left_->clear();
    }
    retries_->setText(QStringLiteral("Retries: %1").arg(progress.retries));
    event_->setText(QString::fromStdString(progress.lastEvent));
}
