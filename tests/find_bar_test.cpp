#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QImage>
#include <QKeyEvent>
#include <QLineEdit>
#include <QVBoxLayout>
#include <memory>
#include <string>

#include "find/FilterView.h"
#include "find/FindBar.h"
#include "support/Await.h"
#include "support/TestApplication.h"
#include "widgets/Memo.h"

// Qt's own entry for delivering a key press to the shortcut map first, as a
// real key press is delivered (exported by QtGui; the test library uses it).
Q_GUI_EXPORT bool qt_sendShortcutOverrideEvent(QObject* o, ulong timestamp, int k,
                                               Qt::KeyboardModifiers mods, const QString& text,
                                               bool autorep, ushort count);

namespace {

// A view with its find bar below it, in a shown, active window.
class FindBarTest : public testing::Test {
  protected:
    void Build(bool dumpList, std::string_view text) {
        TestApplication();
        window_ = std::make_unique<QWidget>();
        auto* layout = new QVBoxLayout(window_.get());
        memo_ = new TMemo;
        memo_->SetWordWrap(dumpList);
        memo_->SetText(text);
        memo_->SelectAll();
        memo_->Select(0, 0);
        bar_ = new FindBar(*memo_, dumpList);
        filter_ = new FilterView(*bar_, *memo_);
        layout->addWidget(memo_, 1);
        layout->addWidget(filter_, 1);
        layout->addWidget(bar_);
        window_->resize(900, 400);
        window_->show();
        QApplication::setActiveWindow(window_.get());
        memo_->setFocus();
        QCoreApplication::processEvents();
    }

    // A key as a real one is delivered: to the shortcut map first, then to
    // the widget with the focus.
    static void Press(int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier,
                      const QString& text = {}) {
        QWidget* focus = QApplication::focusWidget();
        ASSERT_NE(focus, nullptr);
        if (qt_sendShortcutOverrideEvent(focus, 0, key, modifiers, text, false, 1)) {
            return;
        }
        QKeyEvent press(QEvent::KeyPress, key, modifiers, text);
        QCoreApplication::sendEvent(focus, &press);
        QKeyEvent release(QEvent::KeyRelease, key, modifiers, text);
        QCoreApplication::sendEvent(focus, &release);
    }
    static void Type(const QString& text) {
        for (const QChar c : text) {
            Press(0, Qt::NoModifier, QString(c));
        }
    }

    // Waits for the selection to be [from, to) and the bar to show place.
    ::testing::AssertionResult Selected(TextPos from, TextPos to, const QString& place) {
        const TextBuffer& buffer = memo_->Buffer();
        Await([&] {
            return buffer.SelectionStart() == from && buffer.SelectionEnd() == to &&
                   bar_->Place() == place;
        });
        if (buffer.SelectionStart() == from && buffer.SelectionEnd() == to &&
            bar_->Place() == place) {
            return ::testing::AssertionSuccess();
        }
        return ::testing::AssertionFailure()
               << "selected " << buffer.SelectionStart().line << ":"
               << buffer.SelectionStart().column << "-" << buffer.SelectionEnd().line << ":"
               << buffer.SelectionEnd().column << ", place \"" << bar_->Place().toStdString()
               << "\"";
    }

    // The colour in the middle of the left edge of a character cell.
    QColor CellColour(TextPos pos) {
        memo_->UpdateNow();
        const QImage image = memo_->viewport()->grab().toImage();
        return image.pixelColor(static_cast<int>(pos.column) * memo_->CharWidth() + 1,
                                static_cast<int>(pos.line) * memo_->LineHeight() + 1);
    }

    std::unique_ptr<QWidget> window_;
    TMemo* memo_ = nullptr;
    FindBar* bar_ = nullptr;
    FilterView* filter_ = nullptr;
};

TEST_F(FindBarTest, TypeEnterShiftEnterF3AndWrap) {
    Build(false, "alpha\r\nbeta panic\r\ngamma PANIC\r\n");
    bar_->Open();
    ASSERT_TRUE(bar_->Box()->hasFocus());
    Type("pan");
    EXPECT_TRUE(Selected({1, 5}, {1, 8}, "1 of 2"));
    Type("ic");  // the match stays while it still matches
    EXPECT_TRUE(Selected({1, 5}, {1, 10}, "1 of 2"));
    Press(Qt::Key_Return);
    EXPECT_TRUE(Selected({2, 6}, {2, 11}, "2 of 2"));
    EXPECT_EQ(bar_->WrapWord(), "");
    Press(Qt::Key_Return);
    EXPECT_TRUE(Selected({1, 5}, {1, 10}, "1 of 2"));
    EXPECT_EQ(bar_->WrapWord(), "Wrapped to the top");
    Press(Qt::Key_Return, Qt::ShiftModifier);
    EXPECT_TRUE(Selected({2, 6}, {2, 11}, "2 of 2"));
    EXPECT_EQ(bar_->WrapWord(), "Wrapped to the bottom");
    Press(Qt::Key_F3, Qt::ShiftModifier);
    EXPECT_TRUE(Selected({1, 5}, {1, 10}, "1 of 2"));
    EXPECT_EQ(bar_->WrapWord(), "");
    // F3 from the view while the bar is open.
    memo_->setFocus();
    Press(Qt::Key_F3);
    EXPECT_TRUE(Selected({2, 6}, {2, 11}, "2 of 2"));
    bar_->MatchCaseBox()->setChecked(true);
    EXPECT_TRUE(Selected({1, 5}, {1, 10}, "1 of 1"));
}

TEST_F(FindBarTest, NoMatchAndEscapeGivesTheFocusBack) {
    Build(false, "alpha\r\nbeta\r\n");
    bar_->Open();
    Type("zeta");
    ASSERT_TRUE(Await([&] { return bar_->Place() == "No matches"; }));
    EXPECT_FALSE(memo_->Buffer().HasSelection());
    Press(Qt::Key_Escape);
    EXPECT_FALSE(bar_->isVisible());
    EXPECT_TRUE(memo_->hasFocus());
    // Reopened, the box holds the last text, selected for typing over.
    bar_->Open();
    EXPECT_EQ(bar_->Box()->selectedText(), "zeta");
}

// Every match in view is marked; the marks go with the bar.
TEST_F(FindBarTest, MatchesInViewAreMarked) {
    Build(false, "one two\r\ntwo three\r\nfour two\r\n");
    const QColor plain = CellColour({1, 0});
    bar_->Open();
    Type("two");
    ASSERT_TRUE(Selected({0, 4}, {0, 7}, "1 of 3"));
    const QColor marked = CellColour({1, 0});
    EXPECT_NE(marked, plain);
    EXPECT_EQ(CellColour({2, 5}), marked);
    EXPECT_EQ(CellColour({2, 0}), plain);
    bar_->Close();
    EXPECT_EQ(CellColour({1, 0}), plain);
}

TEST_F(FindBarTest, CountStopsAtOneHundredThousand) {
    Build(false, std::string(100'005, 'a'));
    bar_->Open();
    Type("a");
    EXPECT_TRUE(Selected({0, 0}, {0, 1}, "1 of 100,000+"));
}

std::string DumpLine(std::string_view bytes) {
    std::string hex(47, ' ');
    std::string ascii(16, ' ');
    constexpr char kDigits[] = "0123456789ABCDEF";
    for (size_t k = 0; k < bytes.size(); ++k) {
        const auto b = static_cast<uint8_t>(bytes[k]);
        hex[3 * k] = kDigits[b >> 4];
        hex[3 * k + 1] = kDigits[b & 15];
        ascii[k] = b < 0x1C ? '.' : static_cast<char>(b);
    }
    return hex + " :" + ascii;
}

TEST_F(FindBarTest, DumpListBytes) {
    Build(true, DumpLine("0123456789abcde\r") + "\r\n" + DumpLine("\nxyz") + "\r\n");
    ASSERT_NE(bar_->BytesBox(), nullptr);
    bar_->Open();
    bar_->BytesBox()->setChecked(true);
    Type("0d 0");
    ASSERT_TRUE(Await([&] { return bar_->Place() == "Not hex bytes"; }));
    Type("a");
    EXPECT_TRUE(Selected({0, 45}, {1, 2}, "1 of 1"));
    // The console's bar has no "Bytes".
    TMemo console;
    FindBar consoleBar(console, false);
    EXPECT_EQ(consoleBar.BytesBox(), nullptr);
}

// "Show matching lines only": the matching lines with their numbers, kept up
// to date as text arrives; selection works on what is shown; untoggled, the
// whole text is back.
TEST_F(FindBarTest, ShowMatchingLinesOnly) {
    Build(false, "boot\r\nERR one\r\nfine\r\nfine\r\nan err two\r\n");
    bar_->Open();
    Type("err");
    ASSERT_TRUE(Selected({1, 0}, {1, 3}, "1 of 2"));
    bar_->FilterBox()->setChecked(true);
    EXPECT_FALSE(memo_->isVisible());
    EXPECT_TRUE(filter_->isVisible());
    ASSERT_TRUE(Await([&] { return filter_->Shown() == 2; }));
    struct Row {
        size_t source;
        std::string text;
    } rows[] = {{1, "ERR one"}, {4, "an err two"}};
    for (size_t i = 0; i < std::size(rows); ++i) {
        EXPECT_EQ(filter_->SourceLine(i), rows[i].source);
        EXPECT_EQ(filter_->Buffer().Line(i), rows[i].text);
    }
    // Text arriving (at the end): a matching line joins, first as the line
    // in progress.
    const size_t end = memo_->Buffer().TextLength();
    memo_->Select(end, end);
    memo_->TypeRun("fine again");
    memo_->Perform(WM_CHAR, '\r', 0);
    memo_->TypeRun("last ERR");
    ASSERT_TRUE(Await([&] { return filter_->Shown() == 3; }));
    EXPECT_EQ(filter_->SourceLine(2), 6u);
    memo_->TypeRun(" grows");
    ASSERT_TRUE(Await([&] { return filter_->Buffer().Line(2) == "last ERR grows"; }));
    // Selection is of what is shown.
    filter_->SelectAll();
    EXPECT_EQ(filter_->Buffer().TextBetween(
                  filter_->Buffer().OffsetOf(filter_->Buffer().SelectionStart()),
                  filter_->Buffer().OffsetOf(filter_->Buffer().SelectionEnd())),
              "ERR one\r\nan err two\r\nlast ERR grows\r\n");
    EXPECT_EQ(memo_->Buffer().LineCount(), 7u);  // the whole text is still there
    // Clear All under the filter empties it; the filter goes on.
    memo_->Clear();
    memo_->TypeRun("new err");
    ASSERT_TRUE(Await([&] { return filter_->Shown() == 1 && filter_->SourceLine(0) == 0; }));
    bar_->FilterBox()->setChecked(false);
    EXPECT_TRUE(memo_->isVisible());
    EXPECT_FALSE(filter_->isVisible());
}

// The view goes first (as a sibling made before the bar does, when the
// window closes) while a search is under way: the bar stops it, and nothing
// reads the view's text afterwards.
TEST_F(FindBarTest, TheViewMayGoFirst) {
    Build(false, std::string(200'000, 'x') + "needle");
    bar_->Open();
    Type("needle");
    delete memo_;
    memo_ = nullptr;
    KeepRunningFor(std::chrono::milliseconds(50));
    EXPECT_FALSE(bar_->isEnabled());
    bar_->FindNext();
    bar_->FilterBox()->setChecked(true);
    KeepRunningFor(std::chrono::milliseconds(20));
}

// More matching lines than the filter copies in one turn of the event loop.
TEST_F(FindBarTest, ManyMatchingLinesArriveOverSeveralTurns) {
    const size_t lines = FilterView::kLinesPerTurn + 5000;
    std::string text;
    for (size_t i = 0; i < lines; ++i) {
        text += "hit " + std::to_string(i) + "\r\n";
    }
    Build(false, text);
    bar_->Open();
    Type("hit");
    bar_->FilterBox()->setChecked(true);
    ASSERT_TRUE(Await([&] { return filter_->Shown() == lines; }));
    EXPECT_EQ(filter_->SourceLine(lines - 1), lines - 1);
    EXPECT_EQ(filter_->Buffer().Line(lines - 1), "hit " + std::to_string(lines - 1));
}

}  // namespace
