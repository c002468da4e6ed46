#pragma once

#include <QMessageBox>
#include <QString>
#include <memory>
#include <optional>

class QDialog;
class QWidget;

// What a file dialog is asked to show. Filter uses the "Name|pattern|Name|pattern"
// form; a filter text without a pattern part is one choice of that name.
struct FileDialogRequest {
    QString Title;
    QString Filter;
    QString DefaultExt;  // without the dot
    QString FileName;    // proposed name, may be empty
    QString InitialDir;  // where to start when FileName names no folder; may be empty
};

// Every modal window the program shows goes through the installed Dialogs, so a
// test can install a scripted one that records what was shown and answers as
// told, and never blocks. The default shows real Qt dialogs.
class Dialogs {
  public:
    virtual ~Dialogs() = default;

    // A message box with one OK button.
    virtual void ShowMessage(const QString& text) = 0;
    // The standard error box (the message of an exception).
    virtual void ShowError(const QString& text) = 0;
    // A message box with OK and Cancel; true for OK.
    virtual bool Confirm(const QString& text) = 0;
    // The question an editor asks before closing with unsaved changes, with
    // the buttons Save, Don't Save and Cancel. By default the real box.
    enum class SaveAnswer { Save, DontSave, Cancel };
    virtual SaveAnswer AskSave(const QString& text);
    // File dialogs; no overwrite prompt, no must-exist check. nullopt on cancel.
    // The name returned is as the user gave it; TFileDialog adds the extension.
    virtual std::optional<QString> OpenFile(const FileDialogRequest& request) = 0;
    virtual std::optional<QString> SaveFile(const FileDialogRequest& request) = 0;
    // A folder that exists (the request's Title and InitialDir apply). By
    // default the real folder dialog.
    virtual std::optional<QString> ChooseFolder(const FileDialogRequest& request);
    // A dialog window of the program's own, run modally; true when it was
    // accepted. The dialog itself decides what it accepts. By default it runs
    // (exec()).
    virtual bool Exec(QDialog& dialog);

    // The installed implementation (real Qt dialogs unless replaced).
    static Dialogs& Current();
    // Replaces the implementation; returns the previous one so a test can put it back.
    static std::unique_ptr<Dialogs> Install(std::unique_ptr<Dialogs> dialogs);
};

// A file dialog component whose settings stay between uses, the way one save
// dialog is shared by several commands. Execute shows it through Dialogs and,
// on OK, stores the chosen name in FileName, with ".DefaultExt" added when the
// name has no extension and DefaultExt is set.
class TFileDialog {
  public:
    enum class Kind { Open, Save };
    explicit TFileDialog(Kind kind) : FKind(kind) {}

    QString Title;
    QString Filter;
    QString DefaultExt;
    QString FileName;
    QString InitialDir;

    bool Execute();

  private:
    Kind FKind;
};

class TOpenDialog : public TFileDialog {
  public:
    TOpenDialog() : TFileDialog(Kind::Open) {}
};

class TSaveDialog : public TFileDialog {
  public:
    TSaveDialog() : TFileDialog(Kind::Save) {}
};

// The real message box the default Dialogs shows (not yet shown): the
// program's name as title, text always as plain text (messages quote file
// names and what devices send), OK the default button when there is one.
std::unique_ptr<QMessageBox> PlainMessageBox(QMessageBox::Icon icon, const QString& text,
                                             QMessageBox::StandardButtons buttons);

// Shows a message box with one OK button through the installed Dialogs.
void ShowMessage(const QString& text);
