#pragma once

#include <QColor>
#include <QFont>
#include <QRectF>
#include <QSize>
#include <QString>
#include <array>
#include <cstdint>

class QPainter;
class QRect;

// How the byte views (the console, the dump list and the edit box's line)
// draw a byte that has no visible Latin-1 character: the C0 controls
// 0x00..0x1F, DEL 0x7F and the C1 controls 0x80..0x9F. Such a byte fills its
// fixed-pitch cell with a box in the ink colour holding its two hexadecimal
// digits, one above the other, in the paper colour: BEL shows "07", ESC "1B",
// SOH "01", the codes the hex dump and the edit box's buttons show. Drawing
// needs no font beyond the digits, which every font has. The box leaves one
// pixel free at the right and the bottom, so that neighbouring control bytes
// stay apart, and nothing is drawn outside the cell.
class ControlGlyph {
  public:
    // True for the bytes drawn as a glyph box; the others are drawn as their
    // Latin-1 character.
    static bool IsControl(uint8_t byte) { return byte < 0x20 || (byte >= 0x7F && byte <= 0x9F); }

    // Glyphs for cells of the given size, with digits as large as the cell
    // allows.
    explicit ControlGlyph(QSize cell);

    // Draws byte as a glyph box in cell (of the size given above; the painter
    // keeps its pen, font and clip). Ink is the colour of ordinary text in
    // that cell, paper its background.
    void Draw(QPainter& painter, const QRect& cell, uint8_t byte, const QColor& ink,
              const QColor& paper) const;

  private:
    QFont FDigitFont;
    int FDigitHeight = 1;  // pixels of the band each digit is centred in
    QRectF FInk;           // what any digit covers, from its baseline
    std::array<QString, 16> FDigits;
    std::array<qreal, 16> FDigitWidths{};
};
