// The modem-line strip: placed over the status bar, with its timed commands
// and "Raise DTR and RTS at Open" also in the console's pop-up menu, where
// Ctrl+Shift+B sends a break.

#include <QAction>
#include <QMenu>
#include <QVBoxLayout>

#include "app/Comm.h"
#include "mainwindow/MainWindow.h"
#include "widgets/Memo.h"
#include "widgets/ModemLinesStrip.h"
#include "widgets/StatusBar.h"

void TForm1::BuildLineControl() {
    ModemLines1 = new ModemLinesStrip(Comm1.get(), this);
    auto* column = static_cast<QVBoxLayout*>(layout());
    column->insertWidget(column->indexOf(StatusBar1), ModemLines1);
    PopupMenu_Memo1->addSeparator();
    for (QAction* action : {ModemLines1->PulseDtr1, ModemLines1->PulseRts1, ModemLines1->ResetBoot1,
                            ModemLines1->SendBreak1, ModemLines1->RaiseAtOpen1}) {
        PopupMenu_Memo1->addAction(action);
        Memo1->addAction(action);  // Ctrl+Shift+B in the console
    }
}
