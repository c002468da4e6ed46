/*
 * Builds the plot page's controls and ties them to a PlotView that draws straight from the page's
 * SampleRing. Bytes come in through Receive and go to the LineParser. Its rows are timed by FClock
 * and appended to FRing, and then the view is told that rows were added and the pacer that work is
 * waiting. Every control funnels into ControlsChanged, which rebuilds PlotSettings from the
 * controls and hands them to the view. SetSettings writes the controls with their signals blocked
 * and then applies them once. A single-shot timer throttles the status line, so a burst of Receive
 * calls rebuilds its text at most once per kStatusMs.
 */
#include "plot/PlotPage.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPixmap>
#include <QPushButton>
#include <QSaveFile>
#include <QSignalBlocker>
#include <QSpinBox>
#include <QVBoxLayout>

#include "app/Dialogs.h"
#include "app/EventHandler.h"
#include "base/Exception.h"
#include "plot/GroupedNumber.h"
#include "plot/PlotCsv.h"
#include "plot/PlotView.h"
#include "widgets/FramePacer.h"

namespace {

// Receive starts the status timer only when it is idle, so the status text is rebuilt at most once
// per 250 ms however often bytes arrive.
constexpr int kStatusMs = 250;
// Bound of both Y spin boxes in each direction, so a fixed range beyond plus or minus 1e12 cannot
// be entered.
constexpr double kYLimit = 1e12;

QString Grouped(uint64_t value) {
    return QString::fromStdString(GroupedNumber(value));
}

// Every export failure leaves through here as an EFileError that names the file, after the dialog
// has closed.
[[noreturn]] void CannotWrite(const QString& name, const QString& reason) {
    throw EFileError("Cannot write file \"" + name.toStdString() + "\": " + reason.toStdString());
}

}  // namespace

PlotPage::PlotPage(QWidget* parent) : QWidget(parent) {
    PauseButton = new QPushButton(QStringLiteral("Pause"), this);
    PauseButton->setCheckable(true);
    ClearButton = new QPushButton(QStringLiteral("Clear"), this);
    ExportCsvButton = new QPushButton(QStringLiteral("Export CSV..."), this);
    ExportPngButton = new QPushButton(QStringLiteral("Export PNG..."), this);
    XAxisBox = new QComboBox(this);
    XAxisBox->addItems({QStringLiteral("Sample number"), QStringLiteral("Time since start")});
    WindowBox = new QSpinBox(this);
    // The spin box reaches up to the ring's default capacity; when All is checked, the settings
    // carry window 0 instead of its value.
    WindowBox->setRange(2, static_cast<int>(SampleRing::DefaultCapacity));
    WindowBox->setGroupSeparatorShown(true);
    WindowBox->setSuffix(QStringLiteral(" samples"));
    AllBox = new QCheckBox(QStringLiteral("All"), this);
    YAutomaticBox = new QCheckBox(QStringLiteral("Automatic Y"), this);
    YMinBox = new QDoubleSpinBox(this);
    YMaxBox = new QDoubleSpinBox(this);
    for (QDoubleSpinBox* box : {YMinBox, YMaxBox}) {
        box->setRange(-kYLimit, kYLimit);
        box->setDecimals(4);
        // The range's widest text would make the box as wide as the window.
        box->setMaximumWidth(120);
    }
    // The view keeps a reference to FRing and reads it directly; the page only tells it when rows
    // arrive or settings change.
    View = new PlotView(FRing, this);
    StatusLabel = new QLabel(this);
    StatusLabel->setTextFormat(Qt::PlainText);  // it quotes what the device sent
    StatusLabel->setTextInteractionFlags(Qt::TextSelectableByMouse);
    // Its text changes several times a second; the layout need not follow.
    StatusLabel->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);

    // Three rows, so the page fits the window's design width (709 pixels).
    auto* commands = new QHBoxLayout;
    commands->addWidget(PauseButton);
    commands->addWidget(ClearButton);
    commands->addWidget(ExportCsvButton);
    commands->addWidget(ExportPngButton);
    commands->addStretch();
    auto* axes = new QHBoxLayout;
    axes->addWidget(new QLabel(QStringLiteral("X:"), this));
    axes->addWidget(XAxisBox);
    axes->addWidget(new QLabel(QStringLiteral("Window:"), this));
    axes->addWidget(WindowBox);
    axes->addWidget(AllBox);
    axes->addStretch();
    auto* range = new QHBoxLayout;
    range->addWidget(YAutomaticBox);
    range->addWidget(new QLabel(QStringLiteral("Min:"), this));
    range->addWidget(YMinBox);
    range->addWidget(new QLabel(QStringLiteral("Max:"), this));
    range->addWidget(YMaxBox);
    range->addStretch();
    auto* page = new QVBoxLayout(this);
    page->addLayout(commands);
    page->addLayout(axes);
    page->addLayout(range);
    page->addWidget(View, 1);
    page->addWidget(StatusLabel);

    // The defaults go through the same path as loaded settings, so the controls, the enabled
    // states and the view agree from the start.
    SetSettings(PlotSettings());

    ConnectHandler(PauseButton, &QPushButton::toggled, this, [this] { PauseChanged(); });
    ConnectHandler(ClearButton, &QPushButton::clicked, this, [this] { Clear(); });
    ConnectHandler(ExportCsvButton, &QPushButton::clicked, this, [this] { ExportCsv(); });
    ConnectHandler(ExportPngButton, &QPushButton::clicked, this, [this] { ExportPng(); });
    // Each control reaches ControlsChanged, which reads every control again rather than applying
    // only the one that changed.
    ConnectHandler(XAxisBox, &QComboBox::currentIndexChanged, this, [this] { ControlsChanged(); });
    ConnectHandler(WindowBox, &QSpinBox::valueChanged, this, [this] { ControlsChanged(); });
    ConnectHandler(AllBox, &QCheckBox::toggled, this, [this] { ControlsChanged(); });
    ConnectHandler(YAutomaticBox, &QCheckBox::toggled, this, [this] { ControlsChanged(); });
    ConnectHandler(YMinBox, &QDoubleSpinBox::valueChanged, this, [this] { ControlsChanged(); });
    ConnectHandler(YMaxBox, &QDoubleSpinBox::valueChanged, this, [this] { ControlsChanged(); });
    // A legend click changes the hidden set inside the view, which can blank the plot, so the
    // status is refreshed at once rather than waiting for the timer.
    View->OnHiddenChanged = [this] { ShowStatus(); };

    FStatusTimer.setSingleShot(true);
    FStatusTimer.setInterval(kStatusMs);
    connect(&FStatusTimer, &QTimer::timeout, this, [this] { ShowStatus(); });
    ShowStatus();
}

// FBytes counts every byte, including those of lines with no number, so the status can tell
// "nothing received" apart from "no line has ended".
void PlotPage::Receive(std::span<const uint8_t> bytes) {
    FBytes += bytes.size();
    // Remembering the end lets the view be told only when this call appended at least one row.
    const uint64_t before = FRing.End();
    FParser.Feed(bytes, [this](const LineParser::Row& row) {
        // The clock starts at the first row rather than the first byte, so the first row's time is
        // close to 0 s.
        if (!FClock.isValid()) {
            FClock.start();
        }
        FRing.Append(static_cast<double>(FClock.nsecsElapsed()) / 1e9, row);
    });
    // Names change when the parser meets a new label or applies a header line. A copy is kept, so
    // the view is given only a changed list; a new list makes the view re-measure its legend.
    if (FParser.Names() != FNames) {
        FNames = FParser.Names();
        View->SetNames(FNames);
    }
    // While paused, rows are still appended to the ring, but the view is not asked to repaint,
    // because SetPaused froze its end.
    if (FRing.End() != before && !View->Paused()) {
        View->RowsAdded();
        if (FPacer != nullptr) {
            FPacer->Busy();
        }
    }
    if (!FStatusTimer.isActive()) {
        FStatusTimer.start();
    }
}

PlotSettings PlotPage::Settings() const {
    return View->Settings();
}

void PlotPage::SetSettings(const PlotSettings& settings) {
    {
        // Blocking the signals keeps each of the six setters from firing ControlsChanged with
        // half-applied settings; ControlsChanged runs once at the end instead.
        const QSignalBlocker blockers[] = {QSignalBlocker(XAxisBox), QSignalBlocker(WindowBox),
                                           QSignalBlocker(AllBox),   QSignalBlocker(YAutomaticBox),
                                           QSignalBlocker(YMinBox),  QSignalBlocker(YMaxBox)};
        XAxisBox->setCurrentIndex(settings.xAxis == PlotSettings::XAxis::Time ? 1 : 0);
        // Window 0 means all rows. The spin box still gets 1000, so unchecking All later gives a
        // usable window.
        AllBox->setChecked(settings.window == 0);
        WindowBox->setValue(settings.window == 0 ? 1000 : settings.window);
        YAutomaticBox->setChecked(settings.yAutomatic);
        YMinBox->setValue(settings.yMin);
        YMaxBox->setValue(settings.yMax);
    }
    // No control on the page holds the hidden set, so it goes to the view directly.
    // ControlsChanged then starts from the view's settings, so the hidden set is kept.
    PlotSettings shown = View->Settings();
    shown.hidden = settings.hidden;
    View->SetSettings(shown);
    ControlsChanged();
}

void PlotPage::ControlsChanged() {
    // The boxes are disabled rather than reset, so their values come back when All or Automatic Y
    // is unchecked.
    WindowBox->setEnabled(!AllBox->isChecked());
    YMinBox->setEnabled(!YAutomaticBox->isChecked());
    YMaxBox->setEnabled(!YAutomaticBox->isChecked());
    // Starting from the view's settings keeps the fields that no control owns, such as the hidden
    // set that legend clicks change.
    PlotSettings settings = View->Settings();
    settings.xAxis =
        XAxisBox->currentIndex() == 1 ? PlotSettings::XAxis::Time : PlotSettings::XAxis::Samples;
    settings.window = AllBox->isChecked() ? 0 : WindowBox->value();
    settings.yAutomatic = YAutomaticBox->isChecked();
    settings.yMin = YMinBox->value();
    settings.yMax = YMaxBox->value();
    View->SetSettings(settings);
    ShowStatus();
}

void PlotPage::PauseChanged() {
    const bool paused = PauseButton->isChecked();
    PauseButton->setText(paused ? QStringLiteral("Resume") : QStringLiteral("Pause"));
    View->SetPaused(paused);
    ShowStatus();
}

// Clearing the parser as well as the ring keeps a part line from before from joining the next
// bytes. Invalidating the clock makes the next row's time start again near 0 s.
void PlotPage::Clear() {
    FRing.Clear();
    FParser.Clear();
    FNames.clear();
    View->SetNames(FNames);
    FBytes = 0;
    FClock.invalidate();
    View->SetPaused(View->Paused());  // frozen at the new, empty end
    ShowStatus();
}

// Builds the status from the most basic case down: nothing received, then bytes with no line end,
// then lines with no number, then the counts. Pause, range, blank and parser notes are appended
// after that.
QString PlotPage::StatusText() const {
    if (FBytes == 0) {
        return QStringLiteral(
            "Nothing received yet. Lines of numbers are plotted, for example "
            "\"temp:21.5 hum:40.2\" or \"512,498,1023\".");
    }
    QStringList parts;
    if (FParser.Lines() == 0) {
        parts << QStringLiteral(
                     "%1 bytes received, but no line has ended yet (lines end with "
                     "LF, CR LF or CR).")
                     .arg(Grouped(FBytes));
    } else if (FRing.Count() == 0) {
        parts << QStringLiteral("%1 lines received, none with a number.")
                     .arg(Grouped(FParser.Lines()));
    } else {
        parts << QStringLiteral("%1 of %2 lines plotted, %3 samples kept, %4 series.")
                     .arg(Grouped(FParser.Rows()), Grouped(FParser.Lines()), Grouped(FRing.Count()),
                          QString::number(FRing.SeriesCount()));
    }
    if (View->Paused()) {
        parts << QStringLiteral("Paused: new samples are kept but not shown.");
    }
    const PlotSettings& settings = View->Settings();
    // Equal values count as invalid too; in that case the view's YRange and RangeNote fall back to
    // the automatic range.
    if (!settings.yAutomatic && !(settings.yMin < settings.yMax)) {
        parts << QStringLiteral("Y min must be below Y max; the automatic range is used.");
    }
    const QString blank = View->BlankReason();
    if (!blank.isEmpty()) {
        parts << QStringLiteral("Blank: %1.").arg(blank);
    }
    const QString range = View->RangeNote();
    if (!range.isEmpty()) {
        parts << QStringLiteral("Note: %1.").arg(range);
    }
    const std::string note = FParser.LastNote();
    if (!note.empty()) {
        parts << QStringLiteral("Last note: %1.").arg(QString::fromStdString(note));
    }
    return parts.join(' ');
}

void PlotPage::ShowStatus() {
    // Stopping the timer first means that a direct refresh, such as one after a control change,
    // also cancels a pending timed one.
    FStatusTimer.stop();
    StatusLabel->setText(StatusText());
}

void PlotPage::ExportCsv() {
    TSaveDialog dialog;
    dialog.Title = QStringLiteral("Export Plot Data");
    dialog.Filter = QStringLiteral("CSV File|*.csv|All Files|*.*");
    dialog.DefaultExt = QStringLiteral("csv");
    dialog.FileName = QStringLiteral("plot.csv");
    // A cancelled dialog returns quietly, and no file is touched.
    if (!dialog.Execute()) {
        return;
    }
    // QSaveFile writes to a temporary file and replaces the target only on commit, so a failed
    // export leaves any existing file unchanged.
    QSaveFile file(dialog.FileName);
    if (!file.open(QIODevice::WriteOnly)) {
        CannotWrite(dialog.FileName, file.errorString());
    }
    // Once a piece fails, the && skips writing the later ones, and the failure is raised only
    // after WriteCsv returns, so no exception passes through WriteCsv.
    bool written = true;
    WriteCsv(FRing, FParser.Names(), [&](std::string_view piece) {
        written = written && file.write(piece.data(), static_cast<qint64>(piece.size())) ==
                                 static_cast<qint64>(piece.size());
    });
    if (!written || !file.commit()) {
        CannotWrite(dialog.FileName, file.errorString());
    }
}

void PlotPage::ExportPng() {
    TSaveDialog dialog;
    dialog.Title = QStringLiteral("Export Plot Picture");
    dialog.Filter = QStringLiteral("PNG Image|*.png|All Files|*.*");
    dialog.DefaultExt = QStringLiteral("png");
    dialog.FileName = QStringLiteral("plot.png");
    if (!dialog.Execute()) {
        return;
    }
    QSaveFile file(dialog.FileName);
    // The short-circuit order matters: a failed open skips the grab, and a failed save skips the
    // commit. grab renders the view at its current size as it is drawn now.
    if (!file.open(QIODevice::WriteOnly) || !View->grab().save(&file, "PNG") || !file.commit()) {
        CannotWrite(dialog.FileName, file.errorString());
    }
}
