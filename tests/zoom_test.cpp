// Zoom: Ctrl+Plus, Ctrl+Minus and Ctrl+0 (Ctrl+Shift while the console's keys
// are the device's) change the font of the console, the dump list and the
// terminal together, keep the selection and the caret's place, move the
// caret's grid with the cell, and are kept in the settings.

#include <gtest/gtest.h>

#include <QAction>
#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QScrollBar>

#include "support/Await.h"
#include "support/ConsoleFixture.h"
#include "terminal/TerminalView.h"
#include "widgets/Memo.h"

namespace {

constexpr unsigned kScanEqual = 21;
constexpr unsigned kScanMinus = 20;
constexpr unsigned kScan0 = 19;

class Zoom : public ConsoleFixture {
  protected:
    int Pixels(QWidget* view) { return view->font().pixelSize(); }
    void Ctrl(int key, const QString& text, unsigned scan, bool shift = false) {
        Key(key, text, scan, Qt::ControlModifier | (shift ? Qt::ShiftModifier : Qt::NoModifier));
    }
};

}  // namespace

TEST_F(Zoom, KeysChangeEveryViewsFont) {
    const int designed = TForm1::DesignedFontPixels;
    ASSERT_EQ(Pixels(Form().Memo1), designed);
    const int cell = Form().Memo1->CharWidth();
    Ctrl(Qt::Key_Equal, "=", kScanEqual);
    Ctrl(Qt::Key_Plus, "+", kScanEqual, true);
    for (QWidget* view : std::initializer_list<QWidget*>{Form().Memo1, Form().Memo2,
                                                         Form().Terminal1, Form().TerminalText1}) {
        EXPECT_EQ(Pixels(view), designed + 2) << view->accessibleDescription().toStdString();
    }
    EXPECT_GT(Form().Memo1->CharWidth(), cell);
    EXPECT_EQ(Form().Terminal1->CharWidth(), Form().Memo1->CharWidth());
    Ctrl(Qt::Key_Minus, "-", kScanMinus);
    EXPECT_EQ(Pixels(Form().Memo2), designed + 1);
    Ctrl(Qt::Key_0, "0", kScan0);
    EXPECT_EQ(Pixels(Form().Memo1), designed);
    EXPECT_EQ(Form().Memo1->CharWidth(), cell);
    EXPECT_EQ(Form().FFontPixels, 0);
    // Never below a readable least size.
    for (int i = 0; i < 40; ++i) {
        Form().ZoomOut2->trigger();
    }
    EXPECT_EQ(Pixels(Form().Memo1), 6);
    EXPECT_TRUE(Shown().Messages().isEmpty());
}

// With the console's keys the device's, zoom moves to Ctrl+Shift; Ctrl+=
// is typed.
TEST_F(Zoom, TerminalKeysMoveZoomToCtrlShift) {
    PtyDevice& device = OpenPort();
    Form().TerminalKeys_Check->setChecked(true);
    Ctrl(Qt::Key_Plus, "+", kScanEqual, true);
    EXPECT_EQ(Pixels(Form().Memo1), TForm1::DesignedFontPixels + 1);
    Ctrl(Qt::Key_Equal, "=", kScanEqual);
    EXPECT_EQ(Pixels(Form().Memo1), TForm1::DesignedFontPixels + 1);
    Type("z");
    EXPECT_EQ(device.Receive(2), "=z");
}

// The selection stays; the caret placed by the timer moves to the new grid;
// a view scrolled to read its selection keeps it in view.
TEST_F(Zoom, KeepsTheSelectionAndTheCaretsPlace) {
    std::string text;
    for (int i = 0; i < 300; ++i) {
        text += "line " + std::to_string(i) + "\r\n";
    }
    Receive(text + "abc");
    ASSERT_TRUE(Await([this] { return Form().FCaretPlaced; }));
    Form().Memo1->Select(Form().Memo1->Buffer().OffsetOf({100, 0}),
                         Form().Memo1->Buffer().OffsetOf({100, 4}));
    Form().Memo1->UpdateNow();
    Form().ZoomIn1->trigger();
    Form().ZoomIn1->trigger();
    Form().Memo1->UpdateNow();
    EXPECT_EQ(Form().Memo1->SelectedText(), "line");
    const int top = Form().Memo1->verticalScrollBar()->value();
    const int rows = Form().Memo1->viewport()->height() / Form().Memo1->LineHeight();
    EXPECT_LE(top, 100);
    EXPECT_GT(top + rows, 100);
    EXPECT_EQ(Form().FCaretX, 3 * Form().Memo1->CharWidth() + 1);
    EXPECT_TRUE(Form().FCaretPlaced);
}

// Kept in the settings; a file without the key has the designed font.
TEST_F(Zoom, KeptInTheSettings) {
    const QString path = QDir::current().filePath("zoom.ini");
    Form().ZoomIn1->trigger();
    Form().ZoomIn1->trigger();
    Form().ZoomIn1->trigger();
    Form().SaveSettings(path);
    Form().ZoomNormal1->trigger();
    Form().LoadSettings(path);
    EXPECT_EQ(Pixels(Form().Memo2), TForm1::DesignedFontPixels + 3);
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write("[Mode]\r\nLocalEcho=0\r\n");
    file.close();
    Form().LoadSettings(path);
    EXPECT_EQ(Pixels(Form().Memo2), TForm1::DesignedFontPixels);
}
