// The quick-send macro bar in the window: its send and echo, where it shows,
// and the function keys of the two text views.

#include <QAction>
#include <QCheckBox>
#include <QKeyEvent>
#include <QTabWidget>
#include <string>

#include "app/Comm.h"
#include "app/EventHandler.h"
#include "macros/MacroBar.h"
#include "mainwindow/MainWindow.h"
#include "terminal/TerminalView.h"
#include "widgets/Memo.h"

void TForm1::ConnectMacroBar() {
    // The same write as a typed key: flow control, the time limit and the
    // short-write report included. A closed port raises.
    MacroBar1->Send = [this](const std::string& Bytes) { Comm1->WriteText(Bytes); };
    MacroBar1->OnSent = [this](const std::string& Bytes) {
        if (!LocalEcho_Check->isChecked()) {
            return;
        }
        // Echoed as typed characters are: through the console's own handling.
        for (const char c : Bytes) {
            TMessage echo;
            echo.Msg = WM_CHAR;
            echo.WParam = MakeWParam(static_cast<uint8_t>(c), 0);
            FOldMemoWndProc(echo);
        }
        MeasureConsole();
    };
    ConnectHandler(ShowMacros1, &QAction::toggled, this, [this] { ShowMacrosClick(ShowMacros1); });
    ConnectHandler(PageControl1, &QTabWidget::currentChanged, this,
                   [this] { ShowMacrosClick(PageControl1); });
    Memo1->installEventFilter(this);
    Memo2->installEventFilter(this);
    Terminal1->installEventFilter(this);
}

void TForm1::ShowMacrosClick(QObject* /*Sender*/) {
    if (!ShowMacros1->isChecked()) {
        MacroBar1->StopAll();
    }
    const QWidget* page = PageControl1->currentWidget();
    MacroBar1->setVisible(ShowMacros1->isChecked() && (page == TabSheet1 || page == TabSheet2));
}

bool TForm1::eventFilter(QObject* Watched, QEvent* Event) {
    if (Event->type() == QEvent::KeyPress &&
        (Watched == Memo1 || Watched == Memo2 || Watched == Terminal1)) {
        bool taken = false;
        RunHandler([this, Event, &taken] {
            taken = MacroBar1->HandleKey(static_cast<QKeyEvent*>(Event));
        });
        if (taken && Watched == Terminal1) {
            return true;
        }
    }
    return QWidget::eventFilter(Watched, Event);
}
