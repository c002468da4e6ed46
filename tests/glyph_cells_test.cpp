// Rows of cells drawn by copying pictures must look as the same cells drawn in
// place, glyph by glyph: the same pixels, but where a glyph that reaches into
// its neighbour is blended after the neighbour rather than before, which can
// round a shared edge pixel one step the other way.

#include <gtest/gtest.h>

#include <QApplication>
#include <QFontDatabase>
#include <QFontMetrics>
#include <QGlyphRun>
#include <QImage>
#include <QPainter>
#include <QRawFont>
#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "support/TestApplication.h"
#include "widgets/ControlGlyph.h"
#include "widgets/GlyphCells.h"

namespace {

// A font as a byte view sets it up: its glyph of each byte and its cell.
struct CellFont {
    explicit CellFont(int pixelSize, bool bold = false) {
        QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
        font.setPixelSize(pixelSize);
        font.setBold(bold);
        raw = QRawFont::fromFont(font);
        const QFontMetrics metrics(font);
        cell = QSize(metrics.horizontalAdvance(QLatin1Char('M')), metrics.height());
        ascent = metrics.ascent();
        QString latin1;
        for (int b = 0; b < 256; ++b) {
            latin1.append(QChar(b));
        }
        const QList<quint32> glyphs = raw.glyphIndexesForString(latin1);
        for (int b = 0; b < 256 && glyphs.size() == 256; ++b) {
            glyphOf[static_cast<size_t>(b)] = glyphs[b];
        }
    }
    QRawFont raw;
    std::array<quint32, 256> glyphOf{};
    QSize cell;
    int ascent = 0;
};

void DrawGlyph(QPainter& painter, const CellFont& font, uint8_t byte, QPoint at) {
    QGlyphRun run;
    run.setRawFont(font.raw);
    run.setGlyphIndexes({font.glyphOf[byte]});
    run.setPositions({QPointF(0, 0)});
    painter.drawGlyphRun(QPointF(at.x(), at.y() + font.ascent), run);
}

// The largest difference in one channel of one pixel between two images of
// the same size.
int LargestDifference(const QImage& a, const QImage& b) {
    EXPECT_EQ(a.size(), b.size());
    int largest = 0;
    for (int y = 0; y < std::min(a.height(), b.height()); ++y) {
        for (int x = 0; x < std::min(a.width(), b.width()); ++x) {
            const QRgb p = a.pixel(x, y);
            const QRgb q = b.pixel(x, y);
            largest = std::max({largest, std::abs(qRed(p) - qRed(q)),
                                std::abs(qGreen(p) - qGreen(q)), std::abs(qBlue(p) - qBlue(q))});
        }
    }
    return largest;
}

// Three rows of cells; the bytes go in the middle one from x on (which may be
// left of the image), one a cell.
QImage Canvas(const CellFont& font, int cells) {
    QImage image(font.cell.width() * cells, font.cell.height() * 3, QImage::Format_RGB32);
    return image;
}

// Drawn in place, as a view does without pictures: the background, then the
// glyphs left to right and the control boxes.
QImage InPlace(const CellFont& font, const ControlGlyph& controls, const std::string& bytes, int x,
               QRgb ink, QRgb paper, int cells) {
    QImage image = Canvas(font, cells);
    image.fill(paper);
    QPainter painter(&image);
    painter.setPen(QColor(ink));
    const int y = font.cell.height();
    for (size_t i = 0; i < bytes.size(); ++i) {
        const auto byte = static_cast<uint8_t>(bytes[i]);
        const QPoint at(x + static_cast<int>(i) * font.cell.width(), y);
        if (ControlGlyph::IsControl(byte)) {
            controls.Draw(painter, QRect(at, font.cell), byte, QColor(ink), QColor(paper));
        } else {
            DrawGlyph(painter, font, byte, at);
        }
    }
    return image;
}

// Drawn as the view does with GlyphCells: the row copied, then what it refused
// drawn in place over it. A clipping painter has the row put together apart.
QImage Copied(GlyphCells& cells, const CellFont& font, const std::string& bytes, int x, QRgb ink,
              QRgb paper, int count, bool clipping) {
    QImage image = Canvas(font, count);
    image.fill(paper);
    QPainter painter(&image);
    if (clipping) {
        painter.setClipRect(image.rect());
    }
    EXPECT_TRUE(cells.BeginPaint(painter, image.size()));
    const int colours = cells.Colours(ink, paper);
    EXPECT_GE(colours, 0);
    const int y = font.cell.height();
    std::vector<std::pair<uint8_t, QPoint>> later;
    cells.BeginRow(y);
    for (size_t i = 0; i < bytes.size(); ++i) {
        const auto byte = static_cast<uint8_t>(bytes[i]);
        const int at = x + static_cast<int>(i) * font.cell.width();
        if (!cells.Put(colours, at, byte)) {
            cells.Fill(at, font.cell.width(), paper);
            later.emplace_back(byte, QPoint(at, y));
        }
    }
    cells.EndRow(painter, paper);
    painter.setPen(QColor(ink));
    for (const auto& [byte, at] : later) {
        DrawGlyph(painter, font, byte, at);
    }
    return image;
}

// Every byte value with a glyph, at sizes from small to large (the views' own
// 14 pixels, plain and bold, has glyphs that reach into their neighbours), in colour pairs
// light on dark and dark on light, starting left of the image and running past
// its right edge.
TEST(GlyphCells, CopiedRowsLookAsDrawnInPlace) {
    TestApplication();
    for (const auto& [pixelSize, bold] :
         {std::pair(11, false), std::pair(14, false), std::pair(14, true), std::pair(21, false)}) {
        const CellFont font(pixelSize, bold);
        ASSERT_TRUE(font.raw.isValid());
        const ControlGlyph controls(font.cell);
        std::string bytes;
        for (int b = 0; b < 256; ++b) {
            if (ControlGlyph::IsControl(static_cast<uint8_t>(b)) || font.glyphOf[b] != 0) {
                bytes += static_cast<char>(b);
            }
        }
        GlyphCells cells;
        cells.SetFont(font.raw, font.glyphOf, font.cell, font.ascent, &controls);
        const int shown = static_cast<int>(bytes.size()) - 4;
        const int x = -font.cell.width() / 2;
        for (const auto& [ink, paper] : {std::pair(qRgb(0, 255, 0), qRgb(0, 0, 128)),
                                         std::pair(qRgb(0, 0, 0), qRgb(255, 255, 255)),
                                         std::pair(qRgb(200, 30, 90), qRgb(250, 240, 200))}) {
            SCOPED_TRACE(pixelSize);
            const QImage expected = InPlace(font, controls, bytes, x, ink, paper, shown);
            // Twice each: the second time every picture is one drawn before.
            for (const bool clipping : {false, true, false, true}) {
                EXPECT_LE(LargestDifference(
                              Copied(cells, font, bytes, x, ink, paper, shown, clipping), expected),
                          1)
                    << "clipping " << clipping;
            }
        }
    }
}

// Cells in a 13-pixel font, and a small image to paint on.
class GlyphCellsOnImage : public ::testing::Test {
  protected:
    GlyphCellsOnImage() {
        cells.SetFont(font.raw, font.glyphOf, font.cell, font.ascent, &controls);
    }

    QApplication& application_ = TestApplication();  // before anything that draws
    const CellFont font{13};
    const ControlGlyph controls{font.cell};
    GlyphCells cells;
    QImage image{64, 64, QImage::Format_RGB32};
    QPainter painter{&image};
};

TEST_F(GlyphCellsOnImage, KeepsPairsOfColoursWithinItsBound) {
    const auto ink = [](int i) { return qRgb(i, 0, 0); };
    const QRgb paper = qRgb(255, 255, 255);

    ASSERT_TRUE(cells.BeginPaint(painter, image.size()));
    for (int i = 0; i < GlyphCells::MaxColourPairs; ++i) {
        EXPECT_EQ(cells.Colours(ink(i), paper), i);
    }
    // Every kept pair is in this paint's use: a new one gets none, and its
    // cells are refused.
    EXPECT_EQ(cells.Colours(ink(200), paper), -1);
    EXPECT_FALSE(cells.Put(-1, 0, 'A'));
    EXPECT_EQ(cells.Colours(ink(3), paper), 3);

    // The next paint uses one old pair; the new one takes another's place.
    ASSERT_TRUE(cells.BeginPaint(painter, image.size()));
    EXPECT_EQ(cells.Colours(ink(0), paper), 0);
    const int taken = cells.Colours(ink(200), paper);
    EXPECT_GT(taken, 0);
    EXPECT_LT(taken, GlyphCells::MaxColourPairs);
    cells.BeginRow(0);
    EXPECT_TRUE(cells.Put(taken, 0, 'A'));
    // Colours that are not opaque would need what is beneath them.
    EXPECT_EQ(cells.Colours(qRgba(0, 0, 0, 128), paper), -1);
}

TEST_F(GlyphCellsOnImage, LeavesScaledPaintersToDrawInPlace) {
    painter.translate(3, 4);
    EXPECT_TRUE(cells.BeginPaint(painter, image.size()));
    painter.scale(2, 2);
    EXPECT_FALSE(cells.BeginPaint(painter, image.size()));
    EXPECT_EQ(cells.Colours(qRgb(0, 0, 0), qRgb(255, 255, 255)), -1);
}

}  // namespace
