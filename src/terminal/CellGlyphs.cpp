/*
 * Maps characters to glyph indexes of one QRawFont, ASCII all at construction into an array and
 * other characters lazily into a map, then draws each row as a single QGlyphRun. Glyph 0 means
 * "none", whether the lookup failed or the font lacks the glyph. Such characters go to
 * QPainter::drawText instead.
 */
#include "terminal/CellGlyphs.h"

#include <QGlyphRun>
#include <QPainter>
#include <QString>

CellGlyphs::CellGlyphs(const QFont& font, int charWidth, int ascent)
    : font_(font), raw_(QRawFont::fromFont(font)), charWidth_(charWidth), ascent_(ascent) {
    if (!raw_.isValid()) {
        return;
    }
    QString ascii;
    for (int c = 0; c < 128; ++c) {
        ascii.append(QChar(c));
    }
    const QList<quint32> glyphs = raw_.glyphIndexesForString(ascii);
    // Guards against the lookup returning fewer or more indexes than characters.
    for (qsizetype c = 0; c < glyphs.size() && c < 128; ++c) {
        ascii_[static_cast<size_t>(c)] = glyphs[c];
    }
}

quint32 CellGlyphs::GlyphOf(char32_t ch) {
    if (ch < 128) {
        return ascii_[ch];
    }
    const auto found = others_.find(ch);
    if (found != others_.end()) {
        return found->second;
    }
    quint32 glyph = 0;
    if (raw_.isValid()) {
        const QList<quint32> glyphs = raw_.glyphIndexesForString(QString::fromUcs4(&ch, 1));
        // A lookup giving anything but exactly one glyph counts as none; the 0 is cached too, so
        // the miss is not looked up again.
        glyph = glyphs.size() == 1 ? glyphs[0] : 0;
    }
    others_.emplace(ch, glyph);
    return glyph;
}

void CellGlyphs::Draw(QPainter& painter, const std::vector<char32_t>& chars,
                      const std::vector<int>& cells, int x, int y) {
    glyphs_.clear();
    positions_.clear();
    for (size_t k = 0; k < chars.size(); ++k) {
        const char32_t ch = chars[k];
        if (ch == 0 || ch == U' ') {
            continue;
        }
        const quint32 glyph = GlyphOf(ch);
        const int cellX = cells[k] * charWidth_;
        if (glyph == 0) {
            painter.setFont(font_);
            painter.drawText(x + cellX, y + ascent_, QString::fromUcs4(&ch, 1));
            continue;
        }
        glyphs_.append(glyph);
        // Positions are relative to the run's origin given at drawGlyphRun: cell 3 with charWidth
        // 8 becomes x offset 24, drawn at (x + 24, y + ascent).
        positions_.append(QPointF(cellX, 0));
    }
    if (glyphs_.isEmpty()) {
        return;
    }
    QGlyphRun run;
    run.setRawFont(raw_);
    run.setGlyphIndexes(glyphs_);
    run.setPositions(positions_);
    painter.drawGlyphRun(QPointF(x, y + ascent_), run);
}
