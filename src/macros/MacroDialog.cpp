/*
 * Builds the Edit Macro form from one macro, keeps a live preview of the bytes one send writes,
 * and refuses OK while the text has a fault. Typing in the text field or changing the line end
 * calls ShowPreview, which parses through ParseText; accept parses the same way, so the preview
 * and the OK check always agree. Edited reads the fields back into a Macro after the dialog was
 * accepted, with name and text converted as 8-bit text in both directions.
 */
#include "macros/MacroDialog.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QFontDatabase>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <limits>

#include "app/Dialogs.h"
#include "widgets/HexListing.h"

namespace {

// The longest value the settings file gives back.
constexpr int kMaxFieldLength = 2047;

// The items of LineEndBox, in the order of MacroLineEnd.
const char* const kLineEndCaptions[] = {"None", "CR (0x0D)", "LF (0x0A)", "CR LF (0x0D 0x0A)"};

QString Latin1(const std::string& bytes) {
    return QString::fromLatin1(bytes.data(), static_cast<qsizetype>(bytes.size()));
}

}  // namespace

MacroDialog::MacroDialog(const Macro& macro, const QString& keyName, QWidget* parent)
    : QDialog(parent) {
    setWindowTitle("Edit Macro " + keyName);

    // Latin1 here and toLatin1 in Edited are inverse for 8-bit characters, so an unchanged name
    // and text come back byte for byte.
    NameEdit = new QLineEdit(Latin1(macro.Name), this);
    NameEdit->setObjectName("NameEdit");
    NameEdit->setMaxLength(kMaxFieldLength);

    TextEdit = new QLineEdit(Latin1(macro.Text), this);
    TextEdit->setObjectName("TextEdit");
    TextEdit->setMaxLength(kMaxFieldLength);
    TextEdit->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));

    NotationHelp = new QLabel(
        "Characters as themselves; \\r \\n \\t \\e (ESC) \\0 (NUL) \\\\ and \\xHH for any "
        "byte.\nOr all hexadecimal after \"hex:\", as in hex: 02 41 30 03",
        this);

    // A label, not a one-line panel: a long macro's listing wraps.
    Preview = new QLabel(this);
    Preview->setObjectName("Preview");
    Preview->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    Preview->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    Preview->setTextFormat(Qt::PlainText);
    Preview->setTextInteractionFlags(Qt::TextSelectableByMouse);
    Preview->setWordWrap(true);
    Preview->setMargin(3);
    Preview->setMinimumWidth(377);

    LineEndBox = new QComboBox(this);
    LineEndBox->setObjectName("LineEndBox");
    for (const char* caption : kLineEndCaptions) {
        LineEndBox->addItem(caption);
    }
    // The cast works because the captions are added in the enum's order: None is item 0 and CRLF
    // is item 3.
    LineEndBox->setCurrentIndex(static_cast<int>(macro.LineEnd));

    RepeatBox = new QSpinBox(this);
    RepeatBox->setObjectName("RepeatBox");
    RepeatBox->setRange(0, std::numeric_limits<int>::max());
    RepeatBox->setSuffix(" ms");
    // The special text shows at the minimum, 0, the value that sends once.
    RepeatBox->setSpecialValueText("once");
    RepeatBox->setValue(macro.Repeat);

    Buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);

    auto* form = new QFormLayout(this);
    form->addRow("&Name:", NameEdit);
    form->addRow("&Text:", TextEdit);
    form->addRow(QString(), NotationHelp);
    form->addRow("Sends:", Preview);
    form->addRow("&Line end:", LineEndBox);
    form->addRow("&Repeat every:", RepeatBox);
    form->addRow(Buttons);

    connect(Buttons, &QDialogButtonBox::accepted, this, &MacroDialog::accept);
    connect(Buttons, &QDialogButtonBox::rejected, this, &MacroDialog::reject);
    connect(TextEdit, &QLineEdit::textChanged, this, &MacroDialog::ShowPreview);
    // The preview includes the line end's bytes, so a new line end refreshes it too.
    connect(LineEndBox, &QComboBox::currentIndexChanged, this, &MacroDialog::ShowPreview);
    // Fills the preview for the macro as loaded, before any edit.
    ShowPreview();
}

Macro MacroDialog::Edited() const {
    Macro macro;
    macro.Name = NameEdit->text().toLatin1().toStdString();
    // Unlike the name, the text cannot lose characters here, because accept refuses any character
    // beyond U+00FF.
    macro.Text = TextEdit->text().toLatin1().toStdString();
    // The combo box index maps back through the same order of captions.
    macro.LineEnd = static_cast<MacroLineEnd>(LineEndBox->currentIndex());
    macro.Repeat = RepeatBox->value();
    return macro;
}

ParsedNotation MacroDialog::ParseText() const {
    const QString text = TextEdit->text();
    for (qsizetype i = 0; i < text.size(); ++i) {
        // This check must come before toLatin1, which would turn a character such as '€' into '?',
        // a printable character that parses cleanly and would be saved without notice.
        if (text[i].unicode() > 0xFF) {
            return {{},
                    NotationFault{static_cast<std::size_t>(i),
                                  "'" + QString(text[i]).toStdString() +
                                      "' is no character of the 8-bit code page; write "
                                      "its bytes as \\xHH"}};
        }
    }
    // Each character is now U+0000..U+00FF and becomes one byte, so fault positions in the bytes
    // equal positions in the field.
    return ParseNotation(text.toLatin1().toStdString());
}

void MacroDialog::ShowPreview() {
    const ParsedNotation parsed = ParseText();
    if (parsed.Fault) {
        // DescribeFault begins with "character N", so the preview reads "Fault at character 3:
        // ...".
        Preview->setText(QString::fromStdString("Fault at " + DescribeFault(*parsed.Fault)));
        return;
    }
    const auto lineEnd = static_cast<MacroLineEnd>(LineEndBox->currentIndex());
    Preview->setText(HexListing(parsed.Bytes + std::string(LineEndBytes(lineEnd))));
}

void MacroDialog::accept() {
    const ParsedNotation parsed = ParseText();
    if (parsed.Fault) {
        TextEdit->setFocus();
        // Position is the index of the faulty part, so the caret lands just before it; for "AB\q"
        // it goes before the backslash while the message says character 3.
        TextEdit->setCursorPosition(static_cast<int>(parsed.Fault->Position));
        Dialogs::Current().ShowMessage(QString::fromStdString(
            "The macro was not saved: its text has a fault at " + DescribeFault(*parsed.Fault)));
        return;
    }
    // Only a text that parsed reaches the base accept, which closes the dialog as accepted.
    QDialog::accept();
}
