#include "widgets/CaptionGlyphs.h"

#include <QPaintDevice>
#include <QPainter>
#include <QTextLayout>
#include <QTransform>

namespace {

// The characters laid out here: printable Latin-1 without the soft hyphen,
// which a text layout shows only where it breaks a line.
bool Placeable(char16_t character) {
    return (character >= 0x20 && character < 0x7F) ||
           (character >= 0xA0 && character <= 0xFF && character != 0xAD);
}

// Lays the text out on one line as drawText does, so that the line's glyphs
// and metrics are the ones drawText draws.
struct OneLine {
    OneLine(const QString& text, const QFont& font) : layout(text, font) {
        QTextOption option;
        option.setTextDirection(Qt::LeftToRight);
        option.setFlags(QTextOption::IncludeTrailingSpaces);
        layout.setTextOption(option);
        layout.beginLayout();
        line = layout.createLine();
        line.setLineWidth(0x01000000);
        layout.endLayout();
    }
    QTextLayout layout;
    QTextLine line;
};

}  // namespace

CaptionGlyphs::CaptionGlyphs(const QPainter& painter)
    : font_(painter.font()),
      dpi_(painter.device()->logicalDpiY()),
      rawFont_(QRawFont::fromFont(font_)) {
    // drawText stacks lines by their ascent and descent, not their height
    // in whole pixels.
    const OneLine x(QStringLiteral("x"), font_);
    ascent_ = x.line.ascent();
    height_ = x.line.ascent() + x.line.descent();
}

bool CaptionGlyphs::Fits(const QPainter& painter) const {
    // Fonts that differ in resolution alone compare equal.
    return painter.font() == font_ && painter.device()->logicalDpiY() == dpi_;
}

std::optional<CaptionLine> CaptionGlyphs::Shape(const QString& text) const {
    const OneLine shaped(text, font_);
    const QList<QGlyphRun> runs = shaped.layout.glyphRuns();
    if (runs.size() != 1 || runs.front().rawFont() != rawFont_ ||
        runs.front().glyphIndexes().size() != text.size()) {
        return std::nullopt;
    }
    return CaptionLine{runs.front(), shaped.line.horizontalAdvance(),
                       shaped.line.naturalTextWidth()};
}

const CaptionGlyphs::Glyph& CaptionGlyphs::Single(char16_t character) {
    const auto known = singles_.constFind(character);
    if (known != singles_.cend()) {
        return *known;
    }
    Glyph glyph;
    if (Placeable(character)) {
        if (const std::optional<CaptionLine> shaped = Shape(QString(QChar(character)))) {
            glyph = {shaped->Glyphs.glyphIndexes().front() != 0,
                     shaped->Glyphs.glyphIndexes().front(), shaped->Advance, shaped->Width};
        }
    }
    return *singles_.insert(character, glyph);
}

const CaptionGlyphs::Glyph& CaptionGlyphs::Pair(char16_t first, char16_t second) {
    const quint32 key = (quint32(first) << 16) | second;
    const auto known = pairs_.constFind(key);
    if (known != pairs_.cend()) {
        return *known;
    }
    Glyph glyph;
    // Copies: looking the second up may move the first.
    const Glyph alone = Single(first);
    const Glyph next = Single(second);
    if (alone.Usable && next.Usable) {
        const QChar text[] = {QChar(first), QChar(second)};
        if (const std::optional<CaptionLine> shaped = Shape(QString(text, 2))) {
            const QList<quint32> indexes = shaped->Glyphs.glyphIndexes();
            const QList<QPointF> positions = shaped->Glyphs.positions();
            // Kerning moves the second glyph along the line, nothing else.
            glyph.Usable = indexes == QList<quint32>{alone.Index, next.Index} &&
                           positions.back().y() == positions.front().y();
            glyph.Index = alone.Index;
            glyph.Advance = positions.back().x() - positions.front().x();
        }
    }
    return *pairs_.insert(key, glyph);
}

std::optional<CaptionLine> CaptionGlyphs::Lay(const QString& caption) {
    if (caption.isEmpty()) {
        return std::nullopt;
    }
    QList<quint32> indexes(caption.size());
    QList<QPointF> positions(caption.size());
    CaptionLine line;
    qreal x = 0;
    for (qsizetype i = 0; i < caption.size(); ++i) {
        const char16_t character = caption.at(i).unicode();
        const Glyph& glyph = i + 1 < caption.size() ? Pair(character, caption.at(i + 1).unicode())
                                                    : Single(character);
        if (!glyph.Usable) {
            return std::nullopt;
        }
        indexes[i] = glyph.Index;
        positions[i] = QPointF(x, 0);
        if (i + 1 == caption.size()) {
            line.Width = x + glyph.Width;
        }
        x += glyph.Advance;
    }
    line.Glyphs.setRawFont(rawFont_);
    line.Glyphs.setGlyphIndexes(indexes);
    line.Glyphs.setPositions(positions);
    line.Advance = x;
    return line;
}

void CaptionGlyphs::Draw(QPainter& painter, const QRect& rect, int alignment,
                         const CaptionLine& line) const {
    const QRectF r(rect);
    // drawText rounds a centred line's offset to whole device pixels where
    // the painter only scales, and draws it from the unrounded offset.
    const QTransform& transform = painter.transform();
    const bool scaledOnly = transform.type() <= QTransform::TxScale;
    qreal top = 0;
    if ((alignment & Qt::AlignBottom) != 0) {
        top = r.height() - height_;
    } else if ((alignment & Qt::AlignVCenter) != 0) {
        top = (r.height() - height_) / 2;
        if (scaledOnly && transform.m22() != 0) {
            top = -qRound(-top * transform.m22()) / transform.m22();
        }
    }
    // It places the line by its advance, and clips it when its width
    // (placed as if it were the advance) leaves the rectangle.
    qreal boundsLeft = 0;
    qreal left = 0;
    if ((alignment & Qt::AlignRight) != 0) {
        boundsLeft = r.width() - line.Width;
        left = r.width() - line.Advance;
    } else if ((alignment & Qt::AlignHCenter) != 0) {
        boundsLeft = (r.width() - line.Width) / 2;
        if (scaledOnly && transform.m11() != 0) {
            boundsLeft = qRound(boundsLeft * transform.m11()) / transform.m11();
        }
        left = (r.width() - line.Advance) / 2;
    }
    const bool clip = !r.contains(QRectF(r.x() + boundsLeft, r.y() + top, line.Width, height_));
    if (clip) {
        painter.save();
        painter.setClipRect(r, Qt::IntersectClip);
    }
    // It cuts the line's origin to the 64ths of a pixel glyphs are placed
    // in (towards zero), then adds the glyphs' places to it; adding first
    // would cut a glyph left of zero the other way.
    const auto sixtyFourths = [](qreal v) { return int(v * 64) / 64.0; };
    painter.drawGlyphRun(QPointF(sixtyFourths(r.x() + left), sixtyFourths(r.y() + top + ascent_)),
                         line.Glyphs);
    if (clip) {
        painter.restore();
    }
}
