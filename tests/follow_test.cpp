// The console and the terminal keep following new text across changes of
// layout (the transfer panel shown and hidden, the find bar, resizes, page
// switches); only the user scrolling up stops it.

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QScrollBar>
#include <QTabWidget>
#include <functional>
#include <string>

#include "find/FindBar.h"
#include "support/ConsoleFixture.h"
#include "terminal/TerminalView.h"
#include "transferwindow/TransferPanel.h"
#include "widgets/Memo.h"

namespace {

class Follow : public ConsoleFixture {
  protected:
    // Lines "<tag> 0" .. "<tag> count-1", as a device sends them.
    void ReceiveLines(const std::string& tag, int count) {
        std::string text;
        for (int i = 0; i < count; ++i) {
            text += tag + " " + std::to_string(i) + "\r\n";
        }
        Receive(text);
    }
    // Lets the layout settle and the views show what waits.
    void Settle() {
        for (int i = 0; i < 3; ++i) {
            QApplication::processEvents();
        }
        Form().Memo1->UpdateNow();
        Form().Terminal1->UpdateNow();
    }
    static bool AtEnd(QAbstractScrollArea& view) {
        return view.verticalScrollBar()->value() == view.verticalScrollBar()->maximum();
    }
};

const struct {
    const char* name;
    std::function<void(TForm1&)> change;
    std::function<void(TForm1&)> undo;
} kLayoutChanges[] = {
    {"the transfer panel", [](TForm1& f) { f.TransferPanel1->show(); },
     [](TForm1& f) { f.TransferPanel1->hide(); }},
    {"a shorter window", [](TForm1& f) { f.resize(f.width(), f.height() - 120); },
     [](TForm1& f) { f.resize(f.width(), f.height() + 120); }},
    {"another page", [](TForm1& f) { f.PageControl1->setCurrentWidget(f.TabSheet2); },
     [](TForm1& f) { f.PageControl1->setCurrentWidget(f.TabSheet1); }},
};

}  // namespace

// The console was at the end before the change: it shows the last line after
// it, while it lasts, and after it is undone.
TEST_F(Follow, ConsoleFollowsAcrossLayoutChanges) {
    for (const auto& c : kLayoutChanges) {
        SCOPED_TRACE(c.name);
        ReceiveLines(c.name, 200);
        Settle();
        ASSERT_TRUE(AtEnd(*Form().Memo1));
        c.change(Form());
        Settle();
        ReceiveLines("during", 5);
        c.undo(Form());
        Settle();
        EXPECT_TRUE(AtEnd(*Form().Memo1));
        c.change(Form());
        Settle();
        ReceiveLines("changed", 5);
        Settle();
        EXPECT_TRUE(AtEnd(*Form().Memo1)) << Form().Memo1->verticalScrollBar()->value() << " of "
                                          << Form().Memo1->verticalScrollBar()->maximum();
        c.undo(Form());
        Settle();
        ReceiveLines("back", 5);
        Settle();
        EXPECT_TRUE(AtEnd(*Form().Memo1));
    }
}

// The find bar opening under the console is a layout change too.
TEST_F(Follow, ConsoleFollowsWhileTheFindBarIsOpen) {
    ReceiveLines("before", 200);
    Settle();
    Form().FindBar1->Open();
    Settle();
    ReceiveLines("while finding", 5);
    Settle();
    EXPECT_TRUE(AtEnd(*Form().Memo1));
}

// Scrolled up by the user, the console stays where it was, through layout
// changes and new text; scrolled back to the end, it follows again.
TEST_F(Follow, OnlyTheUserScrollingUpStopsIt) {
    ReceiveLines("first", 200);
    Settle();
    QScrollBar* bar = Form().Memo1->verticalScrollBar();
    bar->triggerAction(QAbstractSlider::SliderPageStepSub);
    const int read = bar->value();
    ASSERT_LT(read, bar->maximum());
    Form().TransferPanel1->show();
    Settle();
    ReceiveLines("more", 20);
    Settle();
    EXPECT_EQ(bar->value(), read);
    Form().TransferPanel1->hide();
    Settle();
    EXPECT_EQ(bar->value(), read);
    bar->triggerAction(QAbstractSlider::SliderToMaximum);
    ReceiveLines("again", 20);
    Settle();
    EXPECT_TRUE(AtEnd(*Form().Memo1));
    // A cleared console shows its end, so it follows whatever came before.
    bar->triggerAction(QAbstractSlider::SliderPageStepSub);
    Receive("\x1b[2J");
    Settle();
    ReceiveLines("after the clear", 200);
    Settle();
    EXPECT_TRUE(AtEnd(*Form().Memo1));
}

// Terminal Mode: the terminal shows the screen (the end of the scrollback)
// across the same changes.
TEST_F(Follow, TerminalFollowsAcrossLayoutChanges) {
    Form().TerminalMode_Check->setChecked(true);
    for (const auto& c : kLayoutChanges) {
        SCOPED_TRACE(c.name);
        ReceiveLines(c.name, 200);
        Settle();
        ASSERT_TRUE(AtEnd(*Form().Terminal1));
        c.change(Form());
        Settle();
        ReceiveLines("changed", 50);
        Settle();
        EXPECT_TRUE(AtEnd(*Form().Terminal1));
        c.undo(Form());
        Settle();
        ReceiveLines("back", 50);
        Settle();
        EXPECT_TRUE(AtEnd(*Form().Terminal1));
    }
}
