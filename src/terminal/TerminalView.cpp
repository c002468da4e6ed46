/*
 * Shows a TerminalModel's scrollback and screen as a grid of fixed-width cells, and turns keys,
 * pastes and mouse actions into bytes for the device through sendBytes. Bytes from the device go
 * through Receive into the model, converted to UTF-8 first when the charset is not UTF-8. Receive
 * then schedules a Flush at most once a frame; Flush takes the model's damage, updates the scroll
 * bar and repaints only the view rows that changed. The scroll bar's value is the line shown at
 * the top; its maximum is the scrollback's line count, so at the maximum the screen fills the
 * view. The selection is held as two line/cell positions, anchor_ and caret_, over scrollback and
 * screen, and is cleared whenever the model renumbers its lines.
 */
#include "terminal/TerminalView.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QFontDatabase>
#include <QFontMetrics>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QScrollBar>
#include <QWheelEvent>
#include <algorithm>
#include <climits>

#include "app/Dialogs.h"
#include "widgets/BandedScrollBar.h"
#include "widgets/CharsetCodec.h"
#include "widgets/RasterBand.h"
#include "widgets/TextColours.h"

namespace {

// Scroll bar ranges are int, so a scrollback of more than INT_MAX lines is capped instead of
// wrapping to a negative value.
int ClampToInt(size_t value) {
    return static_cast<int>(std::min<size_t>(value, INT_MAX));
}

// Meta and keypad are dropped; for example Ctrl+Shift gives kShift | kCtrl, which is 5.
int ModifierBits(Qt::KeyboardModifiers modifiers) {
    return ((modifiers & Qt::ShiftModifier) ? TerminalModel::kShift : 0) |
           ((modifiers & Qt::AltModifier) ? TerminalModel::kAlt : 0) |
           ((modifiers & Qt::ControlModifier) ? TerminalModel::kCtrl : 0);
}

// The button number of a mouse report; 0 for a button that has none.
int ButtonNumber(Qt::MouseButton button) {
    // Wheel buttons 4 and 5 never come from here: wheelEvent passes them to the model itself.
    switch (button) {
        case Qt::LeftButton:
            return 1;
        case Qt::MiddleButton:
            return 2;
        case Qt::RightButton:
            return 3;
        default:
            return 0;
    }
}

// Alt is in the mask, so Ctrl+Alt+Shift does not count; Meta and keypad are outside it and are
// ignored.
bool IsCtrlShift(Qt::KeyboardModifiers modifiers) {
    return (modifiers & (Qt::ControlModifier | Qt::ShiftModifier | Qt::AltModifier)) ==
           (Qt::ControlModifier | Qt::ShiftModifier);
}

// Builds the whole text anew on each call, so each accessible query that uses it walks the whole
// scrollback.
QString PlainTextOf(const TerminalModel& model) {
    return QString::fromStdString(model.PlainText());
}

}  // namespace

// Exposes the terminal's text read-only, as Save to File writes it: the
// scrollback and the screen, one line per row. Offsets count UTF-16 units of
// that text; the caret is the terminal's cursor.
class TerminalViewAccessible : public QAccessibleWidget, public QAccessibleTextInterface {
  public:
    explicit TerminalViewAccessible(TerminalView* view)
        : QAccessibleWidget(view, QAccessible::Terminal) {}

    // Hands out the text interface so assistive tools can read the terminal; every other interface
    // type goes to the widget base.
    void* interface_cast(QAccessible::InterfaceType type) override {
        if (type == QAccessible::TextInterface) {
            return static_cast<QAccessibleTextInterface*>(this);
        }
        return QAccessibleWidget::interface_cast(type);
    }

    // The view's own mouse selection is not exposed here: selectionCount is always 0.
    QAccessible::State state() const override {
        QAccessible::State state = QAccessibleWidget::state();
        state.multiLine = true;
        state.selectableText = true;
        state.readOnly = true;
        return state;
    }

    // The Value role is the whole plain text; Name, Description and the rest come from the widget.
    QString text(QAccessible::Text t) const override {
        return t == QAccessible::Value ? PlainTextOf(Model()) : QAccessibleWidget::text(t);
    }

    void selection(int, int* startOffset, int* endOffset) const override {
        *startOffset = *endOffset = 0;
    }
    int selectionCount() const override { return 0; }
    void addSelection(int, int) override {}
    void removeSelection(int) override {}
    void setSelection(int, int, int) override {}

    // Skips one CR LF for each line above the cursor's, then adds its column. With 3 scrollback
    // lines and the cursor at row 1, column 4, the line is 4, so the offset lands just past the
    // fourth CR LF, plus 4. Once no line end is left (blank rows at the bottom are not in the
    // text), the offset sits at the text's end and stays there; the result never passes the text's
    // size.
    int cursorPosition() const override {
        const QString text = PlainTextOf(Model());
        const TerminalModel::Cursor cursor = Model().CursorState();
        const size_t line = Model().ScrollbackLines() + static_cast<size_t>(cursor.row);
        qsizetype offset = 0;
        for (size_t k = 0; k < line && offset >= 0; ++k) {
            offset = text.indexOf(QLatin1String("\r\n"), offset);
            offset = offset < 0 ? text.size() : offset + 2;
        }
        return static_cast<int>(std::min(text.size(), offset + cursor.column));
    }
    void setCursorPosition(int) override {}

    // A negative start or a reversed range gives an empty string; mid cuts an end that lies past
    // the text.
    QString text(int startOffset, int endOffset) const override {
        if (startOffset < 0 || endOffset < startOffset) {
            return {};
        }
        return PlainTextOf(Model()).mid(startOffset, endOffset - startOffset);
    }
    int characterCount() const override { return static_cast<int>(PlainTextOf(Model()).size()); }

    // No geometry is offered: no rectangle for any character, and -1 for any point.
    QRect characterRect(int) const override { return {}; }
    int offsetAtPoint(const QPoint&) const override { return -1; }
    void scrollToSubstring(int, int) override {}
    // One run over the whole text with no attributes, so colours and bold are not reported.
    QString attributes(int, int* startOffset, int* endOffset) const override {
        *startOffset = 0;
        *endOffset = characterCount();
        return {};
    }

  private:
    // widget() is the TerminalView this object was created for in AccessibleTerminalView.
    const TerminalModel& Model() const {
        return static_cast<const TerminalView*>(widget())->Model();
    }
};

namespace {

// Qt asks each installed factory in turn; returning null for every other class name leaves those
// objects to the others.
QAccessibleInterface* AccessibleTerminalView(const QString& className, QObject* object) {
    if (className == QLatin1String("TerminalView") && object != nullptr && object->isWidgetType()) {
        return new TerminalViewAccessible(static_cast<TerminalView*>(object));
    }
    return nullptr;
}

}  // namespace

// The model starts at the least size; FitGrid sizes it to the viewport once resizeEvent runs.
TerminalView::TerminalView(QWidget* parent)
    : QAbstractScrollArea(parent), model_(kMinRows, kMinColumns) {
    // The comma expression turns the install into a bool, so the static's one-time initialisation
    // installs the factory once per process, on the first view made.
    static const bool accessibleInstalled =
        (QAccessible::installFactory(AccessibleTerminalView), true);
    (void)accessibleInstalled;
    // Single shot: each ScheduleFlush restarts it with the time left in the frame.
    flushTimer_.setSingleShot(true);
    connect(&flushTimer_, &QTimer::timeout, this, &TerminalView::Flush);
    setFocusPolicy(Qt::StrongFocus);
    viewport()->setCursor(Qt::IBeamCursor);
    // Tracking lets mouseMoveEvent see moves with no button held, which Move reports need.
    viewport()->setMouseTracking(true);
    // paintEvent fills every pixel it is asked for.
    viewport()->setAutoFillBackground(false);
    viewport()->setAttribute(Qt::WA_OpaquePaintEvent);
    setVerticalScrollBar(new BandedScrollBar(Qt::Vertical));
    verticalScrollBar()->setAttribute(Qt::WA_OpaquePaintEvent);
    // A bar that came and went with the scrollback would change the grid's
    // width under the device.
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Cells need one advance for every character; UpdateMetrics then forces that advance to whole
    // pixels.
    setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    // The model calls these inside Feed, Paste and the mouse calls; they only emit signals and
    // never call back into the model, which the model requires.
    model_.onOutput = [this](std::string_view bytes) { Send(bytes); };
    model_.onTitle = [this](const std::string& title) {
        emit titleChanged(QString::fromStdString(title));
    };
    model_.onBell = [this] { emit bell(); };
    // Sets charWidth_ and lineHeight_, which every pixel-to-cell division below uses.
    UpdateMetrics();
    UpdateScrollBar();
}

TerminalView::~TerminalView() = default;

// Drops what StreamToUtf8 kept back in pendingIn_ from earlier pieces, so it is not read under the
// new charset.
void TerminalView::SetCharset(Charset charset) {
    charset_ = charset;
    pendingIn_.clear();
}

// The model takes UTF-8 split anywhere; other charsets are converted piece by piece, with
// pendingIn_ carried between pieces. Only the first piece since the last flush starts the timer;
// later ones ride on it.
void TerminalView::Receive(std::string_view bytes) {
    if (charset_ == Charset::Utf8) {
        model_.Feed(bytes);
    } else {
        model_.Feed(StreamToUtf8(charset_, pendingIn_, bytes));
    }
    if (!updatePending_) {
        ScheduleFlush();
    }
}

// When any character cannot be encoded in the charset (refused is then 0 or more), a message is
// shown and nothing at all is sent. Otherwise the view jumps to the screen so the user sees where
// the text goes.
void TerminalView::Paste(const QString& text) {
    if (text.isEmpty()) {
        return;
    }
    const EncodedText encoded = EncodeText(charset_, text);
    if (encoded.refused >= 0) {
        Dialogs::Current().ShowMessage(RefusedMessage(charset_, text, encoded.refused));
        return;
    }
    ScrollToScreen();
    model_.Paste(encoded.bytes);
}

// The selection goes first, since its line numbers would point at lines that are gone.
void TerminalView::ClearScrollback() {
    ClearSelection();
    model_.ClearScrollback();
    UpdateScrollBar();
    viewport()->update();
}

// While lent, the model's scrollback numbers restart from 0, so the selection is dropped and the
// scroll bar's range shrinks.
TextBuffer TerminalView::LendScrollback() {
    ClearSelection();
    TextBuffer lent = model_.LendScrollback();
    UpdateScrollBar();
    return lent;
}

// Returning renumbers the lines again (lines pushed meanwhile go after the store's own), so the
// selection and the range are redone.
void TerminalView::ReturnScrollback(TextBuffer text) {
    ClearSelection();
    model_.ReturnScrollback(std::move(text));
    UpdateScrollBar();
    viewport()->update();
}

// Returns false when there was nothing to take, leaving any earlier undo in place. Otherwise
// emplace replaces what cleared_ held, so only the last clear with content can be undone.
bool TerminalView::ClearAll() {
    ClearSelection();
    TextBuffer taken = model_.TakeAll();
    UpdateScrollBar();
    viewport()->update();
    if (taken.Empty()) {
        return false;
    }
    cleared_.emplace(std::move(taken));
    return true;
}

// The lines go in front of the current scrollback, so output that arrived since the clear stays
// below them.
bool TerminalView::UndoClearAll() {
    if (!cleared_) {
        return false;
    }
    ClearSelection();
    model_.PutInFront(std::move(*cleared_));
    cleared_.reset();
    UpdateScrollBar();
    viewport()->update();
    return true;
}

void TerminalView::SendSize() {
    Send(SizeCommand());
}

// A command line typed to the device, with CR as Enter; 24 rows and 80 columns give "stty rows 24
// cols 80\r".
std::string TerminalView::SizeCommand() const {
    return "stty rows " + std::to_string(model_.Rows()) + " cols " +
           std::to_string(model_.Columns()) + "\r";
}

// Base is the paper and Text the ink that paintEvent, DrawLine and DrawCursor use for default
// cells.
void TerminalView::SetColors(const QColor& background, const QColor& text) {
    QPalette colors = palette();
    colors.setColor(QPalette::Base, background);
    colors.setColor(QPalette::Text, text);
    setPalette(colors);
    viewport()->update();
}

// Empty pieces are dropped so no empty sendBytes signal goes out.
void TerminalView::Send(std::string_view bytes) {
    if (!bytes.empty()) {
        emit sendBytes(QByteArray(bytes.data(), static_cast<qsizetype>(bytes.size())));
    }
}

// --- Selection -------------------------------------------------------------

QString TerminalView::SelectedText() const {
    const CellPos start = std::min(anchor_, caret_);
    const CellPos end = std::max(anchor_, caret_);
    std::string text;
    for (size_t line = start.line; line <= end.line && line < model_.TotalLines(); ++line) {
        if (line != start.line) {
            text += '\n';
        }
        text += model_.LineText(line, line == start.line ? start.cell : 0,
                                line == end.line ? end.cell : SIZE_MAX);
    }
    return QString::fromStdString(text);
}

void TerminalView::CopySelection() const {
    if (HasSelection()) {
        QGuiApplication::clipboard()->setText(SelectedText());
    }
}

// Resetting selecting_ stops a drag in progress from extending the selection.
void TerminalView::ClearSelection() {
    anchor_ = caret_ = CellPos{};
    selecting_ = false;
    viewport()->update();
}

// --- Painting ----------------------------------------------------------------

void TerminalView::ScheduleFlush() {
    // Limits repaints to one per FrameMs: the timer waits out the rest of the frame since the last
    // flush, or 0 when more has passed or no flush has run yet. With FrameMs of 16 and 5 ms since
    // the last flush, it waits 11 ms.
    updatePending_ = true;
    const qint64 since = sinceFlush_.isValid() ? sinceFlush_.elapsed() : FrameMs;
    flushTimer_.start(static_cast<int>(std::max<qint64>(0, FrameMs - since)));
}

// UpdateNow calls this directly, so the timer is stopped to keep it from firing again for the same
// data.
void TerminalView::Flush() {
    flushTimer_.stop();
    if (!updatePending_) {
        return;
    }
    updatePending_ = false;
    sinceFlush_.start();
    if (QAccessible::isActive()) {
        QAccessibleEvent changed(this, QAccessible::VisibleDataChanged);
        QAccessible::updateAccessibility(&changed);
    }
    // Taking the damage resets the model's record, so it is taken on every flush even when
    // everything is then repainted.
    const TerminalModel::Damage damage = model_.TakeDamage();
    const size_t topBefore = TopLine();
    UpdateScrollBar();
    // UpdateScrollBar moves the top when the view follows the screen and lines were pushed; any
    // move goes through scrollContentsBy, which repaints the whole viewport.
    if (TopLine() != topBefore || damage.Empty()) {
        return;  // scrolling repaints the whole view
    }
    // The damaged screen rows, and the lines that left the screen for the
    // scrollback since the last frame, as rows of the view.
    const size_t stored = model_.ScrollbackLines();
    // With lines pushed, the damage runs from the first pushed line, since every screen row moved
    // up. With 100 lines stored, 3 pushed and rows [5, 8) damaged, the view lines are [97, 108);
    // with none pushed they are [105, 108). The min keeps a push count above the stored count from
    // wrapping.
    const size_t first = stored - std::min(stored, damage.pushed) +
                         static_cast<size_t>(damage.pushed != 0 ? 0 : damage.first);
    // The max keeps a negative last row from wrapping to a huge size_t.
    const size_t last = stored + static_cast<size_t>(std::max(damage.last, 0));
    const size_t top = TopLine();
    // VisibleRows counts a partly shown last row, so it is repainted too.
    const size_t bottom = top + static_cast<size_t>(VisibleRows());
    const size_t from = std::max(first, top);
    const size_t to = std::min(last, bottom);
    if (from < to) {
        viewport()->update(QRect(0, static_cast<int>(from - top) * lineHeight_, viewport()->width(),
                                 static_cast<int>(to - from) * lineHeight_));
    }
}

// Runs the pending flush now and paints at once, instead of waiting for the timer and the event
// loop.
void TerminalView::UpdateNow() {
    Flush();
    viewport()->repaint();
}

size_t TerminalView::TopLine() const {
    return static_cast<size_t>(verticalScrollBar()->value());
}

// At the maximum the view follows new output onto the screen.
bool TerminalView::FollowingScreen() const {
    return verticalScrollBar()->value() >= verticalScrollBar()->maximum();
}

// Rounds up so a partly shown row counts: a 100 pixel viewport with 16 pixel lines gives 7. Never
// below 1.
int TerminalView::VisibleRows() const {
    return std::max(1, (viewport()->height() + lineHeight_ - 1) / lineHeight_);
}

// Following is read before setRange, which can clamp the value. A view that followed goes to the
// new maximum; any other keeps its value, and since a pushed line keeps its number it stays over
// the same text. A page is the screen's row count.
void TerminalView::UpdateScrollBar() {
    QScrollBar* bar = verticalScrollBar();
    const bool following = FollowingScreen();
    bar->setRange(0, ClampToInt(model_.ScrollbackLines()));
    bar->setPageStep(model_.Rows());
    bar->setSingleStep(1);
    if (following) {
        bar->setValue(bar->maximum());
    }
}

void TerminalView::ScrollToScreen() {
    verticalScrollBar()->setValue(verticalScrollBar()->maximum());
}

// The advance of M, rounded to whole pixels, is the cell width; letter spacing takes up the
// fraction so glyphs advance exactly charWidth_. An advance of 7.8 gives 8 pixels and 0.2 pixels
// of spacing. Kerning is off so no pair of glyphs shifts. The regular and bold glyph sets share
// width and ascent, so bold stays on the grid.
void TerminalView::UpdateMetrics() {
    QFont cell = font();
    cell.setKerning(false);
    const qreal advance = QFontMetricsF(cell).horizontalAdvance(QLatin1Char('M'));
    charWidth_ = std::max(1, qRound(advance));
    if (advance != charWidth_) {
        cell.setLetterSpacing(QFont::AbsoluteSpacing, charWidth_ - advance);
    }
    cellFont_ = cell;
    const QFontMetrics metrics(cellFont_);
    lineHeight_ = std::max(1, metrics.height());
    ascent_ = metrics.ascent();
    QFont bold = cellFont_;
    bold.setBold(true);
    glyphs_ = CellGlyphs(cellFont_, charWidth_, ascent_);
    boldGlyphs_ = CellGlyphs(bold, charWidth_, ascent_);
}

// The grid holds only whole cells, and never fewer than the least sizes: 645 pixels with 8 pixel
// cells gives 80 columns. Returning early when nothing changed means sizeChanged only fires on a
// real change; the resize's damage is dropped because the whole viewport is repainted.
void TerminalView::FitGrid() {
    const int columns = std::max(kMinColumns, viewport()->width() / charWidth_);
    const int rows = std::max(kMinRows, viewport()->height() / lineHeight_);
    if (rows == model_.Rows() && columns == model_.Columns()) {
        return;
    }
    model_.Resize(rows, columns);
    model_.TakeDamage();
    UpdateScrollBar();
    viewport()->update();
    emit sizeChanged(rows, columns);
}

// WA_OpaquePaintEvent leaves the area unfilled, so it is filled with the paper colour first, in
// bands of at most kRasterBand pixels. Then each view row that touches the area is drawn, stopping
// after the last line, and the cursor last, over its cell, only when its line lies among those
// rows.
void TerminalView::paintEvent(QPaintEvent* event) {
    QPainter painter(viewport());
    const QRect area = event->rect();
    const QColor paper = palette().color(QPalette::Base);
    for (int top = area.top(); top <= area.bottom(); top += kRasterBand) {
        painter.fillRect(
            QRect(area.left(), top, area.width(), std::min(kRasterBand, area.bottom() + 1 - top)),
            paper);
    }
    const size_t top = TopLine();
    // An area from pixel 20 to 50 with 16 pixel lines covers rows 1 to 3.
    const int firstRow = std::max(0, area.top() / lineHeight_);
    const int lastRow = area.bottom() / lineHeight_;
    for (int row = firstRow; row <= lastRow; ++row) {
        const size_t line = top + static_cast<size_t>(row);
        if (line >= model_.TotalLines()) {
            break;
        }
        DrawLine(painter, line, row * lineHeight_);
    }
    const TerminalModel::Cursor cursor = model_.CursorState();
    const size_t cursorLine = model_.ScrollbackLines() + static_cast<size_t>(cursor.row);
    if (cursor.visible && cursorLine >= top + static_cast<size_t>(firstRow) &&
        cursorLine <= top + static_cast<size_t>(std::max(lastRow, 0))) {
        DrawCursor(painter, static_cast<int>(cursorLine - top) * lineHeight_);
    }
}

// Cells are read into the reused lineCells_; each run of equal attributes, underline and selection
// state takes one background fill and one glyph draw. A scrollback line has only its stored cells,
// so the rest of the row stays paper. The line's selected cells are [selFrom, selTo); with no
// selection both are 0 and no cell is selected.
void TerminalView::DrawLine(QPainter& painter, size_t line, int y) {
    model_.ReadLine(line, lineCells_);
    const QColor paper = palette().color(QPalette::Base);
    const QColor ink = palette().color(QPalette::Text);
    const CellPos selStart = std::min(anchor_, caret_);
    const CellPos selEnd = std::max(anchor_, caret_);
    size_t selFrom = 0;
    size_t selTo = 0;
    if (HasSelection() && line >= selStart.line && line <= selEnd.line) {
        selFrom = line == selStart.line ? selStart.cell : 0;
        selTo = line == selEnd.line ? selEnd.cell : SIZE_MAX;
    }
    const auto selected = [&](size_t c) { return c >= selFrom && c < selTo; };
    const size_t count = lineCells_.size();
    // One run at a time: cells of the same attributes and selection state.
    for (size_t c = 0; c < count;) {
        const TerminalCell& first = lineCells_[c];
        const bool isSelected = selected(c);
        size_t end = c + 1;
        while (end < count && lineCells_[end].attr == first.attr &&
               lineCells_[end].underline == first.underline && selected(end) == isSelected) {
            ++end;
        }
        CellColours colours =
            isSelected ? CellColours{paper, ink} : ColoursOf(first.attr, ink, paper);
        const int x = static_cast<int>(c) * charWidth_;
        const int width = static_cast<int>(end - c) * charWidth_;
        // Only runs whose paper differs from the view's are filled; paintEvent has filled the
        // rest.
        if (colours.paper != paper) {
            painter.fillRect(QRect(x, y, width, lineHeight_), colours.paper);
        }
        runChars_.clear();
        runCells_.clear();
        // A wide character's right half (width 0) and blank cells (ch 0) draw no glyph but stay
        // under the run's fill; runCells_ gives each glyph's cell, which sets its column.
        for (size_t k = c; k < end; ++k) {
            if (lineCells_[k].width != 0 && lineCells_[k].ch != 0) {
                runChars_.push_back(lineCells_[k].ch);
                runCells_.push_back(static_cast<int>(k));
            }
        }
        painter.setPen(colours.ink);
        (first.attr.bold ? boldGlyphs_ : glyphs_).Draw(painter, runChars_, runCells_, 0, y);
        if (first.underline) {
            // One pixel below the baseline, kept inside the row.
            painter.fillRect(QRect(x, y + std::min(ascent_ + 1, lineHeight_ - 1), width, 1),
                             colours.ink);
        }
        c = end;
    }
}

// The cursor takes the ink of the cell under it and covers both halves of a wide character.
// Without focus it is only an outline; a block cursor is filled with ink and the character drawn
// again over it in the paper colour.
void TerminalView::DrawCursor(QPainter& painter, int y) {
    const TerminalModel::Cursor cursor = model_.CursorState();
    const TerminalCell cell = model_.Cell(cursor.row, cursor.column);
    const CellColours colours =
        ColoursOf(cell.attr, palette().color(QPalette::Text), palette().color(QPalette::Base));
    const int x = cursor.column * charWidth_;
    const int width = std::max(1, cell.width) * charWidth_;
    if (!hasFocus()) {
        painter.setPen(colours.ink);
        painter.setBrush(Qt::NoBrush);
        painter.drawRect(QRect(x, y, width - 1, lineHeight_ - 1));
        return;
    }
    switch (cursor.shape) {
        case TerminalModel::CursorShape::Underline:
            painter.fillRect(QRect(x, y + lineHeight_ - 2, width, 2), colours.ink);
            return;
        case TerminalModel::CursorShape::Bar:
            painter.fillRect(QRect(x, y, 2, lineHeight_), colours.ink);
            return;
        case TerminalModel::CursorShape::Block:
            break;
    }
    painter.fillRect(QRect(x, y, width, lineHeight_), colours.ink);
    if (cell.ch != 0) {
        runChars_.assign(1, cell.ch);
        runCells_.assign(1, cursor.column);
        painter.setPen(colours.paper);
        (cell.attr.bold ? boldGlyphs_ : glyphs_).Draw(painter, runChars_, runCells_, 0, y);
    }
}

// --- Keys ------------------------------------------------------------------

bool TerminalView::viewportEvent(QEvent* event) {
    // With mouse reporting on and no Shift, the right press already went to the device, so the
    // context menu is swallowed.
    if (event->type() == QEvent::ContextMenu &&
        Reporting(static_cast<QContextMenuEvent*>(event)->modifiers())) {
        return true;  // the right button went to the device
    }
    return QAbstractScrollArea::viewportEvent(event);
}

// Accepting ShortcutOverride makes Qt deliver the key as a key press instead of firing a shortcut.
bool TerminalView::event(QEvent* event) {
    if (event->type() == QEvent::ShortcutOverride) {
        // Every key the terminal sends beats the window's shortcuts; of the
        // Ctrl+Shift+letter commands the terminal takes only C and V.
        auto* key = static_cast<QKeyEvent*>(event);
        const int code = key->key();
        const bool letter = code >= Qt::Key_A && code <= Qt::Key_Z;
        bool take = false;
        if (IsCtrlShift(key->modifiers()) && letter) {
            take = code == Qt::Key_C || code == Qt::Key_V;
        } else {
            take = !TerminalKeys::BytesOf(code, key->modifiers(), keyModes_).empty() ||
                   (!(key->modifiers() & Qt::ControlModifier) && !key->text().isEmpty());
        }
        key->setAccepted(take);
        return true;
    }
    return QAbstractScrollArea::event(event);
}

// Returning false keeps Tab and Backtab from moving focus, so keyPressEvent gets them.
bool TerminalView::focusNextPrevChild(bool) {
    return false;  // Tab goes to the device
}

// Ctrl+Shift+C and V copy and paste, Shift+PageUp and PageDown scroll the view, and everything
// else goes to the device. Cursor key mode is read from the model before each key, since the
// device can change it at any time. Typed text is encoded in the charset, with ESC in front when
// Alt is held. A key that gives no bytes is ignored so it passes to the parent; any key sent
// brings the view back to the screen.
void TerminalView::keyPressEvent(QKeyEvent* event) {
    const int key = event->key();
    const Qt::KeyboardModifiers modifiers = event->modifiers();
    if (IsCtrlShift(modifiers) && key == Qt::Key_C) {
        CopySelection();
        return;
    }
    if (IsCtrlShift(modifiers) && key == Qt::Key_V) {
        Paste(QGuiApplication::clipboard()->text());
        return;
    }
    if ((modifiers & ~Qt::KeypadModifier) == Qt::ShiftModifier &&
        (key == Qt::Key_PageUp || key == Qt::Key_PageDown)) {
        QScrollBar* bar = verticalScrollBar();
        // A page is the screen's row count; QScrollBar keeps the value inside its range.
        bar->setValue(bar->value() + (key == Qt::Key_PageUp ? -1 : 1) * bar->pageStep());
        return;
    }
    keyModes_.applicationCursor = model_.ApplicationCursor();
    std::string bytes = TerminalKeys::BytesOf(key, modifiers, keyModes_);
    if (bytes.empty() && !(modifiers & Qt::ControlModifier) && !event->text().isEmpty()) {
        const EncodedText typed = EncodeText(charset_, event->text());
        if (typed.refused >= 0) {
            Dialogs::Current().ShowMessage(RefusedMessage(charset_, event->text(), typed.refused));
            event->accept();
            return;
        }
        if (modifiers & Qt::AltModifier) {
            bytes += '\x1b';
        }
        bytes += typed.bytes;
    }
    if (bytes.empty()) {
        event->ignore();
        return;
    }
    ScrollToScreen();
    Send(bytes);
}

// --- Mouse -----------------------------------------------------------------

bool TerminalView::Reporting(Qt::KeyboardModifiers modifiers) const {
    // Holding Shift bypasses reporting, so the user can still select and open the menu.
    return model_.Mouse() != TerminalModel::MouseReport::None && !(modifiers & Qt::ShiftModifier);
}

// Reports carry only screen positions, so a point on a scrollback line gives false. The column is
// truncated and clamped to the last column, where HitTest rounds to a boundary.
bool TerminalView::ScreenCell(QPoint point, int& row, int& column) const {
    const CellPos at = HitTest(point);
    const size_t stored = model_.ScrollbackLines();
    if (at.line < stored) {
        return false;
    }
    row = static_cast<int>(at.line - stored);
    column = std::clamp(point.x() / charWidth_, 0, model_.Columns() - 1);
    return true;
}

// The cell is the nearest boundary: x is moved half a cell before dividing. With 8 pixel cells, x
// = 13 gives 2 and x = 11 gives 1; the result may equal Columns, the boundary after the last cell.
// TotalLines is at least 1, so the line clamp cannot wrap.
TerminalView::CellPos TerminalView::HitTest(QPoint point) const {
    const int row = std::max(0, point.y()) / lineHeight_;
    const size_t line = std::min(TopLine() + static_cast<size_t>(row), model_.TotalLines() - 1);
    const int cell = std::max(0, point.x() + charWidth_ / 2) / charWidth_;
    return {line, static_cast<size_t>(std::min(cell, model_.Columns()))};
}

// A report sends the position before the press so the device knows where it happened;
// reportedButton_ pairs the release with it. Buttons without a number, and points on the
// scrollback, send nothing while reporting is on.
void TerminalView::mousePressEvent(QMouseEvent* event) {
    const QPoint at = event->position().toPoint();
    if (Reporting(event->modifiers())) {
        int row = 0;
        int column = 0;
        const int button = ButtonNumber(event->button());
        if (button != 0 && ScreenCell(at, row, column)) {
            const int bits = ModifierBits(event->modifiers());
            model_.MouseMove(row, column, bits);
            model_.MouseButton(button, true, bits);
            reportedButton_ = event->button();
        }
        return;
    }
    if (event->button() == Qt::LeftButton) {
        selecting_ = true;
        anchor_ = caret_ = HitTest(at);
        viewport()->update();
    } else if (event->button() == Qt::MiddleButton) {
        Paste(QGuiApplication::clipboard()->text(QClipboard::Selection));
    }
}

// Move reports every motion and Drag only with a button held. A selection drag past the top or
// bottom scrolls one line per move event, and the caret follows the pointer.
void TerminalView::mouseMoveEvent(QMouseEvent* event) {
    const QPoint at = event->position().toPoint();
    const TerminalModel::MouseReport mouse = model_.Mouse();
    if (Reporting(event->modifiers()) && !selecting_) {
        const bool held = event->buttons() != Qt::NoButton;
        int row = 0;
        int column = 0;
        if ((mouse == TerminalModel::MouseReport::Move ||
             (mouse == TerminalModel::MouseReport::Drag && held)) &&
            ScreenCell(at, row, column)) {
            model_.MouseMove(row, column, ModifierBits(event->modifiers()));
        }
        return;
    }
    if (!selecting_ || !(event->buttons() & Qt::LeftButton)) {
        return;
    }
    QScrollBar* bar = verticalScrollBar();
    if (at.y() < 0) {
        bar->setValue(bar->value() - 1);
    } else if (at.y() >= viewport()->height()) {
        bar->setValue(bar->value() + 1);
    }
    caret_ = HitTest(at);
    viewport()->update();
}

// Only the button whose press was reported is released to the device. Ending a left drag copies
// the selection to the primary selection where the platform has one.
void TerminalView::mouseReleaseEvent(QMouseEvent* event) {
    if (reportedButton_ != Qt::NoButton && event->button() == reportedButton_) {
        model_.MouseButton(ButtonNumber(reportedButton_), false, ModifierBits(event->modifiers()));
        reportedButton_ = Qt::NoButton;
        return;
    }
    if (event->button() == Qt::LeftButton && selecting_) {
        selecting_ = false;
        QClipboard* clipboard = QGuiApplication::clipboard();
        if (HasSelection() && clipboard->supportsSelection()) {
            clipboard->setText(SelectedText(), QClipboard::Selection);
        }
    }
}

// Each wheel event with a vertical delta sends a single press of 4 (up) or 5 (down), with no
// release; anything else scrolls the view.
void TerminalView::wheelEvent(QWheelEvent* event) {
    int row = 0;
    int column = 0;
    if (Reporting(event->modifiers()) && event->angleDelta().y() != 0 &&
        ScreenCell(event->position().toPoint(), row, column)) {
        const int bits = ModifierBits(event->modifiers());
        model_.MouseMove(row, column, bits);
        model_.MouseButton(event->angleDelta().y() > 0 ? 4 : 5, true, bits);
        event->accept();
        return;
    }
    QAbstractScrollArea::wheelEvent(event);
}

// --- Other Qt events -----------------------------------------------------------

void TerminalView::focusInEvent(QFocusEvent* event) {
    // The cursor is drawn filled with focus and as an outline without it, so both focus changes
    // repaint.
    viewport()->update();
    QAbstractScrollArea::focusInEvent(event);
}

void TerminalView::focusOutEvent(QFocusEvent* event) {
    viewport()->update();
    QAbstractScrollArea::focusOutEvent(event);
}

void TerminalView::resizeEvent(QResizeEvent* event) {
    // The base class runs first so the viewport has its new size before FitGrid divides it into
    // cells.
    QAbstractScrollArea::resizeEvent(event);
    FitGrid();
}

// Every row then shows another line, so the whole viewport is repainted instead of moving pixels.
void TerminalView::scrollContentsBy(int, int) {
    viewport()->update();
}

void TerminalView::changeEvent(QEvent* event) {
    // A new font changes the cell size, so the metrics come first and then the grid built from
    // them.
    if (event->type() == QEvent::FontChange) {
        UpdateMetrics();
        FitGrid();
        viewport()->update();
    }
    QAbstractScrollArea::changeEvent(event);
}
