// The main window's life: construction, the wiring of its event handlers,
// FormCreate and FormDestroy.

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QLabel>
#include <QPushButton>
#include <QTabWidget>
#include <QTimer>
#include <tuple>

#include "app/Application.h"
#include "app/Comm.h"
#include "app/EventHandler.h"
#include "app/StoreTrouble.h"
#include "files/LogWriter.h"
#include "find/FilterView.h"
#include "find/FindBar.h"
#include "mainwindow/DroppedTextNotice.h"
#include "mainwindow/MainWindow.h"
#include "mainwindow/TerminalKeyFilter.h"
#include "plot/PlotPage.h"
#include "transferwindow/TransferPanel.h"
#include "transferwindow/TransferSession.h"
#include "widgets/CommPortNoBox.h"
#include "widgets/FramePacer.h"
#include "widgets/Memo.h"
#include "widgets/Panel.h"
#include "widgets/RadioGroup.h"

TForm1* Form1 = nullptr;

namespace {

// The program is tarnvale; its settings file takes that name wherever the
// program is started from.
const QString SettingsFileName = QStringLiteral("tarnvale.ini");

}  // namespace

TForm1::TForm1(QWidget* parent, const QString& IniFileName)
    : QWidget(parent), FIniFileName(IniFileName) {
    Form1 = this;
    ReportStoreTroubleInErrorBox();
    ReportDroppedTextToUser();
    BuildControls();
    FPacer = new FramePacer(this);
    PlotPage1->SetPacer(FPacer);
    ConnectHandlers();
    ShowLogState();
    RunHandler([this] { FormCreate(this); });
}

TForm1::~TForm1() {
    // The watcher, inside Comm1CommReceive, reaches the port through Comm1:
    // close the port (which waits for the watcher) while Comm1 and the
    // controls still exist. Blocks it posted find FAlive expired and are
    // dropped.
    Comm1->ClosePort();
    RunHandler([this] { FormDestroy(this); });
    Comm1.reset();
    if (Form1 == this) {
        Form1 = nullptr;
    }
}

// Every event handler of the window is connected here, through
// ConnectHandler, so that an exception from a handler is shown and never
// reaches Qt. Check boxes run their handlers on toggled and radio groups on
// Click: both fire on every real change, whether the user or the program made
// it.
void TForm1::ConnectHandlers() {
    // "Port Setting" page.
    ConnectHandler(TryPortOpenBtn, &QPushButton::clicked, this,
                   [this] { TryPortOpenBtnClick(TryPortOpenBtn); });
    ConnectHandler(Button4, &QPushButton::clicked, this, [this] { Button4Click(Button4); });
    ConnectHandler(OtherRate_Box, &QComboBox::currentTextChanged, this,
                   [this] { OtherRate_BoxChange(OtherRate_Box); });
    ConnectHandler(Boundrate_RBox, &TRadioGroup::Click, this,
                   [this] { Boundrate_RBoxClick(Boundrate_RBox); });
    // Settings file commands: each button and the pop-up item with its caption
    // run the same command, "Open Ini. File" (Ctrl+O) included.
    ConnectHandler(BitBtn1, &QPushButton::clicked, this, [this] { BitBtn1Click(BitBtn1); });
    ConnectHandler(OpenIniFile1, &QAction::triggered, this, [this] { BitBtn1Click(OpenIniFile1); });
    ConnectHandler(BitBtn2, &QPushButton::clicked, this, [this] { SavetoNewClick(BitBtn2); });
    ConnectHandler(SavetoNew1, &QAction::triggered, this, [this] { SavetoNewClick(SavetoNew1); });
    ConnectHandler(BitBtn3, &QPushButton::clicked, this, [this] { OverWriteClick(BitBtn3); });
    ConnectHandler(OverWrite1, &QAction::triggered, this, [this] { OverWriteClick(OverWrite1); });
    for (QAction* close : {ClosePort1, ClosePort2}) {
        ConnectHandler(close, &QAction::triggered, this, [this, close] { ClosePortClick(close); });
    }

    // A vanished device is reported on the watcher thread; its handler runs
    // here, unless the window is gone by then.
    ConnectHandler(Reopen_Check, &QCheckBox::toggled, this,
                   [this] { Reopen_CheckClick(Reopen_Check); });
    Comm1->OnDeviceLost = [this](QObject* Sender) {
        Application::Post([this, alive = std::weak_ptr<char>(FAlive), Sender] {
            if (alive.lock()) {
                RunHandler([this, Sender] { Comm1DeviceLost(Sender); });
            }
        });
    };

    // "Text Console" page. Received bytes arrive on the watcher thread;
    // Comm1CommReceive hands them to this thread itself.
    ConnectHandler(Panel1, &TPanel::Click, this, [this] { Panel1Click(Panel1); });
    Comm1->OnCommReceive = [this](QObject* Sender, uint16_t Size) {
        Comm1CommReceive(Sender, Size);
    };
    ConnectHandler(Timer1, &QTimer::timeout, this, [this] { Timer1Timer(Timer1); });
    ConnectHandler(LocalEcho_Check, &QCheckBox::toggled, this,
                   [this] { LocalEcho_CheckClick(LocalEcho_Check); });
    ConnectHandler(TerminalKeys_Check, &QCheckBox::toggled, this,
                   [this] { TerminalKeys_CheckClick(TerminalKeys_Check); });
    new TerminalKeyFilter(
        Memo1, [this](const QKeyEvent& key) { return TerminalKeyBytes(key); },
        [this](const std::string& bytes, const QKeyEvent& key) {
            RunHandler([this, &bytes, &key] { SendTerminalKey(bytes, key); });
        });
    ConnectHandler(Memo1, &TMemo::clicked, this, [this] { Memo1Click(Memo1); });
    ConnectHandler(SelectAll1, &QAction::triggered, this, [this] { SelectAll1Click(SelectAll1); });
    // Copy and Select All act on what the page shows: the matching lines while
    // the find bar's filter stands in for the view.
    ConnectHandler(Copy1, &QAction::triggered, this, [this] { Copy1Click(Copy1); });
    ConnectHandler(SavetoFile1, &QAction::triggered, this,
                   [this] { SavetoFile1Click(SavetoFile1); });
    ConnectHandler(Find1, &QAction::triggered, this, [this] { Find1Click(Find1); });
    // The session log, from either pop-up menu.
    // (Plain variables, not structured bindings: clang 14 cannot capture those.)
    for (const auto& actions :
         {std::tuple{LogtoFile1, LogStamped1, LogPlain1, LogPlainStamped1, StopLogging1},
          std::tuple{LogtoFile2, LogStamped2, LogPlain2, LogPlainStamped2, StopLogging2}}) {
        QAction* start = std::get<0>(actions);
        QAction* startStamped = std::get<1>(actions);
        QAction* startPlain = std::get<2>(actions);
        QAction* startPlainStamped = std::get<3>(actions);
        QAction* stop = std::get<4>(actions);
        ConnectHandler(start, &QAction::triggered, this, [this, start] { LogtoFileClick(start); });
        ConnectHandler(startStamped, &QAction::triggered, this,
                       [this, startStamped] { LogStampedClick(startStamped); });
        ConnectHandler(startPlain, &QAction::triggered, this,
                       [this, startPlain] { LogPlainClick(startPlain); });
        ConnectHandler(startPlainStamped, &QAction::triggered, this,
                       [this, startPlainStamped] { LogPlainStampedClick(startPlainStamped); });
        ConnectHandler(stop, &QAction::triggered, this, [this, stop] { StopLoggingClick(stop); });
    }
    // "Dump List" page.
    ConnectHandler(Button1, &QPushButton::clicked, this, [this] { Button1Click(Button1); });
    ConnectHandler(Button5, &QPushButton::clicked, this, [this] { Button5Click(Button5); });
    ConnectHandler(DUMP_Mode, &TRadioGroup::Click, this, [this] { DUMP_ModeClick(DUMP_Mode); });
    ConnectHandler(ClearAll2, &QAction::triggered, this, [this] { ClearAll2Click(ClearAll2); });
    ConnectHandler(SelectALL2, &QAction::triggered, this, [this] { SelectALL2Click(SelectALL2); });
    ConnectHandler(Copy2, &QAction::triggered, this, [this] { ShownView(Memo2)->CopySelection(); });
    ConnectHandler(SavetoFile2, &QAction::triggered, this,
                   [this] { SavetoFile2Click(SavetoFile2); });
    ConnectHandler(Find2, &QAction::triggered, this, [this] { FindBar2->Open(); });
    ConnectMacroBar();
    ConnectTerminal();
    ConnectClearUndo();
    ConnectStamps();
    ConnectZoom();
    // File transfer, from either pop-up menu.
    for (const auto& actions : {std::tuple{SendFile1, ReceiveFile1, Paste1},
                                std::tuple{SendFile2, ReceiveFile2, Paste2}}) {
        QAction* send = std::get<0>(actions);
        QAction* receive = std::get<1>(actions);
        QAction* paste = std::get<2>(actions);
        ConnectHandler(send, &QAction::triggered, this, [this, send] { SendFileClick(send); });
        ConnectHandler(receive, &QAction::triggered, this,
                       [this, receive] { ReceiveFileClick(receive); });
        ConnectHandler(paste, &QAction::triggered, this, [this, paste] { PasteClick(paste); });
    }
    ConnectHandler(TransferPanel1->CancelButton, &QPushButton::clicked, this,
                   [this] { CancelTransferClick(TransferPanel1->CancelButton); });
}

// The creation handler. Each step is one line, in this order; an exception
// from a step skips the rest and is shown by the caller.
void TForm1::FormCreate(QObject* /*Sender*/) {
    // 1. Hook the console's window procedure.
    FOldMemoWndProc = Memo1->WindowProc;
    Memo1->WindowProc = TWndMethod::Of<&TForm1::ConsoleWndProc>(this);
    // 2. Fill the port list; a failure only leaves it shorter.
    CommPortNoBox1->TryFillPortList();
    // 3. No port is open at start-up.
    FPortOpened = false;
    // 4. Start on "Port Setting".
    PageControl1->setCurrentWidget(TabSheet3);
    // 5. The caret is not placed, no dump line is being written.
    FCaretPlaced = false;
    FDumpWriting = false;
    FDumpColumn = 16;
    // 6. Both text views start empty.
    Memo1->Clear();
    Memo2->Clear();
    // 7. The Character Edit Box has not been shown.
    FEditBoxShown = false;
    // 8. The settings file is looked for in the current directory, unless
    // the command line named one.
    if (FIniFileName.isEmpty()) {
        FIniFileName = QDir::current().filePath(SettingsFileName);
    }
    ShowIniFileName(QString());
    // 9. Load the settings file.
    LoadSettings(FIniFileName);
    // 10. Show the local-echo status of the loaded settings.
    LocalEcho_CheckClick(this);
    // 11. Start or stop the dump capture as loaded.
    FDumpActive ? StartDump() : StopDump();
    // What a close compares with: the settings as start-up settled them.
    RememberSettings();
}

void TForm1::FormDestroy(QObject* /*Sender*/) {
    Memo1->DestroyCaret();
}
