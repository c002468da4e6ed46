/*
 * Paints a scroll bar by having the style draw the whole control into a stack of horizontal image
 * bands, then copying only the bands a paint event covers. paintEvent builds the style option,
 * marks the pressed or hovered part, and redraws the bands only when the Look of that option
 * differs from the last one drawn. The mouse handlers record which part the left button pressed,
 * so it stays sunken while held.
 */
#include "widgets/BandedScrollBar.h"

#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QStyleOptionSlider>
#include <algorithm>

#include "widgets/RasterBand.h"

BandedScrollBar::BandedScrollBar(Qt::Orientation orientation, QWidget* parent)
    : QScrollBar(orientation, parent) {}

// Asks the style which part of the scroll bar lies under a widget-local point.
QStyle::SubControl BandedScrollBar::ControlAt(const QPoint& point) const {
    QStyleOptionSlider option;
    initStyleOption(&option);
    return style()->hitTestComplexControl(QStyle::CC_ScrollBar, &option, point, this);
}

// Gathers what changes the drawn pixels: geometry, the slider's place and ends, state, hovered or
// pressed part, direction, palette (by cache key), style and pixel ratio.
BandedScrollBar::Look BandedScrollBar::LookOf(const QStyleOptionSlider& option) const {
    Look look;
    look.rect = option.rect;
    look.slider =
        style()->subControlRect(QStyle::CC_ScrollBar, &option, QStyle::SC_ScrollBarSlider, this);
    look.atMinimum = option.sliderValue == option.minimum;
    look.atMaximum = option.sliderValue == option.maximum;
    look.state = option.state;
    look.active = option.activeSubControls;
    look.direction = option.direction;
    look.palette = option.palette.cacheKey();
    look.style = style();
    look.ratio = devicePixelRatio();
    return look;
}

void BandedScrollBar::DrawBands(const QStyleOptionSlider& option) {
    // Each band is drawn into an image of its own: the style sets clips of
    // its own while it draws, so a clip on a painter would not hold it to
    // the band.
    const qreal ratio = devicePixelRatio();
    // Rounds up: a height of 250 in bands of 100 gives 3 bands, the last 50 tall.
    const int bands = (height() + kRasterBand - 1) / kRasterBand;
    bands_.resize(static_cast<size_t>(bands));
    for (int i = 0; i < bands; ++i) {
        const int top = i * kRasterBand;
        const QSize size(width(), std::min(kRasterBand, height() - top));
        QImage& band = bands_[static_cast<size_t>(i)];
        const QSize pixels = (QSizeF(size) * ratio).toSize();
        // An image is made again only when its pixel size changes; the fill clears it so no
        // earlier drawing shows through.
        if (band.size() != pixels) {
            band = QImage(pixels, QImage::Format_ARGB32_Premultiplied);
            band.setDevicePixelRatio(ratio);
        }
        band.fill(palette().color(QPalette::Window));
        QPainter painter(&band);
        // Shifting up by the band's top lets the style draw the full control while only the band's
        // rows land in the image.
        painter.translate(0, -top);
        style()->drawComplexControl(QStyle::CC_ScrollBar, &option, &painter, this);
    }
}

void BandedScrollBar::paintEvent(QPaintEvent* event) {
    QStyleOptionSlider option;
    initStyleOption(&option);
    option.subControls = QStyle::SC_All;
    // A held button keeps its part active and sunken even when the mouse leaves it; otherwise the
    // hovered part comes from the cursor.
    if (pressed_ != QStyle::SC_None) {
        option.activeSubControls = pressed_;
        option.state |= QStyle::State_Sunken;
    } else if (underMouse()) {
        option.activeSubControls = ControlAt(mapFromGlobal(QCursor::pos()));
    }
    const Look look = LookOf(option);
    if (bands_.empty() || !(look == drawn_)) {
        DrawBands(option);
        drawn_ = look;
    }
    // One band at a time, so no copy is tall enough for the thread pool.
    QPainter painter(this);
    const QRect area = event->rect();
    const int bands = static_cast<int>(bands_.size());
    // Only bands that meet the exposed rectangle are copied; the bounds are clamped so an area
    // past the last band draws nothing.
    const int first = std::max(0, area.top()) / kRasterBand;
    const int last = std::min(area.bottom() / kRasterBand, bands - 1);
    for (int i = first; i <= last; ++i) {
        painter.drawImage(QPoint(0, i * kRasterBand), bands_[static_cast<size_t>(i)]);
    }
}

void BandedScrollBar::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) {
        // Recorded before the base class handles the press, so any repaint it asks for already
        // shows the part sunken.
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
