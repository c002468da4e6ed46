#pragma once

#include <QDialog>
#include <QString>

#include "macros/Macro.h"
#include "macros/MacroNotation.h"

class QComboBox;
class QDialogButtonBox;
class QLabel;
class QLineEdit;
class QSpinBox;

// "Edit Macro": the name, the text in the macro notation, the line end and
// the repeat interval of one macro, with the bytes a send writes shown in
// hexadecimal as the text is typed (or, while the text has a fault, where and
// why). Run it through Dialogs::Exec.
//
// OK accepts only a text that parses: otherwise a message box names the
// fault's place, the caret goes there and the dialog stays open, so nothing
// is saved. Text and name hold at most the 2047 characters the settings file
// keeps of a value; a name's characters beyond the 8-bit code page become '?',
// as the settings file stores 8-bit text.
class MacroDialog : public QDialog {
    Q_OBJECT

  public:
    // keyName: the macro's function key ("F3"), for the title.
    MacroDialog(const Macro& macro, const QString& keyName, QWidget* parent = nullptr);

    QLineEdit* NameEdit;
    QLineEdit* TextEdit;
    QLabel* NotationHelp;
    QLabel* Preview;  // the bytes of one send, or the text's fault
    QComboBox* LineEndBox;
    QSpinBox* RepeatBox;  // milliseconds; 0 shows as "once"
    QDialogButtonBox* Buttons;

    // The macro as the fields give it.
    Macro Edited() const;

    void accept() override;

  private:
    // The text field's bytes; a character beyond the 8-bit code page is a
    // fault there.
    ParsedNotation ParseText() const;
    void ShowPreview();
};
