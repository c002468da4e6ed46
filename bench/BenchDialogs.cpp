/*
 * Installs dialogs that never block: every message, error, confirmation and file dialog title is
 * appended to one shared string. Confirmations answer no and file dialogs cancel, except that a
 * path set with AnswerNextSave answers the next save dialog.
 */
#include "BenchDialogs.h"

#include <memory>
#include <utility>

#include "app/Dialogs.h"

namespace {

std::string shownTexts;
std::string nextSave;

class RecordingDialogs : public Dialogs {
  public:
    void ShowMessage(const QString& text) override { Note(text); }
    void ShowError(const QString& text) override { Note(text); }
    bool Confirm(const QString& text) override {
        Note(text);
        return false;
    }
    std::optional<QString> OpenFile(const FileDialogRequest& request) override {
        Note(request.Title);
        return std::nullopt;
    }
    std::optional<QString> SaveFile(const FileDialogRequest& request) override {
        // std::exchange empties the path, so only one save dialog gets it, and later ones are
        // noted and cancel.
        if (!nextSave.empty()) {
            return QString::fromStdString(std::exchange(nextSave, {}));
        }
        Note(request.Title);
        return std::nullopt;
    }

  private:
    // Joins texts with " | ", so "a" then "b" reads "a | b".
    static void Note(const QString& text) {
        if (!shownTexts.empty()) {
            shownTexts += " | ";
        }
        shownTexts += text.toStdString();
    }
};

}  // namespace

void BenchDialogs::Install() {
    Dialogs::Install(std::make_unique<RecordingDialogs>());
}

void BenchDialogs::AnswerNextSave(const std::string& path) {
    nextSave = path;
}

// Returns and clears the texts, so each run sees only its own.
std::string BenchDialogs::TakeShown() {
    return std::exchange(shownTexts, {});
}
