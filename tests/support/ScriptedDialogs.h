#pragma once

#include <QString>
#include <QStringList>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "app/Dialogs.h"

// A Dialogs implementation for tests: records every box and dialog shown and
// answers from queues the test fills. Nothing ever blocks. An empty answer
// queue means OK for confirmations and Cancel for file and other dialogs.
// A dialog's answer acts on the real dialog as a user would (fills its fields,
// presses its buttons); it counts as accepted if the dialog accepted.
class ScriptedDialogs : public Dialogs {
  public:
    struct Shown {
        enum class Kind {
            Message,
            Error,
            Confirm,
            AskSave,
            OpenFile,
            SaveFile,
            Folder,
            Dialog
        } kind;
        QString text;               // message text, or the dialog's title
        FileDialogRequest request;  // for file dialogs
    };

    void ShowMessage(const QString& text) override;
    void ShowError(const QString& text) override;
    bool Confirm(const QString& text) override;
    // An empty saveAnswers answers Don't Save: a test that closes a window
    // unasked writes nothing.
    SaveAnswer AskSave(const QString& text) override;
    std::optional<QString> OpenFile(const FileDialogRequest& request) override;
    std::optional<QString> SaveFile(const FileDialogRequest& request) override;
    std::optional<QString> ChooseFolder(const FileDialogRequest& request) override;
    bool Exec(QDialog& dialog) override;

    std::deque<bool> confirmAnswers;
    std::deque<SaveAnswer> saveAnswers;
    std::deque<std::function<void(QDialog&)>> dialogAnswers;
    std::deque<QString> fileAnswers;  // also folders; a null QString() answers Cancel
    std::vector<Shown> shown;

    // Texts of the message and error boxes, in order.
    QStringList Messages() const;
    QStringList Errors() const;

  private:
    std::optional<QString> AnswerFileDialog(Shown::Kind kind, const FileDialogRequest& request);
};

// Installs a ScriptedDialogs for the lifetime of the guard and puts the
// previous implementation back afterwards.
class ScopedScriptedDialogs {
  public:
    ScopedScriptedDialogs();
    ~ScopedScriptedDialogs();
    ScriptedDialogs* operator->() { return FDialogs; }
    ScriptedDialogs& operator*() { return *FDialogs; }

  private:
    ScriptedDialogs* FDialogs;
    std::unique_ptr<Dialogs> FPrevious;
};
