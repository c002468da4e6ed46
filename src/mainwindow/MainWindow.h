#pragma once

#include <QWidget>
#include <cstdint>
#include <deque>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "app/Dialogs.h"
#include "app/ReceiveQueue.h"
#include "mainwindow/DumpStamp.h"
#include "mainwindow/LogStamp.h"
#include "mainwindow/PortReturnWatch.h"
#include "mainwindow/ReleaseWatch.h"
#include "mainwindow/SessionLog.h"
#include "text/Charset.h"
#include "transferwindow/TransferChoices.h"
#include "widgets/Message.h"
#include "widgets/WndMethod.h"

class QAction;
class QCheckBox;
class QCloseEvent;
class QComboBox;
class QGroupBox;
class QKeyEvent;
class QLabel;
class QMenu;
class QPushButton;
class QTabWidget;
class QTimer;
class FramePacer;
class FilterView;
class FindBar;
class MacroBar;
class ModemLinesStrip;
class PlotPage;
class TComm;
class TCommPortNoBox;
class TEdit;
class TMemo;
class TextView;
class TPanel;
class TRadioGroup;
class TStatusBar;
class TerminalView;
class TextSaves;
class TransferPanel;
class TransferSession;

// The main window: three pages ("Text Console", "Dump List", "Port Setting")
// above a status bar of four panels.
//
// Every control, component and state field is a public member named as in the
// window's design, so each part of the window, and each test, reaches it by
// name. The constructor builds the controls, connects the event handlers and
// runs FormCreate; the destructor closes the port and then runs FormDestroy.
//
// Every handler runs on the user-interface thread. No handler catches errors:
// an exception stops the handler where it was and is shown by
// Application::HandleException (the connections run handlers through
// RunHandler), and the window carries on with what the completed steps left.
class TForm1 : public QWidget {
  public:
    // IniFileName: the settings file FormCreate loads; empty: tarnvale.ini in
    // the current directory.
    explicit TForm1(QWidget* parent = nullptr, const QString& IniFileName = {});
    ~TForm1() override;

    // --- Frame -------------------------------------------------------------
    // Panels: 0 port readiness, 1 opened port and line settings, 2 local echo,
    // 3 dump capture status, 4 (the rest of the bar) the session log.
    TStatusBar* StatusBar1;
    QTabWidget* PageControl1;
    QWidget* TabSheet1;   // "Text Console"
    QWidget* TabSheet2;   // "Dump List"
    PlotPage* PlotPage1;  // "Plot": the numbers in received lines
    QWidget* TabSheet3;   // "Port Setting"
    // The quick-send macros, under the pages; shown on "Text Console" and
    // "Dump List" while "Show Macros" is ticked.
    MacroBar* MacroBar1;
    // The port's modem lines, over the status bar; its commands are in the
    // console's pop-up menu too (LineControl.cpp).
    ModemLinesStrip* ModemLines1;
    void BuildLineControl();

    // --- "Text Console" ----------------------------------------------------
    TPanel* Panel1;
    QCheckBox* CheckBox1;  // "Escape Sequence "
    QCheckBox* LocalEcho_Check;
    QCheckBox* CheckBox2;           // "Character Edit Box Mode"
    QCheckBox* TerminalKeys_Check;  // "Terminal Keys"
    TMemo* Memo1;                   // the console
    FindBar* FindBar1;              // under the console while finding
    FilterView* FilterView1;        // the console's matching lines, instead of it

    // --- "Dump List" -------------------------------------------------------
    TPanel* Panel2;
    QPushButton* Button1;  // start/stop; the caption shows the capture state
    TRadioGroup* DUMP_Mode;
    QCheckBox* CheckBox13;  // "Display at time"
    QCheckBox* CheckBox5;   // "Start Trigger"
    TEdit* Edit1;           // start trigger, two hex digits
    QLabel* Label6;
    QCheckBox* CheckBox6;  // "End Trigger"
    TEdit* Edit2;          // end trigger, two hex digits
    QLabel* Label7;
    QPushButton* Button5;  // "Clear/Reset"
    TPanel* Panel3;        // column header over the dump
    QLabel* Label3;
    QLabel* Label4;  // Label3's highlight, one pixel right and down
    TMemo* Memo2;    // the dump list
    FindBar* FindBar2;
    FilterView* FilterView2;

    // --- "Port Setting" ----------------------------------------------------
    TPanel* Panel5;  // strip of settings file commands
    QPushButton* BitBtn1;
    QPushButton* BitBtn2;
    QPushButton* BitBtn3;
    QLabel* Label2;  // the settings file's name
    TPanel* Panel4;  // the settings area, carrier of PopupMenu_Setting
    TRadioGroup* Boundrate_RBox;
    QLabel* OtherRate_Label;   // "Other:"
    QComboBox* OtherRate_Box;  // any rate; see OtherRate.cpp
    QLabel* Label1;
    TCommPortNoBox* CommPortNoBox1;
    TRadioGroup* RadioGroup1;  // data bits
    TRadioGroup* RadioGroup3;  // parity
    TRadioGroup* RadioGroup2;  // stop bits
    QGroupBox* GroupBox3;      // flow control
    QCheckBox* CheckBox7;      // "DTR/DSR"
    QCheckBox* CheckBox8;      // "RTS/CTS"
    QCheckBox* CheckBox9;      // "XON/XOFF"
    QCheckBox* Reopen_Check;   // "Reopen when the device returns"
    TPanel* PortStatusPanel;
    QPushButton* TryPortOpenBtn;
    QGroupBox* GroupBox4;   // test-string sender
    QCheckBox* CheckBox10;  // "+ LF (0x0A)"
    QCheckBox* CheckBox11;  // "+ CR (0x0D)"
    QLabel* Label5;
    TEdit* Edit3;          // the test string
    QPushButton* Button4;  // "Sending"

    // --- Pop-up menus ------------------------------------------------------
    // Each item's shortcut acts while the focus is in the control that carries
    // the menu, or in a control inside it, ahead of that control's own keys.
    QMenu* PopupMenu_Memo1;  // on Memo1
    QAction* ClearAll1;
    QAction* SelectAll1;
    QAction* Copy1;  // the selection to the clipboard (Ctrl+Shift+C)
    QAction* SavetoFile1;
    QAction* Find1;             // "Find...", Ctrl+Shift+F
    QAction* LogtoFile1;        // "Log to File..."
    QAction* LogStamped1;       // "Log to File with Time Stamps..."
    QAction* LogPlain1;         // "Log to File (Plain Text)..."
    QAction* LogPlainStamped1;  // "Log to File (Plain Text) with Time Stamps..."
    QAction* StopLogging1;      // "Stop Logging"
    QAction* BackspaceDel1;     // "Backspace Sends DEL", checkable, for Terminal Keys
    QMenu* PopupMenu_Memo2;     // on Memo2
    QAction* ClearAll2;
    QAction* SelectALL2;
    QAction* Copy2;
    QAction* SavetoFile2;
    QAction* Find2;
    QAction* LogtoFile2;
    QAction* LogStamped2;
    QAction* LogPlain2;
    QAction* LogPlainStamped2;
    QAction* StopLogging2;
    QAction* ShowMacros1;      // "Show Macros", checkable, in both menus above
    QMenu* PopupMenu_Setting;  // on Panel4
    QAction* OpenIniFile1;
    QAction* SavetoNew1;
    QAction* OverWrite1;
    QAction* ClosePort1;  // "Close Port" on the port page
    QAction* ClosePort2;  // "Close Port" on the console

    // --- Components --------------------------------------------------------
    std::unique_ptr<TComm> Comm1;
    QTimer* Timer1;  // stopped until the console restarts it
    TOpenDialog OpenDialog1;
    TSaveDialog SaveDialog1;  // shared by every "Save to File" and "Save to New"
    TSaveDialog LogDialog1;   // the session log's file, for both text views

    // --- State ---------------------------------------------------------------
    // All zero, false or empty when the object is created; FormCreate sets the
    // start values.
    TMessage FConsoleMsg;  // the console hook's working copy
    bool FInEscape = false;
    std::string FEscapeBuf;   // the escape sequence so far, from ESC
    int32_t FDumpColumn = 0;  // bytes in the dump line; 16: the next starts a line
    std::string FDumpHex;     // at most 47 characters
    std::string FDumpAscii;   // at most 16 characters
    std::string FLastStamp;
    int32_t FRxCount = 0;
    std::string FLineSummary;  // "9600 8-N-1" of the last successful open
    std::string FParityText;
    std::string FDataBitsText;
    std::string FStopBitsText;
    bool FPortOpened = false;  // "Try Port Open" opened the port
    TWndMethod FOldMemoWndProc;
    int32_t FConsoleLines = 0;
    int32_t FConsoleColumn = 0;
    int32_t FCaretX = 0;
    int32_t FCaretY = 0;
    bool FCaretPlaced = false;
    bool FDumpWriting = false;
    bool FDumpActive = false;
    bool FTriggerArmed = false;
    bool FEditBoxShown = false;
    QString FIniFileName;  // full path of the current settings file

    // --- Start-up (Startup.cpp) ---------------------------------------------
    void FormCreate(QObject* Sender);
    void FormDestroy(QObject* Sender);

    // --- Port settings page (PortSettings.cpp) -------------------------------
    // Closes the port, applies the page's choices to Comm1 and opens it again;
    // on success reports the port and its line settings.
    void TryPortOpenBtnClick(QObject* Sender);
    // Sends the test string, with LF and then CR appended as ticked.
    void Button4Click(QObject* Sender);
    // The port number from the digits of the port box's text (1 when there
    // are none). EConvertError beyond 32 bits, ERangeError from 256 up; in
    // both cases Port keeps its value.
    void ApplyPortNumber();
    // Each copies its control's selection into Comm1 (and the matching text
    // field); no selection changes nothing.
    void ApplyBaudSelection();
    void ApplyDataBits();
    void ApplyStopBits();
    void ApplyFlowControl();
    void ApplyParity();
    // Closes Comm1; a port that was open ends the log once the blocks read
    // before the close are handled. Every macro repeat stops.
    void ClosePort();
    // After a failed "Try Port Open" (the port closed): "Open ComN Failed" in
    // the error colour, panel 0 "NOT Ready", panel 1 empty.
    void ShowPortFailed(const QString& port);
    // "Close Port" (Ctrl+Shift+W): closes the port, stops waiting for a
    // vanished device, and shows the port closed.
    void ClosePortClick(QObject* Sender);
    // The digits of the port box's text, in order.
    std::string PortBoxDigits() const;

    // --- Any rate (OtherRate.cpp) ---------------------------------------------
    // "Other:" beside Boundrate_RBox takes any rate, typed or picked from the
    // common higher rates of its drop-down. While it holds a rate the group
    // shows no selection and "Try Port Open" uses that rate; picking a rate
    // of the group empties it.
    void OtherRate_BoxChange(QObject* Sender);
    void Boundrate_RBoxClick(QObject* Sender);
    // The rate in OtherRate_Box, 0 while it is empty. Exception for a text
    // that is no rate from 1 to MaxOtherRate.
    uint32_t OtherRate() const;
    // Rate in OtherRate_Box (which empties the group's selection); 0 empties
    // the box.
    void SetOtherRate(uint32_t Rate);
    // After an open: the rate the driver runs the line at. When that is more
    // than 3% away from Comm1's BaudRate (the driver rounded the rate or
    // refused it) a message says so; the port stays open at that rate.
    uint32_t CheckLineRate();
    static constexpr uint32_t MaxOtherRate = 2147483647;

    // --- Reopening a port whose device returns (PortReturn.cpp) -------------
    // Runs on the user-interface thread after Comm1 found its device gone.
    // With Reopen_Check ticked and that port still open, closes it, shows
    // "Waiting for ComN", says so in a console line and starts FPortReturn;
    // otherwise raises ECommReadWriteError 1167 for the error box.
    void Comm1DeviceLost(QObject* Sender);
    // Types Text into the console as a line of its own.
    void ConsoleNote(const QString& Text);
    void Reopen_CheckClick(QObject* Sender);
    // Looks for the vanished device; once it is back the port is opened with
    // Comm1's settings as they are, "Reopened ComN" shows in the success
    // colour and a console line says so. An open that fails with ECommOpenError is tried again at
    // the next look; any other error stops the looking and is shown.
    PortReturnWatch* FPortReturn;

    // --- Letting another program use the port (PortRelease.cpp) -------------
    // Port is "COMn" or a device path that a COM name leads to.
    // ReleasePort: when Port is the open port, closes it for another program
    // (the session log goes on), shows "Released for another program", and
    // with Reopen_Check ticked takes it back by itself once that program
    // closed it (FReleaseWatch); true also when it is released already. False
    // for any other port. While a file transfer runs on the port, it is not
    // released: EReleaseRefused says why (and a console line).
    bool ReleasePort(const QString& Port);
    // The program the port was released for has gone (ended or killed
    // without taking the port back): when Port is still released, it is
    // taken back now, or, while another program still holds it, once that
    // one closes it (FReleaseWatch), "Reopen when the device returns" or not.
    void ReleaseRequesterGone(const QString& Port);
    // When Port is the released port, opens it again with Comm1's settings:
    // ECommOpenError while another program holds it. True when Port is open
    // here already, false for any other port.
    bool ReclaimPort(const QString& Port);
    // The open port's device, links followed; empty when no port is open.
    QString OpenDevicePath() const;
    // A manual open or close ends the release.
    void ForgetRelease();
    // Reopen_Check changed: the watch follows it while a port is released.
    void FollowReleaseWatch();
    // The command line's start values, after FormCreate: the port box's text,
    // the baud rate (one of BaudRates selects it in the group, any other
    // goes into OtherRate_Box; 0 changes nothing), and with Open
    // "Try Port Open" once the event loop runs.
    void ApplyStartOptions(const QString& Port, uint32_t BaudRate, bool Open);
    int FReleasedPort = 0;  // released for another program; 0: none
    ReleaseWatch* FReleaseWatch = new ReleaseWatch(
        this, [this] { return ReleasedDevice(); }, [this] { return TakeBackReturnedPort(); });

    // The saves of large texts that run (SaveMemo.cpp).
    TextSaves* FTextSaves;

    // --- Settings file (SettingsFile.cpp) -----------------------------------
    // Reads the settings of FileName (once, whole; one larger than a mebibyte
    // is reported and read as empty) straight into their controls, Comm1's
    // Port and FDumpActive, key after key; a check box or radio group that
    // changes runs its click handler then. A missing file, section or key
    // gives that key's default; selections are limited to the group's items.
    // A "PortNo" outside 0..255 raises ERangeError, leaving Port and the keys
    // after it as they were.
    void LoadSettings(const QString& FileName);
    // Writes the same settings into FileName, creating the file as needed and
    // keeping its other content, with one replacement of the file. A failed
    // write raises EFileError naming the file; a key that cannot be stored
    // raises it too, after the keys before it were written.
    void SaveSettings(const QString& FileName);
    // "Open Ini. File": asks for a file and loads it. Neither the dump nor the
    // port is restarted: only what the controls carry takes effect.
    void BitBtn1Click(QObject* Sender);
    // "Save to New": asks for a file (the shared save dialog keeps the filter
    // and extension of its last use) and saves into it; a file that exists
    // only after the user agrees to replace it.
    void SavetoNewClick(QObject* Sender);
    // Label2: the settings file's name followed by State (" Loaded",
    // " Saved" or nothing), its full path as the tooltip.
    void ShowIniFileName(const QString& State);
    // "Over Write": saves into the current settings file at once.
    // Both raise EFileError, writing nothing, for a file that holds lines
    // that are not sections, keys, comments or blank.
    void OverWriteClick(QObject* Sender);

    // --- Settings kept on close (SettingsKept.cpp) ----------------------------
    // Started from the desktop's menu (FSaveOnClose): every close writes the
    // settings, the window's place and size with them, to FIniFileName, as a
    // desktop program keeps its settings; a file that cannot be written is
    // said and the window still closes. Otherwise, a close while the
    // settings differ from those last loaded or saved asks "Save the
    // settings to <file>?": Save (a failed save keeps the window open),
    // Don't Save, or Cancel (the window stays).
    bool FSaveOnClose = false;
    void closeEvent(QCloseEvent* Event) override;
    // What SaveSettings writes but the window's place, as a file's text.
    // Exception for a value no file can hold.
    std::string SettingsText() const;
    // The settings as last loaded at start-up, opened or saved.
    void RememberSettings();
    bool SettingsChanged() const;
    std::string FSettingsAsKept;

    // --- Opening the Character Edit Box (EditBoxOpening.cpp) ----------------
    // With "Character Edit Box Mode" ticked, shows the box, bringing it to
    // the front if it is already open.
    void Panel1Click(QObject* Sender);
    // The console hook's step for a character typed in "Character Edit Box
    // Mode" after the port was opened: shows the box with the focus in its
    // line and Typed appended to it, but only while it has not been shown
    // since the mode was last left.
    void ShowEditBoxOnFirstTyping(char Typed);
    // The box was closed with its close button: that leaves "Character Edit
    // Box Mode", so the console sends typed keys again, and the next time
    // the mode is used typing opens the box again.
    void EditBoxClosed();

    // --- Dump list (DumpLines.cpp) -------------------------------------------
    // Adds b to the dump: when FDumpColumn is 16 a new 65-character line is
    // appended, otherwise the last line is rewritten in place. Either is one
    // list operation, whatever the size of the list.
    void DumpByte(uint8_t b);
    // Adds bytes that all fit the current dump line (at most DumpRoom of
    // them, at least one) with one list operation: the list ends as it would
    // after DumpByte of each.
    void DumpBytes(std::span<const uint8_t> Bytes);
    // How many bytes the next DumpBytes may take: 16 when FDumpColumn is 16
    // (they open a new line), otherwise what the current line has left.
    int DumpRoom() const;
    // The character-column character of b: "." below 0x1C, b itself from there.
    static char DumpChar(uint8_t b);
    // Appends the stamp text of the current second when it differs from
    // FLastStamp; the next byte then opens a new dump line.
    void AddTimeStamp();
    void ClearAll2Click(QObject* Sender);
    void SelectALL2Click(QObject* Sender);
    // Writes the list's text, exactly as held, to the file chosen in
    // SaveDialog1; EFileError naming the file when it cannot be written.
    void SavetoFile2Click(QObject* Sender);
    // The stamp text of the current second (a test may give it its own clock).
    DumpStamp FDumpStamp;

    // --- Dump capture (DumpCapture.cpp) --------------------------------------
    // The capture step of one received byte: dumps it, and stamps, as the
    // mode, the flags and the trigger boxes say.
    void CaptureByte(uint8_t b);
    // How many of the next Remaining bytes CaptureRun takes in one step:
    // "Every Time" takes those that share the current dump line, "Trigger
    // Mode" one byte, an inactive dump all of them.
    size_t CaptureStep(size_t Remaining);
    // The capture step of bytes that CaptureStep allowed together, as
    // CaptureByte of each would be; "Every Time" takes them with one stamp
    // check and one list operation (the clock read once for bytes read
    // together), "Trigger Mode" is only ever given one.
    void CaptureRun(std::span<const uint8_t> Bytes);
    // Enter the started or stopped state of the selected mode. A "Trigger
    // Mode" start with an invalid trigger text shows the message and leaves
    // the capture active but unarmed.
    void StartDump();
    void StopDump();
    // Two hex digits, either case; otherwise a message box and false.
    bool CheckTriggerText(const QString& text);
    // "0".."9" and "A".."F".
    static bool IsHexDigit(QChar c);
    void Button1Click(QObject* Sender);
    void Button5Click(QObject* Sender);
    void DUMP_ModeClick(QObject* Sender);

    // --- Console input (ConsoleInput.cpp) -------------------------------------
    // The console's window procedure: every message for Memo1 passes here
    // first and then goes on to FOldMemoWndProc. A key press hides the caret,
    // a key release measures the console (FConsoleLines, FConsoleColumn and
    // Panel1's caption). A typed character is sent to the opened port, and
    // shown only with local echo on; before a port was opened it shows the
    // key diagnostic instead. Characters marked 1 (received) pass unchanged.
    void ConsoleWndProc(TMessage& Message);
    // Typed characters are sent and echoed in the order typed, also when keys
    // typed during a send are handled inside it; a failed send is shown by
    // Application::HandleException and the characters after it still go.
    void TypedCharacter(TMessage& Message);
    void SendTypedCharacters();
    void MeasureConsole();
    void ShowConsoleMeasurement();
    void LocalEcho_CheckClick(QObject* Sender);
    void Memo1Click(QObject* Sender);
    void ClearAll1Click(QObject* Sender);
    void SelectAll1Click(QObject* Sender);
    void Copy1Click(QObject* Sender);
    // Writes the console's exact bytes; EFileError when the file cannot be
    // written.
    void SavetoFile1Click(QObject* Sender);

    // --- Console output (ConsoleOutput.cpp) -----------------------------------
    // On the watcher thread: reads the announced bytes with one read and
    // posts them, as one block, through FReceiveQueue, which holds the
    // watcher (the bytes waiting in the driver's queue) while it is full.
    void Comm1CommReceive(QObject* Sender, uint16_t Size);
    // On the user-interface thread: routes each byte of one notification's
    // block (escape sequence or console, or in Terminal Mode the terminal;
    // then the dump's capture). An
    // exception is shown and drops the rest of the block. Panel1's caption
    // and the caret timer are brought up to date once, after the block.
    void ReceiveBlock(std::span<const uint8_t> Block, uint16_t Size);
    // Shows what a block deferred: Panel1's caption and the timer restart.
    void ShowDeferredConsoleState();
    // Types one character into the console as a key press, the character and
    // a key release, marked 1, through the console's window procedure. While
    // that procedure is ConsoleWndProc over the memo's own handling, the
    // messages' effects are applied directly, with the same result.
    void ConsolePutChar(uint8_t Ch);
    // A run of received bytes that the console stores as they are, outside
    // an escape sequence: captured for the dump byte by byte and typed into
    // the console at once, leaving what ConsolePutChar for each would leave.
    // Only while ConsoleTakesRuns.
    void ConsolePutRun(std::span<const uint8_t> Run);
    // The console's window procedure is ConsoleWndProc over the memo's own
    // handling, so the effect of a run of messages is known.
    bool ConsoleTakesRuns();
    // Where the run of bytes ConsolePutRun may take that starts at From
    // ends: at the first NUL, BS, CR, LF or ESC that opens a sequence.
    static size_t PlainRunEnd(std::span<const uint8_t> Block, size_t From, bool Escapes);
    // What ConsolePutChar(Ch) Count times leaves, typed at once while
    // ConsoleTakesRuns (Ch a space or a CR; an escape sequence's typing).
    void ConsolePutRepeated(uint8_t Ch, int64_t Count);
    // Places the caret after the text on the console font's cell grid.
    void Timer1Timer(QObject* Sender);

    // --- Macros (Macros.cpp) -------------------------------------------------
    // The bar's send (Comm1's write, raising on failure) and its echo into the
    // console while "Local Echo" is ticked.
    void ConnectMacroBar();
    // Shows the bar on the two text pages while "Show Macros" is ticked;
    // unticking it stops every repeat.
    void ShowMacrosClick(QObject* Sender);
    // F1..F12 pressed in the console or the dump list go to the bar, then on
    // to the view as every key press does (F-keys type nothing there). In the
    // terminal a key the bar takes goes no further: it would reach the device.
    bool eventFilter(QObject* Watched, QEvent* Event) override;

    // --- Session log (LogMenu.cpp) ------------------------------------------
    // The same items in both pop-up menus. Each start asks for a file in
    // LogDialog1 and, unless cancelled, starts FSessionLog on it.
    void LogtoFileClick(QObject* Sender);
    void LogStampedClick(QObject* Sender);
    // The plain-text form (SessionLog), with or without stamps.
    void LogPlainClick(QObject* Sender);
    void LogPlainStampedClick(QObject* Sender);
    void StopLoggingClick(QObject* Sender);
    void StartLogging(bool Stamped, bool Plain);
    // Status panel 4 and which menu items are enabled.
    void ShowLogState();
    // The log's stamps: the dump's with milliseconds (a test may give it its
    // own clock).
    LogStamp FLogStamp;
    SessionLog FSessionLog{FLogStamp, [this] { ShowLogState(); }};

    // --- Escape sequences (EscapeSequences.cpp) -------------------------------
    // Appends a byte to the open sequence (at most 4096 bytes and the final
    // byte are kept), and ends the sequence where ECMA-48 ends it: the action
    // of a table byte runs, any other end only closes the sequence.
    void CollectEscapeByte(uint8_t b);
    // Ends the sequence at b, running b's action if it has one.
    void EscapeDispatch(uint8_t b);
    // "m" after ESC [: the colours of the text received from now on.
    void EscGraphicRendition(const std::string& S);
    // Each types at most 4096 characters. A digit text above 2147483647
    // raises EConvertError and leaves the sequence open.
    void EscCursorPosition(const std::string& S);
    void EscLinesDown(const std::string& S);
    void EscColumnsRight(const std::string& S);
    void EscClearConsole();
    // "K": 1 (to the start) and 2 (the whole line) empty the console's last
    // line; 0 or none (to the end of the line) erases nothing, the device
    // writing at the end. A digit text above 2147483647 raises EConvertError
    // and leaves the sequence open.
    void EscEraseInLine(const std::string& S);
    // "J": 0 or none (from the end of the text on) erases nothing, 1 (from
    // the start of the last line) empties the last line, any other clears
    // the console as EscClearConsole, however long its digit text.
    void EscEraseInDisplay(const std::string& S);
    // "h" and "l" after ESC [ ?: mode 1 sets and resets FApplicationCursor.
    void EscPrivateMode(const std::string& S);
    void EndEscape();

    // --- Terminal keys (TerminalKeysMode.cpp) ---------------------------------
    // With "Terminal Keys" ticked the console's keys send what a terminal's
    // do (TerminalKeys): Ctrl+letter its control byte, the cursor, editing
    // and function keys their sequences, Tab 0x09, Backspace DEL or BS as
    // BackspaceDel1 says; the console menu's Clear All, Select All and Save
    // to File move to Ctrl+Shift+K, A and S. Unticked, the keys are as
    // before.
    void TerminalKeys_CheckClick(QObject* Sender);
    std::string TerminalKeyBytes(const QKeyEvent& Key) const;
    // Each byte goes the way of a typed character through the console's
    // window procedure (sent, echoed, or the Character Edit Box), after one
    // key press; before a port was opened only the first, so one key shows
    // one diagnostic.
    void SendTerminalKey(const std::string& Bytes, const QKeyEvent& Key);
    // The device asked for application cursor keys (ESC [ ? 1 h).
    bool FApplicationCursor = false;

    // --- Terminal Mode (TerminalMode.cpp) --------------------------------------
    // Ticked, the console page shows Terminal1 in Memo1's place: received
    // bytes go to the terminal instead of the console (the dump, the log, the
    // plot and the triggers get them as before), its keys and its answers go
    // to the port through Comm1's write, its title shows in status panel 5,
    // its bell flashes the status bar. Its keys are Terminal Keys' (the menu's
    // shortcuts and the macros move as under "Terminal Keys"); Local Echo does
    // not apply. The console menu's Copy, Clear All (the scrollback), Save to
    // File and Find act on the terminal. Both views keep their text while the
    // other is shown. The terminal never shows less than 80 x 24 cells: the
    // window grows for it.
    QCheckBox* TerminalMode_Check;  // "Terminal Mode"
    TerminalView* Terminal1;
    // The terminal's text as plain text (one line a row), taken for Save to
    // File and Find; shown in the terminal's place while FindBar3 is open.
    TMemo* TerminalText1;
    FindBar* FindBar3;
    FilterView* FilterView3;
    QAction* TellSize1;  // "Tell the Board the Size", in the console menu while ticked
    QTimer* FBellTimer;  // the bell's flash of the status bar
    QTimer* FSizeTimer;  // the size shows in panel 5 while it runs
    void TerminalMode_CheckClick(QObject* Sender);
    // Bytes from the terminal (keys, pastes, answers to the device's
    // queries) wait in FTerminalOut and go out on a later turn of the event
    // loop, never inside Terminal1's Receive: the write may handle window
    // messages, received blocks among them. One send runs at a time, in
    // order, in writes of at most Comm1's output queue. A failed write is
    // shown and drops the rest of what waited with it; bytes that come
    // later still go.
    void TerminalSendBytes(const QByteArray& Bytes);
    void SendTerminalOutput();
    void TerminalBell();
    // The terminal took a new size (see ShowTerminalStatus).
    void TerminalResized();
    // Panel 5: the size while FSizeTimer runs, the terminal's title otherwise.
    void ShowTerminalStatus();
    void TellSize1Click(QObject* Sender);
    // "Find...": the console's find bar, or in Terminal Mode FindBar3 over the
    // terminal's text as it is now.
    void Find1Click(QObject* Sender);
    // TerminalText1 showing the terminal's text as it is now, without a
    // copy of it: the scrollback's store lent by the terminal, then the
    // screen's rows. ReturnTerminalText gives the store back without them.
    TMemo& LendTerminalText();
    void ReturnTerminalText();
    size_t FTerminalScreenLine = SIZE_MAX;  // TerminalText1's first screen row while lent
    size_t FTerminalWidestLine = 0;         // the lent scrollback's, before the screen's rows
    std::string FTerminalOut;
    bool FTerminalSending = false;
    bool FTerminalSendDue = false;

    // Console state of this program beyond the window's design.
    std::deque<TMessage> FTypedQueue;  // typed, waiting for the send in progress
    bool FSendingTyped = false;        // typed characters are being sent
    bool FReceiving = false;           // a received block is being handled
    bool FCaptionDue = false;          // Panel1 waits for the last measurement
    bool FCaretTimerDue = false;       // Timer1 waits to be restarted
    // Holds repaints back while received blocks keep arriving.
    FramePacer* FPacer = nullptr;
    // Received blocks on their way from the watcher to ReceiveBlock.
    ReceiveQueue FReceiveQueue{
        [this](std::span<const uint8_t> Block, uint16_t Size) { ReceiveBlock(Block, Size); }};
    // Blocks posted after the window is gone find this expired and are dropped.
    const std::shared_ptr<char> FAlive = std::make_shared<char>();

    // --- Zoom (Zoom.cpp) -------------------------------------------------------
    // "Zoom In" (Ctrl+Plus, Ctrl+=), "Zoom Out" (Ctrl+Minus) and "Normal
    // Size" (Ctrl+0) in both text views' menus change the font size of the
    // console, the dump list and the terminal together ([Mode] FontSize, 0:
    // the designed font). In the console they move to Ctrl+Shift while its
    // keys are the device's.
    static constexpr int DesignedFontPixels = 14;
    QAction* ZoomIn1;
    QAction* ZoomOut1;
    QAction* ZoomNormal1;
    QAction* ZoomIn2;
    QAction* ZoomOut2;
    QAction* ZoomNormal2;
    int FFontPixels = 0;  // 0: the designed size
    void BuildZoomItems(QMenu* Menu, QWidget* Carrier, QAction*& In, QAction*& Out,
                        QAction*& Normal);
    void ConnectZoom();
    // The console's zoom keys with the control keys the device's, or not.
    void ShowZoomKeys(bool Terminal);
    // Pixels is the font's pixel size; 0, or the designed size, is the
    // designed font. Out-of-range sizes are brought into 6..72.
    void SetFontPixels(int Pixels);
    void ZoomBy(int Step);
    void FitDumpHeader();
    void FitTerminalMinimum();

    // --- Time stamps in the console (ConsoleStamps.cpp) ----------------------
    // "Time Stamps" in the console's menu: none (as designed), the time, or
    // the date and time before each line, kept apart from the text (find
    // matches the text only). "Copy with Time Stamps" copies the selection
    // with them; "Save to File" writes them while they are shown.
    QMenu* TimeStamps1;
    QAction* StampsNone1;   // "None"
    QAction* StampsTime1;   // "Time"
    QAction* StampsDate1;   // "Date and Time"
    QAction* CopyStamped1;  // "Copy with Time Stamps"
    void BuildStampMenu();
    void ConnectStamps();
    // 0 none, 1 the time, 2 the date and time ([Mode] ConsoleStamps).
    int ConsoleStampStyle() const;
    void SetConsoleStampStyle(int Style);
    void StampsClick(QObject* Sender);
    void CopyStamped1Click(QObject* Sender);

    // --- Undo Clear All (ClearUndo.cpp) -------------------------------------
    // "Clear All" (menu, Ctrl+C) and the device's clear keep what they
    // cleared; "Undo Clear All" (Ctrl+Z, Ctrl+Shift+Z while the console's
    // keys are the device's) puts it back in front of what came since. The
    // kept text stays where it was stored (memory or its file) until the next
    // clear or the port's next open.
    QAction* UndoClear1;           // "Undo Clear All" in the console's menu
    QAction* UndoClear2;           // "Undo Clear All" in the dump list's menu
    QTimer* FNoteTimer;            // a note shows over the status bar while it runs
    bool FCtrlCHintShown = false;  // told once a session that Ctrl+C cleared
    bool FClearByKey = false;      // ClearAll1 was triggered by its key
    // The dump list was cleared in the middle of a line, which the next
    // bytes carry on as its first line (until a line of its own starts it).
    bool FDumpLineCarried = false;
    void ConnectClearUndo();
    // The console's clear, by the menu or the device (the terminal's in
    // Terminal Mode, by the menu).
    void ClearConsoleKeeping();
    void UndoClear1Click(QObject* Sender);
    void UndoClear2Click(QObject* Sender);
    // The port opened afresh: nothing cleared before can be undone.
    void ForgetClearedText();
    // Text in status panel 4 for a few seconds, then the log's state again.
    void ShowStatusNote(const QString& Text, int Ms);
    // "<What> cleared — <Undo's key> brings it back".
    void NoteCleared(const QString& What, const QAction* Undo);

    // --- File transfer (FileTransfer.cpp) -----------------------------------
    // "Send File..." (Ctrl+Shift+U), "Receive File..." (Ctrl+Shift+D) and
    // "Paste" (Ctrl+Shift+V) in both text views' pop-up menus; the keys are
    // commands, never the device's.
    QAction* SendFile1;
    QAction* ReceiveFile1;
    QAction* Paste1;
    QAction* SendFile2;
    QAction* ReceiveFile2;
    QAction* Paste2;
    // Under the pages while a transfer runs.
    TransferPanel* TransferPanel1;
    // The last choices of the transfer dialogs, kept in the settings file.
    TransferChoices FTransferChoices;
    // The transfer that runs, if any. While it runs, a protocol takes every
    // received byte (nothing reaches the console, the dump, the log or the
    // plot) and typed characters wait in FHeldTyped; once it has ended both
    // go back to what they were, and the held characters are sent.
    std::unique_ptr<TransferSession> FTransfer;
    std::deque<TMessage> FHeldTyped;
    // Each asks for its choices (Paste takes the clipboard's text and the
    // last raw pacing) and starts the transfer with a line in the console.
    // Without an open port, or while a transfer runs, a message says so.
    void SendFileClick(QObject* Sender);
    void ReceiveFileClick(QObject* Sender);
    void PasteClick(QObject* Sender);
    void CancelTransferClick(QObject* Sender);
    // The port went away: the transfer, if one runs, fails with reason.
    void AbortTransfer(const QString& reason);
    // The console hook's step for a character typed while a transfer runs.
    void HoldTypedCharacter(TMessage& Message);
    // Raises, naming what, while a transfer (a paste too) has the port:
    // macros, the test string and the Character Edit Box's lines would be
    // mixed into it. A repeating macro stops then, and says why.
    void RefuseDuringTransfer(const char* What);

    // --- Character set and wrapping (ConsoleCharset.cpp) ---------------------
    // The set the console's bytes are read in ([Mode] Charset): its view,
    // Copy, Save to File, find and the terminal decode with it, and typed,
    // pasted and sent text is encoded with it (a character it cannot hold is
    // refused with a message, never replaced). The dump list and the log
    // stay bytes. A settings file without the key reads as Latin-1 when it
    // holds [Mode] keys of earlier versions (it shows what it showed), else
    // as UTF-8 (a new file).
    QMenu* CharsetMenu1;                   // "Character Set" in the console's menu
    std::vector<QAction*> CharsetActions;  // one checkable item a set, as kCharsets
    QComboBox* Charset_Box;                // "Character Set" on the port page
    QLabel* Charset_Label;
    Charset FCharset = Charset::Latin1;
    void SetConsoleCharset(Charset Set);
    // Text into the set's bytes; a character it cannot hold: a message box
    // naming it and nothing (false).
    bool EncodeForSending(const QString& Text, std::string& Bytes) const;
    // "Wrap Long Lines" ([Mode] Wrap), checkable, in the console's menu.
    QAction* WrapLines1;
    void WrapLines1Click(QObject* Sender);

  private:
    void BuildCharsetControls();
    // ConsoleOutput.cpp
    void TypeIntoConsole(std::span<const uint8_t> Run);
    void TypeIntoTerminal(std::span<const uint8_t> Run);
    // Captures Run for the dump and then shows it with Show. A capture step
    // that fails leaves shown what was captured up to and including it.
    void CaptureAndShow(std::span<const uint8_t> Run,
                        void (TForm1::*Show)(std::span<const uint8_t>));
    // What every byte typed into the console does to the caret: the timer
    // that places it restarts (once the block is handled, while receiving),
    // and it is hidden until then.
    void NoteConsoleTyping();

    // ConsoleInput.cpp: the view a page shows for Memo (Memo1, Memo2 or
    // TerminalText1): its filtered lines while the find bar's filter stands in
    // for it.
    TextView* ShownView(TMemo* Memo) const;
    // The console's text view: TerminalText1 in Terminal Mode.
    TMemo* ConsoleText() const;

    // FileTransfer.cpp
    bool MayStartTransfer();
    void StartTransfer(std::unique_ptr<TransferSession> Session);
    // The line in the console, the held characters sent, and for a failure
    // the error box (raised).
    void TransferEnded();

    // PortReturn.cpp: FPortReturn's reopening.
    bool ReopenReturnedPort();

    // PortRelease.cpp: opens the released port, shows it open and notes it.
    void TakeBackPort();
    // FReleaseWatch's device: the released port's, as its name resolves now.
    std::string ReleasedDevice() const;
    // FReleaseWatch's reclaim: false while the port is still held.
    bool TakeBackReturnedPort();
    // A console line, and a line in a stamped session log, once the blocks
    // read before are handled.
    void NotePortGap(const QString& Note);
    // Controls.cpp
    void BuildControls();
    QWidget* BuildConsolePage();
    QWidget* BuildDumpPage();
    QWidget* BuildSettingPage();
    void BuildMenus();
    void BuildComponents();
    void DescribeForAccessibility();

    // Startup.cpp
    void ConnectHandlers();
    // TerminalMode.cpp
    void ConnectTerminal();
    void CloseTerminalFind();

    // SaveMemo.cpp
    // The "Save to File" of both text views: asks for a name in SaveDialog1
    // (leaving its filter, title and extension set for later uses) and writes
    // the memo's text exactly as Text() gives it. Cancelling writes nothing;
    // EFileError naming the file when it cannot be written. A large text is
    // written by FTextSaves, as it was at this call, while the window goes
    // on; its progress shows in status panel 4.
    // With Stamps, each stamped line is written after its stamp (the date
    // too with Date); trimLineEnds leaves out the blanks at the end of each
    // line.
    void SaveMemoToChosenFile(const TMemo& Memo, bool Stamps = false, bool Date = false,
                              bool trimLineEnds = false);

    // DumpCapture.cpp
    // Button1's caption, status panel 3 and the controls of the mode enabled.
    void ShowDumpState(const QString& caption, const QString& status, int mode);
};

// The main window while it exists (set by its constructor).
extern TForm1* Form1;
