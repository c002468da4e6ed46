// Zoom: one font size for the console, the dump list and the terminal, kept
// in the settings. The character cell follows the font, and with it the
// caret's grid, the dump's column header and the terminal's least size.

#include <QAction>
#include <QCheckBox>
#include <QMenu>
#include <QTimer>
#include <algorithm>

#include "app/EventHandler.h"
#include "find/FilterView.h"
#include "mainwindow/MainWindow.h"
#include "terminal/TerminalView.h"
#include "widgets/Memo.h"

namespace {

constexpr int kLeastPixels = 6;
constexpr int kMostPixels = 72;

QAction* AddZoomItem(QMenu* menu, QWidget* carrier, const QString& caption) {
    QAction* action = menu->addAction(caption);
    action->setShortcutContext(Qt::WidgetWithChildrenShortcut);
    carrier->addAction(action);
    return action;
}

// Ctrl with each key, or Ctrl+Shift; "+" is typed with Shift on many
// layouts, "=" is the same key without it.
QList<QKeySequence> Keys(bool shift, std::initializer_list<Qt::Key> keys) {
    QList<QKeySequence> sequences;
    for (const Qt::Key key : keys) {
        sequences.append(shift ? QKeySequence(Qt::CTRL | Qt::SHIFT | key)
                               : QKeySequence(Qt::CTRL | key));
    }
    return sequences;
}

// Shift+Plus is Plus as typed on many layouts; with the control keys the
// device's, Ctrl+Shift+Equal is the same key.
QList<QKeySequence> ZoomInKeys(bool terminal) {
    return terminal ? Keys(true, {Qt::Key_Plus, Qt::Key_Equal})
                    : Keys(false, {Qt::Key_Plus, Qt::Key_Equal}) + Keys(true, {Qt::Key_Plus});
}

}  // namespace

void TForm1::BuildZoomItems(QMenu* Menu, QWidget* Carrier, QAction*& In, QAction*& Out,
                            QAction*& Normal) {
    Menu->addSeparator();
    In = AddZoomItem(Menu, Carrier, QStringLiteral("Zoom In"));
    Out = AddZoomItem(Menu, Carrier, QStringLiteral("Zoom Out"));
    Normal = AddZoomItem(Menu, Carrier, QStringLiteral("Normal Size"));
    In->setShortcuts(ZoomInKeys(false));
    Out->setShortcuts(Keys(false, {Qt::Key_Minus}));
    Normal->setShortcuts(Keys(false, {Qt::Key_0}));
}

void TForm1::ShowZoomKeys(bool Terminal) {
    ZoomIn1->setShortcuts(ZoomInKeys(Terminal));
    ZoomOut1->setShortcuts(Keys(Terminal, {Qt::Key_Minus}));
    ZoomNormal1->setShortcuts(Keys(Terminal, {Qt::Key_0, Qt::Key_ParenRight}));
}

void TForm1::ConnectZoom() {
    for (QAction* in : {ZoomIn1, ZoomIn2}) {
        ConnectHandler(in, &QAction::triggered, this, [this] { ZoomBy(1); });
    }
    for (QAction* out : {ZoomOut1, ZoomOut2}) {
        ConnectHandler(out, &QAction::triggered, this, [this] { ZoomBy(-1); });
    }
    for (QAction* normal : {ZoomNormal1, ZoomNormal2}) {
        ConnectHandler(normal, &QAction::triggered, this, [this] { SetFontPixels(0); });
    }
}

void TForm1::ZoomBy(int Step) {
    const int now = FFontPixels == 0 ? DesignedFontPixels : FFontPixels;
    SetFontPixels(now + Step);
}

void TForm1::SetFontPixels(int Pixels) {
    const int size =
        Pixels == 0 ? DesignedFontPixels : std::clamp(Pixels, kLeastPixels, kMostPixels);
    const int wanted = size == DesignedFontPixels ? 0 : size;
    if (wanted == FFontPixels) {
        return;
    }
    FFontPixels = wanted;
    const std::initializer_list<QWidget*> views = {
        Memo1, Memo2, TerminalText1, FilterView1, FilterView2, FilterView3, Terminal1};
    for (QWidget* view : views) {
        QFont font = view->font();
        font.setPixelSize(size);
        view->setFont(font);
    }
    FitTerminalMinimum();
    FitDumpHeader();
    if (FCaretPlaced) {
        // The caret placed on the old cell grid goes to the new one.
        FCaretPlaced = false;
        Timer1Timer(Timer1);
    }
}
