/*
 * Lays out a row of status labels, then a size grip, and floats a hidden note label over them. The
 * constructor builds one label per width in the list. A width above zero fixes the label's size.
 * Any other width makes the label stretch, and its text is cut to fit. Panel checks indexes for
 * PanelText and SetPanelText. ShowNote and HideNote switch the note on and off, and PlaceNote
 * moves it each time the bar is resized, so it keeps covering the panels while the labels under it
 * keep their own texts.
 */
#include "widgets/StatusBar.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QSizeGrip>
#include <algorithm>

#include "base/Exception.h"
#include "widgets/PlainToolTip.h"

TStatusBar::TStatusBar(const std::vector<int>& widths, QWidget* parent) : QFrame(parent) {
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 2, 0, 0);
    layout->setSpacing(2);
    bool stretched = false;
    for (int width : widths) {
        auto* panel = new QLabel(this);
        panel->setTextFormat(Qt::PlainText);
        panel->setFrameStyle(QFrame::StyledPanel | QFrame::Sunken);
        panel->setAlignment(Qt::AlignCenter);
        // A positive width fixes the panel; 0 or a negative width makes it share the spare room
        // with stretch factor 1.
        if (width > 0) {
            panel->setFixedWidth(width);
            layout->addWidget(panel);
        } else {
            // Its text is cut rather than widening the window.
            panel->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
            layout->addWidget(panel, 1);
            stretched = true;
        }
        FPanels.push_back(panel);
    }
    // With no stretching panel, a stretch takes the spare room, so the panels stay at the left and
    // the grip at the right.
    if (!stretched) {
        layout->addStretch(1);
    }
    layout->addWidget(new QSizeGrip(this), 0, Qt::AlignBottom | Qt::AlignRight);
    // One text line plus room for the sunken frames and the layout's top margin of 2.
    setFixedHeight(fontMetrics().height() + 10);
    // The note is a child of the bar but is not in the layout, so it can lie over the panels
    // without moving them.
    FNote = new QLabel(this);
    FNote->setTextFormat(Qt::PlainText);
    FNote->setFrameStyle(QFrame::StyledPanel | QFrame::Sunken);
    FNote->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    FNote->setIndent(6);
    // It fills its own background, so the panel texts under it do not show through.
    FNote->setAutoFillBackground(true);
    FNote->setAccessibleDescription(QStringLiteral("StatusNote"));
    FNote->hide();
}

QLabel* TStatusBar::Panel(int index) const {
    if (index < 0 || index >= PanelCount()) {
        throw ERangeError();
    }
    return FPanels[index];
}

QString TStatusBar::PanelText(int index) const {
    return Panel(index)->text();
}

void TStatusBar::SetPanelText(int index, const QString& text) {
    QLabel* panel = Panel(index);
    // Skipping an unchanged text avoids a relayout and a repaint when a caller sets the same text
    // over and over.
    if (panel->text() != text) {
        panel->setText(text);
    }
}

void TStatusBar::ShowNote(const QString& text) {
    // The tooltip carries the whole sentence, since the note's label may cut it; PlainToolTip
    // keeps a device's text from being read as markup.
    FNote->setText(text);
    FNote->setToolTip(PlainToolTip(text));
    // The note is placed before it is shown, because a resize may have happened while it was
    // hidden.
    PlaceNote();
    FNote->show();
    // Raising keeps it above the panels, which were created before it.
    FNote->raise();
}

void TStatusBar::HideNote() {
    FNote->hide();
    // Clearing drops the old text, so a later NoteText after HideNote can never return it.
    FNote->clear();
    FNote->setToolTip(QString());
}

QString TStatusBar::NoteText() const {
    // A hidden note counts as none, even while its label still holds text.
    return FNote->isHidden() ? QString() : FNote->text();
}

void TStatusBar::resizeEvent(QResizeEvent* event) {
    QFrame::resizeEvent(event);
    PlaceNote();
}

void TStatusBar::PlaceNote() {
    // The layout has placed the panels by the time the bar hears of a resize;
    // a hidden panel has no place, and the note ends at the last shown one.
    const QRect first = FPanels.front()->geometry();
    // The note starts at the second panel, leaving the first one visible; with a single panel it
    // covers that panel.
    const int left = FPanels.size() > 1 ? FPanels[1]->geometry().left() : first.left();
    int right = first.right();
    for (const QLabel* panel : FPanels) {
        if (!panel->isHidden()) {
            // The right edge is the furthest right of the panels that are shown, or the first
            // panel's edge if none of the others is shown.
            right = std::max(right, panel->geometry().right());
        }
    }
    FNote->setGeometry(QRect(QPoint(left, first.top()), QPoint(right, first.bottom())));
}
