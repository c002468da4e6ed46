/*
 * A scroll bar that paints in horizontal bands of kRasterBand rows, drawing the whole styled
 * control once per band under a clip. It remembers the sub-control pressed with the left button so
 * that part shows sunken while held.
 */
#include "platform/BandedScrollBar.h"

#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QStyleOptionSlider>
#include <algorithm>

#include "platform/RasterBand.h"

BandedScrollBar::BandedScrollBar(Qt::Orientation orientation, QWidget* parent)
    : QScrollBar(orientation, parent) {}

QStyle::SubControl BandedScrollBar::ControlAt(const QPoint& point) const {
    QStyleOptionSlider option;
    initStyleOption(&option);
    return style()->hitTestComplexControl(QStyle::CC_ScrollBar, &option, point, this);
}

void BandedScrollBar::paintEvent(QPaintEvent* event) {
    QStyleOptionSlider option;
    initStyleOption(&option);
    option.subControls = QStyle::SC_All;
    if (pressed_ != QStyle::SC_None) {
        option.activeSubControls = pressed_;
        option.state |= QStyle::State_Sunken;
    } else if (underMouse()) {
        // With no press, the part under the cursor is shown as hovered.
        option.activeSubControls = ControlAt(mapFromGlobal(QCursor::pos()));
    }
    QPainter painter(this);
    const QRect area = event->rect();
    for (int top = area.top(); top <= area.bottom(); top += kRasterBand) {
        painter.setClipRect(
            QRect(area.left(), top, area.width(), std::min(kRasterBand, area.bottom() + 1 - top)));
        style()->drawComplexControl(QStyle::CC_ScrollBar, &option, &painter, this);
    }
}

void BandedScrollBar::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) {
        pressed_ = ControlAt(event->position().toPoint());
    }
    QScrollBar::mousePressEvent(event);
}

void BandedScrollBar::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) {
        pressed_ = QStyle::SC_None;
        // Repaints so the released part drops its sunken look.
        update();
    }
    QScrollBar::mouseReleaseEvent(event);
}
