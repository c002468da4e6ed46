#pragma once

#include <QFile>
#include <QString>
#include <QStringList>

#include "transfer/TransferFiles.h"

// Received files, stored in one folder under the names the engine gives
// (file-system bytes, as Linux names are). A file is written as "name.part"
// (PartName) and gets its name only once complete, so a program ended in the
// middle of a transfer leaves a ".part" file, never a short file under the
// real name. A file is only ever created new, never opened over one that
// exists (a name counts as taken when either it or its ".part" file exists,
// and the rename never replaces a file), and is written unbuffered, so a full
// disk shows at the block that did not fit. A modification time the file
// system refuses is left unset; the file is kept. Every failure leaves the
// system's reason in Trouble(). An abandoned file is deleted unless partial
// files are kept (as its ".part" file).
class DiskSink : public TransferSink {
  public:
    DiskSink(QString folder, bool keepPartial);
    ~DiskSink() override;

    bool Exists(const std::string& name) override;
    bool Create(const std::string& name) override;
    bool Write(std::span<const uint8_t> bytes) override;
    bool Finish(std::optional<int64_t> mtime) override;
    void Abandon() override;

    const QString& Trouble() const { return trouble_; }
    // The files completed, with their folder, in order.
    const QStringList& Completed() const { return completed_; }
    // The partial file left by a failure, empty if none was kept.
    const QString& KeptPartial() const { return keptPartial_; }

  private:
    QString PathOf(const std::string& name) const;
    bool Failed();

    QString folder_;
    bool keepPartial_;
    QFile file_;            // the ".part" file being written
    QString name_;          // what it is called once complete, with the folder
    bool current_ = false;  // file_ was created here and is not complete
    QString trouble_;
    QStringList completed_;
    QString keptPartial_;
};
