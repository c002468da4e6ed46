#pragma once

#include <QObject>
#include <QString>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "text/Charset.h"
#include "text/LineStamps.h"

class ByteSnapshot;
class FileReplacement;
class QTimer;

// Writes a text's snapshot to its file the way "Save to File" does: each
// stored line break as CR LF, everything else as stored, through the file's
// replacement (the file holds the old content or all of the new). Pieces of a
// few hundred KB at a time, so memory stays small whatever the size. Returns
// 0 or the errno of the failure; stops early with ECANCELED once stop is set.
// done counts the bytes of the text written so far. Latin-1's and UTF-8's
// bytes go as they are (UTF-8 is what an editor reads; a malformed sequence
// stays the bytes received); a text in another set is written as UTF-8, read
// in its set as the view shows it (a malformed sequence as U+FFFD). With
// stamps, each stamped line is written after its StampPrefix. trimLineEnds
// leaves out the blanks at the end of each line (the terminal's plain text).
struct SavedStamps {
    LineStamps stamps;
    bool date = false;
};
int WriteSavedText(const ByteSnapshot& text, FileReplacement& file, std::atomic<uint64_t>& done,
                   const std::atomic<bool>& stop, Charset charset = Charset::Latin1,
                   const SavedStamps* stamps = nullptr, bool trimLineEnds = false);

// The saves of large texts, each on a thread of its own, so the window (and
// the text itself) goes on working while the disk takes them. While any runs,
// status gets "Saving <file name>: N%" about five times a second, and an empty
// text once the last has ended. A save that fails shows the error box of
// EFileError "Cannot create file "<path>": <reason>" and leaves the file as
// it was. Destroying this stops the saves still running (their files stay as
// they were) and waits for their threads. Runs on the user-interface thread.
class TextSaves : public QObject {
  public:
    TextSaves(QObject* parent, std::function<void(const QString&)> status);
    ~TextSaves() override;

    // Starts writing text to file (begun on path, which the messages name).
    void Start(std::shared_ptr<ByteSnapshot> text, std::unique_ptr<FileReplacement> file,
               const std::string& path, Charset charset = Charset::Latin1,
               std::optional<SavedStamps> stamps = std::nullopt, bool trimLineEnds = false);
    // Saves not yet ended (a failure counts as ended once it is shown).
    size_t Running() const { return saves_.size(); }

  private:
    struct Save {
        std::shared_ptr<ByteSnapshot> text;
        std::unique_ptr<FileReplacement> file;
        std::string path;
        Charset charset = Charset::Latin1;
        std::optional<SavedStamps> stamps;
        bool trimLineEnds = false;
        uint64_t size = 0;  // of the text
        std::atomic<uint64_t> done{0};
        std::atomic<bool> stop{false};
        std::atomic<bool> ended{false};
        int error = 0;  // set by the thread before ended
        std::thread thread;
    };
    // Ends the saves that are done (telling their failures) and shows the
    // progress of the others.
    void Poll();

    std::function<void(const QString&)> status_;
    QTimer* timer_;
    std::vector<std::unique_ptr<Save>> saves_;
};
