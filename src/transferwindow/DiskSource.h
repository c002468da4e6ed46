#pragma once

#include <QFile>
#include <QString>

#include "transfer/TransferFiles.h"

// One file on disk to send. The constructor opens it, so a file that cannot
// be read is refused before anything goes to the port: EFileError with the
// system's reason. A read that fails later returns nullopt and leaves the
// reason in Trouble().
//
// The size taken at the open is the file's size for the whole send (YMODEM
// announces it in block 0, and the receiver stores that many bytes): a file
// that grows or shrinks meanwhile (a log still written) fails the read where
// that shows, at its announced end or at its early end, with Trouble()
// saying the file changed, so a send never ends as "Sent" with other bytes
// than the receiver kept.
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
    uint64_t read_ = 0;  // bytes read so far
    bool given_ = false;
    QString trouble_;
};
