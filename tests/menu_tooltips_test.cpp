// The pop-up menus show their items' tooltips, and a greyed item's tooltip
// says why it is greyed.

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QMenu>
#include <QTemporaryDir>
#include <memory>

#include "mainwindow/MainWindow.h"
#include "support/QStringPrinter.h"
#include "support/ScriptedDialogs.h"
#include "support/TestApplication.h"
#include "widgets/ModemLinesStrip.h"

namespace {

// Each test gets a fresh TForm1, built with the working directory switched to a temporary folder
// and put back afterwards.
class MenuTooltips : public ::testing::Test {
  protected:
    MenuTooltips() : previousDir(QDir::currentPath()) {
        // This must come before the form is built, so that relative paths the form uses resolve
        // inside workDir.
        QDir::setCurrent(workDir.path());
        form = std::make_unique<TForm1>();
    }
    ~MenuTooltips() override {
        // The form goes first, while workDir is still the current directory and still exists.
        form.reset();
        QDir::setCurrent(previousDir);
    }

    QApplication& app = TestApplication();
    // This answers the file prompts the form opens, from fileAnswers.
    ScopedScriptedDialogs dialogs;
    QString previousDir;
    QTemporaryDir workDir;
    std::unique_ptr<TForm1> form;
};

TEST_F(MenuTooltips, EveryMenuShowsTooltipsAndGreyedItemsSayWhy) {
    const QList<QMenu*> menus = form->findChildren<QMenu*>();
    // This makes sure the loop below checks real menus and cannot pass on an empty list.
    ASSERT_GE(menus.size(), 4);
    for (QMenu* menu : menus) {
        EXPECT_TRUE(menu->toolTipsVisible()) << menu->title().toStdString();
    }
    // No port open: the line commands are greyed, and say so.
    const ModemLinesStrip& lines = *form->ModemLines1;
    for (QAction* command :
         {lines.PulseDtr1, lines.PulseRts1, lines.ResetBoot1, lines.SendBreak1}) {
        EXPECT_FALSE(command->isEnabled()) << command->text().toStdString();
        EXPECT_TRUE(command->toolTip().contains("\nGreyed: ")) << command->toolTip().toStdString();
    }
    EXPECT_TRUE(lines.ResetBoot1->toolTip().startsWith("For ESP32 and Arduino boards"));
    // A greyed item's tooltip is its usual description, then a line "Greyed: " with the reason.
    EXPECT_TRUE(lines.ResetBoot1->toolTip().endsWith("Greyed: Unavailable: no port is open"))
        << lines.ResetBoot1->toolTip().toStdString();

    EXPECT_FALSE(form->StopLogging1->isEnabled());
    EXPECT_EQ(form->StopLogging1->toolTip(), "Greyed: no log is running");
    // Queued for the file dialog that LogPlain1 opens, so the log starts in workDir as
    // session.log.
    dialogs->fileAnswers.push_back(QDir::current().filePath("session.log"));
    form->LogPlain1->trigger();
    EXPECT_FALSE(form->LogtoFile2->isEnabled());
    // While a log runs, the item is greyed and its tooltip names the running file.
    EXPECT_EQ(form->LogtoFile2->toolTip(),
              "Every byte received, exactly as received\nGreyed: a log is running "
              "(session.log); Stop Logging first");
    EXPECT_TRUE(form->StopLogging2->isEnabled());
    form->StopLogging2->trigger();
    // Once logging stops, the item is enabled again and its tooltip loses its Greyed line.
    EXPECT_EQ(form->LogPlain2->toolTip(),
              "The text the console shows: no colour or other escape sequences, LF line ends");

    form->TerminalMode_Check->setChecked(true);
    EXPECT_EQ(form->SelectAll1->toolTip(), "Greyed: in Terminal Mode the mouse selects");
}

}  // namespace
