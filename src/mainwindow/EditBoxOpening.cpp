// The two ways the main window opens the Character Edit Box: the console strip's
// click, and the first character typed in "Character Edit Box Mode".

#include <QCheckBox>

#include "mainwindow/LineEditBox.h"
#include "mainwindow/MainWindow.h"
#include "widgets/ByteLineEdit.h"

void TForm1::Panel1Click(QObject* /*Sender*/) {
    if (!CheckBox2->isChecked()) {
        return;
    }
    Form2->show();
    Form2->raise();
    Form2->activateWindow();
}

void TForm1::ShowEditBoxOnFirstTyping(char Typed) {
    // Once the box has been shown, typing opens nothing, and the strip's
    // click is the way back to it, until closing the box leaves the mode.
    if (FEditBoxShown) {
        return;
    }
    Form2->show();
    Form2->activateWindow();
    Form2->Edit1->setFocus();
    // The key that opened the box is the line's next character.
    Form2->Edit1->SetText(Form2->Edit1->Text() + Typed);
    Form2->Edit1->SetCursorPosition(static_cast<int>(Form2->Edit1->Text().size()));
}

void TForm1::EditBoxClosed() {
    CheckBox2->setChecked(false);
    FEditBoxShown = false;
}
