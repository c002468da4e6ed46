// The names and the icon the desktop sees, on the real windows and a dialog.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QMessageBox>
#include <QTemporaryDir>

#include "BuildInfo.h"
#include "app/ApplicationIdentity.h"
#include "mainwindow/LineEditBox.h"
#include "mainwindow/MainWindow.h"
#include "support/FixedRegistry.h"
#include "support/QStringPrinter.h"
#include "support/ScriptedDialogs.h"
#include "support/TestApplication.h"

namespace {

TEST(ApplicationIdentityTest, NamesTheProgramForTheDesktop) {
    TestApplication();
    ApplyApplicationIdentity();
    EXPECT_EQ(QApplication::applicationName(), "Tarnvale");
    EXPECT_EQ(QApplication::applicationVersion(), kTarnvaleVersion);
    EXPECT_EQ(QGuiApplication::desktopFileName(), kTarnvaleAppId);
}

TEST(ApplicationIdentityTest, IconComesInEveryInstalledSize) {
    TestApplication();
    ApplyApplicationIdentity();
    const QList<QSize> sizes = QApplication::windowIcon().availableSizes();
    // The icon must include each of these square sizes; a missing one is named in the failure
    // through the streamed size.
    for (int size : {16, 22, 24, 32, 48, 64, 128, 256}) {
        EXPECT_TRUE(sizes.contains(QSize(size, size))) << size;
    }
}

TEST(ApplicationIdentityTest, WindowsAndDialogsShowTheApplicationIcon) {
    TestApplication();
    ApplyApplicationIdentity();
    QTemporaryDir workDir;  // no settings file there
    const QString previousDir = QDir::currentPath();
    // The windows start in an empty temporary working directory, so no settings file is there for
    // them to read.
    QDir::setCurrent(workDir.path());
    ScopedFixedRegistry registry;
    ScopedScriptedDialogs dialogs;
    {
        TForm1 form1;
        TForm2 form2;
        QMessageBox box(&form1);
        // An equal cache key means each window carries a copy of the application's own icon, not
        // just one that looks alike.
        const qint64 icon = QApplication::windowIcon().cacheKey();
        EXPECT_EQ(form1.windowIcon().cacheKey(), icon);
        EXPECT_EQ(form2.windowIcon().cacheKey(), icon);
        EXPECT_EQ(box.windowIcon().cacheKey(), icon);
    }
    // Restored so later tests in this process run in the original directory.
    QDir::setCurrent(previousDir);
}

}  // namespace
