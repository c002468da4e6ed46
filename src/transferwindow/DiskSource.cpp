#include "transferwindow/DiskSource.h"

#include <QDateTime>
#include <QFileInfo>

#include "base/Exception.h"

DiskSource::DiskSource(const QString& path) : qfile_(path) {
    const QFileInfo info(path);
    if (info.isDir() || !qfile_.open(QIODevice::ReadOnly)) {
        const QString why = info.isDir() ? QStringLiteral("it is a folder") : qfile_.errorString();
        throw EFileError("Cannot read " + QFile::encodeName(path).toStdString() + ": " +
                         why.toStdString());
    }
    file_.name = QFile::encodeName(info.fileName()).toStdString();
    file_.size = static_cast<uint64_t>(qfile_.size());
    file_.mtime = info.lastModified().toSecsSinceEpoch();
}

bool DiskSource::NextFile(TransferFile& file) {
    if (given_) {
        return false;
    }
    given_ = true;
    file = file_;
    return true;
}

std::optional<size_t> DiskSource::Read(std::span<uint8_t> into) {
    const qint64 n =
        qfile_.read(reinterpret_cast<char*>(into.data()), static_cast<qint64>(into.size()));
    if (n < 0) {
        trouble_ = qfile_.errorString();
        return std::nullopt;
    }
    return static_cast<size_t>(n);
}
