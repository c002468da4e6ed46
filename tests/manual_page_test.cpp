// The manual page names every key the program writes into its settings file,
// under the section it writes it in.

#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QSet>
#include <QStringList>
#include <QTemporaryDir>
#include <memory>

#include "mainwindow/MainWindow.h"
#include "support/ScriptedDialogs.h"
#include "support/TestApplication.h"

namespace {

// "[Section] Key" of every key line, in the file's order.
QStringList KeysOf(const QString& iniText) {
    QStringList keys;
    QString section;
    for (const QString& line : iniText.split(QStringLiteral("\r\n"), Qt::SkipEmptyParts)) {
        if (line.startsWith('[')) {
            section = line;
        } else if (line.contains('=')) {
            keys << section + ' ' + line.left(line.indexOf('='));
        }
    }
    return keys;
}

// "[Section] Key" of every key the page's settings part names: a ".TP" item
// whose first word is ".B Key", or ".BI Key n" for a numbered family
// (Name1 ... Name12), under ".SS [Section]".
QSet<QString> KeysNamed(const QString& page, QSet<QString>& families) {
    QSet<QString> keys;
    QString section;
    bool item = false;
    for (const QString& line : page.split('\n')) {
        if (line.startsWith(QStringLiteral(".SH"))) {
            section.clear();
        } else if (line.startsWith(QStringLiteral(".SS ["))) {
            section = line.mid(4).trimmed();
        } else if (item && !section.isEmpty()) {
            const QStringList words = line.split(' ', Qt::SkipEmptyParts);
            if (words.size() >= 2 && words[0] == QStringLiteral(".B")) {
                keys << section + ' ' + words[1];
            } else if (words.size() >= 3 && words[0] == QStringLiteral(".BI")) {
                families << section + ' ' + words[1];
            }
        }
        item = line == QStringLiteral(".TP");
    }
    return keys;
}

TEST(ManualPage, NamesEveryKeyTheProgramWrites) {
    QApplication& app = TestApplication();
    (void)app;
    ScopedScriptedDialogs dialogs;
    QTemporaryDir folder;
    const QString previous = QDir::currentPath();
    QDir::setCurrent(folder.path());
    auto form = std::make_unique<TForm1>();
    // A full save: the keys written only while in use are in use.
    form->OtherRate_Box->setEditText(QStringLiteral("921600"));
    form->SaveSettings(folder.filePath(QStringLiteral("full.ini")));
    form.reset();
    QDir::setCurrent(previous);

    QFile written(folder.filePath(QStringLiteral("full.ini")));
    ASSERT_TRUE(written.open(QIODevice::ReadOnly));
    const QStringList keys = KeysOf(QString::fromLatin1(written.readAll()));
    ASSERT_GT(keys.size(), 50);

    QFile page(QStringLiteral(MANUAL_PAGE));
    ASSERT_TRUE(page.open(QIODevice::ReadOnly)) << MANUAL_PAGE;
    QSet<QString> families;
    const QSet<QString> named = KeysNamed(QString::fromUtf8(page.readAll()), families);

    const QRegularExpression numbered(QStringLiteral("^(.*\\D)\\d+$"));
    QStringList missing;
    for (const QString& key : keys) {
        const QRegularExpressionMatch family = numbered.match(key);
        if (!named.contains(key) && !(family.hasMatch() && families.contains(family.captured(1)))) {
            missing << key;
        }
    }
    EXPECT_TRUE(missing.isEmpty()) << "data/tarnvale.1.in, SETTINGS FILE, does not name these "
                                      "keys the program writes (add a .TP item under the "
                                      "section's .SS line for each):\n  "
                                   << missing.join(QStringLiteral("\n  ")).toStdString();
}

}  // namespace
