#include "widgets/Panel.h"

#include <QLayout>
#include <QMouseEvent>
#include <algorithm>

TPanel::TPanel(const QString& caption, QWidget* parent) : QLabel(parent) {
    setTextFormat(Qt::PlainText);
    setFrameStyle(QFrame::Panel | QFrame::Raised);
    setAlignment(Qt::AlignCenter);
    setText(caption);
    // The controls are laid out on the whole panel, not in its contents.
    setAttribute(Qt::WA_LayoutOnEntireRect);
}

void TPanel::SetCaption(const QString& caption) {
    // Setting a label's text relays it out and tells assistive technology,
    // which is worth skipping when nothing changes.
    if (caption != text()) {
        setText(caption);
    }
}

// A label sizes itself by its text alone; a panel also holds its controls.
// Both would count the margins that keep the caption beside the controls.
QSize TPanel::sizeHint() const {
    const QSize caption = QLabel::sizeHint() - MarginsSize();
    return layout() != nullptr ? caption.expandedTo(layout()->totalSizeHint() - MarginsSize())
                               : caption;
}

QSize TPanel::minimumSizeHint() const {
    const QSize caption = QLabel::minimumSizeHint() - MarginsSize();
    return layout() != nullptr ? caption.expandedTo(layout()->totalMinimumSize() - MarginsSize())
                               : caption;
}

QSize TPanel::MarginsSize() const {
    const QMargins margins = contentsMargins();
    return {margins.left() + margins.right(), margins.top() + margins.bottom()};
}

bool TPanel::event(QEvent* event) {
    // The layout has placed the controls by the time the panel hears of
    // either event.
    const bool handled = QLabel::event(event);
    if (event->type() == QEvent::LayoutRequest || event->type() == QEvent::Resize) {
        KeepCaptionBesideControls();
    }
    return handled;
}

void TPanel::KeepCaptionBesideControls() {
    if (layout() == nullptr || (alignment() & Qt::AlignLeft) == 0) {
        return;
    }
    int controls = width();
    for (int i = 0; i < layout()->count(); ++i) {
        const QWidget* control = layout()->itemAt(i)->widget();
        if (control != nullptr && !control->isHidden()) {
            controls = std::min(controls, control->x());
        }
    }
    // The frame's own width on the right, as the contents see it.
    const int frame = width() - 1 - contentsRect().right() - contentsMargins().right();
    setContentsMargins(0, 0, std::max(0, width() - frame - controls), 0);
}

void TPanel::SetColor(const QColor& color) {
    FColor = color;
    QPalette colours = palette();
    colours.setColor(QPalette::Window, color);
    setPalette(colours);
    setAutoFillBackground(true);
}

// A label ignores mouse presses, and then never sees the release: take the
// left button's press so the release comes here.
void TPanel::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) {
        QLabel::mousePressEvent(event);
        return;
    }
    FPressed = true;
    event->accept();
}

void TPanel::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) {
        QLabel::mouseReleaseEvent(event);
        return;
    }
    const bool click = FPressed && rect().contains(event->position().toPoint());
    FPressed = false;
    event->accept();
    if (click) {
        emit Click();
    }
}
