/*
 * Builds the Character Edit Box as a fixed layout: the byte line, its hexadecimal preview, 32 code
 * buttons, Check, Clear and Sending. A code button appends the byte given by its place in the tab
 * order, and each change of the line rebuilds the preview from the whole line. Sending copies the
 * line, may ask for confirmation with its hex listing, and writes it through the main window's
 * serial component. Showing and closing tell the main window through handlers: a programmatic show
 * sets FEditBoxShown, and an accepted close calls EditBoxClosed.
 */
#include "mainwindow/LineEditBox.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QFontDatabase>
#include <QPushButton>
#include <QShowEvent>

#include "app/Comm.h"
#include "app/Dialogs.h"
#include "app/EventHandler.h"
#include "mainwindow/MainWindow.h"
#include "widgets/ByteLineEdit.h"
#include "widgets/HexListing.h"
#include "widgets/Panel.h"

// Set by the constructor, and cleared by the destructor only while it still points at that window.
TForm2* Form2 = nullptr;

namespace {

// Captions of Button1 .. Button32; the button's code is its place in the tab
// order, not its caption ("OE SO" is 0x0E).
constexpr const char* kCodeCaptions[32] = {
    "00 NUL", "01 SOH", "02 STX", "03 ETX", "04 EOT", "05 ENQ", "06 ACK", "07 BEL",
    "08 BS",  "09 HT",  "0A LF",  "0B VT",  "0C FF",  "0D CR",  "OE SO",  "0F SI",
    "10 DLE", "11 DC1", "12 DC2", "13 DC3", "14 DC4", "15 NAK", "16 SYN", "17 ETB",
    "18 CAN", "19 EM",  "1A SUB", "1B ESC", "1C FS",  "1D GS",  "1E RS",  "1F US",
};

// The line and its preview use the fixed-pitch console font, smaller.
QFont LineFont() {
    QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    font.setPixelSize(13);
    return font;
}

}  // namespace

TForm2::TForm2(QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                          Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint) {
    Form2 = this;
    // Closing this window never quits the application, even when it is the last one open.
    setAttribute(Qt::WA_QuitOnClose, false);
    setWindowTitle("Character Edit Box ");
    QFont formFont = font();
    formFont.setPixelSize(11);  // the size of the design's Tahoma 8 point
    setFont(formFont);
    setFixedSize(391, 254);
    move(0, 0);

    Edit1 = new ByteLineEdit(this);
    Edit1->setObjectName("Edit1");
    Edit1->setAccessibleDescription("Edit1");
    Edit1->setFont(LineFont());
    Edit1->setGeometry(8, 8, 377, 21);

    Panel1 = new TPanel({}, this);
    Panel1->setObjectName("Panel1");
    Panel1->setAccessibleDescription("Panel1");
    Panel1->setFont(LineFont());
    Panel1->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    Panel1->setIndent(4);
    Panel1->setGeometry(8, 32, 377, 25);

    // Edit1 takes place 0 in the tab order, and Button k+1 takes place k+1, which HEX_ButtonClick
    // turns into the code k.
    FTabOrder.push_back(Edit1);
    for (int k = 0; k < 32; ++k) {
        QPushButton* button = new QPushButton(kCodeCaptions[k], this);
        button->setObjectName(QString("Button%1").arg(k + 1));
        // Six buttons to a row. For example, k = 14 gives column 2, row 2, so the button sits at x
        // 136, y 128.
        button->setGeometry(8 + 64 * (k % 6), 64 + 32 * (k / 6), 57, 25);
        CodeButtons[k] = button;
        FTabOrder.push_back(button);
    }

    CheckBox1 = new QCheckBox("Check", this);
    CheckBox1->setObjectName("CheckBox1");
    CheckBox1->setGeometry(136, 227, 57, 17);
    CheckBox1->setChecked(true);

    Button34 = new QPushButton("Clear", this);
    Button34->setObjectName("Button34");
    Button34->setGeometry(200, 224, 57, 25);

    Button33 = new QPushButton("Sending", this);
    Button33->setObjectName("Button33");
    Button33->setGeometry(264, 224, 123, 25);

    // These come after all the code buttons; placing any of them earlier would shift every
    // button's code.
    FTabOrder.push_back(Button33);
    FTabOrder.push_back(Button34);
    FTabOrder.push_back(CheckBox1);
    FTabOrder.push_back(Panel1);
    for (size_t i = 1; i < FTabOrder.size(); ++i) {
        setTabOrder(FTabOrder[i - 1], FTabOrder[i]);
    }

    for (QPushButton* button : CodeButtons) {
        ConnectHandler(button, &QPushButton::clicked, this,
                       [this, button] { HEX_ButtonClick(button); });
    }
    ConnectHandler(Edit1, &ByteLineEdit::Changed, this, [this] { Edit1Change(Edit1); });
    ConnectHandler(Button34, &QPushButton::clicked, this, [this] { Button34Click(Button34); });
    ConnectHandler(Button33, &QPushButton::clicked, this, [this] { Button33Click(Button33); });
}

// The check keeps a newer window's pointer from being cleared by an older window's destructor.
TForm2::~TForm2() {
    if (Form2 == this) {
        Form2 = nullptr;
    }
}

int TForm2::TabOrder(const QWidget* control) const {
    for (size_t i = 0; i < FTabOrder.size(); ++i) {
        if (FTabOrder[i] == control) {
            return static_cast<int>(i);
        }
    }
    return -1;
}

void TForm2::HEX_ButtonClick(QObject* Sender) {
    auto* button = qobject_cast<QPushButton*>(Sender);
    // A sender that is not a push button is ignored.
    if (button == nullptr) {
        return;
    }
    // Button15 sits at place 15, so it appends 14, which is 0x0E, whatever its caption says.
    const char code = static_cast<char>(TabOrder(button) - 1);
    Edit1->SetText(Edit1->Text() + code);
    // Focus goes back to the line so typing can go on.
    Edit1->setFocus();
}

void TForm2::Edit1Change(QObject*) {
    Panel1->SetCaption(HexListing(Edit1->Text()));
}

void TForm2::Button34Click(QObject*) {
    Edit1->SetText({});
}

void TForm2::Button33Click(QObject*) {
    // A copy: the send handles waiting window messages, and the line may be
    // edited meanwhile; what was asked for is what goes out.
    const std::string line = Edit1->Text();
    // The question is "Self Checking", a carriage return, and then the hex listing; if the user
    // declines, nothing is sent.
    if (CheckBox1->isChecked()) {
        const QString question = "Self Checking" + QString('\r') + HexListing(line);
        if (!Dialogs::Current().Confirm(question)) {
            return;
        }
    }
    // When the port is not connected, the click does nothing.
    if (Form1->Comm1->Connected()) {
        Form1->RefuseDuringTransfer("The edit box's line was");
        Form1->Comm1->WriteText(line);
    }
}

// Once this flag is set, ShowEditBoxOnFirstTyping stops opening the box.
void TForm2::FormShow(QObject*) {
    Form1->FEditBoxShown = true;
}

void TForm2::closeEvent(QCloseEvent* event) {
    // The base handler runs first so that acceptance is known, and only an accepted close takes
    // the main window out of the mode.
    QWidget::closeEvent(event);
    if (Form1 != nullptr && event->isAccepted()) {
        RunHandler([] { Form1->EditBoxClosed(); });
    }
}

void TForm2::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Shows that come from the window system are skipped; only a show requested by the program
    // marks the box as shown.
    if (!event->spontaneous()) {
        RunHandler([this] { FormShow(this); });
    }
}
