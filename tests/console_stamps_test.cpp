// Time stamps before the console's lines: taken per received block, shown
// only while chosen, apart from the text (find, Copy and the text itself are
// untouched), with "Copy with Time Stamps" and "Save to File", kept in the
// settings, and across Clear All and its undo.

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QRegularExpression>
#include <QThread>
#include <string>

#include "find/FindBar.h"
#include "support/Await.h"
#include "support/ConsoleFixture.h"
#include "widgets/Memo.h"

namespace {

class ConsoleStamps : public ConsoleFixture {
  protected:
    const TextBuffer& Text() { return Form().Memo1->Buffer(); }
    int64_t StampOf(size_t line) { return Text().Stamps().Of(line); }
    // The console's text with each stamped line after its stamp.
    std::string Stamped(bool date) {
        std::string text;
        for (size_t line = 0; line < Text().StoredLines(); ++line) {
            text += Form().Memo1->StampOf(line, date) + std::string(Text().Line(line));
            if (line + 1 < Text().StoredLines()) {
                text += "\r\n";
            }
        }
        return text;
    }
};

}  // namespace

// A line takes the time of the block its first character (or its line break)
// came in; an empty last line waits for its text.
TEST_F(ConsoleStamps, LinesTakeTheTimeOfTheirFirstCharacter) {
    Receive("one\r\ntwo\r\n");
    EXPECT_NE(StampOf(0), LineStamps::kNone);
    EXPECT_EQ(StampOf(1), StampOf(0));
    EXPECT_EQ(StampOf(2), LineStamps::kNone);
    QThread::msleep(5);
    Receive("thr");
    EXPECT_GT(StampOf(2), StampOf(1));
    const int64_t third = StampOf(2);
    QThread::msleep(5);
    Receive("ee\r\n\r\nfive");
    EXPECT_EQ(StampOf(2), third);
    EXPECT_GT(StampOf(3), third);
    EXPECT_EQ(StampOf(4), StampOf(3));
    // The stamps are no part of the text.
    EXPECT_EQ(Console(), "one\r\ntwo\r\nthree\r\n\r\nfive");
}

// Shown, the stamps come before each line in the view; the caret's place
// moves after them; the text, Copy and find are as without.
TEST_F(ConsoleStamps, ShownApartFromTheText) {
    Receive("alpha 12:00\r\nbeta\r\n");
    EXPECT_EQ(Form().Memo1->StampWidth(), 0);
    ASSERT_TRUE(Await([this] { return Form().FCaretPlaced; }));
    const int caretX = Form().FCaretX;
    Form().StampsTime1->trigger();
    EXPECT_EQ(Form().Memo1->StampWidth(), 15 * Form().Memo1->CharWidth());
    Receive("g");
    ASSERT_TRUE(Await([this] { return Form().FCaretPlaced; }));
    EXPECT_EQ(Form().FCaretX, caretX - 3 * Form().Memo1->CharWidth() + Form().Memo1->StampWidth());
    const QRegularExpression stamp(QStringLiteral("^\\[\\d\\d:\\d\\d:\\d\\d\\.\\d\\d\\d\\] $"));
    EXPECT_TRUE(stamp.match(QString::fromStdString(Form().Memo1->StampOf(0, false))).hasMatch());

    Form().Memo1->SelectAll();
    Form().Copy1->trigger();
    EXPECT_EQ(QApplication::clipboard()->text(), "alpha 12:00\r\nbeta\r\ng");
    Form().CopyStamped1->trigger();
    EXPECT_EQ(QApplication::clipboard()->text().toStdString(), Stamped(false));
    Form().StampsDate1->trigger();
    Form().CopyStamped1->trigger();
    EXPECT_EQ(QApplication::clipboard()->text().toStdString(), Stamped(true));
    // A selection from inside a line: that line's stamp is not copied.
    Form().Memo1->Select(2, 15);
    EXPECT_EQ(Form().Memo1->SelectedTextWithStamps(false),
              "pha 12:00\r\n" + Form().Memo1->StampOf(1, false) + "be");

    // Find looks at the text only: a stamp's colon and dot are not found.
    Form().FindBar1->Open();
    Form().FindBar1->Box()->setText(QStringLiteral(":0"));
    ASSERT_TRUE(Await([this] { return Form().FindBar1->Place() == "1 of 1"; }))
        << Form().FindBar1->Place().toStdString();
}

// "Save to File" writes the stamps while they are shown, the text alone
// otherwise.
TEST_F(ConsoleStamps, SaveWritesThemWhileShown) {
    Receive("one\r\ntwo\r\n");
    const QString plain = QDir::current().filePath("plain.txt");
    Shown().fileAnswers.push_back(plain);
    Form().SavetoFile1->trigger();
    Form().StampsDate1->trigger();
    const QString stamped = QDir::current().filePath("stamped.txt");
    Shown().fileAnswers.push_back(stamped);
    Form().SavetoFile1->trigger();
    QFile plainFile(plain);
    ASSERT_TRUE(plainFile.open(QIODevice::ReadOnly));
    EXPECT_EQ(plainFile.readAll().toStdString(), "one\r\ntwo\r\n");
    QFile stampedFile(stamped);
    ASSERT_TRUE(stampedFile.open(QIODevice::ReadOnly));
    EXPECT_EQ(stampedFile.readAll().toStdString(), Stamped(true));
    EXPECT_TRUE(Shown().Errors().isEmpty());
}

// Cleared and brought back, the lines keep their own times; the lines that
// came since keep theirs.
TEST_F(ConsoleStamps, ClearAndUndoKeepTheTimes) {
    Receive("old\r\n");
    const int64_t old = StampOf(0);
    Form().ClearAll1->trigger();
    QThread::msleep(5);
    Receive("new\r\n");
    const int64_t later = StampOf(0);
    ASSERT_GT(later, old);
    Form().UndoClear1->trigger();
    EXPECT_EQ(Console(), "old\r\nnew\r\n");
    EXPECT_EQ(StampOf(0), old);
    EXPECT_EQ(StampOf(1), later);
}

// The choice is kept in the settings file; a file without the key shows none.
TEST_F(ConsoleStamps, KeptInTheSettings) {
    const QString path = QDir::current().filePath("stamps.ini");
    Form().StampsDate1->trigger();
    Form().SaveSettings(path);
    Form().StampsNone1->trigger();
    Form().LoadSettings(path);
    EXPECT_TRUE(Form().StampsDate1->isChecked());
    EXPECT_EQ(Form().Memo1->Stamps(), TextView::StampStyle::DateAndTime);
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write("[Mode]\r\nLocalEcho=0\r\n");
    file.close();
    Form().LoadSettings(path);
    EXPECT_TRUE(Form().StampsNone1->isChecked());
    EXPECT_EQ(Form().Memo1->StampWidth(), 0);
}
