// The "Save to File" command shared by the console and the dump list.

#include <QString>
#include <atomic>
#include <memory>
#include <optional>
#include <string>

#include "base/Exception.h"
#include "files/WholeFile.h"
#include "mainwindow/MainWindow.h"
#include "mainwindow/TextSaves.h"
#include "text/ByteSnapshot.h"
#include "widgets/Memo.h"

namespace {

// Texts up to this size are written while the window waits (a few
// milliseconds); larger ones in the background, with progress.
constexpr size_t kSavedWhileWaiting = size_t{4} << 20;

// Both a file that cannot be begun and a write or commit that fails are reported with this message
// and the error text of its number.
EFileError CannotCreate(const std::string& path, int error) {
    return EFileError("Cannot create file \"" + path + "\": " + WholeFileErrorText(error));
}

}  // namespace

void TForm1::SaveMemoToChosenFile(const TMemo& Memo, bool Stamps, bool Date, bool trimLineEnds) {
    SaveDialog1.Filter = QStringLiteral("txt");
    SaveDialog1.Title = QStringLiteral("Enter Save File name?");
    SaveDialog1.DefaultExt = QStringLiteral("txt");
    if (!SaveDialog1.Execute()) {
        return;
    }
    const std::string path = SaveDialog1.FileName.toLocal8Bit().toStdString();
    std::shared_ptr<ByteSnapshot> text = Memo.Buffer().Snapshot();
    // A null snapshot is refused before any file is begun.
    if (!text) {
        throw EFileError("Cannot save to \"" + path +
                         "\": the last save of this text is still being written.");
    }
    auto file = std::make_unique<FileReplacement>();
    if (int error = file->Begin(path); error != 0) {
        throw CannotCreate(path, error);
    }
    std::optional<SavedStamps> stamps;
    if (Stamps) {
        stamps = SavedStamps{Memo.Buffer().Stamps(), Date};
    }
    // The limit is 4 << 20 = 4194304 bytes: a text of exactly that size is written here, and one
    // byte more goes to FTextSaves with the snapshot and the file moved into it.
    if (text->Size() > kSavedWhileWaiting) {
        FTextSaves->Start(std::move(text), std::move(file), path, Memo.CharacterSet(),
                          std::move(stamps), trimLineEnds);
        return;
    }
    std::atomic<uint64_t> done{0};
    // Never set, so this write cannot be cancelled; Commit runs only when WriteSavedText returned
    // 0.
    const std::atomic<bool> stop{false};
    int error = WriteSavedText(*text, *file, done, stop, Memo.CharacterSet(),
                               stamps ? &*stamps : nullptr, trimLineEnds);
    if (error == 0) {
        error = file->Commit();
    }
    if (error != 0) {
        throw CannotCreate(path, error);
    }
}
