#include "widgets/Panel.h"

#include <QLayout>
#include <QMouseEvent>

TPanel::TPanel(const QString& caption, QWidget* parent) : QLabel(parent) {
    setTextFormat(Qt::PlainText);
    setFrameStyle(QFrame::Panel | QFrame::Raised);
    setAlignment(Qt::AlignCenter);
    setText(caption);
}

void TPanel::SetCaption(const QString& caption) {
    // Setting a label's text relays it out and tells assistive technology,
    // which is worth skipping when nothing changes.
    if (caption != text()) {
        setText(caption);
    }
}

// A label sizes itself by its text alone; a panel also holds its controls.
QSize TPanel::sizeHint() const {
    const QSize caption = QLabel::sizeHint();
    return layout() != nullptr ? caption.expandedTo(layout()->totalSizeHint()) : caption;
}

QSize TPanel::minimumSizeHint() const {
    const QSize caption = QLabel::minimumSizeHint();
    return layout() != nullptr ? caption.expandedTo(layout()->totalMinimumSize()) : caption;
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
