#include "transferwindow/DiskSink.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>

#include "transfer/ReceivedName.h"

namespace {

// A link counts, even one that points nowhere: creating over it fails.
bool Taken(const QString& path) {
    const QFileInfo info(path);
    return info.exists() || info.isSymLink();
}

}  // namespace

DiskSink::DiskSink(QString folder, bool keepPartial)
    : folder_(std::move(folder)), keepPartial_(keepPartial) {}

DiskSink::~DiskSink() {
    // An engine destroyed in the middle of a file never abandoned it.
    if (current_) {
        Abandon();
    }
}

QString DiskSink::PathOf(const std::string& name) const {
    return QDir(folder_).filePath(QFile::decodeName(QByteArray::fromStdString(name)));
}

bool DiskSink::Failed() {
    trouble_ = file_.errorString();
    return false;
}

bool DiskSink::Exists(const std::string& name) {
    return Taken(PathOf(name)) || Taken(PathOf(PartName(name)));
}

bool DiskSink::Create(const std::string& name) {
    name_ = PathOf(name);
    file_.setFileName(PathOf(PartName(name)));
    if (!file_.open(QIODevice::WriteOnly | QIODevice::NewOnly | QIODevice::Unbuffered)) {
        return Failed();
    }
    current_ = true;
    return true;
}

bool DiskSink::Write(std::span<const uint8_t> bytes) {
    // A write cut short (the disk filled up in it) is tried again for the
    // rest, which then fails with the system's reason.
    const auto* data = reinterpret_cast<const char*>(bytes.data());
    const auto size = static_cast<qint64>(bytes.size());
    for (qint64 done = 0; done < size;) {
        const qint64 n = file_.write(data + done, size - done);
        if (n <= 0) {
            return Failed();
        }
        done += n;
    }
    return true;
}

bool DiskSink::Finish(std::optional<int64_t> mtime) {
    // The sender's time is a nicety: one the file system cannot store (far
    // out of range) does not cost the file; closing clears its error.
    if (mtime) {
        file_.setFileTime(QDateTime::fromSecsSinceEpoch(*mtime), QFileDevice::FileModificationTime);
    }
    // On failure the file stays current: the engine abandons it.
    file_.close();
    if (file_.error() != QFileDevice::NoError) {
        return Failed();
    }
    // QFile::rename never replaces a file (a file of that name made
    // meanwhile stays, and this one fails).
    if (!file_.rename(name_)) {
        return Failed();
    }
    current_ = false;
    completed_ << name_;
    return true;
}

void DiskSink::Abandon() {
    // Only a file this sink created and has not completed is ours to delete.
    if (!current_) {
        return;
    }
    current_ = false;
    file_.close();
    if (keepPartial_) {
        keptPartial_ = file_.fileName();
    } else {
        file_.remove();
    }
}
