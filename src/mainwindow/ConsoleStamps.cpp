// Time stamps before the console's lines: when each line started, kept beside
// the text (see LineStamps), shown in a dim colour while chosen.

#include <QAction>
#include <QActionGroup>
#include <QCheckBox>
#include <QMenu>
#include <algorithm>

#include "app/EventHandler.h"
#include "mainwindow/MainWindow.h"
#include "widgets/Memo.h"

// Called from BuildMenus, so these items sit just after "Find..." and go into the action snapshots
// that BuildMenus hands to the other console views.
void TForm1::BuildStampMenu() {
    CopyStamped1 = PopupMenu_Memo1->addAction(QStringLiteral("Copy with Time Stamps"));
    Memo1->addAction(CopyStamped1);
    TimeStamps1 = PopupMenu_Memo1->addMenu(QStringLiteral("Time Stamps"));
    TimeStamps1->setToolTipsVisible(true);
    auto* group = new QActionGroup(TimeStamps1);
    StampsNone1 = TimeStamps1->addAction(QStringLiteral("None"));
    StampsTime1 = TimeStamps1->addAction(QStringLiteral("Time"));
    StampsDate1 = TimeStamps1->addAction(QStringLiteral("Date and Time"));
    // The exclusive group keeps exactly one style checked. "None" starts checked, matching Memo1's
    // starting style.
    for (QAction* style : {StampsNone1, StampsTime1, StampsDate1}) {
        style->setCheckable(true);
        group->addAction(style);
    }
    StampsNone1->setChecked(true);
}

void TForm1::ConnectStamps() {
    // In an exclusive group toggled fires twice per change, once for the item that loses the check
    // and once for the item that gains it. The isChecked filter runs StampsClick once.
    for (QAction* style : {StampsNone1, StampsTime1, StampsDate1}) {
        ConnectHandler(style, &QAction::toggled, this, [this, style] {
            if (style->isChecked()) {
                StampsClick(style);
            }
        });
    }
    ConnectHandler(CopyStamped1, &QAction::triggered, this,
                   [this] { CopyStamped1Click(CopyStamped1); });
}

// 0 = None, 1 = Time, 2 = Date and Time. SavetoFile1Click and CopyStamped1Click read these
// numbers.
int TForm1::ConsoleStampStyle() const {
    return StampsDate1->isChecked() ? 2 : StampsTime1->isChecked() ? 1 : 0;
}

// Style 5 is clamped to 2 and -1 to 0. setChecked emits toggled only on a change, so setting the
// current style again does not reach Memo1.
void TForm1::SetConsoleStampStyle(int Style) {
    QAction* const styles[] = {StampsNone1, StampsTime1, StampsDate1};
    styles[std::clamp(Style, 0, 2)]->setChecked(true);
}

void TForm1::StampsClick(QObject* /*Sender*/) {
    const int style = ConsoleStampStyle();
    Memo1->SetStampStyle(style == 2   ? TextView::StampStyle::DateAndTime
                         : style == 1 ? TextView::StampStyle::Time
                                      : TextView::StampStyle::None);
}

// With "None" or "Time" chosen this passes false, and only "Date and Time" passes true.
void TForm1::CopyStamped1Click(QObject* /*Sender*/) {
    Memo1->CopySelectionWithStamps(ConsoleStampStyle() == 2);
}
