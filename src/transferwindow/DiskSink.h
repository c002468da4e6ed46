#pragma once

#include <QFile>
#include <QString>
#include <QStringList>

#include "transfer/TransferFiles.h"

// Received files, stored in one folder under the names the engine gives
// (file-system bytes, as Linux names are). A file is only ever created new,
// never opened over one that exists, and is written unbuffered, so a full
// disk shows at the block that did not fit. Every failure leaves the
// system's reason in Trouble(). An abandoned file is deleted unless partial
// files are kept.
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
    QFile file_;
    bool current_ = false;  // file_ was created here and is not complete
    QString trouble_;
    QStringList completed_;
    QString keptPartial_;
};
