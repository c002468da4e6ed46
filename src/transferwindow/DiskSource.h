#pragma once

#include <QFile>
#include <QString>

#include "transfer/TransferFiles.h"

// One file on disk to send. The constructor opens it, so a file that cannot
// be read is refused before anything goes to the port: EFileError with the
// system's reason. A read that fails later returns nullopt and leaves the
// reason in Trouble().
class DiskSource : public TransferSource {
  public:
    explicit DiskSource(const QString& path);

    bool NextFile(TransferFile& file) override;
    std::optional<size_t> Read(std::span<uint8_t> into) override;

    const TransferFile& File() const { return file_; }
    const QString& Trouble() const { return trouble_; }

  private:
    QFile qfile_;
    TransferFile file_;
    bool given_ = false;
    QString trouble_;
};
