#pragma once

#include <QFont>
#include <QPointF>
#include <QRawFont>
#include <array>
#include <unordered_map>
#include <vector>

class QPainter;

// Draws characters at fixed cell positions as one font's glyphs, without Qt's
// text shaping at every frame (the same technique as the console's views):
// glyph indexes are looked up once per character and font and kept. A
// character the font has no glyph for is drawn through Qt's text layout,
// which finds it in another font.
//
// A run is given as characters and the cell each starts at; blanks (0 and
// space) are skipped. Nothing throws but allocation.
class CellGlyphs {
  public:
    CellGlyphs() = default;
    // Glyphs of font for cells charWidth pixels wide, baseline at ascent.
    CellGlyphs(const QFont& font, int charWidth, int ascent);

    // Draws chars[k] at cell cells[k] of the row whose top-left is (x, y),
    // in the painter's pen.
    void Draw(QPainter& painter, const std::vector<char32_t>& chars, const std::vector<int>& cells,
              int x, int y);

  private:
    quint32 GlyphOf(char32_t ch);

    QFont font_;
    QRawFont raw_;
    int charWidth_ = 8;
    int ascent_ = 12;
    std::array<quint32, 128> ascii_{};  // looked up at once; 0: none
    std::unordered_map<char32_t, quint32> others_;
    QList<quint32> glyphs_;  // reused between runs
    QList<QPointF> positions_;
};
