#pragma once

#include <QImage>
#include <QPoint>
#include <QRawFont>
#include <QRect>
#include <QRgb>
#include <QSize>
#include <array>
#include <cstdint>
#include <memory>
#include <vector>

class ControlGlyph;
class QPainter;

// Draws rows of fixed-pitch cells by copying pixels. At a device's full rate a
// byte view repaints every visible cell many times a second, and blending each
// glyph into place anew cost more than everything else the window did; a
// cell's picture is the same every time, so it is drawn once per byte and
// pair of colours and copied after that.
//
// A picture is exactly what drawing its byte into the cell over the paper
// gives: the cell font's glyph at the cell's baseline in the ink, or a
// control byte's box (ControlGlyph). Many fonts' glyphs reach a little into
// the cells to their right (a cell is the font's advance rounded down):
// that ink is blended into the row once all its cells are there. A byte
// whose glyph reaches elsewhere (above, below, left, or in colour from
// subpixel smoothing), or that the cell font has no glyph for, has no
// picture: Put refuses it and the caller draws it once the rows are on the
// screen (over the rows its ink reaches into, as drawing in place would).
// Blended after its neighbours rather than before, a glyph's ink may round a
// pixel it shares with one of them a step the other way; nothing else
// differs.
//
// Pictures are kept for at most MaxColourPairs pairs of colours (at most
// 156 kB a pair at 8x19 pixels, only what is drawn of it in memory). A new
// pair takes the place of one the current paint has not used; when every
// kept pair is in use, the new one gets none and its cells are refused, so a
// screen of many colours costs what it did before rather than drawing
// pictures over and over.
//
// Works on a painter without scaling or rotation (BeginPaint says so); a
// painter on a high-density screen or a printer is left to draw as before.
class GlyphCells {
  public:
    static constexpr int MaxColourPairs = 32;

    // Forgets every picture; later ones use this font (glyphOf: the glyph of
    // each byte, 0 for none), cell size, baseline and control boxes. controls
    // must outlive its use here.
    void SetFont(const QRawFont& font, const std::array<quint32, 256>& glyphOf, QSize cell,
                 int ascent, const ControlGlyph* controls);

    // Starts a paint of rows in a view of size; false when painter cannot
    // take copied pixels (then Put refuses everything). Where the painter
    // draws into an image limited by no more than one rectangle, the rows go
    // straight into it; else each row is put together apart and drawn whole.
    bool BeginPaint(const QPainter& painter, QSize size);

    // The pair of colours for Put; -1 when none can be kept now.
    int Colours(QRgb ink, QRgb paper);

    // Starts the row at y: nothing of it is drawn yet.
    void BeginRow(int y);
    // Puts byte's picture in colours in the row at x (pixels, may be partly
    // or wholly outside the row); false when it has none and nothing was
    // put.
    bool Put(int colours, int x, uint8_t byte);
    // Puts paper in width pixels of the row from x.
    void Fill(int x, int width, QRgb paper);
    // Draws the row, the view's whole width: what was put, and background
    // where nothing was.
    void EndRow(QPainter& painter, QRgb background);

  private:
    // Inside: the glyph's ink stays in its cell. Spills: some reaches the
    // cells to its right on the same rows, in grey (spill_ has it). Apart:
    // it reaches elsewhere or in colour; no picture.
    enum class Shape : uint8_t { Unknown, Inside, Spills, Apart };
    enum class State : uint8_t { Unknown, Ready, None };
    struct Pair {
        QRgb ink = 0;
        QRgb paper = 0;
        uint64_t lastPaint = 0;
        std::array<State, 256> state{};
        // 256 pictures, each cell-sized, rows packed; left uninitialised, so
        // the memory of pictures never drawn is not taken.
        std::unique_ptr<uint32_t[]> pixels;
    };

    // A pixel of a glyph's ink outside its cell: where from the cell's top
    // left, and how much of the ink (0..255).
    struct SpillPixel {
        int dx;
        int dy;
        int coverage;
    };
    // A cell put on the current row whose glyph spills.
    struct RowSpill {
        int x;
        uint8_t byte;
        QRgb ink;
    };

    // Pixels [left, left + width) of the row's lines in bits_, clipped: a
    // picture's (pixels: its top line, from its first column shown; its
    // lines are a cell's width apart) or paper.
    struct Piece {
        int left;
        int width;
        const uint32_t* pixels;
        QRgb paper;
    };

    // Whether byte can have a picture (its shape worked out once a font).
    bool HasPicture(uint8_t byte);
    // Adds the row's view pixels [from, to) to its pieces, clipped.
    void AddPiece(int from, int to, const uint32_t* pixels, QRgb paper);
    // Writes the row's pieces where they go.
    void WriteRow();
    // Blends a spilling glyph's ink outside its cell into the row.
    void BlendSpill(const RowSpill& spill);
    // Draws byte as it would be drawn in its cell, at the image's top left.
    void DrawByte(QPainter& painter, uint8_t byte, QRgb ink, QRgb paper) const;
    bool MakePicture(Pair& pair, uint8_t byte);
    // Widens the row's drawn span to [x, x + width) within the row.
    void Touch(int x, int width);
    // The line of bits_ that shows the row's top.
    int RowTop() const;

    QRawFont font_;
    std::array<quint32, 256> glyphOf_{};
    std::array<Shape, 256> shape_{};
    std::array<std::vector<SpillPixel>, 256> spill_;
    std::vector<Piece> rowPieces_;
    std::vector<RowSpill> rowSpills_;
    QSize cell_;
    int ascent_ = 0;
    const ControlGlyph* controls_ = nullptr;

    std::vector<Pair> pairs_;
    uint64_t paint_ = 0;
    bool copying_ = false;
    bool direct_ = false;  // writing into the painter's image
    int width_ = 0;        // of the view
    QImage row_;           // the row being put together when not direct_, Format_RGB32
    // Where pixels are written: the painter's image or row_; origin_ is where
    // the view's top left is in it (row_: the row's), clip_ what may change.
    uchar* bits_ = nullptr;
    qsizetype stride_ = 0;
    QPoint origin_;
    QRect clip_;
    int rowY_ = 0;
    int drawnFrom_ = 0;
    int drawnTo_ = 0;
};
