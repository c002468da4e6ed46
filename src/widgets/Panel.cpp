#include "widgets/Panel.h"

#include <QLayout>
#include <QMouseEvent>
#include <QPainter>
#include <QStyle>
#include <QStyleOption>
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
    // An invalid colour would fill the panel black, under its black caption.
    colours.setColor(QPalette::Window,
                     color.isValid() ? color : QPalette().color(QPalette::Window));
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

bool TPanel::CaptionIsPlainText() const {
    // The label needs a text document for rich or selectable text, wraps,
    // underlines its buddy's shortcut; a style sheet has its own palette, and
    // a style may etch a disabled caption.
    const Qt::TextInteractionFlags selectable =
        Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard;
    return textFormat() == Qt::PlainText && (textInteractionFlags() & selectable) == 0 &&
           !wordWrap() && buddy() == nullptr && isEnabled() && !testAttribute(Qt::WA_StyleSheet);
}

// As the label places its text: inside the margin, and indented from the
// aligned sides by the indent, or by half an x when it has a frame and no
// indent.
QRect TPanel::CaptionRect() const {
    QRect rect = contentsRect().adjusted(margin(), margin(), -margin(), -margin());
    int indent = this->indent();
    if (indent < 0 && frameWidth() != 0) {
        indent = fontMetrics().horizontalAdvance(QLatin1Char('x')) / 2 - margin();
    }
    if (indent > 0) {
        const Qt::Alignment align = QStyle::visualAlignment(Qt::LeftToRight, alignment());
        if ((align & Qt::AlignLeft) != 0) {
            rect.setLeft(rect.left() + indent);
        }
        if ((align & Qt::AlignRight) != 0) {
            rect.setRight(rect.right() - indent);
        }
        if ((align & Qt::AlignTop) != 0) {
            rect.setTop(rect.top() + indent);
        }
        if ((align & Qt::AlignBottom) != 0) {
            rect.setBottom(rect.bottom() - indent);
        }
    }
    return rect;
}

void TPanel::paintEvent(QPaintEvent* event) {
    if (!CaptionIsPlainText()) {
        QLabel::paintEvent(event);
        return;
    }
    QPainter painter(this);
    if (!FGlyphs || !FGlyphs->Fits(painter)) {
        FGlyphs.emplace(painter);
    }
    const std::optional<CaptionLine> line = FGlyphs->Lay(text());
    if (!line) {
        painter.end();
        QLabel::paintEvent(event);
        return;
    }
    // A new caption repaints inside the frame, where the frame draws nothing.
    const int frame = frameWidth();
    if (!frameRect().adjusted(frame, frame, -frame, -frame).contains(event->rect())) {
        drawFrame(&painter);
    }
    QStyleOption option;
    option.initFrom(this);
    painter.setPen(QPen(option.palette.brush(foregroundRole()), painter.pen().widthF()));
    FGlyphs->Draw(painter, CaptionRect(), QStyle::visualAlignment(Qt::LeftToRight, alignment()),
                  *line);
}
