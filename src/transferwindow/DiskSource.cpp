/*
 * One file opened for reading. Its name, size and time are taken at construction and handed out
 * once by NextFile. Read then counts read_ against that size and fails with Trouble() set once the
 * file's real length no longer matches.
 */
#include "transferwindow/DiskSource.h"

#include <QDateTime>
#include <QFileInfo>
#include <QLocale>
#include <algorithm>

#include "base/Exception.h"

DiskSource::DiskSource(const QString& path) : qfile_(path) {
    const QFileInfo info(path);
    // A folder is refused explicitly, since it is not read as a file.
    if (info.isDir() || !qfile_.open(QIODevice::ReadOnly | QIODevice::Unbuffered)) {
        const QString why = info.isDir() ? QStringLiteral("it is a folder") : qfile_.errorString();
        throw EFileError("Cannot read " + QFile::encodeName(path).toStdString() + ": " +
                         why.toStdString());
    }
    file_.name = QFile::encodeName(info.fileName()).toStdString();
    file_.size = static_cast<uint64_t>(qfile_.size());
    // Sent as seconds since the epoch, which HeaderFor writes in octal.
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
    // At the announced end, one byte more tells whether the file grew.
    const uint64_t left = file_.size - read_;
    // Example: with 1000 bytes announced and 600 read, left is 400, so at most 400 are asked for.
    // Once all 1000 are read, one byte is asked for, to check whether the file grew.
    const auto wanted = static_cast<qint64>(left == 0 ? 1 : std::min<uint64_t>(into.size(), left));
    const qint64 n = into.empty() ? 0 : qfile_.read(reinterpret_cast<char*>(into.data()), wanted);
    if (n < 0) {
        trouble_ = qfile_.errorString();
        return std::nullopt;
    }
    // A byte beyond the announced end means the file grew. No bytes before that end means it
    // shrank. An empty into reads nothing and proves neither.
    if ((left == 0 && n > 0) || (left > 0 && n == 0 && !into.empty())) {
        const QLocale english(QLocale::English);
        trouble_ = QStringLiteral(
                       "the file changed while it was sent: it had %1 bytes "
                       "when the send began, and now has %2")
                       .arg(english.toString(static_cast<qulonglong>(file_.size)),
                            left == 0 ? QStringLiteral("more") : QStringLiteral("fewer"));
        return std::nullopt;
    }
    read_ += static_cast<uint64_t>(n);
    return static_cast<size_t>(n);
}
