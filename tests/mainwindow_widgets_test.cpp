// The small controls the main window is built from: the radio group's click
// rule, the edit box's typing limit and the panel's click.

#include <gtest/gtest.h>

#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QRadioButton>

#include "support/QStringPrinter.h"
#include "support/TestApplication.h"
#include "widgets/Edit.h"
#include "widgets/Panel.h"
#include "widgets/RadioGroup.h"

namespace {

class RadioGroupTest : public ::testing::Test {
  protected:
    RadioGroupTest() {
        QObject::connect(&group, &TRadioGroup::Click,
                         [this] { clicks.push_back(group.ItemIndex()); });
    }

    QApplication& app = TestApplication();
    TRadioGroup group{"Parity", {"Even", "Mark", "None", "Odd", "Space"}, 1};
    std::vector<int> clicks;  // ItemIndex as each Click saw it
};

// Loading settings relies on this: the click handler runs exactly when the
// selection really changes, whoever changes it.
TEST_F(RadioGroupTest, ClicksOnEveryRealChangeOfSelectionOnly) {
    struct Step {
        int set;
        int expectedIndex;
        bool clicks;
    } steps[] = {
        {2, 2, true},                      // from none
        {2, 2, false},                     // the same again
        {4, 4, true},                      //
        {-1, -1, true},                    // cleared
        {-1, -1, false}, {-5, -1, false},  // below -1 counts as -1
        {99, 4, true},                     // beyond the last selects the last
        {0, 0, true},
    };
    for (const Step& step : steps) {
        clicks.clear();
        group.SetItemIndex(step.set);
        EXPECT_EQ(group.ItemIndex(), step.expectedIndex) << step.set;
        EXPECT_EQ(clicks, step.clicks ? std::vector<int>{step.expectedIndex} : std::vector<int>{})
            << step.set;
        for (int i = 0; i < group.Count(); ++i) {
            EXPECT_EQ(group.Button(i)->isChecked(), i == step.expectedIndex) << step.set;
        }
    }
}

TEST_F(RadioGroupTest, TheUserPickingAnotherItemClicksOnce) {
    group.SetItemIndex(2);
    clicks.clear();
    group.Button(3)->click();
    EXPECT_EQ(group.ItemIndex(), 3);
    EXPECT_EQ(clicks, std::vector<int>{3});
    group.Button(3)->click();  // already selected: stays, no click
    EXPECT_EQ(group.ItemIndex(), 3);
    EXPECT_EQ(clicks, std::vector<int>{3});
}

TEST_F(RadioGroupTest, ItemsFillColumnsTopToBottom) {
    TRadioGroup rates{"BoundRate", {"a", "b", "c", "d", "e"}, 2};
    rates.resize(rates.sizeHint());
    rates.show();
    // Three to the first column, two to the second.
    EXPECT_EQ(rates.Button(1)->x(), rates.Button(0)->x());
    EXPECT_EQ(rates.Button(2)->x(), rates.Button(0)->x());
    EXPECT_GT(rates.Button(3)->x(), rates.Button(0)->x());
    EXPECT_EQ(rates.Button(3)->y(), rates.Button(0)->y());
}

void Type(QWidget* widget, const QString& text) {
    for (QChar c : text) {
        QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(c));
        QApplication::sendEvent(widget, &press);
    }
}

void Backspace(QWidget* widget) {
    QKeyEvent press(QEvent::KeyPress, Qt::Key_Backspace, Qt::NoModifier);
    QApplication::sendEvent(widget, &press);
}

// A trigger box takes two typed characters, but keeps a longer text that a
// settings file put there, so the dump can report it as invalid.
TEST(EditTest, MaxLengthLimitsTypingButNotTheProgram) {
    TestApplication();
    TEdit edit;
    edit.SetMaxLength(2);
    Type(&edit, "0D1");
    EXPECT_EQ(edit.text(), "0D");

    edit.setText("ABCDE");
    EXPECT_EQ(edit.text(), "ABCDE");
    Type(&edit, "F");
    EXPECT_EQ(edit.text(), "ABCDE");
    Backspace(&edit);
    Backspace(&edit);
    Type(&edit, "X");  // shorter, but still beyond the limit
    EXPECT_EQ(edit.text(), "ABC");
    Backspace(&edit);
    Backspace(&edit);
    Type(&edit, "XY");
    EXPECT_EQ(edit.text(), "AX");

    edit.setText("");
    Type(&edit, "123");
    EXPECT_EQ(edit.text(), "12");
}

void Mouse(QWidget* widget, QEvent::Type type, QPoint at, Qt::MouseButton button = Qt::LeftButton) {
    QMouseEvent event(type, at, widget->mapToGlobal(at), button,
                      type == QEvent::MouseButtonRelease ? Qt::NoButton : button, Qt::NoModifier);
    QApplication::sendEvent(widget, &event);
}

TEST(PanelTest, ClicksOnALeftPressAndReleaseOverItself) {
    TestApplication();
    TPanel panel("Serial Console Panel");
    panel.resize(200, 30);
    int clicks = 0;
    QObject::connect(&panel, &TPanel::Click, [&clicks] { ++clicks; });

    Mouse(&panel, QEvent::MouseButtonPress, {10, 10});
    Mouse(&panel, QEvent::MouseButtonRelease, {12, 12});
    EXPECT_EQ(clicks, 1);
    Mouse(&panel, QEvent::MouseButtonPress, {10, 10});
    Mouse(&panel, QEvent::MouseButtonRelease, {500, 12});  // released outside
    Mouse(&panel, QEvent::MouseButtonPress, {10, 10}, Qt::RightButton);
    Mouse(&panel, QEvent::MouseButtonRelease, {10, 10}, Qt::RightButton);
    EXPECT_EQ(clicks, 1);
}

}  // namespace
