// The modem-line strip: placed over the status bar, with its timed commands
// and "Raise DTR and RTS at Open" also in the console's pop-up menu, where
// Ctrl+Shift+B sends a break.

#include <QAction>
#include <QMenu>
#include <QVBoxLayout>

#include "app/Comm.h"
#include "find/FilterView.h"
#include "mainwindow/MainWindow.h"
#include "terminal/TerminalView.h"
#include "widgets/Memo.h"
#include "widgets/ModemLinesStrip.h"
#include "widgets/StatusBar.h"

void TForm1::BuildLineControl() {
    ModemLines1 = new ModemLinesStrip(Comm1.get(), this);
    auto* column = static_cast<QVBoxLayout*>(layout());
    column->insertWidget(column->indexOf(StatusBar1), ModemLines1);
    // After "Close Port": the entries at the menu's end keep their places.
    PopupMenu_Memo1->insertSeparator(TellSize1);
    for (QAction* action : {ModemLines1->PulseDtr1, ModemLines1->PulseRts1, ModemLines1->ResetBoot1,
                            ModemLines1->SendBreak1, ModemLines1->RaiseAtOpen1}) {
        PopupMenu_Memo1->insertAction(TellSize1, action);
        // Ctrl+Shift+B wherever the console's menu is: the console, its
        // filter view and Terminal Mode's views.
        for (QWidget* carrier : std::initializer_list<QWidget*>{Memo1, FilterView1, Terminal1,
                                                                TerminalText1, FilterView3}) {
            carrier->addAction(action);
        }
    }
    PopupMenu_Memo1->insertSeparator(TellSize1);
}
