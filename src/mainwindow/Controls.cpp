// Building the main window's controls and components with their design
// captions, states and looks.

#include <QAbstractScrollArea>
#include <QCheckBox>
#include <QComboBox>
#include <QFontDatabase>
#include <QFontMetricsF>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QRegularExpression>
#include <QRegularExpressionValidator>
#include <QScrollBar>
#include <QStyle>
#include <QTabWidget>
#include <QTimer>
#include <QVBoxLayout>

#include "app/Comm.h"
#include "find/FilterView.h"
#include "find/FindBar.h"
#include "macros/MacroBar.h"
#include "mainwindow/MainWindow.h"
#include "mainwindow/PortChoices.h"
#include "mainwindow/TextSaves.h"
#include "plot/PlotPage.h"
#include "terminal/TerminalView.h"
#include "transferwindow/TransferPanel.h"
#include "widgets/CommPortNoBox.h"
#include "widgets/Edit.h"
#include "widgets/LayoutShield.h"
#include "widgets/Memo.h"
#include "widgets/Panel.h"
#include "widgets/RadioGroup.h"
#include "widgets/StatusBar.h"

namespace {

// Navy is the background colour of the console, the terminal and the dump list, with Lime or Aqua
// as the text colour. Grey and Yellow colour the console's strip, and Teal is behind the dump
// header.
const QColor Navy(0, 0, 128);
const QColor Lime(0, 255, 0);
const QColor Aqua(0, 255, 255);
const QColor Yellow(255, 255, 0);
const QColor Grey(128, 128, 128);
const QColor Teal(0, 128, 128);

// The font of the console and the dump list: the system's fixed-pitch font at
// a size whose character cell is close to the 8 x 18 pixels of the
// "Terminal" font the window was designed around.
QFont TerminalFont(bool bold) {
    // The style hint asks for a fixed-pitch fallback when the system font has none. A pixel size
    // rather than a point size keeps the cell in the whole pixels that the caret estimate and the
    // dump header are computed in.
    QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    font.setStyleHint(QFont::TypeWriter);
    font.setPixelSize(TForm1::DesignedFontPixels);
    font.setBold(bold);
    return font;
}

// The current style's icon, so the icons follow the platform's look.
QIcon StandardIcon(const QWidget* widget, QStyle::StandardPixmap pixmap) {
    return widget->style()->standardIcon(pixmap);
}

// A menu item whose shortcut acts only while the focus is in carrier or in a
// control inside it.
QAction* AddMenuItem(QMenu* menu, QWidget* carrier, const QString& caption,
                     const QKeySequence& shortcut, const QIcon& icon = {}) {
    // An empty shortcut gives an item with no key. The action must also belong to carrier for its
    // key to act. With the widget-with-children context, Memo1 and Memo2 can each use Ctrl+C for
    // their own Clear All, and Panel4 and Memo1 can each use Ctrl+S.
    QAction* action = menu->addAction(icon, caption);
    action->setShortcut(shortcut);
    action->setShortcutContext(Qt::WidgetWithChildrenShortcut);
    carrier->addAction(action);
    return action;
}

// The session log's items. They have no shortcuts: every control key typed
// in the console belongs to the device.
void AddLogItems(QMenu* menu, QWidget* carrier, QAction*& start, QAction*& startStamped,
                 QAction*& startPlain, QAction*& startPlainStamped, QAction*& stop) {
    start = AddMenuItem(menu, carrier, QStringLiteral("Log to File..."), {});
    startStamped =
        AddMenuItem(menu, carrier, QStringLiteral("Log to File with Time Stamps..."), {});
    startPlain = AddMenuItem(menu, carrier, QStringLiteral("Log to File (Plain Text)..."), {});
    startPlainStamped = AddMenuItem(
        menu, carrier, QStringLiteral("Log to File (Plain Text) with Time Stamps..."), {});
    stop = AddMenuItem(menu, carrier, QStringLiteral("Stop Logging"), {});
    // No log runs when the window is built, so Stop Logging starts greyed.
    stop->setEnabled(false);
}

// The file transfer's items: Ctrl+Shift keys, as the console's Ctrl keys
// belong to the device.
void AddTransferItems(QMenu* menu, QWidget* carrier, QAction*& send, QAction*& receive,
                      QAction*& paste) {
    send = AddMenuItem(menu, carrier, QStringLiteral("Send File..."),
                       QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_U));
    receive = AddMenuItem(menu, carrier, QStringLiteral("Receive File..."),
                          QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_D));
    paste = AddMenuItem(menu, carrier, QStringLiteral("Paste"),
                        QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_V));
}

// Opens menu on a right click in carrier, or in a control inside it that has
// no menu of its own.
void AttachPopupMenu(QWidget* carrier, QMenu* menu) {
    // The custom policy makes the widget emit customContextMenuRequested instead of opening a menu
    // of its own. Because the menu is the connection's context object, the connection ends when
    // the menu is destroyed.
    carrier->setContextMenuPolicy(Qt::CustomContextMenu);
    // A scroll area reports the click in its viewport's coordinates.
    auto* scrollArea = qobject_cast<QAbstractScrollArea*>(carrier);
    QWidget* origin = scrollArea != nullptr ? scrollArea->viewport() : carrier;
    QObject::connect(carrier, &QWidget::customContextMenuRequested, menu,
                     [menu, origin](const QPoint& pos) { menu->popup(origin->mapToGlobal(pos)); });
}

// The disabled colour is set too because Panel3 is disabled, which disables its header labels.
// Without it the labels would draw greyed and lose the black text with its white copy.
void SetTextColor(QWidget* widget, const QColor& color) {
    QPalette colours = widget->palette();
    colours.setColor(QPalette::WindowText, color);
    colours.setColor(QPalette::Disabled, QPalette::WindowText, color);
    widget->setPalette(colours);
}

}  // namespace

// The order matters. The pages come first because the menus attach to Memo1, Memo2, the filter
// views, Panel4 and BackspaceDel1. StatusBar1 exists before BuildComponents, whose save-progress
// callback writes to it. The accessibility pass runs last because it touches widgets from every
// page.
void TForm1::BuildControls() {
    setWindowTitle(QStringLiteral("Tarnvale << Ver 1.00 >>"));
    resize(709, 512);
    move(0, 0);

    // The tabs run console, dump list, plot, port setting, so the plot page is inserted third.
    PageControl1 = new QTabWidget(this);
    TabSheet1 = BuildConsolePage();
    TabSheet2 = BuildDumpPage();
    TabSheet3 = BuildSettingPage();
    PlotPage1 = new PlotPage;
    PageControl1->addTab(TabSheet1, StandardIcon(this, QStyle::SP_ComputerIcon),
                         QStringLiteral("Text Console"));
    PageControl1->addTab(TabSheet2, StandardIcon(this, QStyle::SP_FileDialogDetailedView),
                         QStringLiteral("Dump List"));
    PageControl1->addTab(PlotPage1, StandardIcon(this, QStyle::SP_FileDialogContentsView),
                         QStringLiteral("Plot"));
    PageControl1->addTab(TabSheet3, StandardIcon(this, QStyle::SP_FileDialogInfoView),
                         QStringLiteral("Port Setting"));
    // Beside the tabs rather than on the console's strip, which keeps its
    // design: a fifth box there would cover the caret's caption.
    TerminalMode_Check = new QCheckBox(QStringLiteral("Terminal Mode"), PageControl1);
    // Leaves 8 pixels between the box and the window's right edge.
    TerminalMode_Check->setContentsMargins(0, 0, 8, 0);
    PageControl1->setCornerWidget(TerminalMode_Check, Qt::TopRightCorner);

    // Panel 5, the terminal's title, shows only in Terminal Mode.
    StatusBar1 = new TStatusBar({150, 150, 100, 200, 0, 0}, this);
    StatusBar1->SetPanelText(0, QStringLiteral("NOT Ready"));
    StatusBar1->Panel(5)->hide();

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    // Only the tabs stretch. The transfer panel, the macro bar and the status bar keep their own
    // heights.
    layout->addWidget(PageControl1, 1);
    TransferPanel1 = new TransferPanel(this);
    layout->addWidget(TransferPanel1);
    MacroBar1 = new MacroBar(this);
    // The macro bar starts hidden.
    MacroBar1->hide();
    layout->addWidget(MacroBar1);
    layout->addWidget(StatusBar1);

    BuildMenus();
    BuildComponents();
    BuildLineControl();
    DescribeForAccessibility();
}

QWidget* TForm1::BuildConsolePage() {
    auto* page = new QWidget;

    // The caption is replaced by ShowConsoleMeasurement's "Caret : X=… Y=…" once the console is
    // measured. The strip's leading stretch pushes the boxes right, which keeps the caption's left
    // side clear.
    Panel1 = new TPanel(QStringLiteral("Serial Console Panel"), page);
    Panel1->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    Panel1->setIndent(8);
    Panel1->SetColor(Grey);
    SetTextColor(Panel1, Yellow);
    QFont bold = Panel1->font();
    bold.setBold(true);
    Panel1->setFont(bold);
    Panel1->setMinimumHeight(30);

    // Ticked from the start, so an ESC byte received in the console opens an escape sequence
    // instead of being typed in.
    CheckBox1 = new QCheckBox(QStringLiteral("Escape Sequence "), Panel1);
    CheckBox1->setChecked(true);
    LocalEcho_Check = new QCheckBox(QStringLiteral("Local Echo"), Panel1);
    // While this is ticked, SendTypedCharacters hands each typed character to the Character Edit
    // Box instead of writing it to the port.
    CheckBox2 = new QCheckBox(QStringLiteral("Character Edit Box Mode"), Panel1);
    TerminalKeys_Check = new QCheckBox(QStringLiteral("Terminal Keys"), Panel1);
    auto* strip = new QHBoxLayout(Panel1);
    strip->setContentsMargins(8, 2, 8, 2);
    strip->setSpacing(16);
    strip->addStretch(1);
    strip->addWidget(CheckBox1);
    strip->addWidget(LocalEcho_Check);
    strip->addWidget(TerminalKeys_Check);
    strip->addWidget(CheckBox2);

    Memo1 = new TMemo(page);
    Memo1->SetColors(Navy, Lime);
    Memo1->setFont(TerminalFont(false));
    Memo1->SetWordWrap(false);
    Memo1->SetScrollBars(TScrollStyle::ssBoth);
    // Devices align tables and logs with TABs, drawn as terminals draw them.
    Memo1->SetTabWidth(8);
    // What the device sends, and the echo of what is typed, go at the end
    // whatever the user clicked or selected to read or copy.
    Memo1->SetTypesAtEnd(true);

    auto* layout = new QVBoxLayout(page);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    // Panel1's caption follows the console at every received block.
    layout->addWidget(new LayoutShield(Panel1));
    layout->addWidget(Memo1, 1);
    // The filter view shares the find bar and Memo1 and takes Memo1's place when shown; ShownView
    // picks whichever is visible.
    FindBar1 = new FindBar(*Memo1, false, page);
    FilterView1 = new FilterView(*FindBar1, *Memo1, page);
    layout->addWidget(FilterView1, 1);
    layout->addWidget(FindBar1);

    // Terminal1 is inserted right after Memo1. Its font is set before FitTerminalMinimum because
    // the minimum is computed from the font's cell.
    Terminal1 = new TerminalView(page);
    Terminal1->setFont(Memo1->font());
    Terminal1->SetColors(Navy, Lime);
    FitTerminalMinimum();
    Terminal1->hide();
    layout->insertWidget(layout->indexOf(Memo1) + 1, Terminal1, 1);
    // A read-only text copy of the terminal for find, copy and save (see SavetoFile1Click).
    // BuildCharsetControls fixes its charset at UTF-8.
    TerminalText1 = new TMemo(page);
    TerminalText1->SetColors(Navy, Lime);
    TerminalText1->setFont(Memo1->font());
    TerminalText1->SetWordWrap(false);
    TerminalText1->SetScrollBars(TScrollStyle::ssBoth);
    TerminalText1->SetReadOnly(true);
    TerminalText1->hide();
    layout->addWidget(TerminalText1, 1);
    FindBar3 = new FindBar(*TerminalText1, false, page);
    FilterView3 = new FilterView(*FindBar3, *TerminalText1, page);
    layout->addWidget(FilterView3, 1);
    layout->addWidget(FindBar3);
    return page;
}

QWidget* TForm1::BuildDumpPage() {
    auto* page = new QWidget;

    Panel2 = new TPanel({}, page);
    Button1 = new QPushButton(QStringLiteral("Stop"), Panel2);
    Button1->setMinimumWidth(90);
    DUMP_Mode =
        new TRadioGroup(QStringLiteral(" DUMP Mode"),
                        {QStringLiteral("Every Time"), QStringLiteral("Trigger Mode")}, 1, Panel2);
    // Starts at "Every Time".
    DUMP_Mode->SetItemIndex(0);
    CheckBox13 = new QCheckBox(QStringLiteral("Display at time"), Panel2);
    CheckBox5 = new QCheckBox(QStringLiteral("Start Trigger"), Panel2);
    Edit1 = new TEdit({}, Panel2);
    Label6 = new QLabel(QStringLiteral("HEX"), Panel2);
    CheckBox6 = new QCheckBox(QStringLiteral("End Trigger"), Panel2);
    Edit2 = new TEdit({}, Panel2);
    Label7 = new QLabel(QStringLiteral("HEX"), Panel2);
    Button5 = new QPushButton(QStringLiteral("Clear/Reset"), Panel2);
    Button5->setMinimumWidth(90);
    for (TEdit* trigger : {Edit1, Edit2}) {
        // Each trigger edit takes one byte in hexadecimal, two digits at most, as the HEX label
        // beside it says.
        trigger->SetMaxLength(2);
        trigger->setFixedWidth(40);
    }
    // The buddy gets focus from the label's mnemonic, and a screen reader names the edit by this
    // label.
    Label6->setBuddy(Edit1);
    Label7->setBuddy(Edit2);

    auto* triggers = new QGridLayout;
    triggers->setHorizontalSpacing(6);
    triggers->addWidget(CheckBox5, 0, 0);
    triggers->addWidget(Edit1, 0, 1);
    triggers->addWidget(Label6, 0, 2);
    triggers->addWidget(CheckBox6, 1, 0);
    triggers->addWidget(Edit2, 1, 1);
    triggers->addWidget(Label7, 1, 2);
    auto* controls = new QHBoxLayout(Panel2);
    controls->setContentsMargins(8, 4, 8, 4);
    controls->setSpacing(12);
    controls->addWidget(Button1);
    controls->addWidget(DUMP_Mode);
    controls->addWidget(CheckBox13);
    controls->addLayout(triggers);
    controls->addStretch(1);
    controls->addWidget(Button5);

    // Read-only and wrapped, so only a vertical scroll bar is needed. It uses the bold cut of the
    // console's font.
    Memo2 = new TMemo(page);
    Memo2->SetColors(Navy, Aqua);
    Memo2->setFont(TerminalFont(true));
    Memo2->SetReadOnly(true);
    Memo2->SetWordWrap(true);
    Memo2->SetScrollBars(TScrollStyle::ssVertical);

    // The column header stands over the dump's columns in the dump's font:
    // black, with a white copy one pixel right and down as its highlight.
    Panel3 = new TPanel({}, page);
    Panel3->setFixedHeight(25);
    Panel3->setFrameStyle(QFrame::NoFrame);
    Panel3->SetColor(Teal);
    // Sixteen byte columns, the same sixteen that ClearAll2Click tests FDumpColumn against.
    const QString header =
        QStringLiteral("00 01 02 03 04 05 06 07 08 09 0A 0B 0C 0D 0E 0F : Ascii Code");
    Label3 = new QLabel(header, Panel3);
    Label4 = new QLabel(header, Panel3);
    for (QLabel* label : {Label3, Label4}) {
        // Plain text, so nothing in the header is read as markup.
        label->setTextFormat(Qt::PlainText);
    }
    // Must follow Memo2's font (the header copies it and its cell width) and Panel3's fixed height
    // (used to centre the labels).
    FitDumpHeader();
    SetTextColor(Label3, Qt::black);
    SetTextColor(Label4, Qt::white);
    Panel3->setEnabled(false);

    auto* layout = new QVBoxLayout(page);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(Panel2);
    layout->addWidget(Panel3);
    layout->addWidget(Memo2, 1);
    FindBar2 = new FindBar(*Memo2, true, page);
    FilterView2 = new FilterView(*FindBar2, *Memo2, page);
    layout->addWidget(FilterView2, 1);
    layout->addWidget(FindBar2);
    return page;
}

// Example: with a cell 8 pixels wide, a 16-pixel scroll bar and a frame of 1, n columns need 8n +
// 16 + 2 pixels.
void TForm1::FitTerminalMinimum() {
    // The least grid shows whole: the window grows for it when the terminal
    // shows.
    Terminal1->setMinimumSize(
        TerminalView::kMinColumns * Terminal1->CharWidth() +
            Terminal1->verticalScrollBar()->sizeHint().width() + 2 * Terminal1->frameWidth(),
        TerminalView::kMinRows * Terminal1->LineHeight() + 2 * Terminal1->frameWidth());
}

// In a fixed-pitch font every advance equals that of 'M'. For a dump cell of 9 pixels and an
// advance of 8.4, each character gets 0.6 pixels more. Kerning is off so no pair moves.
void TForm1::FitDumpHeader() {
    // The dump draws every character in a cell of whole pixels; space the
    // header's characters the same.
    QFont headerFont = Memo2->font();
    headerFont.setKerning(false);
    headerFont.setLetterSpacing(
        QFont::AbsoluteSpacing,
        Memo2->CharWidth() - QFontMetricsF(headerFont).horizontalAdvance(QLatin1Char('M')));
    for (QLabel* label : {Label3, Label4}) {
        label->setFont(headerFont);
        label->adjustSize();
    }
    // Starts the header where Memo2's text starts, inside its frame and viewport margin. With
    // Panel3 at 25 pixels and a label of 19, top is 3.
    const int left = Memo2->frameWidth() + Memo2->viewport()->contentsRect().left();
    const int top = (Panel3->height() - Label3->height()) / 2;
    Label3->move(left, top);
    Label4->move(left + 1, top + 1);
}

QWidget* TForm1::BuildSettingPage() {
    auto* page = new QWidget;

    Panel5 = new TPanel({}, page);
    BitBtn1 = new QPushButton(StandardIcon(this, QStyle::SP_DialogOpenButton),
                              QStringLiteral("Open Ini. File"), Panel5);
    BitBtn2 = new QPushButton(StandardIcon(this, QStyle::SP_DialogSaveButton),
                              QStringLiteral("Save to New"), Panel5);
    BitBtn3 = new QPushButton(StandardIcon(this, QStyle::SP_DialogApplyButton),
                              QStringLiteral("Over Write"), Panel5);
    Label2 = new QLabel(QStringLiteral("<<File Name>>"), Panel5);
    // Plain text, so a file name containing '<' shows as written.
    Label2->setTextFormat(Qt::PlainText);
    auto* strip = new QHBoxLayout(Panel5);
    strip->setContentsMargins(8, 4, 8, 4);
    strip->setSpacing(8);
    strip->addWidget(BitBtn1);
    strip->addWidget(BitBtn2);
    strip->addWidget(BitBtn3);
    strip->addSpacing(8);
    strip->addWidget(Label2, 1);

    Panel4 = new TPanel({}, page);
    // Two columns of BaudRates' captions, starting at the entry at index 12.
    Boundrate_RBox = new TRadioGroup(QStringLiteral("BoundRate"), Captions(BaudRates), 2, Panel4);
    Boundrate_RBox->SetItemIndex(12);
    OtherRate_Label = new QLabel(QStringLiteral("Other:"), Panel4);
    OtherRate_Box = new QComboBox(Panel4);
    // The editable box accepts any rate. NoInsert keeps typed rates out of the list, and index -1
    // starts it empty.
    OtherRate_Box->setEditable(true);
    OtherRate_Box->setInsertPolicy(QComboBox::NoInsert);
    for (const uint32_t rate : HigherBaudRates) {
        OtherRate_Box->addItem(QString::number(rate));
    }
    OtherRate_Box->setCurrentIndex(-1);
    // Digits only, at most ten, and empty is accepted, which the tooltip reads as the ticked rate.
    OtherRate_Box->setValidator(
        new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]{0,10}")), Panel4));
    OtherRate_Box->setToolTip(
        QStringLiteral("Any rate the port's driver takes; empty: the rate ticked above"));
    OtherRate_Label->setBuddy(OtherRate_Box);
    Label1 = new QLabel(QStringLiteral("Ports List"), Panel4);
    CommPortNoBox1 = new TCommPortNoBox(Panel4);
    CommPortNoBox1->setMinimumWidth(120);
    Label1->setBuddy(CommPortNoBox1);
    RadioGroup1 =
        new TRadioGroup(QStringLiteral("  Data Byte "), Captions(DataBitsChoices), 1, Panel4);
    // The data byte, parity and stop bit groups start at indexes 1, 2 and 0 of their choice lists.
    RadioGroup1->SetItemIndex(1);
    RadioGroup3 =
        new TRadioGroup(QStringLiteral(" Parity Bit "), Captions(ParityChoices), 1, Panel4);
    RadioGroup3->SetItemIndex(2);
    RadioGroup2 =
        new TRadioGroup(QStringLiteral(" Stop Bits"), Captions(StopBitsChoices), 1, Panel4);
    RadioGroup2->SetItemIndex(0);

    GroupBox3 = new QGroupBox(QStringLiteral(" Flow Cotrol "), Panel4);
    CheckBox7 = new QCheckBox(QStringLiteral("DTR/DSR"), GroupBox3);
    CheckBox8 = new QCheckBox(QStringLiteral("RTS/CTS"), GroupBox3);
    CheckBox9 = new QCheckBox(QStringLiteral("XON/XOFF"), GroupBox3);
    auto* flow = new QVBoxLayout(GroupBox3);
    flow->setContentsMargins(8, 4, 8, 4);
    flow->addWidget(CheckBox7);
    flow->addWidget(CheckBox8);
    flow->addWidget(CheckBox9);
    Reopen_Check = new QCheckBox(QStringLiteral("Reopen when the device returns"), Panel4);
    Charset_Label = new QLabel(QStringLiteral("Character Set"), Panel4);
    Charset_Box = new QComboBox(Panel4);
    Charset_Label->setBuddy(Charset_Box);

    PortStatusPanel = new TPanel(QStringLiteral("Port"), Panel4);
    PortStatusPanel->setFrameStyle(QFrame::Box | QFrame::Plain);
    PortStatusPanel->setMinimumHeight(28);
    // Wide enough for the longest report, so the page keeps its layout when
    // the report appears.
    PortStatusPanel->setMinimumWidth(
        PortStatusPanel->fontMetrics().horizontalAdvance(QStringLiteral("Open Com255 Success")) +
        16);
    TryPortOpenBtn = new QPushButton(StandardIcon(this, QStyle::SP_MediaPlay),
                                     QStringLiteral("Try Port Open"), Panel4);
    TryPortOpenBtn->setMinimumHeight(32);

    GroupBox4 = new QGroupBox(QStringLiteral(" Send Test Function "), Panel4);
    CheckBox10 = new QCheckBox(QStringLiteral("+ LF (0x0A)"), GroupBox4);
    CheckBox11 = new QCheckBox(QStringLiteral("+ CR (0x0D)"), GroupBox4);
    Label5 = new QLabel(QStringLiteral("Send Strings"), GroupBox4);
    // The default text keeps its leading and trailing blanks, and they are sent as typed.
    Edit3 = new TEdit(QStringLiteral(" Test String "), GroupBox4);
    Label5->setBuddy(Edit3);
    Button4 = new QPushButton(QStringLiteral("Sending"), GroupBox4);
    auto* sender = new QHBoxLayout(GroupBox4);
    sender->setContentsMargins(8, 4, 8, 8);
    sender->setSpacing(8);
    sender->addWidget(Label5);
    sender->addWidget(Edit3, 1);
    sender->addWidget(CheckBox10);
    sender->addWidget(CheckBox11);
    sender->addWidget(Button4);

    // Three columns: the rates on the left, then the port with its line settings, which takes the
    // spare width, then flow control, the reopen box, the charset, the status and the open button.
    auto* portBox = new QHBoxLayout;
    portBox->addWidget(Label1);
    portBox->addWidget(CommPortNoBox1, 1);
    auto* dataAndStop = new QVBoxLayout;
    dataAndStop->addWidget(RadioGroup1);
    dataAndStop->addWidget(RadioGroup2);
    auto* lineSettings = new QHBoxLayout;
    lineSettings->addLayout(dataAndStop);
    lineSettings->addWidget(RadioGroup3, 0, Qt::AlignTop);
    auto* middle = new QVBoxLayout;
    middle->addLayout(portBox);
    middle->addLayout(lineSettings);
    middle->addStretch(1);
    auto* right = new QVBoxLayout;
    right->addWidget(GroupBox3);
    right->addWidget(Reopen_Check);
    auto* charset = new QHBoxLayout;
    charset->addWidget(Charset_Label);
    charset->addWidget(Charset_Box, 1);
    right->addLayout(charset);
    right->addWidget(PortStatusPanel);
    right->addWidget(TryPortOpenBtn);
    right->addStretch(1);
    auto* columns = new QHBoxLayout;
    columns->setSpacing(12);
    auto* otherRate = new QHBoxLayout;
    otherRate->addWidget(OtherRate_Label);
    otherRate->addWidget(OtherRate_Box, 1);
    auto* rates = new QVBoxLayout;
    rates->addWidget(Boundrate_RBox);
    rates->addLayout(otherRate);
    rates->addStretch(1);
    columns->addLayout(rates);
    columns->addLayout(middle, 1);
    columns->addLayout(right);
    auto* area = new QVBoxLayout(Panel4);
    area->setContentsMargins(10, 8, 10, 10);
    area->setSpacing(10);
    area->addLayout(columns);
    area->addWidget(GroupBox4);
    area->addStretch(1);

    auto* layout = new QVBoxLayout(page);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(Panel5);
    layout->addWidget(Panel4, 1);
    return page;
}

void TForm1::BuildMenus() {
    PopupMenu_Memo1 = new QMenu(this);
    PopupMenu_Memo1->setToolTipsVisible(true);
    // ConnectClearUndo shows its Ctrl+C hint only when this shortcut is exactly Ctrl+C, so
    // changing the key here also ends the hint.
    ClearAll1 = AddMenuItem(PopupMenu_Memo1, Memo1, QStringLiteral("Clear All"),
                            QKeySequence(Qt::CTRL | Qt::Key_C),
                            StandardIcon(this, QStyle::SP_DialogResetButton));
    // NoteCleared quotes this shortcut's text in its status note, so the note follows any change
    // made here.
    UndoClear1 = AddMenuItem(PopupMenu_Memo1, Memo1, QStringLiteral("Undo Clear All"),
                             QKeySequence(Qt::CTRL | Qt::Key_Z));
    SelectAll1 = AddMenuItem(PopupMenu_Memo1, Memo1, QStringLiteral("Select All"),
                             QKeySequence(Qt::CTRL | Qt::Key_A));
    Copy1 = AddMenuItem(PopupMenu_Memo1, Memo1, QStringLiteral("Copy"),
                        QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_C));
    SavetoFile1 = AddMenuItem(PopupMenu_Memo1, Memo1, QStringLiteral("Save to File"),
                              QKeySequence(Qt::CTRL | Qt::Key_S),
                              StandardIcon(this, QStyle::SP_DialogSaveButton));
    // Ctrl+Shift: the console's Ctrl keys belong to the device.
    Find1 = AddMenuItem(PopupMenu_Memo1, Memo1, QStringLiteral("Find..."),
                        QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_F));
    BuildStampMenu();
    BuildZoomItems(PopupMenu_Memo1, Memo1, ZoomIn1, ZoomOut1, ZoomNormal1);
    PopupMenu_Memo1->addSeparator();
    AddLogItems(PopupMenu_Memo1, Memo1, LogtoFile1, LogStamped1, LogPlain1, LogPlainStamped1,
                StopLogging1);
    PopupMenu_Memo1->addSeparator();
    // Starts ticked. BuildCharsetControls inserts the charset submenu and "Wrap Long Lines" just
    // above it, so it must exist by then.
    BackspaceDel1 = AddMenuItem(PopupMenu_Memo1, Memo1, QStringLiteral("Backspace Sends DEL"), {});
    BackspaceDel1->setCheckable(true);
    BackspaceDel1->setChecked(true);
    ClosePort2 = AddMenuItem(PopupMenu_Memo1, Memo1, QStringLiteral("Close Port"),
                             QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_W));
    TellSize1 = AddMenuItem(PopupMenu_Memo1, Memo1, QStringLiteral("Tell the Board the Size"), {});
    // Built but hidden.
    TellSize1->setVisible(false);
    PopupMenu_Memo1->addSeparator();
    AddTransferItems(PopupMenu_Memo1, Memo1, SendFile1, ReceiveFile1, Paste1);
    // The same menu and its actions go on every view the console can show, so its keys act
    // whichever of them has focus. addActions takes the actions the menu holds at this point.
    AttachPopupMenu(Memo1, PopupMenu_Memo1);
    AttachPopupMenu(FilterView1, PopupMenu_Memo1);
    FilterView1->addActions(PopupMenu_Memo1->actions());
    for (QWidget* terminal :
         std::initializer_list<QWidget*>{Terminal1, TerminalText1, FilterView3}) {
        AttachPopupMenu(terminal, PopupMenu_Memo1);
        terminal->addActions(PopupMenu_Memo1->actions());
    }

    PopupMenu_Memo2 = new QMenu(this);
    PopupMenu_Memo2->setToolTipsVisible(true);
    // The same Ctrl+C as the console's Clear All. Scoped to Memo2, it acts only on the dump list.
    ClearAll2 = AddMenuItem(PopupMenu_Memo2, Memo2, QStringLiteral("Clear All"),
                            QKeySequence(Qt::CTRL | Qt::Key_C),
                            StandardIcon(this, QStyle::SP_DialogResetButton));
    UndoClear2 = AddMenuItem(PopupMenu_Memo2, Memo2, QStringLiteral("Undo Clear All"),
                             QKeySequence(Qt::CTRL | Qt::Key_Z));
    SelectALL2 = AddMenuItem(PopupMenu_Memo2, Memo2, QStringLiteral("Select ALL"),
                             QKeySequence(Qt::CTRL | Qt::Key_A));
    Copy2 = AddMenuItem(PopupMenu_Memo2, Memo2, QStringLiteral("Copy"),
                        QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_C));
    SavetoFile2 = AddMenuItem(PopupMenu_Memo2, Memo2, QStringLiteral("Save to File"),
                              QKeySequence(Qt::CTRL | Qt::Key_S),
                              StandardIcon(this, QStyle::SP_DialogSaveButton));
    Find2 = AddMenuItem(PopupMenu_Memo2, Memo2, QStringLiteral("Find..."),
                        QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_F));
    BuildZoomItems(PopupMenu_Memo2, Memo2, ZoomIn2, ZoomOut2, ZoomNormal2);
    PopupMenu_Memo2->addSeparator();
    AddLogItems(PopupMenu_Memo2, Memo2, LogtoFile2, LogStamped2, LogPlain2, LogPlainStamped2,
                StopLogging2);
    PopupMenu_Memo2->addSeparator();
    AddTransferItems(PopupMenu_Memo2, Memo2, SendFile2, ReceiveFile2, Paste2);
    AttachPopupMenu(Memo2, PopupMenu_Memo2);
    AttachPopupMenu(FilterView2, PopupMenu_Memo2);
    FilterView2->addActions(PopupMenu_Memo2->actions());

    // One action in both menus, so both show the same check state.
    ShowMacros1 = new QAction(QStringLiteral("Show Macros"), this);
    ShowMacros1->setCheckable(true);
    PopupMenu_Memo1->addSeparator();
    PopupMenu_Memo1->addAction(ShowMacros1);
    PopupMenu_Memo2->addSeparator();
    PopupMenu_Memo2->addAction(ShowMacros1);

    PopupMenu_Setting = new QMenu(this);
    PopupMenu_Setting->setToolTipsVisible(true);
    OpenIniFile1 = AddMenuItem(PopupMenu_Setting, Panel4, QStringLiteral("Open Ini. File"),
                               QKeySequence(Qt::CTRL | Qt::Key_O),
                               StandardIcon(this, QStyle::SP_DialogOpenButton));
    SavetoNew1 = AddMenuItem(PopupMenu_Setting, Panel4, QStringLiteral("Save to New"),
                             QKeySequence(Qt::CTRL | Qt::Key_N),
                             StandardIcon(this, QStyle::SP_DialogSaveButton));
    // Ctrl+S is also "Save to File" in both lists. Scoped to Panel4, it acts only on the port
    // page.
    OverWrite1 = AddMenuItem(PopupMenu_Setting, Panel4, QStringLiteral("Over Write"),
                             QKeySequence(Qt::CTRL | Qt::Key_S),
                             StandardIcon(this, QStyle::SP_DialogApplyButton));
    PopupMenu_Setting->addSeparator();
    ClosePort1 = AddMenuItem(PopupMenu_Setting, Panel4, QStringLiteral("Close Port"),
                             QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_W));
    AttachPopupMenu(Panel4, PopupMenu_Setting);
    // Last, because it inserts items in front of BackspaceDel1 and fills Charset_Box.
    BuildCharsetControls();
}

void TForm1::BuildComponents() {
    Comm1 = std::make_unique<TComm>();
    // Starts with a default-constructed flow-control set, and the three flow boxes start unticked.
    Comm1->SetFlowControls(TCommFlowControls());
    // Timer1 repeats. Timer1Timer stops it itself once the caret is placed.
    Timer1 = new QTimer(this);
    FBellTimer = new QTimer(this);
    FBellTimer->setSingleShot(true);
    FBellTimer->setInterval(150);
    FSizeTimer = new QTimer(this);
    FSizeTimer->setSingleShot(true);
    FSizeTimer->setInterval(1500);
    // Single-shot with no interval here, because ShowStatusNote starts it with each note's own
    // time.
    FNoteTimer = new QTimer(this);
    FNoteTimer->setSingleShot(true);
    FPortReturn = new PortReturnWatch(this, [this] { return ReopenReturnedPort(); });
    FTextSaves = new TextSaves(this, [this](const QString& progress) {
        // An empty progress text ends a save, and panel 4 returns to the log state.
        if (progress.isEmpty()) {
            ShowLogState();  // the panel's own text comes back
        } else {
            StatusBar1->SetPanelText(4, progress);
        }
    });
    OpenDialog1.DefaultExt = QStringLiteral("ini");
    // The filter lists description|pattern pairs, separated by '|'.
    OpenDialog1.Filter = QStringLiteral("Initial File|*.ini|All Files|*.*");
    SaveDialog1.DefaultExt = QStringLiteral("ini");
}

// A screen reader says a control's caption; an input without one is named by
// its label (the label's buddy), a display by the text it shows. Controls
// without a caption of their own also carry their designer name as
// description, for GUI automation.
void TForm1::DescribeForAccessibility() {
    const std::pair<QWidget*, const char*> described[] = {
        {CommPortNoBox1, "CommPortNoBox1"},
        {OtherRate_Box, "OtherRate_Box"},
        {Edit1, "Edit1"},
        {Edit2, "Edit2"},
        {Edit3, "Edit3"},
        {PortStatusPanel, "PortStatusPanel"},
        {Panel1, "Panel1"},
        {Panel2, "Panel2"},
        {Panel3, "Panel3"},
        {Panel4, "Panel4"},
        {Panel5, "Panel5"},
        {Label2, "Label2"},
        {Memo1, "Memo1"},
        {Memo2, "Memo2"},
        {Terminal1, "Terminal1"},
        {TerminalText1, "TerminalText1"},
        {StatusBar1, "StatusBar1"},
        {PageControl1, "PageControl1"},
    };
    for (const auto& [widget, name] : described) {
        // This sets a description, not a name: the name still comes from the caption or the buddy
        // label.
        widget->setAccessibleDescription(QString::fromLatin1(name));
    }
    for (int i = 0; i < StatusBar1->PanelCount(); ++i) {
        // The status panels are described as StatusPanel0, StatusPanel1 and so on, up to the panel
        // count.
        StatusBar1->Panel(i)->setAccessibleDescription(QStringLiteral("StatusPanel%1").arg(i));
    }
}
