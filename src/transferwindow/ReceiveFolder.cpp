/*
 * Picks the folder for received files, falling back step by step to one that is absolute, and
 * creates only that default folder.
 */
#include "transferwindow/ReceiveFolder.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

QString DefaultReceiveFolder() {
    QString downloads = qEnvironmentVariable("XDG_DOWNLOAD_DIR");
    if (!QDir::isAbsolutePath(downloads)) {
        downloads = QStandardPaths::writableLocation(QStandardPaths::DownloadLocation);
    }
    if (!QDir::isAbsolutePath(downloads)) {
        downloads = QDir::home().filePath(QStringLiteral("Downloads"));
    }
    return QDir(downloads).filePath(QStringLiteral("tarnvale"));
}

bool MakeReceiveFolder(const QString& folder) {
    // Only the default folder is created. A missing folder the user chose fails the check below.
    // The result of mkpath is not used, because isDir decides.
    if (!folder.isEmpty() && folder == DefaultReceiveFolder()) {
        QDir().mkpath(folder);
    }
    return !folder.isEmpty() && QFileInfo(folder).isDir();
}
