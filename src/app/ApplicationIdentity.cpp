#include "app/ApplicationIdentity.h"

#include <QApplication>
#include <QDirIterator>
#include <QIcon>

#include "BuildInfo.h"

void ApplyApplicationIdentity() {
    QApplication::setApplicationName(QStringLiteral("Tarnvale"));
    QApplication::setApplicationVersion(QLatin1String(kTarnvaleVersion));
    QGuiApplication::setDesktopFileName(QLatin1String(kTarnvaleAppId));

    // Every size the build embeds, each drawn for itself so small icons stay crisp.
    QIcon icon;
    QDirIterator sizes(QStringLiteral(":/icon"), {QStringLiteral("*.png")});
    while (sizes.hasNext()) {
        icon.addFile(sizes.next());
    }
    QApplication::setWindowIcon(icon);
}
