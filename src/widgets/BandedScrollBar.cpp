#include "widgets/BandedScrollBar.h"

#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QStyleOptionSlider>
#include <algorithm>

#include "widgets/RasterBand.h"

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
        option.activeSubControls = ControlAt(mapFromGlobal(QCursor::pos()));
    }
    // Each band is drawn into an image of its own: the style sets clips of
    // its own while it draws, so a clip on the widget's painter would not
    // hold it to the band.
    const qreal ratio = devicePixelRatio();
    QPainter painter(this);
    const QRect area = event->rect();
    for (int top = area.top(); top <= area.bottom(); top += kRasterBand) {
        const QRect band(0, top, width(), std::min(kRasterBand, area.bottom() + 1 - top));
        const QSize pixels = (QSizeF(band.size()) * ratio).toSize();
        if (band_.size() != pixels) {
            band_ = QImage(pixels, QImage::Format_ARGB32_Premultiplied);
            band_.setDevicePixelRatio(ratio);
        }
        band_.fill(palette().color(QPalette::Window));
        QPainter bandPainter(&band_);
        bandPainter.translate(0, -top);
        style()->drawComplexControl(QStyle::CC_ScrollBar, &option, &bandPainter, this);
        bandPainter.end();
        painter.drawImage(band.topLeft(), band_);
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
        update();
    }
    QScrollBar::mouseReleaseEvent(event);
}
