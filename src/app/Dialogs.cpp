/*
 * Supplies the Qt implementation that Dialogs uses by default, plus the shared message-box and
 * file-dialog helpers. QtDialogs builds each message box through PlainMessageBox and each file
 * dialog from a request, turning the "Name|pattern" filter and the proposed name into Qt's forms.
 * Installed holds the one instance that Current returns and Install swaps. TFileDialog::Execute
 * asks Current, so an installed replacement answers it too, and it adds the default extension
 * itself.
 */
#include "app/Dialogs.h"

#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QMessageBox>
#include <QPushButton>
#include <QStringList>

namespace {

// "Initial File|*.ini|All Files|*.*" -> "Initial File (*.ini);;All Files (*.*)".
// A lone name without a pattern stands for itself.
QString QtFilter(const QString& filter) {
    // Example: "Text|*.txt|Raw" splits into [Text, *.txt, Raw] and becomes "Text (*.txt);;Raw".
    if (filter.isEmpty()) {
        return {};
    }
    const QStringList parts = filter.split('|');
    QStringList choices;
    for (int i = 0; i < parts.size(); i += 2) {
        if (i + 1 < parts.size()) {
            choices << QStringLiteral("%1 (%2)").arg(parts[i], parts[i + 1]);
        } else {
            choices << parts[i];
        }
    }
    return choices.join(";;");
}

// As on Windows, a proposed name with a folder starts the dialog there;
// otherwise it starts in the initial directory, when one is given.
QString StartPath(const FileDialogRequest& request) {
    // With InitialDir "/home/u", "log.txt" becomes "/home/u/log.txt", while "out/log.txt" is
    // passed on unchanged.
    if (request.InitialDir.isEmpty() || request.FileName.contains('/')) {
        return request.FileName;
    }
    return QDir(request.InitialDir).filePath(request.FileName);
}

QWidget* ActiveWindow() {
    // May be null when no window of the program is active; the box or dialog is then shown without
    // a parent.
    return QApplication::activeWindow();
}

class QtDialogs : public Dialogs {
  public:
    void ShowMessage(const QString& text) override {
        PlainMessageBox(QMessageBox::Information, text, QMessageBox::Ok)->exec();
    }
    void ShowError(const QString& text) override {
        PlainMessageBox(QMessageBox::Critical, text, QMessageBox::Ok)->exec();
    }
    bool Confirm(const QString& text) override {
        return PlainMessageBox(QMessageBox::Question, text, QMessageBox::Ok | QMessageBox::Cancel)
                   ->exec() == QMessageBox::Ok;
    }
    std::optional<QString> OpenFile(const FileDialogRequest& request) override {
        return Run(request, QFileDialog::AcceptOpen);
    }
    std::optional<QString> SaveFile(const FileDialogRequest& request) override {
        return Run(request, QFileDialog::AcceptSave);
    }

  private:
    static std::optional<QString> Run(const FileDialogRequest& request,
                                      QFileDialog::AcceptMode mode) {
        QFileDialog dialog(ActiveWindow(), request.Title, StartPath(request),
                           QtFilter(request.Filter));
        dialog.setAcceptMode(mode);
        // AnyFile lets even the open dialog return a name that does not exist, and
        // DontConfirmOverwrite drops the overwrite prompt, as the interface promises.
        dialog.setFileMode(QFileDialog::AnyFile);
        dialog.setOption(QFileDialog::DontConfirmOverwrite, true);
        if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) {
            return std::nullopt;
        }
        return dialog.selectedFiles().first();
    }
};

std::unique_ptr<Dialogs>& Installed() {
    // Created on first use, and replaced only through Install.
    static std::unique_ptr<Dialogs> installed = std::make_unique<QtDialogs>();
    return installed;
}

}  // namespace

std::unique_ptr<QMessageBox> PlainMessageBox(QMessageBox::Icon icon, const QString& text,
                                             QMessageBox::StandardButtons buttons) {
    auto box = std::make_unique<QMessageBox>(icon, QApplication::applicationName(), text, buttons,
                                             ActiveWindow());
    // Left to guess, Qt takes text that starts like markup as markup.
    box->setTextFormat(Qt::PlainText);
    // With OK and Cancel, OK is the default; a box without OK gets no default button.
    box->setDefaultButton(buttons.testFlag(QMessageBox::Ok) ? QMessageBox::Ok
                                                            : QMessageBox::NoButton);
    return box;
}

std::optional<QString> Dialogs::ChooseFolder(const FileDialogRequest& request) {
    const QString folder =
        QFileDialog::getExistingDirectory(ActiveWindow(), request.Title, request.InitialDir);
    // An empty result means the user cancelled.
    if (folder.isEmpty()) {
        return std::nullopt;
    }
    return folder;
}

Dialogs::SaveAnswer Dialogs::AskSave(const QString& text) {
    QMessageBox box(QMessageBox::Question, QApplication::applicationName(), text,
                    QMessageBox::Save | QMessageBox::Discard | QMessageBox::Cancel, ActiveWindow());
    box.setTextFormat(Qt::PlainText);
    box.setDefaultButton(QMessageBox::Save);
    // Discard is relabelled so the answer reads as "Don't Save".
    box.button(QMessageBox::Discard)->setText(QStringLiteral("Don't Save"));
    switch (box.exec()) {
        case QMessageBox::Save:
            return SaveAnswer::Save;
        case QMessageBox::Discard:
            return SaveAnswer::DontSave;
        // Cancel, or any other result such as closing the box.
        default:
            return SaveAnswer::Cancel;
    }
}

bool Dialogs::Exec(QDialog& dialog) {
    return dialog.exec() == QDialog::Accepted;
}

Dialogs& Dialogs::Current() {
    return *Installed();
}

std::unique_ptr<Dialogs> Dialogs::Install(std::unique_ptr<Dialogs> dialogs) {
    // After the swap, dialogs holds the previous implementation, and it is returned to the caller.
    std::swap(Installed(), dialogs);
    return dialogs;
}

bool TFileDialog::Execute() {
    const FileDialogRequest request{Title, Filter, DefaultExt, FileName, InitialDir};
    const std::optional<QString> chosen = FKind == Kind::Open
                                              ? Dialogs::Current().OpenFile(request)
                                              : Dialogs::Current().SaveFile(request);
    if (!chosen) {
        return false;
    }
    QString name = *chosen;
    // With DefaultExt "ini", "settings" becomes "settings.ini", while "settings.txt" is kept as it
    // is.
    if (!DefaultExt.isEmpty() && QFileInfo(name).suffix().isEmpty()) {
        name += '.' + DefaultExt;
    }
    // Only changed on OK, so a cancelled dialog keeps the previous name for the next use.
    FileName = name;
    return true;
}

void ShowMessage(const QString& text) {
    Dialogs::Current().ShowMessage(text);
}
