#include "widgets/ControlGlyph.h"

#include <QFontMetricsF>
#include <QGuiApplication>
#include <QPainter>
#include <QRect>
#include <algorithm>

namespace {

// The box inside a cell: one pixel free at the right and the bottom, which
// keeps it apart from the cell beside it and the one below.
QRect BoxOf(const QRect& cell) {
    return cell.adjusted(0, 0, -1, -1);
}

}  // namespace

ControlGlyph::ControlGlyph(QSize cell) {
    for (int i = 0; i < 16; ++i) {
        FDigits[i] = QString(QLatin1Char("0123456789ABCDEF"[i]));
    }
    // A narrow cut of the general font: its digits suit the tall, narrow
    // bands, where a fixed-pitch font's slashed or dotted zero would read as
    // an eight. Every property is set, so that a painter does not complete
    // the font from the widget's own (a fixed-pitch or bold one).
    FDigitFont.setFamily(QGuiApplication::font().family());
    FDigitFont.setStretch(QFont::Condensed);
    FDigitFont.setWeight(QFont::Normal);
    FDigitFont.setStyle(QFont::StyleNormal);
    FDigitFont.setUnderline(false);
    FDigitFont.setLetterSpacing(QFont::AbsoluteSpacing, 0);
    FDigitFont.setKerning(false);
    // The largest digits that leave a pixel free above, between and below
    // them and on each side, so they stay apart and off the box's edges.
    const QRect box = BoxOf(QRect(QPoint(0, 0), cell));
    FDigitHeight = std::max(1, (box.height() - 3) / 2);
    for (int size = FDigitHeight * 2; size >= 4; --size) {
        FDigitFont.setPixelSize(size);
        const QFontMetricsF metrics(FDigitFont);
        FInk = metrics.tightBoundingRect(QStringLiteral("0123456789ABCDEF"));
        qreal widest = 0;
        for (int i = 0; i < 16; ++i) {
            FDigitWidths[i] = metrics.horizontalAdvance(FDigits[i]);
            widest = std::max(widest, metrics.tightBoundingRect(FDigits[i]).width());
        }
        if (widest + 2 <= box.width() && FInk.height() <= FDigitHeight) {
            break;
        }
    }
}

void ControlGlyph::Draw(QPainter& painter, const QRect& cell, uint8_t byte, const QColor& ink,
                        const QColor& paper) const {
    const QRect box = BoxOf(cell);
    painter.fillRect(box, ink);
    painter.save();
    painter.setClipRect(box, Qt::IntersectClip);
    painter.setFont(FDigitFont);
    painter.setPen(paper);
    // Each digit is centred in its band: the upper one a pixel below the box's
    // top, the lower one a pixel above its bottom. Whole pixels keep them sharp.
    const int bandTops[2] = {box.top() + 1, box.bottom() - FDigitHeight};
    const int digits[2] = {byte >> 4, byte & 0xF};
    for (int i = 0; i < 2; ++i) {
        const int x = qRound(box.left() + (box.width() - FDigitWidths[digits[i]]) / 2);
        const int baseline = qRound(bandTops[i] + (FDigitHeight - FInk.height()) / 2 - FInk.top());
        painter.drawText(QPoint(x, baseline), FDigits[digits[i]]);
    }
    painter.restore();
}
