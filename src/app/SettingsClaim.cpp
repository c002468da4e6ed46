#include "app/SettingsClaim.h"

#include <QDir>
#include <QFileInfo>

SettingsClaim::SettingsClaim(const QString& first) {
    QDir().mkpath(QFileInfo(first).absolutePath());
    for (int n = 1; n <= MaxFiles; ++n) {
        fileName_ = Numbered(first, n);
        auto lock = std::make_unique<QLockFile>(fileName_ + QStringLiteral(".lock"));
        // A window lives for hours: a lock is stale only when its holder died.
        lock->setStaleLockTime(0);
        if (lock->tryLock(0)) {
            lock_ = std::move(lock);
            return;
        }
        // A folder that takes no lock file (read-only, missing) holds no
        // other window's claim either: its first file it is, unlocked.
        if (lock->error() != QLockFile::LockFailedError) {
            fileName_ = first;
            return;
        }
    }
}

QString SettingsClaim::Numbered(const QString& first, int n) {
    if (n <= 1) {
        return first;
    }
    const QFileInfo info(first);
    const QString suffix =
        info.suffix().isEmpty() ? QString() : QStringLiteral(".") + info.suffix();
    return info.dir().filePath(info.completeBaseName() + QStringLiteral("-%1").arg(n) + suffix);
}
