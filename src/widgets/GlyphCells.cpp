/*
 * Speeds up painting rows of fixed-size byte cells by copying cached pixel pictures of each byte's
 * glyph instead of drawing glyph runs. The call order is: SetFont when the font or cell changes,
 * which drops every cache; BeginPaint for each paint, which decides whether copying may be used
 * and whether to write straight into the painter's image or into row_; Colours for each ink and
 * paper pair; then, for each row, BeginRow, then Put and Fill, then EndRow. A false or -1 result
 * means nothing was queued for that call. Pieces hold pointers into a pair's pictures, so a pair
 * used in the current paint is never evicted. Ink that leaves a cell is supported only as grey ink
 * to the right on the same rows, which EndRow blends after the copies.
 */
#include "widgets/GlyphCells.h"

#include <QGlyphRun>
#include <QPaintEngine>
#include <QPainter>
#include <algorithm>
#include <cstring>

#include "widgets/ControlGlyph.h"

namespace {

// Copies count pixels. Counts are a cell's width, a few pixels, where calling
// memcpy for each of a cell's rows cost more than the copying.
void CopyPixels(uint32_t* to, const uint32_t* from, int count) {
    int i = 0;
    // Copies four pixels at a time with a fixed-size memcpy, then the remainder one by one; a
    // width of 7 gives one block of four and three single copies.
    for (; i + 4 <= count; i += 4) {
        std::memcpy(to + i, from + i, 4 * sizeof(uint32_t));
    }
    for (; i < count; ++i) {
        to[i] = from[i];
    }
}

}  // namespace

void GlyphCells::SetFont(const QRawFont& font, const std::array<quint32, 256>& glyphOf, QSize cell,
                         int ascent, const ControlGlyph* controls) {
    font_ = font;
    glyphOf_ = glyphOf;
    // Shapes depend on the font and cell, and old pictures have the old cell size, so all are
    // dropped.
    shape_.fill(Shape::Unknown);
    cell_ = cell;
    ascent_ = ascent;
    controls_ = controls;
    pairs_.clear();
    row_ = QImage();
}

bool GlyphCells::BeginPaint(const QPainter& painter, QSize size) {
    // Copied pixels land where they would be drawn only on a painter that
    // moves whole pixels and blends nothing in.
    const QTransform transform = painter.deviceTransform();
    // Copying needs an integer translation at most, plain source-over and full opacity; otherwise
    // the caller gets false and nothing is cached for this paint.
    copying_ = font_.isValid() && cell_.width() > 0 && cell_.height() > 0 && !size.isEmpty() &&
               transform.type() <= QTransform::TxTranslate &&
               transform.dx() == int(transform.dx()) && transform.dy() == int(transform.dy()) &&
               painter.compositionMode() == QPainter::CompositionMode_SourceOver &&
               painter.opacity() == 1.0;
    if (!copying_) {
        return false;
    }
    width_ = size.width();
    // paint_ numbers the paints, so Colours can tell which pairs the current paint has used.
    ++paint_;
    // Straight into the painter's image where nothing but the system's clip,
    // a single rectangle, limits what the painter may change; else a row at a
    // time through row_.
    const QPoint offset(int(transform.dx()), int(transform.dy()));
    const QPaintEngine* engine = painter.paintEngine();
    QPaintDevice* device = engine != nullptr ? engine->paintDevice() : nullptr;
    auto* image = device != nullptr && device->devType() == QInternal::Image
                      ? static_cast<QImage*>(device)
                      : nullptr;
    const QRegion system = engine != nullptr ? engine->systemClip() : QRegion();
    // Only 32-bit formats match the uint32_t writes, and a device pixel ratio of 1 makes a cell's
    // pixels the image's pixels.
    direct_ = image != nullptr && !painter.hasClipping() && system.rectCount() <= 1 &&
              image->devicePixelRatio() == 1.0 &&
              (image->format() == QImage::Format_RGB32 ||
               image->format() == QImage::Format_ARGB32_Premultiplied ||
               image->format() == QImage::Format_ARGB32);
    if (direct_) {
        // clip_ is in image pixels: the painted area moved by the offset, cut to the image and to
        // the bounds of the single system clip rectangle.
        clip_ = QRect(offset, size) & image->rect();
        if (!system.isEmpty()) {
            clip_ &= system.boundingRect();
        }
        bits_ = image->bits();
        stride_ = image->bytesPerLine();
        origin_ = offset;
        return true;
    }
    // row_ is reused while the width and cell height stay the same; its origin is 0,0 because
    // EndRow draws it at the row's position.
    if (row_.width() != width_ || row_.height() != cell_.height()) {
        row_ = QImage(width_, cell_.height(), QImage::Format_RGB32);
    }
    clip_ = row_.rect();
    bits_ = row_.bits();
    stride_ = row_.bytesPerLine();
    origin_ = QPoint(0, 0);
    return true;
}

int GlyphCells::Colours(QRgb ink, QRgb paper) {
    // A picture over an opaque paper is opaque; anything else would need the
    // pixels beneath it.
    if (!copying_ || qAlpha(ink) != 255 || qAlpha(paper) != 255) {
        return -1;
    }
    // A known pair is marked as used in this paint, so it is not the one evicted.
    for (size_t i = 0; i < pairs_.size(); ++i) {
        if (pairs_[i].ink == ink && pairs_[i].paper == paper) {
            pairs_[i].lastPaint = paint_;
            return static_cast<int>(i);
        }
    }
    Pair* pair = nullptr;
    if (pairs_.size() < MaxColourPairs) {
        pair = &pairs_.emplace_back();
        // Space for all 256 cell pictures; an 8 by 16 cell needs 32768 pixels.
        pair->pixels = std::make_unique_for_overwrite<uint32_t[]>(
            256 * static_cast<size_t>(cell_.width() * cell_.height()));
    } else {
        const auto oldest = std::min_element(
            pairs_.begin(), pairs_.end(),
            [](const Pair& a, const Pair& b) { return a.lastPaint < b.lastPaint; });
        // The least recently used pair is already used in this paint; overwriting it would change
        // pictures that queued pieces point to.
        if (oldest->lastPaint == paint_) {
            return -1;
        }
        pair = &*oldest;
    }
    pair->ink = ink;
    pair->paper = paper;
    pair->lastPaint = paint_;
    // A reused pair's pictures were drawn in other colours, so each is made again on demand.
    pair->state.fill(State::Unknown);
    return static_cast<int>(pair - pairs_.data());
}

void GlyphCells::BeginRow(int y) {
    rowY_ = y;
    drawnFrom_ = 0;
    drawnTo_ = 0;
    rowPieces_.clear();
    rowSpills_.clear();
}

int GlyphCells::RowTop() const {
    return direct_ ? origin_.y() + rowY_ : 0;
}

void GlyphCells::DrawByte(QPainter& painter, uint8_t byte, QRgb ink, QRgb paper) const {
    if (ControlGlyph::IsControl(byte)) {
        controls_->Draw(painter, QRect(QPoint(0, 0), cell_), byte, QColor(ink), QColor(paper));
        return;
    }
    QGlyphRun run;
    run.setRawFont(font_);
    run.setGlyphIndexes({glyphOf_[byte]});
    run.setPositions({QPointF(0, 0)});
    painter.setPen(QColor(ink));
    // The pen is at the baseline, ascent_ below the cell top.
    painter.drawGlyphRun(QPointF(0, ascent_), run);
}

bool GlyphCells::HasPicture(uint8_t byte) {
    // Worked out once per byte for each font, then kept in shape_.
    if (shape_[byte] == Shape::Unknown) {
        // Drawn black on white in the middle of a three-by-three block of
        // cells: what is not white outside the middle cell is ink that spills
        // into a neighbour, as much as the pixel is dark.
        QImage block(cell_ * 3, QImage::Format_RGB32);
        block.fill(Qt::white);
        {
            QPainter painter(&block);
            painter.translate(cell_.width(), cell_.height());
            DrawByte(painter, byte, qRgb(0, 0, 0), qRgb(255, 255, 255));
        }
        const QRect middle(QPoint(cell_.width(), cell_.height()), cell_);
        std::vector<SpillPixel>& spill = spill_[byte];
        spill.clear();
        bool apart = false;
        for (int y = 0; y < block.height() && !apart; ++y) {
            const auto* line = reinterpret_cast<const QRgb*>(block.constScanLine(y));
            for (int x = 0; x < block.width() && !apart; ++x) {
                const QRgb pixel = line[x];
                if (middle.contains(x, y) || (pixel & 0xFFFFFF) == 0xFFFFFF) {
                    continue;
                }
                // Only grey ink on the same row, to the right, is blended
                // here: anything else is left to the painter.
                const bool grey = qRed(pixel) == qGreen(pixel) && qGreen(pixel) == qBlue(pixel);
                // Any coloured pixel, or any pixel left of, above or below the middle cell, makes
                // the byte Apart, so the whole painter draws it.
                apart = !grey || x < middle.left() || y < middle.top() || y > middle.bottom();
                // The offset is from the cell's top left; coverage is how dark the pixel is, 255
                // for black.
                spill.push_back({x - middle.left(), y - middle.top(), 255 - qRed(pixel)});
            }
        }
        if (apart) {
            spill.clear();
        }
        shape_[byte] = apart ? Shape::Apart : spill.empty() ? Shape::Inside : Shape::Spills;
    }
    return shape_[byte] != Shape::Apart;
}

bool GlyphCells::MakePicture(Pair& pair, uint8_t byte) {
    // A glyph index of 0 counts as no glyph. State::None is recorded so the byte is not tried
    // again for this pair.
    const bool drawable =
        ControlGlyph::IsControl(byte) || (glyphOf_[byte] != 0 && HasPicture(byte));
    if (!drawable) {
        pair.state[byte] = State::None;
        return false;
    }
    QImage picture(cell_, QImage::Format_RGB32);
    picture.fill(pair.paper);
    {
        QPainter painter(&picture);
        DrawByte(painter, byte, pair.ink, pair.paper);
    }
    const size_t width = static_cast<size_t>(cell_.width());
    // Pictures lie one after another by byte, each as height rows of width pixels.
    uint32_t* to = pair.pixels.get() + byte * width * static_cast<size_t>(cell_.height());
    for (int y = 0; y < cell_.height(); ++y) {
        std::memcpy(to + y * width, picture.constScanLine(y), width * sizeof(uint32_t));
    }
    pair.state[byte] = State::Ready;
    return true;
}

bool GlyphCells::Put(int colours, int x, uint8_t byte) {
    if (colours < 0) {
        return false;
    }
    Pair& pair = pairs_[static_cast<size_t>(colours)];
    // Unknown makes the picture now; None, or a failed attempt, refuses.
    if (pair.state[byte] != State::Ready &&
        (pair.state[byte] == State::None || !MakePicture(pair, byte))) {
        return false;
    }
    if (shape_[byte] == Shape::Spills) {
        // The unclipped x is kept, so a spill from a cell cut at the left still lands in the right
        // column.
        rowSpills_.push_back({x, byte, pair.ink});
    }
    const int width = cell_.width();
    // A cell cut at the left starts its picture further in: with x = -3 and width 8, columns 0..4
    // get picture columns 3..7.
    const int from = std::max(x, 0);
    const int to = std::min(x + width, width_);
    if (from < to) {
        AddPiece(
            from, to,
            pair.pixels.get() + byte * static_cast<size_t>(width * cell_.height()) + (from - x), 0);
    }
    return true;
}

void GlyphCells::Fill(int x, int width, QRgb paper) {
    const int from = std::max(x, 0);
    const int to = std::min(x + width, width_);
    if (from < to) {
        // A null pointer marks a plain fill; the paper is forced opaque.
        AddPiece(from, to, nullptr, paper | 0xFF000000u);
    }
}

void GlyphCells::AddPiece(int from, int to, const uint32_t* pixels, QRgb paper) {
    Touch(from, to - from);
    // Clipped once here, not at every scan line.
    const int left = std::max(origin_.x() + from, clip_.left());
    // QRect's right edge is inclusive, hence the +1.
    const int right = std::min(origin_.x() + to, clip_.right() + 1);
    if (left < right) {
        rowPieces_.push_back({left, right - left,
                              pixels == nullptr ? nullptr : pixels + (left - origin_.x() - from),
                              paper});
    }
}

void GlyphCells::WriteRow() {
    // A scan line at a time, left to right, every piece already clipped to
    // the columns that may change.
    const int rowTop = RowTop();
    // Only scan lines inside clip_ are written; in row_ mode clip_ is the whole of row_.
    const QRect rows = QRect(origin_.x(), rowTop, width_, cell_.height()) & clip_;
    const int cellWidth = cell_.width();
    for (int y = rows.top(); y <= rows.bottom(); ++y) {
        auto* line = reinterpret_cast<uint32_t*>(bits_ + y * stride_);
        const int pictureLine = (y - rowTop) * cellWidth;
        for (const Piece& piece : rowPieces_) {
            if (piece.pixels != nullptr) {
                CopyPixels(line + piece.left, piece.pixels + pictureLine, piece.width);
            } else {
                std::fill_n(line + piece.left, piece.width, piece.paper);
            }
        }
    }
}

void GlyphCells::Touch(int x, int width) {
    // An empty range starts at the first piece, so a row drawn from x = 40 onward does not count
    // columns 0..39 as drawn.
    if (drawnTo_ == drawnFrom_) {
        drawnFrom_ = x;
        drawnTo_ = x + width;
        return;
    }
    drawnFrom_ = std::min(drawnFrom_, x);
    drawnTo_ = std::max(drawnTo_, x + width);
}

void GlyphCells::EndRow(QPainter& painter, QRgb background) {
    const int from = drawnFrom_;
    const int to = drawnTo_;
    if (to == from) {
        // Background goes to the columns left and right of everything Put or Fill touched, or to
        // the whole row when nothing was touched.
        Fill(0, width_, background);
    } else {
        Fill(0, from, background);
        Fill(to, width_ - to, background);
    }
    WriteRow();
    // Spills are blended after every copy, so the neighbour's picture cannot paint over them.
    for (const RowSpill& spill : rowSpills_) {
        BlendSpill(spill);
    }
    if (!direct_) {
        // In row_ mode the painter does the final drawing, so clipping and device handling stay
        // its own.
        painter.drawImage(QPoint(0, rowY_), row_);
    }
}

void GlyphCells::BlendSpill(const RowSpill& spill) {
    // Each channel (ink * a + pixel * (255 - a)) / 255, rounded as the
    // painter rounds it.
    const auto mix = [](QRgb ink, QRgb pixel, int shift, uint32_t a) {
        uint32_t t = ((ink >> shift) & 0xFF) * a + ((pixel >> shift) & 0xFF) * (255 - a);
        // (t + (t >> 8) + 0x80) >> 8 stands in for division by 255: ink 0, pixel 255, a = 128
        // gives t = 32385 and a result of 127.
        t = (t + (t >> 8) + 0x80) >> 8;
        return (t & 0xFF) << shift;
    };
    const int rowTop = RowTop();
    for (const SpillPixel& pixel : spill_[spill.byte]) {
        const int x = spill.x + pixel.dx;
        const QPoint at(origin_.x() + x, rowTop + pixel.dy);
        // Spill pixels outside the row's width or the clip are skipped.
        if (x < 0 || x >= width_ || !clip_.contains(at)) {
            continue;
        }
        auto* target = reinterpret_cast<QRgb*>(bits_ + at.y() * stride_) + at.x();
        const auto a = static_cast<uint32_t>(pixel.coverage);
        *target = 0xFF000000u | mix(spill.ink, *target, 16, a) | mix(spill.ink, *target, 8, a) |
                  mix(spill.ink, *target, 0, a);
    }
}
