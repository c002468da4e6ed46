/*
 * Each Dialogs call first appends a Shown record of its kind and text to shown. It then takes its
 * answer off the front of that kind's queue, so answers are used in the order the code under test
 * asks for them. The three file dialogs share AnswerFileDialog and the single fileAnswers queue,
 * so a test queues their paths in call order, whatever the kind. Messages and Errors read shown
 * back by kind. ScopedScriptedDialogs installs a fresh instance and keeps a raw pointer to it for
 * the test.
 */
#include "support/ScriptedDialogs.h"

#include <QDialog>

void ScriptedDialogs::ShowMessage(const QString& text) {
    shown.push_back({Shown::Kind::Message, text, {}});
}

void ScriptedDialogs::ShowError(const QString& text) {
    shown.push_back({Shown::Kind::Error, text, {}});
}

bool ScriptedDialogs::Confirm(const QString& text) {
    shown.push_back({Shown::Kind::Confirm, text, {}});
    if (confirmAnswers.empty()) {
        return true;
    }
    const bool answer = confirmAnswers.front();
    confirmAnswers.pop_front();
    return answer;
}

Dialogs::SaveAnswer ScriptedDialogs::AskSave(const QString& text) {
    shown.push_back({Shown::Kind::AskSave, text, {}});
    if (saveAnswers.empty()) {
        return SaveAnswer::DontSave;
    }
    const SaveAnswer answer = saveAnswers.front();
    saveAnswers.pop_front();
    return answer;
}

std::optional<QString> ScriptedDialogs::OpenFile(const FileDialogRequest& request) {
    return AnswerFileDialog(Shown::Kind::OpenFile, request);
}

std::optional<QString> ScriptedDialogs::SaveFile(const FileDialogRequest& request) {
    return AnswerFileDialog(Shown::Kind::SaveFile, request);
}

std::optional<QString> ScriptedDialogs::ChooseFolder(const FileDialogRequest& request) {
    return AnswerFileDialog(Shown::Kind::Folder, request);
}

// The answer is moved out and popped before it runs, so a dialog that the answer itself opens
// through Exec gets the next queued answer. The result is forced to Rejected first, so an answer
// that never accepts reports false even if the dialog was left Accepted from an earlier run.
bool ScriptedDialogs::Exec(QDialog& dialog) {
    shown.push_back({Shown::Kind::Dialog, dialog.windowTitle(), {}});
    if (dialogAnswers.empty()) {
        return false;
    }
    const std::function<void(QDialog&)> answer = std::move(dialogAnswers.front());
    dialogAnswers.pop_front();
    dialog.setResult(QDialog::Rejected);
    answer(dialog);
    return dialog.result() == QDialog::Accepted;
}

std::optional<QString> ScriptedDialogs::AnswerFileDialog(Shown::Kind kind,
                                                         const FileDialogRequest& request) {
    shown.push_back({kind, request.Title, request});
    if (fileAnswers.empty()) {
        return std::nullopt;
    }
    const QString answer = fileAnswers.front();
    fileAnswers.pop_front();
    // Only a null QString cancels; an empty but non-null QString("") is returned as a path.
    if (answer.isNull()) {
        return std::nullopt;
    }
    return answer;
}

QStringList ScriptedDialogs::Messages() const {
    QStringList texts;
    for (const Shown& s : shown) {
        if (s.kind == Shown::Kind::Message) {
            texts << s.text;
        }
    }
    return texts;
}

QStringList ScriptedDialogs::Errors() const {
    QStringList texts;
    for (const Shown& s : shown) {
        if (s.kind == Shown::Kind::Error) {
            texts << s.text;
        }
    }
    return texts;
}

ScopedScriptedDialogs::ScopedScriptedDialogs() {
    auto dialogs = std::make_unique<ScriptedDialogs>();
    // The pointer is taken before ownership moves into Install, which hands back whatever was
    // installed before.
    FDialogs = dialogs.get();
    FPrevious = Dialogs::Install(std::move(dialogs));
}

ScopedScriptedDialogs::~ScopedScriptedDialogs() {
    Dialogs::Install(std::move(FPrevious));
}
