// The terminal view: cells drawn in their attributes (pixels of the grabbed
// view), only damaged rows repainted, keys and the mouse turned into bytes
// for the device, selection and copy, the scrollback under the wheel, the
// grid's size.

#include <gtest/gtest.h>

#include <QAccessible>
#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QImage>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QRegion>
#include <QScrollBar>
#include <QWheelEvent>
#include <string>
#include <vector>

#include "support/Await.h"
#include "support/TestApplication.h"
#include "terminal/TerminalView.h"

namespace {

// Keeps the region of every paint the viewport receives.
class PaintRecorder : public QObject {
  public:
    // Filters every event sent to the widget from construction on, so paints that happened before
    // the recorder was built are never counted.
    explicit PaintRecorder(QWidget* widget) { widget->installEventFilter(this); }
    // Union of all paint regions seen since construction or since a test last assigned an empty
    // QRegion to it.
    QRegion painted;

  protected:
    // Returns false so each paint still reaches the viewport; the recorder only observes and never
    // swallows a paint.
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Paint) {
            painted += static_cast<QPaintEvent*>(event)->region();
        }
        return false;
    }
};

class TerminalViewTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // The reverse-video and default-colour checks below show navy as the paper and lime as the
        // ink.
        view.SetColors(navy, lime);
        // Every byte the view emits is appended here; tests clear it before each check whose exact
        // output matters.
        QObject::connect(&view, &TerminalView::sendBytes,
                         [this](const QByteArray& bytes) { sent += bytes.toStdString(); });
        // Room for the whole 80x24 grid.
        view.resize(80 * view.CharWidth() + view.verticalScrollBar()->sizeHint().width() +
                        2 * view.frameWidth(),
                    24 * view.LineHeight() + 2 * view.frameWidth());
        // Shown, activated and focused so keys reach the view and the cursor is drawn as a filled
        // block; the ASSERT in SetUp stops the test if the window never becomes visible.
        view.show();
        view.activateWindow();
        view.setFocus();
        ASSERT_TRUE(Await([&] { return view.isVisible(); }));
    }

    // Processes events repeatedly until the view reports no update pending; returns false if Await
    // gives up first.
    bool Settle() {
        return Await([&] {
            QCoreApplication::processEvents();
            return !view.UpdatePending();
        });
    }

    // Settles first so every pending repaint is in the image; EXPECT rather than ASSERT, so a
    // timeout still yields a grab.
    QImage Grab() {
        EXPECT_TRUE(Settle());
        return view.viewport()->grab().toImage();
    }

    // Viewport pixel rectangle of a cell span, e.g. with CharWidth 9 and LineHeight 18, Cell(3, 1)
    // is x 27, y 18, 9 by 18; width widens it over several columns.
    QRect Cell(int column, int row, int width = 1) const {
        return QRect(column * view.CharWidth(), row * view.LineHeight(), width * view.CharWidth(),
                     view.LineHeight());
    }

    // Sends only a press, synchronously, so whatever the view writes for the key is already in
    // sent when this returns.
    void Key(int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier, const QString& text = {}) {
        QKeyEvent press(QEvent::KeyPress, key, modifiers, text);
        QCoreApplication::sendEvent(&view, &press);
    }

    // Whether the window's shortcuts would see the key (false: the view
    // takes it).
    bool LeftToShortcuts(int key, Qt::KeyboardModifiers modifiers, const QString& text = {}) {
        // The override event starts ignored; if the view accepts it, the view claims the key and
        // window shortcuts never fire.
        QKeyEvent override(QEvent::ShortcutOverride, key, modifiers, text);
        override.ignore();
        QCoreApplication::sendEvent(&view, &override);
        return !override.isAccepted();
    }

    void Mouse(QEvent::Type type, QPoint at, Qt::MouseButton button,
               Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
        // A release carries no held buttons, while press and move carry the button, matching what
        // the view sees from a real drag.
        const Qt::MouseButtons held = type == QEvent::MouseButtonRelease ? Qt::NoButton : button;
        QMouseEvent event(type, QPointF(at), view.viewport()->mapToGlobal(QPointF(at)), button,
                          held, modifiers);
        QCoreApplication::sendEvent(view.viewport(), &event);
    }

    // A vertical delta of 120 is one wheel notch; a positive value scrolls up.
    void Wheel(QPoint at, int delta, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
        QWheelEvent event(QPointF(at), view.viewport()->mapToGlobal(QPointF(at)), QPoint(),
                          QPoint(0, delta), Qt::NoButton, modifiers, Qt::NoScrollPhase, false);
        QCoreApplication::sendEvent(view.viewport(), &event);
    }

    // The centre of the cell keeps pixel rounding from landing the point in a neighbouring cell.
    QPoint Middle(int column, int row) const { return Cell(column, row).center(); }

    static int CountPixels(const QImage& image, QRect area, QColor color) {
        int count = 0;
        // Clipping to the image keeps areas that reach past the viewport edge from reading outside
        // it; colours must match exactly.
        area &= image.rect();
        for (int y = area.top(); y <= area.bottom(); ++y) {
            for (int x = area.left(); x <= area.right(); ++x) {
                count += image.pixelColor(x, y) == color ? 1 : 0;
            }
        }
        return count;
    }

    const QColor navy{0, 0, 128};
    const QColor lime{0, 255, 0};
    // The application exists before the view.
    struct Application {
        // Member declaration order is what makes the application come first; moving view above
        // this member would break that.
        Application() { TestApplication(); }
    } application;
    TerminalView view;
    std::string sent;
};

std::string X10(int button, int column, int row) {
    // Mouse report: ESC [ M, then button + 32, column + 33 and row + 33, so X10(0, 4, 2) gives the
    // bytes ' ', '%' and '#' after the prefix.
    return std::string("\x1b[M") + char(32 + button) + char(33 + column) + char(33 + row);
}

}  // namespace

TEST_F(TerminalViewTest, CellsAreDrawnInTheirAttributes) {
    view.Receive(
        "\x1b[31mM"                               // 0: standard red
        "\x1b[0;7mM"                              // 1: reverse video
        "\x1b[0;38;2;255;0;0;48;2;255;255;255mM"  // 2: true colours
        "\x1b[0;4mM"                              // 3: underline
        "\x1b[0;1;34mM"                           // 4: bold blue shows as bright blue
        "\x1b[0;38;5;196mM"                       // 5: 256 colours: cube red
        "\x1b[0mM"                                // 6: the view's own colours
        "\x1b[6;11H");                            // the cursor on row 5, column 10
    const QImage image = Grab();
    // Pixels in one cell, the yardstick for "mostly paper" (more than half) and "fully inked" (all
    // of it).
    const int area = view.CharWidth() * view.LineHeight();

    EXPECT_GT(CountPixels(image, Cell(0, 0), QColor(0xFF, 0x6B, 0x6B)), 0);
    // No lime in the red cell shows the default ink was replaced, not drawn over.
    EXPECT_EQ(CountPixels(image, Cell(0, 0), lime), 0);

    EXPECT_GT(CountPixels(image, Cell(1, 0), lime), area / 2);  // lime paper
    EXPECT_GT(CountPixels(image, Cell(1, 0), navy), 0);         // navy ink

    EXPECT_GT(CountPixels(image, Cell(2, 0), QColor(255, 0, 0)), 0);
    EXPECT_GT(CountPixels(image, Cell(2, 0), QColor(255, 255, 255)), area / 2);

    // Underline: the row under the baseline is ink across the whole cell; a
    // plain M's is not.
    const int underlineY = Cell(3, 0).top() + QFontMetrics(view.font()).ascent() + 1;
    EXPECT_EQ(CountPixels(image, QRect(Cell(3, 0).left(), underlineY, view.CharWidth(), 1), lime),
              view.CharWidth());
    EXPECT_EQ(CountPixels(image, QRect(Cell(6, 0).left(), underlineY, view.CharWidth(), 1), lime),
              0);

    EXPECT_GT(CountPixels(image, Cell(4, 0), QColor(0xA8, 0xC8, 0xFF)), 0);
    // The plain-blue shade must be absent, so bold really changed the colour rather than only the
    // weight.
    EXPECT_EQ(CountPixels(image, Cell(4, 0), QColor(0x7A, 0xA8, 0xFF)), 0);

    EXPECT_GT(CountPixels(image, Cell(5, 0), QColor(255, 0, 0)), 0);
    EXPECT_GT(CountPixels(image, Cell(6, 0), lime), 0);
    EXPECT_EQ(CountPixels(image, Cell(7, 0), lime), 0);  // blank

    // The cursor: a block of ink while the view has the focus, an outline
    // without it.
    ASSERT_TRUE(Await([&] { return view.hasFocus(); }));
    // Grabbed directly, without Settle, so the focused state is captured as it is; a focused
    // cursor inks every pixel of its cell.
    EXPECT_EQ(CountPixels(view.viewport()->grab().toImage(), Cell(10, 5), lime), area);
    view.clearFocus();
    const int outline = CountPixels(view.viewport()->grab().toImage(), Cell(10, 5), lime);
    EXPECT_GT(outline, 0);
    EXPECT_LT(outline, area);
}

TEST_F(TerminalViewTest, RepaintsOnlyTheDamagedRows) {
    // The cursor ends on row 10, column 5 (one-based), so "ab" lands on row index 9.
    view.Receive("first line\r\n\x1b[10;5H");
    ASSERT_TRUE(Settle());
    // Lets paints still due from the earlier output finish before the recorder starts counting.
    KeepRunningFor(std::chrono::milliseconds(30));
    PaintRecorder recorder(view.viewport());

    view.Receive("ab");
    ASSERT_TRUE(Settle());
    ASSERT_TRUE(Await([&] { return !recorder.painted.isEmpty(); }));
    const QRect row9(0, 9 * view.LineHeight(), view.viewport()->width(), view.LineHeight());
    // Only row 9's full-width strip was repainted, not the whole viewport.
    EXPECT_EQ(recorder.painted.boundingRect(), row9);

    // Text that scrolls the screen moves every row: all of them repaint.
    recorder.painted = QRegion();
    // Thirty newlines on a 24-row screen scroll it, moving the content of every row.
    view.Receive(std::string(30, '\n'));
    ASSERT_TRUE(Settle());
    ASSERT_TRUE(Await([&] { return !recorder.painted.isEmpty(); }));
    EXPECT_EQ(recorder.painted.boundingRect(), view.viewport()->rect());
}

TEST_F(TerminalViewTest, KeysBecomeBytesForTheDevice) {
    struct Case {
        int key;
        Qt::KeyboardModifiers modifiers;
        QString text;
        std::string bytes;
    };
    const Case cases[] = {
        {Qt::Key_A, Qt::NoModifier, "a", "a"},
        {Qt::Key_C, Qt::ControlModifier, "\x03", "\x03"},
        {Qt::Key_Up, Qt::NoModifier, "", "\x1b[A"},
        {Qt::Key_Tab, Qt::NoModifier, "\t", "\t"},
        {Qt::Key_Backspace, Qt::NoModifier, "\b", "\x7f"},
        {Qt::Key_Return, Qt::NoModifier, "\r", "\r"},
        {Qt::Key_B, Qt::AltModifier, "b",
         "\x1b"
         "b"},
        {Qt::Key_E, Qt::NoModifier, QString::fromUtf8("\xc3\xa9"), "\xc3\xa9"},
    };
    // Each case clears sent first, so its bytes are compared alone; SCOPED_TRACE names the
    // expected bytes in any failure.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bytes);
        sent.clear();
        Key(c.key, c.modifiers, c.text);
        EXPECT_EQ(sent, c.bytes);
    }
    EXPECT_TRUE(view.hasFocus());  // Tab went to the device, not to the next widget

    // Application cursor-key mode makes Up send ESC O A instead of ESC [ A.
    view.Receive("\x1b[?1h");
    sent.clear();
    Key(Qt::Key_Up);
    EXPECT_EQ(sent, "\x1bOA");
    // With this off, Backspace sends the event's own "\b" instead of DEL.
    view.SetBackspaceSendsDel(false);
    sent.clear();
    Key(Qt::Key_Backspace, Qt::NoModifier, "\b");
    EXPECT_EQ(sent, "\b");

    EXPECT_FALSE(LeftToShortcuts(Qt::Key_C, Qt::ControlModifier, "\x03"));
    EXPECT_FALSE(LeftToShortcuts(Qt::Key_A, Qt::NoModifier, "a"));
    // Ctrl+Shift+C is the view's copy key, so the view claims it, while Ctrl+Shift+K and
    // Ctrl+Shift+S are left to the window.
    EXPECT_FALSE(LeftToShortcuts(Qt::Key_C, Qt::ControlModifier | Qt::ShiftModifier));
    EXPECT_TRUE(LeftToShortcuts(Qt::Key_K, Qt::ControlModifier | Qt::ShiftModifier));
    EXPECT_TRUE(LeftToShortcuts(Qt::Key_S, Qt::ControlModifier | Qt::ShiftModifier));
}

TEST_F(TerminalViewTest, SelectsAndCopies) {
    view.Receive("hello world   \r\nsecond line");
    // A drag from cell (0, 0) to cell (3, 1) selects up to but not including column 3 of row 1;
    // the trailing spaces of row 0 are dropped.
    Mouse(QEvent::MouseButtonPress, Cell(0, 0).topLeft() + QPoint(1, 1), Qt::LeftButton);
    Mouse(QEvent::MouseMove, Cell(3, 1).topLeft() + QPoint(1, 1), Qt::LeftButton);
    Mouse(QEvent::MouseButtonRelease, Cell(3, 1).topLeft() + QPoint(1, 1), Qt::LeftButton);
    EXPECT_EQ(view.SelectedText(), "hello world\nsec");
    QClipboard* clipboard = QGuiApplication::clipboard();
    // Only platforms with a selection clipboard receive the selection on release.
    if (clipboard->supportsSelection()) {
        EXPECT_EQ(clipboard->text(QClipboard::Selection), "hello world\nsec");
    }
    clipboard->clear();
    // Copy fills the clipboard and writes nothing to the device.
    Key(Qt::Key_C, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(clipboard->text(), "hello world\nsec");
    EXPECT_EQ(sent, "");

    // Selected cells show in swapped colours: lime paper.
    const QImage image = Grab();
    const int area = view.CharWidth() * view.LineHeight();
    EXPECT_GT(CountPixels(image, Cell(1, 0), lime), area / 2);
    EXPECT_GT(CountPixels(image, Cell(2, 1), lime), area / 2);
    // Column 4 of row 1 is past the selection, so its paper stays navy.
    EXPECT_LT(CountPixels(image, Cell(4, 1), lime), area / 2);
}

TEST_F(TerminalViewTest, MouseGoesToTheDeviceOnlyWhenAskedAndNotWithShift) {
    Mouse(QEvent::MouseButtonPress, Middle(4, 2), Qt::LeftButton);
    Mouse(QEvent::MouseButtonRelease, Middle(4, 2), Qt::LeftButton);
    // Without a mouse mode requested, clicks produce no bytes.
    EXPECT_EQ(sent, "");

    view.Receive("\x1b[?1000h");
    Mouse(QEvent::MouseButtonPress, Middle(4, 2), Qt::LeftButton);
    Mouse(QEvent::MouseButtonRelease, Middle(4, 2), Qt::LeftButton);
    // After ESC [ ? 1000 h, a press reports button 0 and a release button 3, both at the clicked
    // cell.
    EXPECT_EQ(sent, X10(0, 4, 2) + X10(3, 4, 2));
    sent.clear();
    Wheel(Middle(1, 1), 120);
    // Wheel up is reported as button 64.
    EXPECT_EQ(sent, X10(64, 1, 1));
    sent.clear();

    view.Receive("some text");
    // Shift keeps the mouse local even in reporting mode: nothing is sent and the drag selects.
    Mouse(QEvent::MouseButtonPress, Middle(0, 0), Qt::LeftButton, Qt::ShiftModifier);
    Mouse(QEvent::MouseMove, Middle(3, 0), Qt::LeftButton, Qt::ShiftModifier);
    Mouse(QEvent::MouseButtonRelease, Middle(3, 0), Qt::LeftButton, Qt::ShiftModifier);
    EXPECT_EQ(sent, "");
    EXPECT_EQ(view.SelectedText(), "som");
}

TEST_F(TerminalViewTest, WheelScrollsTheScrollbackAndAKeyReturnsToTheScreen) {
    for (int i = 0; i < 100; ++i) {
        view.Receive("line " + std::to_string(i) + "\r\n");
    }
    ASSERT_TRUE(Settle());
    ASSERT_TRUE(view.FollowingScreen());
    const size_t bottom = view.TopLine();
    // Following the screen means the top line sits right after the stored scrollback.
    EXPECT_EQ(bottom, view.Model().ScrollbackLines());
    Wheel(Middle(0, 0), 120);
    EXPECT_LT(view.TopLine(), bottom);
    EXPECT_FALSE(view.FollowingScreen());

    // Scrolled up, the view stays where it is while lines arrive.
    const size_t top = view.TopLine();
    // While scrolled up, the view keeps its top line as new lines arrive.
    view.Receive("more\r\nand more\r\n");
    ASSERT_TRUE(Settle());
    EXPECT_EQ(view.TopLine(), top);

    // A printable key returns the view to the live screen.
    Key(Qt::Key_X, Qt::NoModifier, "x");
    EXPECT_TRUE(view.FollowingScreen());
    EXPECT_EQ(view.TopLine(), view.Model().ScrollbackLines());
}

TEST_F(TerminalViewTest, GridFillsTheViewButNeverBelow80By24) {
    std::vector<std::pair<int, int>> sizes;
    QObject::connect(&view, &TerminalView::sizeChanged,
                     [&](int rows, int columns) { sizes.emplace_back(rows, columns); });
    // Growing by 10 columns and 6 rows from 80 by 24 must give at least 90 by 30.
    view.resize(view.width() + 10 * view.CharWidth(), view.height() + 6 * view.LineHeight());
    ASSERT_TRUE(Await([&] { return !sizes.empty(); }));
    EXPECT_GE(sizes.back().first, 30);
    EXPECT_GE(sizes.back().second, 90);
    EXPECT_EQ(view.Model().Rows(), sizes.back().first);
    // The command the view offers tells the device the new size, ending in a carriage return.
    EXPECT_EQ(view.SizeCommand(), "stty rows " + std::to_string(sizes.back().first) + " cols " +
                                      std::to_string(sizes.back().second) + "\r");

    // Too small for 80 by 24, the grid stays at the minimum instead of shrinking.
    view.resize(200, 100);
    ASSERT_TRUE(Await([&] { return view.Model().Rows() == 24; }));
    EXPECT_EQ(view.Model().Columns(), 80);
    EXPECT_EQ(sizes.back(), std::make_pair(24, 80));
}

TEST_F(TerminalViewTest, AccessibleTextIsThePlainText) {
    view.Receive("one   \r\ntw\xc3\xa9");
    QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(&view);
    ASSERT_NE(accessible, nullptr);
    EXPECT_EQ(accessible->role(), QAccessible::Terminal);
    // Trailing spaces are dropped and every row ends in "\r\n".
    EXPECT_EQ(accessible->text(QAccessible::Value), QString::fromUtf8("one\r\ntw\xc3\xa9\r\n"));
    QAccessibleTextInterface* text = accessible->textInterface();
    ASSERT_NE(text, nullptr);
    // Counts characters, not bytes: "one\r\n" is 5, "twé" is 3 and the final "\r\n" 2, which
    // totals 10.
    EXPECT_EQ(text->characterCount(), 10);
    EXPECT_EQ(text->text(5, 8), QString::fromUtf8("tw\xc3\xa9"));
    EXPECT_EQ(text->cursorPosition(), 8);  // after the é
}

TEST_F(TerminalViewTest, PopUpMenuOnlyWithShiftWhileTheDeviceGetsTheMouse) {
    view.setContextMenuPolicy(Qt::CustomContextMenu);
    int menus = 0;
    QObject::connect(&view, &QWidget::customContextMenuRequested, [&] { ++menus; });
    const auto rightClick = [&](Qt::KeyboardModifiers modifiers) {
        QContextMenuEvent event(QContextMenuEvent::Mouse, Middle(2, 2),
                                view.viewport()->mapToGlobal(Middle(2, 2)), modifiers);
        QCoreApplication::sendEvent(view.viewport(), &event);
    };
    rightClick(Qt::NoModifier);
    EXPECT_EQ(menus, 1);
    // Once the device takes the mouse, a plain right click goes to it and opens no menu; Shift
    // brings the menu back.
    view.Receive("\x1b[?1000h");
    rightClick(Qt::NoModifier);
    EXPECT_EQ(menus, 1);
    rightClick(Qt::ShiftModifier);
    EXPECT_EQ(menus, 2);
}
