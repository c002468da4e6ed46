#include "widgets/Memo.h"

#include <gtest/gtest.h>

#include <QAccessible>
#include <QAction>
#include <QApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>
#include <QScrollBar>
#include <QVBoxLayout>
#include <QWheelEvent>
#include <string>
#include <vector>

#include "widgets/KeyMessages.h"

// Qt's own entry for delivering a key press to the shortcut map first, as a
// real key press is delivered (exported by QtGui; the test library uses it).
Q_GUI_EXPORT bool qt_sendShortcutOverrideEvent(QObject* o, ulong timestamp, int k,
                                               Qt::KeyboardModifiers mods, const QString& text,
                                               bool autorep, ushort count);

namespace {

class QtEnvironment : public ::testing::Environment {
  public:
    void SetUp() override {
        static int argc = 1;
        static char name[] = "memo_test";
        static char* argv[] = {name, nullptr};
        app_ = new QApplication(argc, argv);
    }
    void TearDown() override { delete app_; }

  private:
    QApplication* app_ = nullptr;
};

const auto* const qtEnvironment = ::testing::AddGlobalTestEnvironment(new QtEnvironment);

// A memo whose WindowProc is hooked by a recorder that passes every message on.
class MemoTest : public ::testing::Test {
  protected:
    void SetUp() override {
        old = memo.WindowProc;
        memo.WindowProc = [this](TMessage& message) {
            seen.push_back(message);
            old(message);
        };
    }

    // A key pressed and released as X11 delivers it.
    void Key(int key, quint32 nativeScanCode, const QString& text,
             Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
        QKeyEvent press(QEvent::KeyPress, key, modifiers, nativeScanCode, 0, 0, text);
        QCoreApplication::sendEvent(&memo, &press);
        QKeyEvent release(QEvent::KeyRelease, key, modifiers, nativeScanCode, 0, 0, text);
        QCoreApplication::sendEvent(&memo, &release);
    }

    std::vector<uint32_t> Messages() const {
        std::vector<uint32_t> kinds;
        for (const TMessage& m : seen) {
            kinds.push_back(m.Msg);
        }
        return kinds;
    }

    // Shows the memo, lime on navy without scroll bars, with room for
    // columns x rows cells.
    void ShowLimeOnNavy(int columns, int rows) {
        memo.SetColors(navy, lime);
        memo.SetScrollBars(TScrollStyle::ssNone);
        memo.resize(columns * memo.CharWidth() + 2 * memo.frameWidth(),
                    rows * memo.LineHeight() + 2 * memo.frameWidth());
        memo.show();
    }

    const QColor navy{0, 0, 128};
    const QColor lime{0, 255, 0};
    TMemo memo;
    std::function<void(TMessage&)> old;
    std::vector<TMessage> seen;
};

// Lets the event loop run until the view has shown every change (bounded).
bool Settle(const TMemo& memo) {
    QElapsedTimer waited;
    waited.start();
    while (memo.UpdatePending() && waited.elapsed() < 3000) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    return !memo.UpdatePending();
}

int CountPixels(const QImage& image, QRect area, QColor color) {
    int count = 0;
    area &= image.rect();
    for (int y = area.top(); y <= area.bottom(); ++y) {
        for (int x = area.left(); x <= area.right(); ++x) {
            count += image.pixelColor(x, y) == color ? 1 : 0;
        }
    }
    return count;
}

}  // namespace

TEST_F(MemoTest, TypedKeyBecomesKeyMessagesWithPcScanCode) {
    Key(Qt::Key_A, 38, "a");
    ASSERT_EQ(Messages(), (std::vector<uint32_t>{WM_KEYDOWN, WM_CHAR, WM_KEYUP}));
    EXPECT_EQ(seen[0].WParam, 0x41u);
    EXPECT_EQ(seen[1].WParam, static_cast<uint32_t>('a'));
    for (const TMessage& m : seen) {
        EXPECT_EQ(m.LParam, 1966081);
        EXPECT_EQ(m.Result, 0);
    }
    EXPECT_EQ(memo.Text(), "a");
}

TEST_F(MemoTest, ControlKeysGiveTheirCharacterCodes) {
    struct Case {
        int key;
        QString text;
        std::vector<uint32_t> chars;
    } cases[] = {
        {Qt::Key_Return, "\r", {13}},
        {Qt::Key_Backspace, "\b", {8}},
        {Qt::Key_Escape, "\x1b", {27}},
        {Qt::Key_Delete, "\x7f", {}},  // Delete edits; it types nothing
        {Qt::Key_Left, "", {}},
    };
    for (const Case& c : cases) {
        seen.clear();
        Key(c.key, 9, c.text);
        std::vector<uint32_t> chars;
        for (const TMessage& m : seen) {
            if (m.Msg == WM_CHAR) {
                chars.push_back(m.WParam);
            }
        }
        EXPECT_EQ(chars, c.chars) << c.key;
        EXPECT_EQ(seen.front().Msg, WM_KEYDOWN) << c.key;
        EXPECT_EQ(seen.back().Msg, WM_KEYUP) << c.key;
    }
}

TEST_F(MemoTest, TabIsLeftForTheFocusChain) {
    Key(Qt::Key_Tab, 23, "\t");
    EXPECT_TRUE(seen.empty());
    EXPECT_EQ(memo.Text(), "");
}

TEST_F(MemoTest, HookDecidesWhatTheControlDoes) {
    // A hook may change the message before passing it on, and set Result.
    memo.WindowProc = [this](TMessage& message) {
        if (message.Msg == WM_CHAR && HiWord(message.WParam) == 0) {
            message.WParam = 0;  // a typed key, suppressed
        }
        old(message);
        message.Result = 7;
    };
    EXPECT_EQ(memo.Perform(WM_CHAR, MakeWParam('x', 0), KEYDATA_A), 7);
    EXPECT_EQ(memo.Perform(WM_CHAR, MakeWParam('y', 1), KEYDATA_A), 7);
    EXPECT_EQ(memo.Text(), "y");
}

TEST_F(MemoTest, PerformedKeysEditAndMove) {
    for (char c : std::string("abc\rde")) {
        memo.Perform(WM_KEYDOWN, MakeWParam(0, 1), KEYDATA_A);
        memo.Perform(WM_CHAR, MakeWParam(static_cast<uint8_t>(c), 1), KEYDATA_A);
        memo.Perform(WM_KEYUP, MakeWParam(0, 1), KEYDATA_A);
    }
    EXPECT_EQ(memo.LineCount(), 2);
    EXPECT_EQ(memo.LineLength(1), 2);
    memo.Perform(WM_KEYDOWN, VK_HOME, 0);
    memo.Perform(WM_KEYDOWN, VK_UP, 0);
    memo.Perform(WM_KEYDOWN, VK_DELETE, 0);
    EXPECT_EQ(memo.Text(), "bc\r\nde");

    // Shift extends the selection; typing replaces it.
    Key(Qt::Key_End, 115, "", Qt::ShiftModifier);
    memo.Perform(WM_CHAR, 'X', 0);
    EXPECT_EQ(memo.Text(), "X\r\nde");

    memo.SetReadOnly(true);
    memo.Perform(WM_KEYDOWN, VK_LEFT, 0);
    memo.Perform(WM_CHAR, 'Z', 0);
    memo.Perform(WM_KEYDOWN, VK_DELETE, 0);
    EXPECT_EQ(memo.Text(), "X\r\nde");
}

TEST_F(MemoTest, CtrlShortcutsTakePrecedenceOverTyping) {
    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    auto* console = new TMemo;
    layout->addWidget(console);
    std::vector<TMessage> consoleSeen;
    auto own = console->WindowProc;
    console->WindowProc = [&](TMessage& m) {
        consoleSeen.push_back(m);
        own(m);
    };
    int cleared = 0;
    auto* clearAll = new QAction("Clear All", console);
    clearAll->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_C));
    clearAll->setShortcutContext(Qt::WidgetWithChildrenShortcut);
    console->addAction(clearAll);
    QObject::connect(clearAll, &QAction::triggered, [&] { ++cleared; });
    window.show();
    QApplication::setActiveWindow(&window);
    console->setFocus();
    QCoreApplication::processEvents();
    ASSERT_TRUE(console->hasFocus());

    // Delivered as a real key press is: the shortcut map first.
    const bool taken =
        qt_sendShortcutOverrideEvent(console, 0, Qt::Key_C, Qt::ControlModifier, "\x03", false, 1);
    EXPECT_TRUE(taken);
    EXPECT_EQ(cleared, 1);
    EXPECT_TRUE(consoleSeen.empty());

    // A plain key is typing, never a shortcut.
    QKeyEvent plain(QEvent::ShortcutOverride, Qt::Key_C, Qt::NoModifier, "c");
    plain.ignore();
    QCoreApplication::sendEvent(console, &plain);
    EXPECT_TRUE(plain.isAccepted());
}

TEST_F(MemoTest, ManyChangesCostOneUpdateAndTheViewFollowsTheEnd) {
    memo.resize(200, 120);
    memo.show();
    for (int line = 0; line < 200; ++line) {
        for (char c : std::string(100, 'x') + "\r") {
            memo.Perform(WM_CHAR, MakeWParam(static_cast<uint8_t>(c), 1), KEYDATA_A);
        }
    }
    EXPECT_TRUE(memo.UpdatePending());
    ASSERT_TRUE(Settle(memo));
    QScrollBar* vertical = memo.verticalScrollBar();
    EXPECT_GT(vertical->maximum(), 100);
    EXPECT_EQ(vertical->value(), vertical->maximum());
    EXPECT_GE(memo.horizontalScrollBar()->maximum(),
              100 * memo.CharWidth() - memo.viewport()->width());
}

TEST_F(MemoTest, CaretFollowsTheCaretCalls) {
    EXPECT_TRUE(memo.CaretShown());
    memo.HideCaret();
    EXPECT_FALSE(memo.CaretShown());
    memo.SetCaretPos(9, 3);
    memo.ShowCaret();
    EXPECT_TRUE(memo.CaretShown());
    EXPECT_EQ(memo.CaretPos(), QPoint(9, 3));
    // Typing moves the insertion point, and the caret with it.
    memo.Perform(WM_CHAR, 'a', 0);
    EXPECT_EQ(memo.CaretPos(), QPoint(memo.CharWidth(), 0));
    memo.DestroyCaret();
    memo.ShowCaret();
    EXPECT_FALSE(memo.CaretShown());
}

TEST_F(MemoTest, DrawsTextAndWrapsOnlyWhenAsked) {
    ShowLimeOnNavy(20, 5);
    memo.SetText(std::string(50, 'M') + "\r\n\x01");
    const int h = memo.LineHeight();
    const auto rowPixels = [&](int row) {
        EXPECT_TRUE(Settle(memo));
        const QImage image = memo.viewport()->grab().toImage();
        return CountPixels(image, QRect(0, row * h, image.width(), h), lime);
    };
    EXPECT_GT(rowPixels(0), 0);
    EXPECT_GT(rowPixels(1), 0);  // the control byte 01 is drawn as a picture
    EXPECT_EQ(rowPixels(2), 0);

    memo.SetWordWrap(true);
    EXPECT_GT(rowPixels(2), 0);  // 50 characters over rows of 20: three rows
    EXPECT_GT(rowPixels(3), 0);  // then the second line
    EXPECT_EQ(rowPixels(4), 0);
}

TEST_F(MemoTest, WrappedViewScrollsByRowsAndKeepsTheCaretAndTheSelection) {
    ShowLimeOnNavy(10, 4);
    memo.SetTypesAtEnd(true);
    memo.SetWordWrap(true);
    const int w = memo.CharWidth();
    const int h = memo.LineHeight();
    // One line of ten rows in a view of four: the view follows its last rows.
    std::string line;
    for (int i = 0; i < 100; ++i) {
        line += static_cast<char>('a' + i % 26);
    }
    memo.TypeRun(line);
    ASSERT_TRUE(Settle(memo));
    EXPECT_EQ(memo.CaretPos(), QPoint(10 * w, 3 * h)) << "the end is on the bottom row";
    QImage image = memo.viewport()->grab().toImage();
    EXPECT_GT(CountPixels(image, QRect(0, 3 * h, image.width(), h), lime), 0);

    // Selecting and unwrapping: the same text selected, the caret in place.
    memo.Select(5, 15);
    ASSERT_TRUE(Settle(memo));
    memo.SetWordWrap(false);
    ASSERT_TRUE(Settle(memo));
    EXPECT_EQ(memo.SelectedText(), line.substr(5, 10));
    memo.SetWordWrap(true);
    ASSERT_TRUE(Settle(memo));
    EXPECT_EQ(memo.SelectedText(), line.substr(5, 10));
    EXPECT_EQ(memo.Buffer().Caret(), (TextPos{0, 15}));
    // The caret's row is shown: row 1 of the line, at the top or below it.
    EXPECT_EQ(memo.CaretPos().x(), 5 * w);
    EXPECT_GE(memo.CaretPos().y(), 0);
    EXPECT_LT(memo.CaretPos().y(), 4 * h);

    // The wheel moves through the line's rows, not past the whole line.
    memo.Select(100, 100);
    ASSERT_TRUE(Settle(memo));
    QWheelEvent up(QPointF(5, 5), QPointF(5, 5), QPoint(), QPoint(0, 120), Qt::NoButton,
                   Qt::NoModifier, Qt::NoScrollPhase, false);
    QCoreApplication::sendEvent(memo.viewport(), &up);
    EXPECT_EQ(memo.CaretPos(), QPoint(10 * w, 6 * h)) << "three rows down from the bottom";
}

TEST_F(MemoTest, WrappedWideCharactersTakeTwoCellsOfTheirRow) {
    ShowLimeOnNavy(10, 4);
    memo.SetCharset(Charset::Utf8);
    memo.SetWordWrap(true);
    std::string wide;
    for (int i = 0; i < 15; ++i) {
        wide += "\xE4\xB8\xAD";  // 中, two cells
    }
    memo.SetText(wide);
    ASSERT_TRUE(Settle(memo));
    const int w = memo.CharWidth();
    const int h = memo.LineHeight();
    EXPECT_EQ(memo.CaretPos(), QPoint(10 * w, 2 * h)) << "30 cells: three rows of ten";
    memo.Select(3, 3);  // after the first character
    ASSERT_TRUE(Settle(memo));
    EXPECT_EQ(memo.CaretPos(), QPoint(2 * w, 0));
}

TEST_F(MemoTest, AccessibleTextCaretAndSelection) {
    memo.setAccessibleDescription("Memo1");
    memo.SetText("abc\r\nde");
    QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(&memo);
    ASSERT_NE(accessible, nullptr);
    EXPECT_EQ(accessible->text(QAccessible::Description), "Memo1");
    QAccessibleTextInterface* text = accessible->textInterface();
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(text->characterCount(), 7);
    EXPECT_EQ(text->text(0, 7), "abc\r\nde");
    EXPECT_EQ(text->cursorPosition(), 7);

    memo.SelectAll();
    ASSERT_EQ(text->selectionCount(), 1);
    int start = -1;
    int end = -1;
    text->selection(0, &start, &end);
    EXPECT_EQ(start, 0);
    EXPECT_EQ(end, 7);

    text->setCursorPosition(2);
    EXPECT_EQ(text->selectionCount(), 0);
    memo.Perform(WM_CHAR, 'X', 0);
    EXPECT_EQ(memo.Text(), "abXc\r\nde");
}

// With tab stops, a TAB is blank space up to the next multiple of 8 cells (no
// control box), the character after it is drawn there, and the caret and a
// click follow the cells; the text keeps the TAB byte.
TEST_F(MemoTest, TabsAreDrawnToTheNextStop) {
    memo.SetTabWidth(8);
    ShowLimeOnNavy(30, 3);
    for (const char c : std::string("H\tL\r\nabcdefgh\tM")) {
        memo.Perform(WM_CHAR, static_cast<uint8_t>(c), 0);
    }
    EXPECT_EQ(memo.Text(), "H\tL\r\nabcdefgh\tM");
    ASSERT_TRUE(Settle(memo));
    const int w = memo.CharWidth();
    const int h = memo.LineHeight();
    const QImage image = memo.viewport()->grab().toImage();
    // Pixels not in the background colour.
    const auto cells = [&](int row, int first, int count) {
        return count * w * h - CountPixels(image, QRect(first * w, row * h, count * w, h), navy);
    };
    EXPECT_GT(cells(0, 0, 1), 0);   // H
    EXPECT_EQ(cells(0, 1, 7), 0);   // the TAB: blank, no box
    EXPECT_GT(cells(0, 8, 1), 0);   // L at the stop
    EXPECT_EQ(cells(1, 8, 8), 0);   // a TAB at column 8 reaches 16
    EXPECT_GT(cells(1, 16, 1), 0);  // M

    QAccessibleTextInterface* text = QAccessible::queryAccessibleInterface(&memo)->textInterface();
    const QPoint origin = memo.viewport()->mapToGlobal(QPoint(0, 0));
    EXPECT_EQ(text->characterRect(2).left() - origin.x(), 8 * w);  // L
    EXPECT_EQ(memo.CaretPos(), QPoint(17 * w, h));                 // after the M
    // A click on the right half of the wide TAB lands after it.
    QMouseEvent click(QEvent::MouseButtonPress, QPointF(6 * w, h / 2),
                      memo.viewport()->mapToGlobal(QPointF(6 * w, h / 2)), Qt::LeftButton,
                      Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(memo.viewport(), &click);
    EXPECT_EQ(memo.Buffer().Caret(), (TextPos{0, 2}));
}

// Text in a colour is drawn in it on its background; the rest in the
// view's own colours.
TEST_F(MemoTest, ColouredTextIsDrawnInItsColours) {
    ShowLimeOnNavy(10, 2);
    TextAttr redOnWhite;
    redOnWhite.foreground = TextAttr::Rgb(255, 0, 0);
    redOnWhite.background = TextAttr::Rgb(255, 255, 255);
    memo.Perform(WM_CHAR, 'M', 0);
    memo.SetPen(redOnWhite);
    memo.Perform(WM_CHAR, 'M', 0);
    memo.SetPen({});
    memo.Perform(WM_CHAR, 'M', 0);
    ASSERT_TRUE(Settle(memo));
    const int w = memo.CharWidth();
    const int h = memo.LineHeight();
    const QImage image = memo.viewport()->grab().toImage();
    const QRect second(w, 0, w, h);
    EXPECT_GT(CountPixels(image, second, QColor(255, 0, 0)), 0);
    EXPECT_GT(CountPixels(image, second, QColor(255, 255, 255)), 0);
    EXPECT_EQ(CountPixels(image, second, lime), 0);
    EXPECT_GT(CountPixels(image, QRect(2 * w, 0, w, h), lime), 0);
    EXPECT_EQ(CountPixels(image, QRect(2 * w, 0, w, h), QColor(255, 0, 0)), 0);
}

// The view paints the window's own image straight where it can, and through
// a painter that clips a row at a time: both must show the same pixels in the
// same places, through colours, a selection, control boxes, a tab and glyphs
// that reach into their neighbours, scrolled sideways.
TEST_F(MemoTest, TheWindowShowsWhatAGrabOfTheViewShows) {
    memo.SetTabWidth(8);
    ShowLimeOnNavy(24, 4);
    memo.SetText("Ww_@#%&A\tx\x01\x1b\x7f end of the first line and more\r\n\xe9\xff y\r\n");
    TextAttr redOnWhite;
    redOnWhite.foreground = TextAttr::Rgb(255, 0, 0);
    redOnWhite.background = TextAttr::Rgb(255, 255, 255);
    memo.SetPen(redOnWhite);
    for (const char c : std::string("WAw_%")) {
        memo.Perform(WM_CHAR, static_cast<uint8_t>(c), 0);
    }
    memo.Select(3, 12);
    memo.horizontalScrollBar()->setValue(memo.CharWidth() / 2);
    ASSERT_TRUE(Settle(memo));
    QCoreApplication::processEvents();

    QImage grabbed(memo.viewport()->size(), QImage::Format_RGB32);
    {
        QPainter painter(&grabbed);
        painter.setClipRect(grabbed.rect());
        memo.viewport()->render(&painter);
    }
    const QPoint at = memo.viewport()->mapTo(memo.window(), QPoint(0, 0));
    const QImage shown =
        memo.window()
            ->screen()
            ->grabWindow(memo.window()->winId(), at.x(), at.y(), grabbed.width(), grabbed.height())
            .toImage()
            .convertToFormat(QImage::Format_RGB32);
    ASSERT_EQ(shown.size(), grabbed.size());
    EXPECT_EQ(shown, grabbed);
    EXPECT_GT(CountPixels(shown, shown.rect(), lime), 0);
    EXPECT_GT(CountPixels(shown, shown.rect(), QColor(255, 0, 0)), 0);
}

// A repaint of part of the view changes that part of the window only.
TEST_F(MemoTest, APartialRepaintChangesNothingOutsideIt) {
    ShowLimeOnNavy(12, 3);
    memo.SetText("MMMMMMMMMMMM\r\nMMMMMMMMMMMM\r\nMMMMMMMMMMMM");
    ASSERT_TRUE(Settle(memo));
    QCoreApplication::processEvents();
    const QPoint at = memo.viewport()->mapTo(memo.window(), QPoint(0, 0));
    const QSize size = memo.viewport()->size();
    const auto shown = [&] {
        return memo.window()
            ->screen()
            ->grabWindow(memo.window()->winId(), at.x(), at.y(), size.width(), size.height())
            .toImage()
            .convertToFormat(QImage::Format_RGB32);
    };
    const QImage before = shown();

    memo.SetText("WWWWWWWWWWWW\r\nWWWWWWWWWWWW\r\nWWWWWWWWWWWW");
    const QRect part(2 * memo.CharWidth(), memo.LineHeight(), 3 * memo.CharWidth(),
                     memo.LineHeight());
    memo.viewport()->repaint(part);
    const QImage after = shown();

    int changedInside = 0;
    int changedOutside = 0;
    for (int y = 0; y < after.height(); ++y) {
        for (int x = 0; x < after.width(); ++x) {
            const bool changed = after.pixel(x, y) != before.pixel(x, y);
            (part.contains(x, y) ? changedInside : changedOutside) += changed ? 1 : 0;
        }
    }
    EXPECT_GT(changedInside, 0);
    EXPECT_EQ(changedOutside, 0);
}
