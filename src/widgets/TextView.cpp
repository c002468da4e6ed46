#include "widgets/TextView.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QClipboard>
#include <QFontDatabase>
#include <QFontMetrics>
#include <QFontMetricsF>
#include <QGlyphRun>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QScrollBar>
#include <algorithm>
#include <climits>
#include <exception>

#include "app/Application.h"
#include "widgets/BandedScrollBar.h"
#include "widgets/KeyMessages.h"
#include "widgets/RasterBand.h"
#include "widgets/TextColours.h"

namespace {

// Marked text (the find bar's matches): black on amber, readable on every
// background the views use.
const QColor kMarkPaper(255, 191, 0);

int ClampToInt(long long value) {
    return static_cast<int>(std::clamp<long long>(value, 0, INT_MAX));
}

QString Latin1(const std::string& bytes) {
    return QString::fromLatin1(bytes.data(), static_cast<qsizetype>(bytes.size()));
}

}  // namespace

// Exposes the text, the insertion point and the selection the way Qt's own
// text widgets do. Offsets count characters of the text with CR LF between
// lines (one byte, one character).
class TextViewAccessible : public QAccessibleWidget, public QAccessibleTextInterface {
  public:
    explicit TextViewAccessible(TextView* view)
        : QAccessibleWidget(view, QAccessible::EditableText) {}

    void* interface_cast(QAccessible::InterfaceType type) override {
        if (type == QAccessible::TextInterface) {
            return static_cast<QAccessibleTextInterface*>(this);
        }
        return QAccessibleWidget::interface_cast(type);
    }

    QAccessible::State state() const override {
        QAccessible::State state = QAccessibleWidget::state();
        state.multiLine = true;
        state.selectableText = true;
        state.readOnly = View()->ReadOnly();
        state.editable = !View()->ReadOnly();
        return state;
    }

    QString text(QAccessible::Text t) const override {
        if (t == QAccessible::Value) {
            return Latin1(Buffer().Text());
        }
        return QAccessibleWidget::text(t);
    }

    void selection(int selectionIndex, int* startOffset, int* endOffset) const override {
        *startOffset = *endOffset = 0;
        if (selectionIndex == 0 && Buffer().HasSelection()) {
            *startOffset = ClampToInt(Buffer().OffsetOf(Buffer().SelectionStart()));
            *endOffset = ClampToInt(Buffer().OffsetOf(Buffer().SelectionEnd()));
        }
    }
    int selectionCount() const override { return Buffer().HasSelection() ? 1 : 0; }
    void addSelection(int startOffset, int endOffset) override {
        setSelection(0, startOffset, endOffset);
    }
    void removeSelection(int selectionIndex) override {
        if (selectionIndex == 0) {
            View()->MoveCaret(Buffer().Caret(), false);
        }
    }
    void setSelection(int selectionIndex, int startOffset, int endOffset) override {
        if (selectionIndex == 0 && startOffset >= 0 && endOffset >= 0) {
            View()->Select(static_cast<size_t>(startOffset), static_cast<size_t>(endOffset));
        }
    }

    int cursorPosition() const override { return ClampToInt(Buffer().OffsetOf(Buffer().Caret())); }
    void setCursorPosition(int position) override {
        View()->MoveCaret(Buffer().PosOf(static_cast<size_t>(std::max(position, 0))), false);
    }

    QString text(int startOffset, int endOffset) const override {
        if (startOffset < 0 || endOffset < startOffset) {
            return {};
        }
        return Latin1(
            Buffer().TextBetween(static_cast<size_t>(startOffset), static_cast<size_t>(endOffset)));
    }
    int characterCount() const override { return ClampToInt(Buffer().TextLength()); }

    QRect characterRect(int offset) const override {
        const QPoint topLeft =
            View()->PixelOf(Buffer().PosOf(static_cast<size_t>(std::max(offset, 0))));
        return QRect(View()->viewport()->mapToGlobal(topLeft),
                     QSize(View()->CharWidth(), View()->LineHeight()));
    }
    int offsetAtPoint(const QPoint& point) const override {
        const QPoint local = View()->viewport()->mapFromGlobal(point);
        if (!View()->viewport()->rect().contains(local)) {
            return -1;
        }
        return ClampToInt(Buffer().OffsetOf(View()->HitTest(local)));
    }
    void scrollToSubstring(int startIndex, int) override {
        View()->ScrollTo(Buffer().PosOf(static_cast<size_t>(std::max(startIndex, 0))));
    }
    QString attributes(int, int* startOffset, int* endOffset) const override {
        *startOffset = 0;
        *endOffset = characterCount();
        return {};
    }

  private:
    TextView* View() const { return static_cast<TextView*>(widget()); }
    const TextBuffer& Buffer() const { return View()->Buffer(); }
};

namespace {

// The character a byte is drawn as: itself, but the soft hyphen, which would
// take no room, as a hyphen.
QChar ShownChar(uint8_t b) {
    return QChar(b == 0xAD ? '-' : b);
}

QAccessibleInterface* AccessibleTextView(const QString& className, QObject* object) {
    if (className == QLatin1String("TextView") && object != nullptr && object->isWidgetType()) {
        return new TextViewAccessible(static_cast<TextView*>(object));
    }
    return nullptr;
}

}  // namespace

TextView::TextView(QWidget* parent) : QAbstractScrollArea(parent) {
    static const bool accessibleInstalled = (QAccessible::installFactory(AccessibleTextView), true);
    (void)accessibleInstalled;
    flushTimer_.setSingleShot(true);
    connect(&flushTimer_, &QTimer::timeout, this, &TextView::Flush);
    setFocusPolicy(Qt::StrongFocus);
    viewport()->setCursor(Qt::IBeamCursor);
    // paintEvent fills every pixel it is asked for, so Qt need not clear the
    // text area first.
    viewport()->setAutoFillBackground(false);
    viewport()->setAttribute(Qt::WA_OpaquePaintEvent);
    setVerticalScrollBar(new BandedScrollBar(Qt::Vertical));
    setHorizontalScrollBar(new BandedScrollBar(Qt::Horizontal));
    verticalScrollBar()->setAttribute(Qt::WA_OpaquePaintEvent);
    horizontalScrollBar()->setAttribute(Qt::WA_OpaquePaintEvent);
    setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    UpdateMetrics();
    UpdateScrollBars();
}

TextView::~TextView() = default;

// --- Editing -------------------------------------------------------------

void TextView::KeyDown(uint16_t virtualKey) {
    if (virtualKey == 0) {
        return;
    }
    const Qt::KeyboardModifiers modifiers =
        inKeyEvent_ ? keyModifiers_ : QGuiApplication::keyboardModifiers();
    const bool shift = modifiers & Qt::ShiftModifier;
    const bool ctrl = modifiers & Qt::ControlModifier;
    const bool collapse = buffer_.HasSelection() && !shift;
    const size_t page = static_cast<size_t>(VisibleRows());
    TextPos pos = buffer_.Caret();
    switch (virtualKey) {
        case VK_LEFT:
            if (collapse) {
                pos = buffer_.SelectionStart();
            } else if (pos.column > 0) {
                --pos.column;
            } else if (pos.line > 0) {
                --pos.line;
                pos.column = buffer_.LineLength(pos.line);
            }
            break;
        case VK_RIGHT:
            if (collapse) {
                pos = buffer_.SelectionEnd();
            } else if (pos.column < buffer_.LineLength(pos.line)) {
                ++pos.column;
            } else if (pos.line + 1 < buffer_.StoredLines()) {
                ++pos.line;
                pos.column = 0;
            }
            break;
        case VK_UP:
            pos.line -= std::min<size_t>(pos.line, 1);
            break;
        case VK_DOWN:
            ++pos.line;
            break;
        case VK_PRIOR:
            pos.line -= std::min(pos.line, page);
            break;
        case VK_NEXT:
            pos.line += page;
            break;
        case VK_HOME:
            pos = ctrl ? TextPos{} : TextPos{pos.line, 0};
            break;
        case VK_END:
            pos = ctrl ? buffer_.End() : TextPos{pos.line, buffer_.LineLength(pos.line)};
            break;
        case VK_DELETE:
            if (!readOnly_) {
                buffer_.DeleteForward();
                Changed(true);
            }
            return;
        default:
            return;
    }
    MoveCaret(pos, shift);
    if (shift) {
        OfferPrimarySelection();
    }
}

void TextView::SetText(std::string_view text) {
    buffer_.SetText(text);
    Changed(true);
}

void TextView::Clear() {
    buffer_.Clear();
    Changed(true);
}

void TextView::LendText(TextBuffer&& text) {
    buffer_.Replace(std::move(text));
    Changed(true);
}

TextBuffer TextView::TakeText() {
    TextBuffer taken;
    taken.Replace(std::move(buffer_));
    Changed(true);
    return taken;
}

void TextView::EraseLastLine() {
    if (!readOnly_) {
        buffer_.EraseLastLine();
        ChangedAtEnd();
    }
}

void TextView::SelectAll() {
    buffer_.SelectAll();
    Changed(false);
    OfferPrimarySelection();
}

std::string TextView::SelectedText() const {
    if (!buffer_.HasSelection()) {
        return {};
    }
    return buffer_.TextBetween(buffer_.OffsetOf(buffer_.SelectionStart()),
                               buffer_.OffsetOf(buffer_.SelectionEnd()));
}

void TextView::CopySelection() const {
    if (buffer_.HasSelection()) {
        QGuiApplication::clipboard()->setText(Latin1(SelectedText()), QClipboard::Clipboard);
    }
}

void TextView::OfferPrimarySelection() const {
    QClipboard* clipboard = QGuiApplication::clipboard();
    if (buffer_.HasSelection() && clipboard->supportsSelection()) {
        clipboard->setText(Latin1(SelectedText()), QClipboard::Selection);
    }
}

void TextView::Select(size_t startOffset, size_t endOffset) {
    buffer_.Select(buffer_.PosOf(startOffset), buffer_.PosOf(endOffset));
    Changed(true);
}

void TextView::AppendLine(std::string_view text) {
    buffer_.AppendLine(text);
    Changed(true);
}

void TextView::ReplaceLine(long i, std::string_view text) {
    buffer_.ReplaceLine(i, text);
    Changed(true);
}

void TextView::MoveCaret(TextPos pos, bool extend) {
    buffer_.SetCaret(pos, extend);
    Changed(true);
}

// --- Options -------------------------------------------------------------

void TextView::SetWordWrap(bool wrap) {
    wordWrap_ = wrap;
    Changed(false);
}

void TextView::SetColors(const QColor& background, const QColor& text) {
    QPalette colors = palette();
    colors.setColor(QPalette::Base, background);
    colors.setColor(QPalette::Text, text);
    setPalette(colors);
    viewport()->update();
}

void TextView::SetMarker(const TextMarker* marker) {
    marker_ = marker;
    viewport()->update();
}

void TextView::SetTabWidth(size_t width) {
    buffer_.SetTabWidth(width);
    Changed(false);
}

// --- Caret ---------------------------------------------------------------

void TextView::SetCaretShown(bool shown) {
    caretShown_ = shown;
    viewport()->update();
}

void TextView::SetCaretPos(int x, int y) {
    caretPinned_ = true;
    pinnedCaret_ = QPoint(x, y);
    viewport()->update();
}

void TextView::DestroyCaret() {
    caretExists_ = false;
    viewport()->update();
}

QPoint TextView::CaretPos() const {
    return caretPinned_ ? pinnedCaret_ : PixelOf(buffer_.Caret());
}

// --- Painting ------------------------------------------------------------

void TextView::ScheduleFlush() {
    updatePending_ = true;
    const qint64 since = sinceFlush_.isValid() ? sinceFlush_.elapsed() : FrameMs;
    flushTimer_.start(static_cast<int>(std::max<qint64>(0, FrameMs - since)));
}

void TextView::Flush() {
    flushTimer_.stop();
    if (!updatePending_) {
        return;
    }
    updatePending_ = false;
    sinceFlush_.start();
    // Showing the last line before the new text came: the view follows it.
    const bool atBottom = verticalScrollBar()->value() >= verticalScrollBar()->maximum();
    UpdateScrollBars();
    if (followCaret_) {
        followCaret_ = false;
        ScrollTo(buffer_.Caret());
    }
    if (followEnd_) {
        followEnd_ = false;
        if (atBottom) {
            ScrollTo(buffer_.End());
        }
    }
    viewport()->update();
    emit changesShown();
    if (QAccessible::isActive()) {
        QAccessibleEvent changed(this, QAccessible::VisibleDataChanged);
        QAccessible::updateAccessibility(&changed);
        QAccessibleTextCursorEvent moved(this, ClampToInt(buffer_.OffsetOf(buffer_.Caret())));
        QAccessible::updateAccessibility(&moved);
    }
}

void TextView::UpdateNow() {
    Flush();
    viewport()->repaint();
}

void TextView::InvalidateAll() {
    viewport()->update();
}

void TextView::UpdateMetrics() {
    QFont cell = font();
    cell.setKerning(false);
    const qreal advance = QFontMetricsF(cell).horizontalAdvance(QLatin1Char('M'));
    charWidth_ = std::max(1, qRound(advance));
    if (advance != charWidth_) {
        cell.setLetterSpacing(QFont::AbsoluteSpacing, charWidth_ - advance);
    }
    cellFont_ = cell;
    rawFont_ = QRawFont::fromFont(cellFont_);
    QString bytes;
    for (int b = 0; b < 256; ++b) {
        bytes.append(ShownChar(static_cast<uint8_t>(b)));
    }
    const QList<quint32> glyphs =
        rawFont_.isValid() ? rawFont_.glyphIndexesForString(bytes) : QList<quint32>();
    for (size_t b = 0; b < glyphOf_.size(); ++b) {
        glyphOf_[b] = glyphs.size() == 256 ? glyphs[static_cast<qsizetype>(b)] : 0;
    }
    const QFontMetrics metrics(cellFont_);
    lineHeight_ = std::max(1, metrics.height());
    ascent_ = metrics.ascent();
    controlGlyph_ = ControlGlyph(QSize(charWidth_, lineHeight_));
    cells_.SetFont(rawFont_, glyphOf_, QSize(charWidth_, lineHeight_), ascent_, &controlGlyph_);
}

size_t TextView::TopLine() const {
    return static_cast<size_t>(verticalScrollBar()->value());
}

int TextView::VisibleRows() const {
    return std::max(1, viewport()->height() / lineHeight_);
}

size_t TextView::Columns() const {
    return static_cast<size_t>(std::max(1, viewport()->width() / charWidth_));
}

size_t TextView::RowsOf(size_t line) const {
    if (!wordWrap_) {
        return 1;
    }
    const size_t columns = Columns();
    return std::max<size_t>(1, (buffer_.LineLength(line) + columns - 1) / columns);
}

size_t TextView::LastTopLine() const {
    const size_t rows = static_cast<size_t>(VisibleRows());
    size_t line = buffer_.StoredLines();
    size_t used = 0;
    while (line > 0 && used + RowsOf(line - 1) <= rows) {
        used += RowsOf(line - 1);
        --line;
    }
    return std::min(line, buffer_.StoredLines() - 1);
}

void TextView::UpdateScrollBars() {
    QScrollBar* vertical = verticalScrollBar();
    vertical->setRange(0, ClampToInt(static_cast<long long>(LastTopLine())));
    vertical->setPageStep(VisibleRows());
    vertical->setSingleStep(1);
    QScrollBar* horizontal = horizontalScrollBar();
    if (wordWrap_) {
        horizontal->setRange(0, 0);
        return;
    }
    const long long content = static_cast<long long>(buffer_.WidestLine() + 1) * charWidth_;
    horizontal->setRange(0, ClampToInt(content - viewport()->width()));
    horizontal->setPageStep(viewport()->width());
    horizontal->setSingleStep(charWidth_);
}

void TextView::ScrollTo(TextPos pos) {
    QScrollBar* vertical = verticalScrollBar();
    const size_t top = TopLine();
    const size_t rows = static_cast<size_t>(VisibleRows());
    if (pos.line < top) {
        vertical->setValue(ClampToInt(static_cast<long long>(pos.line)));
    } else if (!wordWrap_) {
        if (pos.line >= top + rows) {
            vertical->setValue(ClampToInt(static_cast<long long>(pos.line - rows + 1)));
        }
    } else {
        const size_t caretRow = std::min(pos.column / Columns(), RowsOf(pos.line) - 1);
        size_t above = 0;
        for (size_t line = top; line < pos.line && above <= rows; ++line) {
            above += RowsOf(line);
        }
        if (above + caretRow + 1 > rows) {
            size_t used = caretRow + 1;
            size_t line = pos.line;
            while (line > 0 && used + RowsOf(line - 1) <= rows) {
                used += RowsOf(line - 1);
                --line;
            }
            vertical->setValue(ClampToInt(static_cast<long long>(line)));
        }
    }
    if (wordWrap_) {
        return;
    }
    QScrollBar* horizontal = horizontalScrollBar();
    const long long x = static_cast<long long>(buffer_.CellOf(pos)) * charWidth_;
    const int width = viewport()->width();
    if (x < horizontal->value()) {
        horizontal->setValue(ClampToInt(x));
    } else if (x + charWidth_ > horizontal->value() + width) {
        horizontal->setValue(ClampToInt(x + charWidth_ - width));
    }
}

QPoint TextView::PixelOf(TextPos pos) const {
    const size_t top = TopLine();
    if (!wordWrap_) {
        const long long x = static_cast<long long>(buffer_.CellOf(pos)) * charWidth_ -
                            horizontalScrollBar()->value();
        const long long y =
            (static_cast<long long>(pos.line) - static_cast<long long>(top)) * lineHeight_;
        return QPoint(static_cast<int>(std::clamp<long long>(x, INT_MIN / 2, INT_MAX / 2)),
                      static_cast<int>(std::clamp<long long>(y, INT_MIN / 2, INT_MAX / 2)));
    }
    const size_t columns = Columns();
    const size_t row = std::min(pos.column / columns, RowsOf(pos.line) - 1);
    const int x = static_cast<int>((pos.column - row * columns)) * charWidth_;
    if (pos.line < top) {
        return QPoint(x, -static_cast<int>(std::min<size_t>(top - pos.line, 1000)) * lineHeight_);
    }
    long long rowsAbove = 0;
    for (size_t line = top; line < pos.line && rowsAbove * lineHeight_ <= viewport()->height();
         ++line) {
        rowsAbove += static_cast<long long>(RowsOf(line));
    }
    return QPoint(x, ClampToInt((rowsAbove + static_cast<long long>(row)) * lineHeight_));
}

TextPos TextView::HitTest(QPoint point) const {
    size_t row = static_cast<size_t>(std::max(0, point.y()) / lineHeight_);
    const int x = std::max(0, point.x());
    if (!wordWrap_) {
        // The nearest boundary between characters, in cells: a click on the
        // right half of a wide TAB lands after it.
        const size_t line = TopLine() + row;
        const long long pixel = static_cast<long long>(x) + horizontalScrollBar()->value();
        const size_t column = buffer_.ColumnAtCell(line, static_cast<size_t>(pixel / charWidth_));
        if (column < buffer_.LineLength(line)) {
            const long long start =
                static_cast<long long>(buffer_.CellOf({line, column})) * charWidth_;
            const long long end =
                static_cast<long long>(buffer_.CellOf({line, column + 1})) * charWidth_;
            if (pixel - start >= end - pixel) {
                return {line, column + 1};
            }
        }
        return {line, column};
    }
    size_t line = TopLine();
    while (line + 1 < buffer_.StoredLines() && row >= RowsOf(line)) {
        row -= RowsOf(line);
        ++line;
    }
    const size_t columns = Columns();
    row = std::min(row, RowsOf(line) - 1);
    const size_t column = std::min<size_t>((x + charWidth_ / 2) / charWidth_, columns);
    return {line, row * columns + column};
}

void TextView::paintEvent(QPaintEvent* event) {
    QPainter painter(viewport());
    // Copied rows cover the whole width; only what is below them needs the
    // background then.
    const bool copying = cells_.BeginPaint(painter, viewport()->size());
    if (!copying) {
        FillBackground(painter, event->rect());
    }
    laterCells_.clear();
    const int height = viewport()->height();
    const TextPos selStart = buffer_.SelectionStart();
    const TextPos selEnd = buffer_.SelectionEnd();
    const bool selection = buffer_.HasSelection();
    const int xOffset = wordWrap_ ? 0 : horizontalScrollBar()->value();
    const size_t firstCell = static_cast<size_t>(xOffset / charWidth_);
    const size_t columns =
        wordWrap_ ? Columns() : static_cast<size_t>(viewport()->width() / charWidth_ + 2);
    std::vector<TextMark> marks;
    if (marker_ != nullptr) {
        const size_t last =
            std::min(TopLine() + static_cast<size_t>(VisibleRows()), buffer_.StoredLines() - 1);
        marker_->Mark(buffer_, TopLine(), last, marks);
    }
    auto mark = marks.begin();
    int y = 0;
    for (size_t line = TopLine(); line < buffer_.StoredLines() && y < height; ++line) {
        while (mark != marks.end() && mark->line < line) {
            ++mark;
        }
        auto marksEnd = mark;
        while (marksEnd != marks.end() && marksEnd->line == line) {
            ++marksEnd;
        }
        const std::span<const TextMark> lineMarks(mark, marksEnd);
        size_t selectedFrom = 0;
        size_t selectedTo = 0;
        if (selection && line >= selStart.line && line <= selEnd.line) {
            selectedFrom = line == selStart.line ? selStart.column : 0;
            // A selected line break shows as one selected cell after the line.
            selectedTo = line == selEnd.line ? selEnd.column : buffer_.LineLength(line) + 1;
        }
        if (!wordWrap_) {
            const size_t first = buffer_.ColumnAtCell(line, firstCell);
            const size_t last = buffer_.ColumnAtCell(line, firstCell + columns) + 1;
            DrawRow(painter, copying, line, first, last, -xOffset, y, selectedFrom, selectedTo,
                    lineMarks);
            y += lineHeight_;
            continue;
        }
        for (size_t row = 0; row < RowsOf(line) && y < height; ++row) {
            DrawRow(painter, copying, line, row * columns, (row + 1) * columns,
                    -static_cast<int>(row * columns) * charWidth_, y, selectedFrom, selectedTo,
                    lineMarks);
            y += lineHeight_;
        }
    }
    if (copying) {
        FillBackground(painter, event->rect() & QRect(0, y, viewport()->width(), height - y));
        DrawLaterCells(painter);
    }
    if (hasFocus() && CaretShown()) {
        const QPoint at = CaretPos();
        painter.fillRect(QRect(at.x(), at.y(), 2, lineHeight_), palette().color(QPalette::Text));
    }
}

void TextView::FillBackground(QPainter& painter, const QRect& area) const {
    const QColor background = palette().color(QPalette::Base);
    for (int top = area.top(); top <= area.bottom(); top += kRasterBand) {
        painter.fillRect(
            QRect(area.left(), top, area.width(), std::min(kRasterBand, area.bottom() + 1 - top)),
            background);
    }
}

void TextView::DrawText(QPainter& painter, std::string_view run, int x, int y) const {
    // The cell font's own glyphs at the cell positions: a terminal's cells
    // need no text shaping, which cost more than drawing at every frame. A
    // byte the font has no glyph for goes through Qt's text layout, which
    // finds it in another font.
    QList<quint32> glyphs(static_cast<qsizetype>(run.size()));
    QList<QPointF> positions(static_cast<qsizetype>(run.size()));
    for (size_t k = 0; k < run.size(); ++k) {
        const quint32 glyph = glyphOf_[static_cast<uint8_t>(run[k])];
        if (glyph == 0) {
            QString text;
            text.reserve(static_cast<qsizetype>(run.size()));
            for (const char c : run) {
                text.append(ShownChar(static_cast<uint8_t>(c)));
            }
            painter.setFont(cellFont_);
            painter.drawText(x, y + ascent_, text);
            return;
        }
        glyphs[static_cast<qsizetype>(k)] = glyph;
        positions[static_cast<qsizetype>(k)] = QPointF(static_cast<qreal>(k) * charWidth_, 0);
    }
    QGlyphRun drawn;
    drawn.setRawFont(rawFont_);
    drawn.setGlyphIndexes(glyphs);
    drawn.setPositions(positions);
    painter.drawGlyphRun(QPointF(x, y + ascent_), drawn);
}

void TextView::DrawRow(QPainter& painter, bool copying, size_t line, size_t first, size_t last,
                       int x, int y, size_t selectedFrom, size_t selectedTo,
                       std::span<const TextMark> marks) const {
    if (copying) {
        cells_.BeginRow(y);
    }
    const std::string_view bytes = buffer_.Line(line);
    const size_t end = std::min(last, bytes.size() + 1);
    const QColor background = palette().color(QPalette::Base);
    const QColor text = palette().color(QPalette::Text);
    size_t cell = buffer_.CellOf({line, first});
    // One piece at a time: the same selection state and the same attributes.
    for (size_t column = first; column < end;) {
        const bool selected = column >= selectedFrom && column < selectedTo;
        size_t pieceEnd = selected ? selectedTo : column < selectedFrom ? selectedFrom : end;
        while (!marks.empty() && marks.front().to <= column) {
            marks = marks.subspan(1);
        }
        const bool marked = !marks.empty() && marks.front().from <= column;
        if (selected) {
            pieceEnd = std::min(pieceEnd, end);
            cell =
                DrawCells(painter, copying, bytes, column, pieceEnd, cell, x, y, background, text);
        } else if (marked) {
            pieceEnd = std::min({pieceEnd, marks.front().to, end});
            cell = DrawCells(painter, copying, bytes, column, pieceEnd, cell, x, y, Qt::black,
                             kMarkPaper);
        } else {
            if (!marks.empty()) {
                pieceEnd = std::min(pieceEnd, marks.front().from);
            }
            TextAttr attr;
            if (column < bytes.size()) {
                attr = buffer_.AttrAt({line, column});
                pieceEnd =
                    std::min(pieceEnd, std::max(column + 1, buffer_.AttrRunEnd({line, column})));
            }
            pieceEnd = std::min(pieceEnd, end);
            const CellColours colours = ColoursOf(attr, text, background);
            cell = DrawCells(painter, copying, bytes, column, pieceEnd, cell, x, y, colours.ink,
                             colours.paper);
        }
        column = pieceEnd;
    }
    if (copying) {
        cells_.EndRow(painter, background.rgba());
    }
}

void TextView::DrawLaterCells(QPainter& painter) const {
    // Glyphs of one ink go together in one run: a screen of text has a few
    // such cells on every row.
    QList<quint32> glyphs;
    QList<QPointF> positions;
    const auto drawGlyphs = [&](const QColor& ink) {
        if (!glyphs.isEmpty()) {
            QGlyphRun run;
            run.setRawFont(rawFont_);
            run.setGlyphIndexes(glyphs);
            run.setPositions(positions);
            painter.setPen(ink);
            painter.drawGlyphRun(QPointF(0, ascent_), run);
            glyphs.clear();
            positions.clear();
        }
    };
    for (size_t i = 0; i < laterCells_.size(); ++i) {
        const LaterCell& later = laterCells_[i];
        const uint8_t byte = later.byte;
        if (ControlGlyph::IsControl(byte)) {
            controlGlyph_.Draw(painter, QRect(later.x, later.y, charWidth_, lineHeight_), byte,
                               later.ink, later.paper);
        } else if (glyphOf_[byte] == 0) {
            painter.setPen(later.ink);
            DrawText(painter, std::string_view(reinterpret_cast<const char*>(&byte), 1), later.x,
                     later.y);
        } else {
            glyphs.append(glyphOf_[byte]);
            positions.append(QPointF(later.x, later.y));
        }
        if (i + 1 == laterCells_.size() || laterCells_[i + 1].ink != later.ink) {
            drawGlyphs(later.ink);
        }
    }
}

size_t TextView::DrawCells(QPainter& painter, bool copying, std::string_view bytes, size_t first,
                           size_t last, size_t cell, int x, int y, const QColor& ink,
                           const QColor& paper) const {
    const auto cellX = [&](size_t c) { return x + static_cast<int>(c) * charWidth_; };
    // The piece's background first; past the end of the line each column is
    // one cell.
    size_t endCell = cell;
    for (size_t i = first; i < last; ++i) {
        endCell = i < bytes.size() ? buffer_.CellAfter(static_cast<uint8_t>(bytes[i]), endCell)
                                   : endCell + 1;
    }
    const size_t end = std::min(last, bytes.size());
    size_t i = first;
    if (copying) {
        // Every cell of the piece is either copied or filled with paper.
        const int colours = cells_.Colours(ink.rgba(), paper.rgba());
        for (; i < end; ++i) {
            const auto b = static_cast<uint8_t>(bytes[i]);
            if (b == '\t' && buffer_.TabWidth() != 0) {
                const size_t stop = buffer_.CellAfter(b, cell);  // blank up to the tab stop
                cells_.Fill(cellX(cell), cellX(stop) - cellX(cell), paper.rgba());
                cell = stop;
                continue;
            }
            if (!cells_.Put(colours, cellX(cell), b)) {
                cells_.Fill(cellX(cell), charWidth_, paper.rgba());
                laterCells_.push_back({cellX(cell), y, b, ink, paper});
            }
            ++cell;
        }
        cells_.Fill(cellX(cell), cellX(endCell) - cellX(cell), paper.rgba());
        return endCell;
    }
    if (paper != palette().color(QPalette::Base)) {
        painter.fillRect(QRect(cellX(cell), y, cellX(endCell) - cellX(cell), lineHeight_), paper);
    }
    painter.setPen(ink);
    while (i < end) {
        const auto b = static_cast<uint8_t>(bytes[i]);
        if (b == '\t' && buffer_.TabWidth() != 0) {
            cell = buffer_.CellAfter(b, cell);  // blank up to the tab stop
            ++i;
            continue;
        }
        if (!ControlGlyph::IsControl(b)) {
            const size_t from = i;
            while (i < end && !ControlGlyph::IsControl(static_cast<uint8_t>(bytes[i]))) {
                ++i;
            }
            DrawText(painter, bytes.substr(from, i - from), cellX(cell), y);
            cell += i - from;
            continue;
        }
        controlGlyph_.Draw(painter, QRect(cellX(cell), y, charWidth_, lineHeight_), b, ink, paper);
        ++cell;
        ++i;
    }
    return endCell;
}

// --- Qt events -----------------------------------------------------------

bool TextView::event(QEvent* event) {
    if (event->type() == QEvent::ShortcutOverride) {
        // Plain typing beats single-key shortcuts; combinations with Ctrl, Alt
        // or Meta go to the shortcuts (the menus' Ctrl+C, Ctrl+A, Ctrl+S).
        auto* key = static_cast<QKeyEvent*>(event);
        const bool plain =
            !(key->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier));
        const bool tab = key->key() == Qt::Key_Tab || key->key() == Qt::Key_Backtab;
        key->setAccepted(plain && !tab && !key->text().isEmpty());
        return true;
    }
    return QAbstractScrollArea::event(event);
}

void TextView::SendKey(uint32_t msg, uint32_t wParam, int32_t keyData) {
    TMessage message;
    message.Msg = msg;
    message.WParam = wParam;
    message.LParam = keyData;
    try {
        DeliverKeyMessage(message);
    } catch (...) {
        Application::HandleException(std::current_exception());
    }
}

void TextView::DeliverKeyMessage(TMessage& message) {
    KeyMessage(message);
}

void TextView::keyPressEvent(QKeyEvent* event) {
    const int key = event->key();
    if (key == Qt::Key_Tab || key == Qt::Key_Backtab || (event->modifiers() & Qt::AltModifier)) {
        event->ignore();
        return;
    }
    event->accept();
    const int32_t keyData = KeyDataOf(*event);
    inKeyEvent_ = true;
    keyModifiers_ = event->modifiers();
    SendKey(WM_KEYDOWN, VirtualKeyOf(*event), keyData);
    if (key != Qt::Key_Delete) {
        for (const QChar c : event->text()) {
            if (c.unicode() <= 0xFF) {
                SendKey(WM_CHAR, c.unicode(), keyData);
            }
        }
    }
    inKeyEvent_ = false;
}

void TextView::keyReleaseEvent(QKeyEvent* event) {
    const int key = event->key();
    if (key == Qt::Key_Tab || key == Qt::Key_Backtab || (event->modifiers() & Qt::AltModifier)) {
        event->ignore();
        return;
    }
    event->accept();
    // A held key repeats its press only, as a keyboard driver reports it.
    if (event->isAutoRepeat()) {
        return;
    }
    inKeyEvent_ = true;
    keyModifiers_ = event->modifiers();
    SendKey(WM_KEYUP, VirtualKeyOf(*event), KeyDataOf(*event));
    inKeyEvent_ = false;
}

void TextView::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) {
        QAbstractScrollArea::mousePressEvent(event);
        return;
    }
    selecting_ = true;
    MoveCaret(HitTest(event->position().toPoint()), event->modifiers() & Qt::ShiftModifier);
}

void TextView::mouseMoveEvent(QMouseEvent* event) {
    if (!selecting_ || !(event->buttons() & Qt::LeftButton)) {
        return;
    }
    const QPoint at = event->position().toPoint();
    QScrollBar* vertical = verticalScrollBar();
    if (at.y() < 0) {
        vertical->setValue(vertical->value() - 1);
    } else if (at.y() >= viewport()->height()) {
        vertical->setValue(vertical->value() + 1);
    }
    MoveCaret(HitTest(at), true);
}

void TextView::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) {
        QAbstractScrollArea::mouseReleaseEvent(event);
        return;
    }
    selecting_ = false;
    OfferPrimarySelection();
    emit clicked();
}

void TextView::focusInEvent(QFocusEvent* event) {
    // Gaining the focus gives the view a fresh caret at the insertion point.
    caretExists_ = true;
    caretShown_ = true;
    caretPinned_ = false;
    viewport()->update();
    QAbstractScrollArea::focusInEvent(event);
}

void TextView::focusOutEvent(QFocusEvent* event) {
    viewport()->update();
    QAbstractScrollArea::focusOutEvent(event);
}

void TextView::resizeEvent(QResizeEvent* event) {
    QAbstractScrollArea::resizeEvent(event);
    UpdateScrollBars();
}

void TextView::scrollContentsBy(int, int) {
    viewport()->update();
}

void TextView::changeEvent(QEvent* event) {
    if (event->type() == QEvent::FontChange) {
        UpdateMetrics();
        Changed(false);
    }
    QAbstractScrollArea::changeEvent(event);
}
