#pragma once

#include <QFont>
#include <QGlyphRun>
#include <QHash>
#include <QRawFont>
#include <QString>
#include <optional>

class QPainter;
class QRect;

// A caption on one line, laid out: its glyphs, placed from the origin of the
// line's baseline; how far the line advances; and how wide it is, which is
// more when the last glyph reaches beyond its advance.
struct CaptionLine {
    QGlyphRun Glyphs;
    qreal Advance = 0;
    qreal Width = 0;
};

// Draws a one-line caption exactly as QPainter::drawText(rect, flags, text)
// does, without shaping it again: a caption that changes at every frame
// would otherwise be shaped anew each time. Each character's glyph and
// advance, and each pair's kerned advance, is shaped once, by the same text
// layout drawText uses, and kept; a caption is then placed by adding up
// advances. That is what drawText places for fonts that kern by pairs of
// glyphs, as the usual Latin fonts do; a font whose shaping of these
// characters looks further along the line than the next glyph is not
// looked for.
//
// Lay() answers nothing for a caption it cannot place exactly, and the
// caller draws that one with drawText: an empty caption, a character outside
// printable Latin-1 (controls, the soft hyphen, anything beyond U+00FF), one
// the font lacks, or a pair the font shapes into other glyphs (a ligature).
class CaptionGlyphs {
  public:
    // For the font the painter draws with on its device.
    explicit CaptionGlyphs(const QPainter& painter);

    // Whether the painter draws with that font at that resolution.
    bool Fits(const QPainter& painter) const;

    std::optional<CaptionLine> Lay(const QString& caption);

    // Draws the line where drawText would in the rectangle with the given
    // alignment (one line, left to right, no mnemonics), in the painter's
    // pen, clipped to the rectangle when drawText would clip it.
    void Draw(QPainter& painter, const QRect& rect, int alignment, const CaptionLine& line) const;

  private:
    struct Glyph {
        bool Usable = false;
        quint32 Index = 0;
        qreal Advance = 0;  // alone, or before the second of a pair
        qreal Width = 0;    // alone, at the end of a line
    };

    const Glyph& Single(char16_t character);
    const Glyph& Pair(char16_t first, char16_t second);
    // The glyphs drawText shapes the text into, and how far they advance,
    // when they come from the font itself.
    std::optional<CaptionLine> Shape(const QString& text) const;

    QFont font_;
    int dpi_;
    QRawFont rawFont_;
    qreal ascent_ = 0;
    qreal height_ = 0;
    QHash<char16_t, Glyph> singles_;
    QHash<quint32, Glyph> pairs_;
};
