/*
 * Shows a TextBuffer as a grid of fixed-width cells inside a scroll area, with selection, find
 * marks from a TextMarker, per-line time stamps, optional word wrap, and an accessibility text
 * interface. Edits and moves go through Changed, and ScheduleFlush, run by the timer, shows them
 * at most once per frame period. Flush stamps new lines, recomputes the scroll bars, follows the
 * caret or the end, repaints, and notifies accessibility. The vertical bar's value is the top
 * line; with word wrap, topRow_ picks the wrapped row of that line, and following_ keeps the view
 * at the end while text arrives. Painting either hands cells to cells_ to copy, queuing the cells
 * it cannot copy in laterCells_ to draw afterwards, or draws them directly. Keys leave as
 * WM_KEYDOWN, WM_CHAR and WM_KEYUP messages through SendKey.
 */
#include "widgets/TextView.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QClipboard>
#include <QDateTime>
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
#include <QTextLayout>
#include <QWheelEvent>
#include <algorithm>
#include <climits>
#include <exception>

#include "app/Application.h"
#include "app/Dialogs.h"
#include "widgets/BandedScrollBar.h"
#include "widgets/CharsetCodec.h"
#include "widgets/KeyMessages.h"
#include "widgets/RasterBand.h"
#include "widgets/TextColours.h"

namespace {

// Marked text (the find bar's matches): black on amber, readable on every
// background the views use.
const QColor kMarkPaper(255, 191, 0);

int ClampToInt(long long value) {
    // Negative values become 0 and anything above INT_MAX becomes INT_MAX, since Qt's
    // accessibility offsets and the scroll bar values are ints.
    return static_cast<int>(std::clamp<long long>(value, 0, INT_MAX));
}

}  // namespace

// Exposes the text, the insertion point and the selection the way Qt's own
// text widgets do. Offsets count characters of the text with CR LF between
// lines (one byte, one character).
class TextViewAccessible : public QAccessibleWidget, public QAccessibleTextInterface {
  public:
    explicit TextViewAccessible(TextView* view)
        : QAccessibleWidget(view, QAccessible::EditableText) {}

    // The text interface is this same object, so Qt's accessibility bridge reaches the text
    // overrides below; other interfaces come from the widget.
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
        // Read on every query, so a change to the view's read-only state shows at once.
        state.readOnly = View()->ReadOnly();
        state.editable = !View()->ReadOnly();
        return state;
    }

    QString text(QAccessible::Text t) const override {
        if (t == QAccessible::Value) {
            // The whole buffer, decoded with its character set; other texts such as the name come
            // from the widget.
            return DecodeText(Buffer().CharacterSet(), Buffer().Text());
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
        // The view holds one selection, so adding one replaces it.
        setSelection(0, startOffset, endOffset);
    }
    void removeSelection(int selectionIndex) override {
        if (selectionIndex == 0) {
            // Moving the caret to itself without extending gives up the selection but keeps the
            // insertion point.
            View()->MoveCaret(Buffer().Caret(), false);
        }
    }
    void setSelection(int selectionIndex, int startOffset, int endOffset) override {
        // Negative offsets are ignored; others go through PosOf in Select.
        if (selectionIndex == 0 && startOffset >= 0 && endOffset >= 0) {
            View()->Select(static_cast<size_t>(startOffset), static_cast<size_t>(endOffset));
        }
    }

    int cursorPosition() const override { return ClampToInt(Buffer().OffsetOf(Buffer().Caret())); }
    void setCursorPosition(int position) override {
        // A negative position counts as the start of the text.
        View()->MoveCaret(Buffer().PosOf(static_cast<size_t>(std::max(position, 0))), false);
    }

    QString text(int startOffset, int endOffset) const override {
        // A negative start or an end before the start yields empty text rather than a reversed
        // range.
        if (startOffset < 0 || endOffset < startOffset) {
            return {};
        }
        return DecodeText(
            Buffer().CharacterSet(),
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
        // A point outside the text area names no character, which the interface reports as -1.
        if (!View()->viewport()->rect().contains(local)) {
            return -1;
        }
        return ClampToInt(Buffer().OffsetOf(View()->HitTest(local)));
    }
    void scrollToSubstring(int startIndex, int) override {
        // Only the start is scrolled into view; the end index is ignored.
        View()->ScrollTo(Buffer().PosOf(static_cast<size_t>(std::max(startIndex, 0))));
    }
    QString attributes(int, int* startOffset, int* endOffset) const override {
        *startOffset = 0;
        *endOffset = characterCount();
        return {};
    }

  private:
    // widget() is the TextView given to the constructor, which is the only kind the factory below
    // wraps.
    TextView* View() const { return static_cast<TextView*>(widget()); }
    const TextBuffer& Buffer() const { return View()->Buffer(); }
};

namespace {

// The character a byte is drawn as: itself, but the soft hyphen, which would
// take no room, as a hyphen.
QChar ShownChar(uint8_t b) {
    // The byte is taken as a Latin-1 code point, the same for every character set.
    return QChar(b == 0xAD ? '-' : b);
}

QAccessibleInterface* AccessibleTextView(const QString& className, QObject* object) {
    // Qt asks each installed factory by class name; returning nullptr for other widgets lets Qt
    // find their own interface.
    if (className == QLatin1String("TextView") && object != nullptr && object->isWidgetType()) {
        return new TextViewAccessible(static_cast<TextView*>(object));
    }
    return nullptr;
}

}  // namespace

TextView::TextView(QWidget* parent) : QAbstractScrollArea(parent) {
    // A function-local static, so the factory is installed once per process, at the first view's
    // construction.
    static const bool accessibleInstalled = (QAccessible::installFactory(AccessibleTextView), true);
    (void)accessibleInstalled;
    // Single shot: ScheduleFlush restarts it for each batch of changes, and Flush stops it when it
    // is called directly.
    flushTimer_.setSingleShot(true);
    connect(&flushTimer_, &QTimer::timeout, this, &TextView::Flush);
    setFocusPolicy(Qt::StrongFocus);
    viewport()->setCursor(Qt::IBeamCursor);
    // paintEvent fills every pixel it is asked for, so Qt need not clear the
    // text area first.
    viewport()->setAutoFillBackground(false);
    viewport()->setAttribute(Qt::WA_OpaquePaintEvent);
    // The bars are painted as opaque too.
    setVerticalScrollBar(new BandedScrollBar(Qt::Vertical));
    setHorizontalScrollBar(new BandedScrollBar(Qt::Horizontal));
    verticalScrollBar()->setAttribute(Qt::WA_OpaquePaintEvent);
    horizontalScrollBar()->setAttribute(Qt::WA_OpaquePaintEvent);
    setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    // The metrics come first: UpdateScrollBars divides by lineHeight_ and multiplies by
    // charWidth_.
    UpdateMetrics();
    UpdateScrollBars();
}

TextView::~TextView() = default;

// --- Editing -------------------------------------------------------------

void TextView::KeyDown(uint16_t virtualKey) {
    // A key with no virtual-key code has nothing to move.
    if (virtualKey == 0) {
        return;
    }
    const Qt::KeyboardModifiers modifiers =
        inKeyEvent_ ? keyModifiers_ : QGuiApplication::keyboardModifiers();
    const bool shift = modifiers & Qt::ShiftModifier;
    const bool ctrl = modifiers & Qt::ControlModifier;
    // With a selection and no Shift, Left and Right go to the selection's start or end instead of
    // stepping a character; the other keys move from the caret as usual.
    const bool collapse = buffer_.HasSelection() && !shift;
    // Page Up and Page Down move by the visible rows counted as lines, even when word wrap makes a
    // line take several rows.
    const size_t page = static_cast<size_t>(VisibleRows());
    TextPos pos = buffer_.Caret();
    switch (virtualKey) {
        case VK_LEFT:
            if (collapse) {
                pos = buffer_.SelectionStart();
            } else if (pos.column > 0) {
                // CharBefore steps back over a whole character, so a multibyte character is passed
                // in one step.
                pos.column = buffer_.CharBefore(pos.line, pos.column);
            } else if (pos.line > 0) {
                --pos.line;
                // Left at the start of a line goes to the end of the line before it; at the start
                // of the text it stays.
                pos.column = buffer_.LineLength(pos.line);
            }
            break;
        case VK_RIGHT:
            if (collapse) {
                pos = buffer_.SelectionEnd();
            } else if (pos.column < buffer_.LineLength(pos.line)) {
                pos.column = buffer_.CharAfter(pos.line, pos.column);
            } else if (pos.line + 1 < buffer_.StoredLines()) {
                ++pos.line;
                pos.column = 0;
            }
            break;
        case VK_UP:
            pos.line -= std::min<size_t>(pos.line, 1);
            break;
        case VK_DOWN:
            // Down and Page Down may go beyond the last line; the position goes through CharStart
            // in MoveCaret.
            ++pos.line;
            break;
        case VK_PRIOR:
            pos.line -= std::min(pos.line, page);
            break;
        case VK_NEXT:
            pos.line += page;
            break;
        case VK_HOME:
            // Ctrl+Home goes to the start of the text; Home alone goes to column 0 of the line.
            pos = ctrl ? TextPos{} : TextPos{pos.line, 0};
            break;
        case VK_END:
            pos = ctrl ? buffer_.End() : TextPos{pos.line, buffer_.LineLength(pos.line)};
            break;
        // Delete edits in place and returns, so the caret is not moved again and no selection is
        // offered.
        case VK_DELETE:
            if (!readOnly_) {
                buffer_.DeleteForward();
                Changed(true);
            }
            return;
        default:
            // Other keys are left for the key messages and the characters they type.
            return;
    }
    MoveCaret(pos, shift);
    if (shift) {
        // A selection made with Shift is offered as the primary selection, as one made with the
        // mouse is.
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
    // The view's buffer is moved out through Replace, and Changed refreshes the view after it.
    taken.Replace(std::move(buffer_));
    Changed(true);
    return taken;
}

bool TextView::ClearKeeping() {
    // An empty view keeps what an earlier ClearKeeping saved; a non-empty one replaces it, so only
    // the last cleared text can be brought back.
    if (buffer_.Empty()) {
        return false;
    }
    cleared_.emplace(buffer_.TakeText());
    Changed(true);
    return true;
}

bool TextView::UndoClear(bool continuesLastLine) {
    // Returns false when there is nothing to restore.
    if (!cleared_) {
        return false;
    }
    if (continuesLastLine && !buffer_.Empty()) {
        // The last counted line goes, with the line break after it.
        cleared_->SetCaret(cleared_->End());
        // An empty last line means the kept text ended with a line break; removing that break
        // first makes the erased line the last one that has text.
        if (cleared_->LineLength(cleared_->StoredLines() - 1) == 0) {
            cleared_->DeleteBackward();
        }
        cleared_->EraseLastLine();
    }
    // The kept text goes back in front of what arrived since the clear, and is given up, so a
    // second UndoClear does nothing.
    buffer_.PutInFront(std::move(*cleared_));
    cleared_.reset();
    ChangedAtEnd();
    return true;
}

void TextView::EraseLastLine() {
    // A read-only view keeps its lines here.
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
    // Without a selection, the result is empty.
    if (!buffer_.HasSelection()) {
        return {};
    }
    // Byte offsets of the two ends, so the text is the stored bytes with line breaks, undecoded.
    return buffer_.TextBetween(buffer_.OffsetOf(buffer_.SelectionStart()),
                               buffer_.OffsetOf(buffer_.SelectionEnd()));
}

QString TextView::SelectedString() const {
    // The bytes are decoded with the buffer's character set, for the clipboard and accessibility.
    return DecodeText(buffer_.CharacterSet(), SelectedText());
}

void TextView::CopySelection() const {
    if (buffer_.HasSelection()) {
        QGuiApplication::clipboard()->setText(SelectedString(), QClipboard::Clipboard);
    }
}

void TextView::OfferPrimarySelection() const {
    QClipboard* clipboard = QGuiApplication::clipboard();
    // Only platforms with a selection clipboard (such as X11) get the primary selection; elsewhere
    // nothing is offered.
    if (buffer_.HasSelection() && clipboard->supportsSelection()) {
        clipboard->setText(SelectedString(), QClipboard::Selection);
    }
}

void TextView::Select(size_t startOffset, size_t endOffset) {
    // Offsets become positions through PosOf; their order is left to the buffer's Select.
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
    // The position goes through CharStart before it becomes the caret; extend keeps the
    // selection's anchor and moves its other end.
    buffer_.SetCaret(buffer_.CharStart(pos), extend);
    Changed(true);
}

// --- Options -------------------------------------------------------------

void TextView::SetWordWrap(bool wrap) {
    // A repeated setting changes nothing, including the scroll position.
    if (wrap == wordWrap_) {
        return;
    }
    // The caret stays in view where it was in view; else a view at the end
    // stays at the end.
    const int caretY = PixelOf(buffer_.Caret()).y();
    const bool caretShown = caretY >= 0 && caretY < viewport()->height();
    const bool atEnd = AtEnd();
    wordWrap_ = wrap;
    // A row index from the old mode means nothing in the new one, and UpdateScrollBars must
    // compute lastTop_ for the new mode before the view scrolls.
    topRow_ = 0;
    UpdateScrollBars();
    if (caretShown) {
        ScrollTo(buffer_.Caret());
    } else if (atEnd) {
        SetTop(LastTop());
    }
    Changed(false);
}

void TextView::SetColors(const QColor& background, const QColor& text) {
    QPalette colors = palette();
    // Base is the paper and Text the ink; the painting, the stamps' dimmed colour and the caret
    // all read these two roles.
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

void TextView::SetCharset(Charset charset) {
    buffer_.SetCharset(charset);
    // The character set decides how many bytes make a character and how many cells it takes, so
    // the bar ranges are recomputed.
    UpdateScrollBars();
    Changed(false);
    viewport()->update();
}

// --- Time stamps ---------------------------------------------------------

void TextView::StampLines() {
    // Called once per Flush, so every line that arrived since the last frame gets the same time,
    // in milliseconds since the epoch.
    if (buffer_.HasUnstampedLines()) {
        buffer_.StampLines(QDateTime::currentMSecsSinceEpoch());
    }
}

void TextView::SetStampStyle(StampStyle style) {
    stampStyle_ = style;
    Changed(false);
    viewport()->update();
}

int TextView::StampWidth() const {
    if (stampStyle_ == StampStyle::None) {
        return 0;
    }
    // The prefix's length in characters, times the cell width: for example a 13-character prefix
    // with 8-pixel cells takes 104 pixels.
    return static_cast<int>(StampPrefixLength(stampStyle_ == StampStyle::DateAndTime)) * charWidth_;
}

std::string TextView::StampOf(size_t line, bool date) const {
    return StampPrefix(buffer_.Stamps().Of(line), date);
}

std::string TextView::SelectedTextWithStamps(bool date) const {
    const TextPos from = buffer_.SelectionStart();
    const TextPos to = buffer_.SelectionEnd();
    const std::string plain = SelectedText();
    std::string text;
    // The selected bytes, plus one stamp for each line the selection touches.
    text.reserve(plain.size() + (to.line - from.line + 1) * StampPrefixLength(date));
    size_t line = from.line;
    // The first line gets a stamp only if the selection starts at its beginning; a selection
    // starting mid-line begins with plain text.
    if (from.column == 0 && from != to) {
        text += StampOf(line, date);
    }
    for (size_t i = 0; i < plain.size(); ++i) {
        text += plain[i];
        if (plain[i] == '\n' && (i + 1 < plain.size() || to.column != 0)) {
            text += StampOf(++line, date);
        }
    }
    return text;
}

void TextView::CopySelectionWithStamps(bool date) const {
    if (buffer_.HasSelection()) {
        QGuiApplication::clipboard()->setText(
            DecodeText(buffer_.CharacterSet(), SelectedTextWithStamps(date)),
            QClipboard::Clipboard);
    }
}

void TextView::DrawStamps(QPainter& painter) const {
    if (stampStyle_ == StampStyle::None) {
        return;
    }
    const bool date = stampStyle_ == StampStyle::DateAndTime;
    // Unwrapped, the stamps scroll sideways with the text; wrapped, nothing scrolls sideways.
    const int x = wordWrap_ ? 0 : -horizontalScrollBar()->value();
    const QColor background = palette().color(QPalette::Base);
    // Half way from the text's colour to the background: dim on any colours.
    const QColor text = palette().color(QPalette::Text);
    // Each channel is the mean of ink and paper: white on navy (0, 0, 128) gives (127, 127, 191).
    const QColor dim((text.red() + background.red()) / 2, (text.green() + background.green()) / 2,
                     (text.blue() + background.blue()) / 2);
    painter.setPen(dim);
    // The pen is set even when nothing is drawn.
    if (x + StampWidth() <= 0) {
        return;  // scrolled out of view
    }
    // A wrapped line's stamp stands before its first row; its other rows
    // leave the room blank.
    const int height = viewport()->height();
    // A wrapped top line scrolled part way starts above the view, so its stamp lies out of sight
    // and the next line's stamp lands on its first row.
    int y = -static_cast<int>(TopRow().row) * lineHeight_;
    for (size_t line = TopLine(); line < buffer_.StoredLines() && y < height; ++line) {
        const int rows = static_cast<int>(RowsOf(line));
        // The whole column beside the line's rows is cleared first, so its later rows show blank
        // there.
        painter.fillRect(QRect(x, y, StampWidth(), rows * lineHeight_), background);
        DrawText(painter, StampOf(line, date), x, y);
        y += rows * lineHeight_;
    }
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
    // The wait is whatever is left of FrameMs since the last flush, or none if no flush has
    // happened: with a FrameMs of 16, a call 10 ms after a flush waits 6 ms. The timer is
    // restarted each time, but the wait only gets shorter, so changes made in a row show together
    // and never later than one frame after the previous flush.
    updatePending_ = true;
    const qint64 since = sinceFlush_.isValid() ? sinceFlush_.elapsed() : FrameMs;
    flushTimer_.start(static_cast<int>(std::max<qint64>(0, FrameMs - since)));
}

void TextView::Flush() {
    // The timer is stopped because UpdateNow may call Flush before it fires.
    flushTimer_.stop();
    // A timeout with nothing pending, or a second direct call, does nothing.
    if (!updatePending_) {
        return;
    }
    updatePending_ = false;
    sinceFlush_.start();
    StampLines();
    // The bar ranges and lastTop_ must match the new text before ScrollTo and the end-following
    // below read them.
    UpdateScrollBars();
    if (followCaret_) {
        followCaret_ = false;
        ScrollTo(buffer_.Caret());
    }
    // Following the end is checked after the caret, so a view still following the end ends up
    // there even when the caret was asked for too.
    if (followEnd_) {
        followEnd_ = false;
        if (following_) {
            ScrollTo(buffer_.End());
        }
    }
    viewport()->update();
    emit changesShown();
    // The accessibility events are built only while an assistive client listens; the caret is
    // reported as a byte offset, clamped to int.
    if (QAccessible::isActive()) {
        QAccessibleEvent changed(this, QAccessible::VisibleDataChanged);
        QAccessible::updateAccessibility(&changed);
        QAccessibleTextCursorEvent moved(this, ClampToInt(buffer_.OffsetOf(buffer_.Caret())));
        QAccessible::updateAccessibility(&moved);
    }
}

void TextView::UpdateNow() {
    // The pending changes are applied first, then painted at once instead of at the next event
    // loop pass.
    Flush();
    viewport()->repaint();
}

void TextView::InvalidateAll() {
    viewport()->update();
}

void TextView::UpdateMetrics() {
    QFont cell = font();
    // Kerning is off so each glyph's advance stands alone as a cell.
    cell.setKerning(false);
    // The width of 'M', rounded to whole pixels; letter spacing makes up the difference, so each
    // glyph advances exactly one cell: an advance of 7.8 gives 8-pixel cells with 0.2 pixels
    // added.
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
    // All 256 bytes are looked up in one call; if the font is not valid or the count is not 256,
    // every entry stays 0, and DrawText then draws through Qt's text layout.
    const QList<quint32> glyphs =
        rawFont_.isValid() ? rawFont_.glyphIndexesForString(bytes) : QList<quint32>();
    for (size_t b = 0; b < glyphOf_.size(); ++b) {
        glyphOf_[b] = glyphs.size() == 256 ? glyphs[static_cast<qsizetype>(b)] : 0;
    }
    const QFontMetrics metrics(cellFont_);
    lineHeight_ = std::max(1, metrics.height());
    ascent_ = metrics.ascent();
    // The control glyphs and the cell copier are sized to the new cell.
    controlGlyph_ = ControlGlyph(QSize(charWidth_, lineHeight_));
    cells_.SetFont(rawFont_, glyphOf_, QSize(charWidth_, lineHeight_), ascent_, &controlGlyph_);
    // Cached glyphs belong to the old font.
    glyphOfCode_.clear();
}

size_t TextView::TopLine() const {
    return static_cast<size_t>(verticalScrollBar()->value());
}

int TextView::VisibleRows() const {
    // Only whole rows count, and at least one, so a view shorter than a line still pages.
    return std::max(1, viewport()->height() / lineHeight_);
}

size_t TextView::Columns() const {
    // The text's width in whole cells, beside the stamps: 800 pixels minus 104 of stamps, at 8
    // pixels a cell, gives 87 columns.
    return static_cast<size_t>(std::max(1, (viewport()->width() - StampWidth()) / charWidth_));
}

size_t TextView::RowsOf(size_t line) const {
    if (!wordWrap_) {
        return 1;
    }
    const size_t columns = Columns();
    // Cells are rounded up to whole rows, and an empty line still takes one: 200 cells in 87
    // columns take 3 rows.
    return std::max<size_t>(1, (buffer_.LineCells(line) + columns - 1) / columns);
}

TextView::RowPos TextView::TopRow() const {
    if (!wordWrap_) {
        return {TopLine(), 0};
    }
    // topRow_ is clamped, since a resize or new text can leave the top line with fewer rows than
    // it had.
    return {TopLine(), std::min(topRow_, RowsOf(TopLine()) - 1)};
}

TextView::RowPos TextView::LastTop() const {
    const size_t rows = static_cast<size_t>(VisibleRows());
    const size_t last = buffer_.StoredLines() - 1;
    if (!wordWrap_) {
        return {last - std::min(last, rows - 1), 0};
    }
    // Wrapped, the same is found by stepping back from the last row of the last line.
    return StepRows({last, RowsOf(last) - 1}, -static_cast<long long>(rows - 1));
}

TextView::RowPos TextView::StepRows(RowPos from, long long rows) const {
    // Line by line: a step costs the lines it passes, never the whole text.
    const size_t lines = buffer_.StoredLines();
    for (; rows > 0;) {
        // The rows of this line below the current one; a step that fits inside them stays on the
        // line.
        const size_t left = RowsOf(from.line) - 1 - from.row;
        if (static_cast<unsigned long long>(rows) <= left) {
            from.row += static_cast<size_t>(rows);
            break;
        }
        // The last line stops a forward step at its last row.
        if (from.line + 1 >= lines) {
            from.row += left;
            break;
        }
        // The step moves to the next line's first row, one row past the last row of this line.
        rows -= static_cast<long long>(left) + 1;
        ++from.line;
        from.row = 0;
    }
    for (; rows < 0;) {
        if (static_cast<unsigned long long>(-rows) <= from.row) {
            from.row -= static_cast<size_t>(-rows);
            break;
        }
        if (from.line == 0) {
            from.row = 0;
            break;
        }
        rows += static_cast<long long>(from.row) + 1;
        --from.line;
        from.row = RowsOf(from.line) - 1;
    }
    return from;
}

void TextView::SetTop(RowPos top) {
    // settingTop_ tells scrollContentsBy that the bar moved on purpose, so it leaves topRow_
    // alone; topRow_ is then set for the row asked for.
    settingTop_ = true;
    verticalScrollBar()->setValue(ClampToInt(static_cast<long long>(top.line)));
    settingTop_ = false;
    topRow_ = wordWrap_ ? top.row : 0;
    viewport()->update();
    // A scroll to the end turns following back on, and a scroll away from it turns it off.
    NoteScrolled();
}

size_t TextView::RowStart(size_t line, size_t row) const {
    // Row 0 starts at column 0; a later row starts at the column covering its first cell.
    return row == 0 ? 0 : buffer_.ColumnAtCell(line, row * Columns());
}

size_t TextView::RowOf(TextPos pos) const {
    if (!wordWrap_) {
        return 0;
    }
    // The caret at the end of a line that fills its rows exactly would fall on a row that is not
    // there: 174 cells in 87 columns gives row 2 of a 2-row line, clamped to row 1.
    return std::min(buffer_.CellOf(pos) / Columns(), RowsOf(pos.line) - 1);
}

bool TextView::AtEnd() const {
    if (!wordWrap_) {
        // Unwrapped, the end is the bar at its maximum; wrapped, the top row at or past lastTop_.
        return verticalScrollBar()->value() >= verticalScrollBar()->maximum();
    }
    return TopRow() >= lastTop_;
}

void TextView::UpdateScrollBars() {
    lastTop_ = LastTop();
    QScrollBar* vertical = verticalScrollBar();
    // Shrinking the range can move the bar and call scrollContentsBy; the flag keeps NoteScrolled
    // from turning following off because of that.
    adjustingBars_ = true;
    vertical->setRange(0, ClampToInt(static_cast<long long>(lastTop_.line)));
    adjustingBars_ = false;
    vertical->setPageStep(VisibleRows());
    vertical->setSingleStep(1);
    // A view that was following jumps to the new end; a view that has reached the end starts
    // following.
    KeepFollowing();
    QScrollBar* horizontal = horizontalScrollBar();
    if (wordWrap_) {
        horizontal->setRange(0, 0);
        return;
    }
    // One cell beyond the widest line leaves room for a caret after its last character: 120 cells
    // at 8 pixels, plus 104 of stamps, in an 800-pixel view gives a maximum of 272.
    const long long content =
        static_cast<long long>(buffer_.WidestLine() + 1) * charWidth_ + StampWidth();
    horizontal->setRange(0, ClampToInt(content - viewport()->width()));
    horizontal->setPageStep(viewport()->width());
    horizontal->setSingleStep(charWidth_);
}

void TextView::KeepFollowing() {
    if (following_) {
        SetTop(lastTop_);
    } else if (AtEnd()) {
        following_ = true;
    }
}

void TextView::KeepPlaceAcrossFontChange() {
    // A view at the end stays there; any other shows its insertion point
    // (the selection's moving end) again, wherever the new size puts it.
    followCaret_ = followCaret_ || !following_;
    Changed(false);
}

void TextView::NoteScrolled() {
    // Range changes made by UpdateScrollBars do not count as the user scrolling.
    if (!adjustingBars_) {
        following_ = AtEnd();
    }
}

void TextView::ScrollTo(TextPos pos) {
    QScrollBar* vertical = verticalScrollBar();
    const size_t top = TopLine();
    const size_t rows = static_cast<size_t>(VisibleRows());
    // The view moves only if the position is out of sight: to the top when it is above the view,
    // or so that it sits on the bottom row when it is below.
    if (!wordWrap_) {
        if (pos.line < top) {
            vertical->setValue(ClampToInt(static_cast<long long>(pos.line)));
        } else if (pos.line >= top + rows) {
            vertical->setValue(ClampToInt(static_cast<long long>(pos.line - rows + 1)));
        }
    } else {
        const RowPos caret{pos.line, RowOf(pos)};
        if (caret < TopRow()) {
            SetTop(caret);
        } else if (const RowPos lowest = StepRows(caret, -static_cast<long long>(rows - 1));
                   TopRow() < lowest) {
            SetTop(lowest);
        }
    }
    if (wordWrap_) {
        return;
    }
    QScrollBar* horizontal = horizontalScrollBar();
    // The caret's cell in content pixels, which include the stamp column, as the horizontal range
    // does.
    const long long x = static_cast<long long>(buffer_.CellOf(pos)) * charWidth_ + StampWidth();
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
        // Unwrapped, the position comes straight from the cell and the line; it is clamped to half
        // the int range so a caller can add a cell's size without overflow.
        const long long x = static_cast<long long>(buffer_.CellOf(pos)) * charWidth_ +
                            StampWidth() - horizontalScrollBar()->value();
        const long long y =
            (static_cast<long long>(pos.line) - static_cast<long long>(top)) * lineHeight_;
        return QPoint(static_cast<int>(std::clamp<long long>(x, INT_MIN / 2, INT_MAX / 2)),
                      static_cast<int>(std::clamp<long long>(y, INT_MIN / 2, INT_MAX / 2)));
    }
    const size_t columns = Columns();
    const size_t row = RowOf(pos);
    const int x = static_cast<int>(buffer_.CellOf(pos) - row * columns) * charWidth_ + StampWidth();
    const RowPos topRow = TopRow();
    // A row above the top is placed just above the view, at most 1000 lines up, instead of
    // counting every wrapped row between.
    if (RowPos{pos.line, row} < topRow) {
        return QPoint(x,
                      -static_cast<int>(std::min<size_t>(top - pos.line + 1, 1000)) * lineHeight_);
    }
    long long rowsAbove = -static_cast<long long>(topRow.row);
    // The loop stops once it passes the view's bottom, so a far position costs only a screenful of
    // lines; its y is then some point below the view, not the exact one.
    for (size_t line = top; line < pos.line && rowsAbove * lineHeight_ <= viewport()->height();
         ++line) {
        rowsAbove += static_cast<long long>(RowsOf(line));
    }
    return QPoint(x, ClampToInt((rowsAbove + static_cast<long long>(row)) * lineHeight_));
}

TextPos TextView::HitTest(QPoint point) const {
    size_t row = static_cast<size_t>(std::max(0, point.y()) / lineHeight_);
    // Wrapped text starts after the stamps at a fixed x; unwrapped, the stamps are subtracted
    // below together with the scroll.
    const int x = std::max(0, point.x() - (wordWrap_ ? StampWidth() : 0));
    if (!wordWrap_) {
        // The nearest boundary between characters, in cells: a click on the
        // right half of a wide TAB lands after it.
        const size_t line = TopLine() + row;
        const long long pixel = std::max(
            0LL, static_cast<long long>(x) + horizontalScrollBar()->value() - StampWidth());
        const size_t column = buffer_.ColumnAtCell(line, static_cast<size_t>(pixel / charWidth_));
        if (column < buffer_.LineLength(line)) {
            const long long start =
                static_cast<long long>(buffer_.CellOf({line, column})) * charWidth_;
            const long long end =
                static_cast<long long>(buffer_.CellOf({line, column + 1})) * charWidth_;
            // The nearer edge wins: a TAB spanning pixels 32 to 64 clicked at pixel 50 has 18
            // pixels to its start and 14 to its end, so the click lands after it.
            if (pixel - start >= end - pixel) {
                return {line, column + 1};
            }
        }
        return {line, column};
    }
    size_t line = TopLine();
    row += TopRow().row;
    // The rows are walked down from the top line; a click below the last line lands on that line's
    // last row.
    while (line + 1 < buffer_.StoredLines() && row >= RowsOf(line)) {
        row -= RowsOf(line);
        ++line;
    }
    const size_t columns = Columns();
    row = std::min(row, RowsOf(line) - 1);
    // Half a cell is added to round to the nearest boundary between cells, and a click past the
    // last column stays on that row.
    const size_t cell = std::min<size_t>((x + charWidth_ / 2) / charWidth_, columns);
    return buffer_.CharStart({line, buffer_.ColumnAtCell(line, row * columns + cell)});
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
    // The text is drawn at -xOffset: the scroll to the left, minus the stamp column's width.
    const int xOffset = (wordWrap_ ? 0 : horizontalScrollBar()->value()) - StampWidth();
    const size_t firstCell = static_cast<size_t>(std::max(0, xOffset) / charWidth_);
    // Unwrapped, two extra columns cover the cells cut by the left and right edges.
    const size_t columns =
        wordWrap_ ? Columns() : static_cast<size_t>(viewport()->width() / charWidth_ + 2);
    std::vector<TextMark> marks;
    if (marker_ != nullptr) {
        // Only the lines that can show are marked; the walk below advances through the marks once,
        // so it expects them in line order.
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
            // One more column than the cell reaches, so a wide character cut by the right edge is
            // still drawn.
            const size_t last = buffer_.ColumnAtCell(line, firstCell + columns) + 1;
            DrawRow(painter, copying, line, first, last, -xOffset, y, selectedFrom, selectedTo,
                    lineMarks);
            y += lineHeight_;
            continue;
        }
        const size_t rows = RowsOf(line);
        for (size_t row = line == TopLine() ? TopRow().row : 0; row < rows && y < height; ++row) {
            const size_t first = RowStart(line, row);
            // The last row draws to the end, including the selected line break cell.
            const size_t last = row + 1 == rows ? SIZE_MAX : RowStart(line, row + 1);
            DrawRow(painter, copying, line, first, last,
                    -static_cast<int>(row * columns) * charWidth_ - xOffset, y, selectedFrom,
                    selectedTo, lineMarks);
            y += lineHeight_;
        }
    }
    if (copying) {
        // Only the part below the last row still needs the background; the cells the copier could
        // not take are drawn over the rows afterwards.
        FillBackground(painter, event->rect() & QRect(0, y, viewport()->width(), height - y));
        DrawLaterCells(painter);
    }
    // The stamps go over the text's left side and the caret goes over everything, 2 pixels wide,
    // and only while the view has the focus.
    DrawStamps(painter);
    if (hasFocus() && CaretShown()) {
        const QPoint at = CaretPos();
        painter.fillRect(QRect(at.x(), at.y(), 2, lineHeight_), palette().color(QPalette::Text));
    }
}

void TextView::FillBackground(QPainter& painter, const QRect& area) const {
    const QColor background = palette().color(QPalette::Base);
    // The area is filled in bands of at most kRasterBand rows: 200 rows give 64, 64, 64 and 8.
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
    // One byte without a glyph sends the whole run through Qt's text layout, to keep one drawing
    // path for the run.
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
        // The positions are relative to the run's start, one cell apart; the baseline is the row's
        // top plus the ascent.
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
                // At least one column, so an attribute run that reports no length still lets the
                // loop advance.
                pieceEnd =
                    std::min(pieceEnd, std::max(column + 1, buffer_.AttrRunEnd({line, column})));
            }
            pieceEnd = std::min(pieceEnd, end);
            const CellColours colours = ColoursOf(attr, text, background);
            cell = DrawCells(painter, copying, bytes, column, pieceEnd, cell, x, y, colours.ink,
                             colours.paper);
        }
        // In a multibyte set the next piece starts at a character's start, so a boundary inside a
        // character does not split it.
        column = buffer_.CharacterSet() == Charset::Latin1
                     ? pieceEnd
                     : CharEndAtOrAfter(bytes, column, pieceEnd);
    }
    if (copying) {
        // The row ends on the paper colour.
        cells_.EndRow(painter, background.rgba());
    }
}

void TextView::DrawLaterCells(QPainter& painter) const {
    // Glyphs of one ink go together in one run: a screen of text has a few
    // such cells on every row.
    QList<quint32> glyphs;
    QList<QPointF> positions;
    // Glyphs of the cell font are collected and drawn as one run when the ink changes or the list
    // ends; cells taken from other fonts or drawn as controls are drawn one at a time.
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
        if (later.code > 0xFF) {
            const CodeGlyph& glyph = GlyphOfCode(later.code);
            // A glyph of the cell font joins the run; one from a fallback font is drawn alone with
            // that font; a character with no glyph found goes through Qt's text layout.
            if (glyph.glyph != 0 && glyph.own) {
                glyphs.append(glyph.glyph);
                positions.append(QPointF(later.x, later.y));
            } else if (glyph.glyph != 0) {
                QGlyphRun run;
                run.setRawFont(glyph.font);
                run.setGlyphIndexes({glyph.glyph});
                run.setPositions({QPointF(0, 0)});
                painter.setPen(later.ink);
                painter.drawGlyphRun(QPointF(later.x, later.y + ascent_), run);
            } else {
                painter.setPen(later.ink);
                DrawCode(painter, later.code, later.x, later.y);
            }
            if (i + 1 == laterCells_.size() || laterCells_[i + 1].ink != later.ink) {
                drawGlyphs(later.ink);
            }
            continue;
        }
        const auto byte = static_cast<uint8_t>(later.code);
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

size_t TextView::CharEndAtOrAfter(std::string_view bytes, size_t from, size_t column) const {
    // Whole characters are stepped from `from`, so the result is a character's start at or after
    // column; past the line's bytes it is column itself.
    while (from < column && from < bytes.size()) {
        from += StepAt(buffer_.CharacterSet(), bytes.substr(from)).length;
    }
    return std::max(from, column);
}

const TextView::CodeGlyph& TextView::GlyphOfCode(char32_t code) const {
    const auto known = glyphOfCode_.find(code);
    if (known != glyphOfCode_.end()) {
        return known->second;
    }
    CodeGlyph found;
    const QString text = QString::fromUcs4(&code, 1);
    if (rawFont_.isValid() && rawFont_.supportsCharacter(code)) {
        const QList<quint32> glyphs = rawFont_.glyphIndexesForString(text);
        // A character that maps to more than one glyph is not cached as a glyph; it is then drawn
        // through the text layout.
        found.glyph = glyphs.size() == 1 ? glyphs.front() : 0;
        found.own = true;
    } else {
        // The font Qt's text layout falls back to, found once: laying out
        // the character at every paint cost more than the rest of it.
        QTextLayout layout(text, cellFont_);
        layout.beginLayout();
        layout.createLine();
        layout.endLayout();
        const QList<QGlyphRun> runs = layout.glyphRuns();
        // Only a result of one run holding one glyph is kept; anything else leaves glyph 0,
        // meaning draw through the layout.
        if (runs.size() == 1 && runs.front().glyphIndexes().size() == 1) {
            found.font = runs.front().rawFont();
            found.glyph = runs.front().glyphIndexes().front();
        }
    }
    // Bounded: a flood of different characters costs look-ups, not memory.
    if (glyphOfCode_.size() >= 4096) {
        // The cache may be cleared here, so the returned reference is used before the next call.
        glyphOfCode_.clear();
    }
    return glyphOfCode_.emplace(code, found).first->second;
}

void TextView::DrawCode(QPainter& painter, char32_t code, int x, int y) const {
    // Through Qt's text layout, which finds a font that has the character.
    painter.setFont(cellFont_);
    painter.drawText(x, y + ascent_, QString::fromUcs4(&code, 1));
}

// For a multibyte set, it steps one character at a time and returns the cell after the piece,
// counting a break cell past the line's end.
size_t TextView::DrawChars(QPainter& painter, bool copying, std::string_view bytes, size_t first,
                           size_t last, size_t cell, int x, int y, const QColor& ink,
                           const QColor& paper) const {
    const auto cellX = [&](size_t c) { return x + static_cast<int>(c) * charWidth_; };
    const Charset charset = buffer_.CharacterSet();
    const size_t end = std::min(last, bytes.size());
    const int colours = copying ? cells_.Colours(ink.rgba(), paper.rgba()) : -1;
    const bool ownPaper = paper != palette().color(QPalette::Base);
    for (size_t i = first; i < end;) {
        const auto b = static_cast<uint8_t>(bytes[i]);
        // ASCII is one byte, one cell, and its own code, without decoding.
        const CharStep step = b < 0x80 ? CharStep{1, 1, b} : StepAt(charset, bytes.substr(i));
        size_t next = cell + step.cells;
        if (b == '\t') {
            next = buffer_.CellAfter(b, cell);
        }
        const int width = cellX(next) - cellX(cell);
        // A TAB with a tab width of 0 is kept as its own code and drawn like other bytes.
        const char32_t code = b == '\t' && buffer_.TabWidth() != 0
                                  ? U' '
                                  : CodeOfChar(charset, bytes.substr(i, step.length), step.code);
        if (copying) {
            const bool blank = code == U' ' && b == '\t';
            // A TAB, a code above 0xFF, a character not one cell wide, or a byte the copier
            // refuses gets its paper now and is drawn later; a blank TAB needs nothing more.
            if (blank || code > 0xFF || step.cells != 1 ||
                !cells_.Put(colours, cellX(cell), static_cast<uint8_t>(code))) {
                cells_.Fill(cellX(cell), width, paper.rgba());
                if (!blank) {
                    laterCells_.push_back({cellX(cell), y, code, ink, paper});
                }
            }
        } else {
            // Paper equal to the background is already filled, so only other paper is drawn.
            if (ownPaper) {
                painter.fillRect(QRect(cellX(cell), y, width, lineHeight_), paper);
            }
            painter.setPen(ink);
            if (code <= 0xFF && ControlGlyph::IsControl(static_cast<uint8_t>(code))) {
                controlGlyph_.Draw(painter, QRect(cellX(cell), y, charWidth_, lineHeight_),
                                   static_cast<uint8_t>(code), ink, paper);
            } else if (code <= 0xFF) {
                const char shown = static_cast<char>(code);
                DrawText(painter, std::string_view(&shown, 1), cellX(cell), y);
            } else if (!(b == '\t' && buffer_.TabWidth() != 0)) {
                DrawCode(painter, code, cellX(cell), y);
            }
        }
        cell = next;
        i += step.length;
    }
    // Past the end of the line each column is one cell (a selected break).
    const size_t endCell = cell + (last > bytes.size() ? last - std::max(bytes.size(), first) : 0);
    if (copying) {
        cells_.Fill(cellX(cell), cellX(endCell) - cellX(cell), paper.rgba());
    } else if (ownPaper) {
        painter.fillRect(QRect(cellX(cell), y, cellX(endCell) - cellX(cell), lineHeight_), paper);
    }
    return endCell;
}

size_t TextView::DrawCells(QPainter& painter, bool copying, std::string_view bytes, size_t first,
                           size_t last, size_t cell, int x, int y, const QColor& ink,
                           const QColor& paper) const {
    if (buffer_.CharacterSet() != Charset::Latin1) {
        return DrawChars(painter, copying, bytes, first, last, cell, x, y, ink, paper);
    }
    const auto cellX = [&](size_t c) { return x + static_cast<int>(c) * charWidth_; };
    // The piece's background first; past the end of the line each column is
    // one cell.
    size_t endCell = cell;
    // First the piece's end cell, to fill its paper in one rectangle; past the line's end each
    // column is one cell.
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
            // A byte the copier cannot put gets its paper and joins laterCells_, which
            // DrawLaterCells draws over the copied rows.
            if (!cells_.Put(colours, cellX(cell), b)) {
                cells_.Fill(cellX(cell), charWidth_, paper.rgba());
                laterCells_.push_back({cellX(cell), y, static_cast<char32_t>(b), ink, paper});
            }
            ++cell;
        }
        // The rest of the piece, the break cell included, is filled with paper.
        cells_.Fill(cellX(cell), cellX(endCell) - cellX(cell), paper.rgba());
        return endCell;
    }
    if (paper != palette().color(QPalette::Base)) {
        painter.fillRect(QRect(cellX(cell), y, cellX(endCell) - cellX(cell), lineHeight_), paper);
    }
    painter.setPen(ink);
    while (i < end) {
        const auto b = static_cast<uint8_t>(bytes[i]);
        // With a tab width of 0 the TAB is not skipped, and is drawn below like any other byte.
        if (b == '\t' && buffer_.TabWidth() != 0) {
            cell = buffer_.CellAfter(b, cell);  // blank up to the tab stop
            ++i;
            continue;
        }
        if (!ControlGlyph::IsControl(b)) {
            const size_t from = i;
            // Runs of printable bytes go to DrawText in one call; each control byte is drawn as
            // its own glyph.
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
        // Accepting the override makes the key a key press here instead of a shortcut: plain "a"
        // is typed, Ctrl+C goes to the menu, and keys with no text (arrows, function keys) stay
        // free for single-key shortcuts.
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
    // An exception while handling a key is reported through HandleException, since an exception
    // must not leave a Qt event handler.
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
    // Tab and Alt combinations are ignored so that the parent gets them, for focus changes and
    // menu mnemonics.
    if (key == Qt::Key_Tab || key == Qt::Key_Backtab || (event->modifiers() & Qt::AltModifier)) {
        event->ignore();
        return;
    }
    event->accept();
    const int32_t keyData = KeyDataOf(*event);
    // KeyDown reads keyModifiers_ while this flag is set.
    inKeyEvent_ = true;
    keyModifiers_ = event->modifiers();
    SendKey(WM_KEYDOWN, VirtualKeyOf(*event), keyData);
    // Delete sends only its key-down; it types no text.
    if (key != Qt::Key_Delete) {
        TypeKeyText(event->text(), keyData);
    }
    inKeyEvent_ = false;
}

void TextView::TypeKeyText(const QString& text, int32_t keyData) {
    // A typed character becomes its bytes in the set, one WM_CHAR each, so
    // the port gets them as the device reads them.
    const EncodedText encoded = EncodeText(buffer_.CharacterSet(), text);
    // refused is the first character the set cannot encode; none of the text is sent then, and a
    // read-only view drops it without a message.
    if (encoded.refused >= 0) {
        if (!readOnly_) {
            Dialogs::Current().ShowMessage(
                RefusedMessage(buffer_.CharacterSet(), text, encoded.refused));
        }
        return;
    }
    for (const char c : encoded.bytes) {
        SendKey(WM_CHAR, static_cast<uint8_t>(c), keyData);
    }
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
    // Shift+click extends the selection from the current anchor.
    MoveCaret(HitTest(event->position().toPoint()), event->modifiers() & Qt::ShiftModifier);
}

void TextView::mouseMoveEvent(QMouseEvent* event) {
    if (!selecting_ || !(event->buttons() & Qt::LeftButton)) {
        return;
    }
    const QPoint at = event->position().toPoint();
    QScrollBar* vertical = verticalScrollBar();
    // A drag past the top or bottom scrolls one line for each move event, and the selection
    // follows the clamped hit point.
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
    // The release offers the primary selection and emits clicked, after a drag as well as a click.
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
    // The caret is painted only with the focus, so losing it needs a repaint.
    viewport()->update();
    QAbstractScrollArea::focusOutEvent(event);
}

void TextView::resizeEvent(QResizeEvent* event) {
    QAbstractScrollArea::resizeEvent(event);
    // Visible rows and columns follow the size, and with word wrap so do the rows of every line.
    UpdateScrollBars();
}

void TextView::scrollContentsBy(int, int) {
    if (!settingTop_) {
        // The bar moved: a line's first row at the top, or at the bar's end,
        // the last rows.
        QScrollBar* vertical = verticalScrollBar();
        // A drag of the scroll bar to its maximum shows the last rows; any other value puts a
        // line's first row at the top.
        topRow_ = wordWrap_ && vertical->value() >= vertical->maximum() ? LastTop().row : 0;
        NoteScrolled();
    }
    // The whole viewport is repainted; no pixels are scrolled.
    viewport()->update();
}

void TextView::wheelEvent(QWheelEvent* event) {
    if (!wordWrap_ || event->angleDelta().y() == 0) {
        QAbstractScrollArea::wheelEvent(event);
        return;
    }
    // By rows, so a line taller than the view scrolls through too.
    const long long rows = -static_cast<long long>(event->angleDelta().y()) * 3 / 120;
    RowPos top = StepRows(TopRow(), rows);
    top = std::min(top, LastTop());
    SetTop(top);
    event->accept();
}

void TextView::changeEvent(QEvent* event) {
    if (event->type() == QEvent::FontChange) {
        // The cells and the glyph tables follow the new font first, and then the view keeps its
        // place.
        UpdateMetrics();
        KeepPlaceAcrossFontChange();
    }
    QAbstractScrollArea::changeEvent(event);
}
