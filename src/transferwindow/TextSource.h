#pragma once

#include <QByteArray>

#include "transfer/TransferFiles.h"

// Bytes held in memory as the one file to send (Paste sends the clipboard's
// text this way). Never fails.
class TextSource : public TransferSource {
  public:
    TextSource(std::string name, QByteArray bytes);

    bool NextFile(TransferFile& file) override;
    std::optional<size_t> Read(std::span<uint8_t> into) override;

  private:
    std::string name_;
    QByteArray bytes_;
    qsizetype offset_ = 0;
    bool given_ = false;
};
