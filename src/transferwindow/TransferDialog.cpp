/*
 * Dialog for a send or a receive. The constructor makes ProtocolBox, then adds the rows for the
 * mode, then the shared timing rows. ProtocolChanged enables the rows that apply to the chosen
 * protocol. Choices copies start_ and overwrites only what the dialog shows, and accept checks
 * those values before closing. Combo box indexes stand for enum values directly, so the items'
 * order has to follow the enums.
 */
#include "transferwindow/TransferDialog.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFileInfo>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>

#include "app/Dialogs.h"
#include "transferwindow/ReceiveFolder.h"

namespace {

QSpinBox* NumberBox(int minimum, int maximum, int value, const QString& suffix) {
    // The range is set before the value, so QSpinBox clamps a value from the settings into range.
    auto* box = new QSpinBox;
    box->setRange(minimum, maximum);
    box->setValue(value);
    box->setSuffix(suffix);
    return box;
}

// A line edit with a "Browse..." button beside it.
QWidget* WithBrowse(QLineEdit* edit, QPushButton*& browse) {
    auto* row = new QWidget;
    auto* layout = new QHBoxLayout(row);
    // No margins, so the row lines up with the other fields. The edit takes the spare width, and
    // browse comes back to the caller for connecting.
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(edit, 1);
    browse = new QPushButton(QStringLiteral("Browse..."));
    layout->addWidget(browse);
    return row;
}

}  // namespace

TransferDialog::TransferDialog(Mode mode, const TransferChoices& start, QWidget* parent)
    : QDialog(parent), mode_(mode), start_(start) {
    setWindowTitle(mode == Mode::Send ? QStringLiteral("Send File")
                                      : QStringLiteral("Receive File"));
    auto* form = new QFormLayout(this);
    // Created here because BuildSend and BuildReceive both fill it.
    ProtocolBox = new QComboBox;
    if (mode == Mode::Send) {
        BuildSend(form);
    } else {
        BuildReceive(form);
    }
    StartWaitBox = NumberBox(1, 3600, start.StartWaitSeconds, QStringLiteral(" s"));
    form->addRow(QStringLiteral("Wait for the other end to begin:"), StartWaitBox);
    BlockTimeBox = NumberBox(1, 600, start.BlockSeconds, QStringLiteral(" s"));
    form->addRow(QStringLiteral("Wait for each block or answer:"), BlockTimeBox);
    // 0 allowed: each block is tried only once.
    RetriesBox = NumberBox(0, 100, start.Retries, {});
    form->addRow(QStringLiteral("Retries per block:"), RetriesBox);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
    connect(buttons, &QDialogButtonBox::accepted, this, &TransferDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &TransferDialog::reject);
    form->addRow(buttons);
    // Connected only after the builders have called setCurrentIndex. Otherwise that call would run
    // ProtocolChanged before the rows it enables exist. The direct call then sets the first state.
    connect(ProtocolBox, &QComboBox::currentIndexChanged, this, [this] { ProtocolChanged(); });
    ProtocolChanged();
}

void TransferDialog::BuildSend(QFormLayout* form) {
    QPushButton* browse = nullptr;
    FileEdit = new QLineEdit(start_.SendFile);
    FileEdit->setAccessibleName(QStringLiteral("File to send"));
    form->addRow(QStringLiteral("File:"), WithBrowse(FileEdit, browse));
    // Browse works for both modes, choosing by mode_.
    connect(browse, &QPushButton::clicked, this, [this] { Browse(); });
    // Added in enum order, so each index equals static_cast<int> of its value.
    for (SendProtocol protocol :
         {SendProtocol::Raw, SendProtocol::Xmodem, SendProtocol::Xmodem1K, SendProtocol::Ymodem}) {
        ProtocolBox->addItem(SendProtocolName(protocol));
    }
    ProtocolBox->setCurrentIndex(static_cast<int>(start_.Send));
    form->addRow(QStringLiteral("Protocol:"), ProtocolBox);
    CharDelayBox =
        NumberBox(0, 10000, static_cast<int>(start_.Pacing.charDelay), QStringLiteral(" ms"));
    form->addRow(QStringLiteral("Raw: delay after each character:"), CharDelayBox);
    LineDelayBox =
        NumberBox(0, 10000, static_cast<int>(start_.Pacing.lineDelay), QStringLiteral(" ms"));
    form->addRow(QStringLiteral("Raw: delay after each line end:"), LineDelayBox);
    LineEndBox = new QComboBox;
    // The index and LineEnd are cast into each other, so this list follows the enum's order.
    LineEndBox->addItems({QStringLiteral("As in the file"), QStringLiteral("CR"),
                          QStringLiteral("LF"), QStringLiteral("CR LF")});
    LineEndBox->setCurrentIndex(static_cast<int>(start_.Pacing.lineEnd));
    form->addRow(QStringLiteral("Raw: line ends sent as:"), LineEndBox);
}

void TransferDialog::BuildReceive(QFormLayout* form) {
    ProtocolBox->addItem(ReceiveProtocolName(ReceiveProtocol::Xmodem));
    ProtocolBox->addItem(ReceiveProtocolName(ReceiveProtocol::Ymodem));
    ProtocolBox->setCurrentIndex(static_cast<int>(start_.Receive));
    form->addRow(QStringLiteral("Protocol:"), ProtocolBox);
    QPushButton* browse = nullptr;
    // An empty saved folder falls back to the default.
    FolderEdit = new QLineEdit(start_.ReceiveFolder.isEmpty() ? DefaultReceiveFolder()
                                                              : start_.ReceiveFolder);
    FolderEdit->setAccessibleName(QStringLiteral("Folder for received files"));
    form->addRow(QStringLiteral("Save in folder:"), WithBrowse(FolderEdit, browse));
    connect(browse, &QPushButton::clicked, this, [this] { Browse(); });
    NameEdit = new QLineEdit(start_.XmodemName);
    form->addRow(QStringLiteral("XMODEM: file name:"), NameEdit);
    StripSubCheck = new QCheckBox(QStringLiteral("XMODEM: drop the SUB padding at the end"));
    StripSubCheck->setChecked(start_.StripSub);
    form->addRow(StripSubCheck);
    KeepPartialCheck = new QCheckBox(QStringLiteral("Keep partial files of a failed transfer"));
    KeepPartialCheck->setChecked(start_.KeepPartial);
    form->addRow(KeepPartialCheck);
}

void TransferDialog::ProtocolChanged() {
    if (mode_ == Mode::Send) {
        // The index is compared as the enum value, as the items were added in order.
        const bool raw = ProtocolBox->currentIndex() == static_cast<int>(SendProtocol::Raw);
        for (QWidget* pacing :
             {static_cast<QWidget*>(CharDelayBox), static_cast<QWidget*>(LineDelayBox),
              static_cast<QWidget*>(LineEndBox)}) {
            pacing->setEnabled(raw);
        }
    } else {
        // Only the name and the SUB option depend on XMODEM. Keeping partial files applies to both
        // protocols.
        const bool xmodem =
            ProtocolBox->currentIndex() == static_cast<int>(ReceiveProtocol::Xmodem);
        NameEdit->setEnabled(xmodem);
        StripSubCheck->setEnabled(xmodem);
    }
}

void TransferDialog::Browse() {
    FileDialogRequest request;
    if (mode_ == Mode::Send) {
        request.Title = QStringLiteral("Send File");
        request.Filter = QStringLiteral("All Files|*");
        request.FileName = FileEdit->text();
        // The edit keeps its text when no file comes back.
        if (const std::optional<QString> chosen = Dialogs::Current().OpenFile(request)) {
            FileEdit->setText(*chosen);
        }
        return;
    }
    request.Title = QStringLiteral("Save Received Files In");
    request.InitialDir = FolderEdit->text();
    if (const std::optional<QString> chosen = Dialogs::Current().ChooseFolder(request)) {
        FolderEdit->setText(*chosen);
    }
}

TransferChoices TransferDialog::Choices() const {
    // Starting from start_ keeps the other mode's choices as they were.
    TransferChoices choices = start_;
    if (mode_ == Mode::Send) {
        choices.SendFile = FileEdit->text();
        // The index becomes the enum value, relying on the order in which the items were added.
        choices.Send = static_cast<SendProtocol>(ProtocolBox->currentIndex());
        // The delays are stored as the box's whole milliseconds.
        choices.Pacing.charDelay = CharDelayBox->value();
        choices.Pacing.lineDelay = LineDelayBox->value();
        choices.Pacing.lineEnd = static_cast<LineEnd>(LineEndBox->currentIndex());
    } else {
        choices.Receive = static_cast<ReceiveProtocol>(ProtocolBox->currentIndex());
        choices.ReceiveFolder = FolderEdit->text();
        choices.XmodemName = NameEdit->text();
        choices.StripSub = StripSubCheck->isChecked();
        choices.KeepPartial = KeepPartialCheck->isChecked();
    }
    // Shared by both modes.
    choices.StartWaitSeconds = StartWaitBox->value();
    choices.BlockSeconds = BlockTimeBox->value();
    choices.Retries = RetriesBox->value();
    return choices;
}

void TransferDialog::accept() {
    // Overrides accept: if a check fails, a message is shown and the dialog stays open.
    const TransferChoices choices = Choices();
    QString missing;
    if (mode_ == Mode::Send) {
        const QFileInfo file(choices.SendFile);
        // isFile is false for folders and missing paths.
        if (choices.SendFile.isEmpty() || !file.isFile()) {
            missing = QStringLiteral("Choose a file to send.");
        }
    } else if (!MakeReceiveFolder(choices.ReceiveFolder)) {
        missing = QStringLiteral("Choose a folder that exists for the received files.");
    } else if (choices.Receive == ReceiveProtocol::Xmodem &&
               choices.XmodemName.trimmed().isEmpty()) {
        missing = QStringLiteral("XMODEM sends no file name: give the file a name.");
    }
    if (!missing.isEmpty()) {
        ShowMessage(missing);
        return;
    }
    // Closes the dialog only when every check has passed.
    QDialog::accept();
}
