#pragma once

#include <QAbstractScrollArea>
#include <QColor>
#include <QElapsedTimer>
#include <QFont>
#include <QPoint>
#include <QRawFont>
#include <QTimer>
#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "text/TextBuffer.h"
#include "widgets/ControlGlyph.h"
#include "widgets/GlyphCells.h"
#include "widgets/Message.h"

class QPainter;

// Columns [from, to) of a line that a TextMarker marks.
struct TextMark {
    size_t line = 0;
    size_t from = 0;
    size_t to = 0;
};

// What a view highlights beneath its text besides the selection (the find
// bar's matches). Asked for the lines about to be drawn at every paint, so
// it must be cheap for a screenful.
class TextMarker {
  public:
    virtual ~TextMarker() = default;
    // Appends the marks of lines [first, last], by line and then column.
    virtual void Mark(const TextBuffer& buffer, size_t first, size_t last,
                      std::vector<TextMark>& marks) const = 0;
};

// The widget that shows and edits a TextBuffer: the console and the dump list.
//
// Draws only the lines in view, one character per fixed-pitch cell (two for a
// wide one; bytes read in the view's character set, Latin-1 by default: one
// byte, one character; control characters as their code in a box, see ControlGlyph; with tab stops
// set, a TAB as blank cells up to the next stop), in the colours of the text's attributes
// (TextColours), scrolls both ways, or wraps long lines onto
// further rows when word wrap is on (then it scrolls by whole lines, so a line
// taller than the view shows only its first rows). Every change only marks the
// view dirty; the scroll bars, the scroll position and the repaint are brought
// up to date on a later turn of the event loop, at most once per FrameMs, so a
// burst of changes costs one paint and a flood of them a few paints a second.
//
// Keys: a Qt key press becomes WM_KEYDOWN and, for a key that types text,
// one WM_CHAR for each byte of the typed text in the view's character set (a
// character the set cannot hold types nothing and is refused with a message;
// Delete types nothing); a release becomes WM_KEYUP. All
// carry key data "repeat count 1, PC scan code in bits 16..23". They go to
// DeliverKeyMessage, whose default is the view's own handling (KeyMessage).
// Tab is never taken (it moves the focus), key combinations with Ctrl, Alt or
// Meta are left to shortcuts first, and keys held with Alt are not taken.
// An exception from a key message is shown by Application::HandleException.
//
// The caret is drawn only while the view has the focus, is shown (ShowCaret)
// and exists (not destroyed). Hide and show are a plain switch, not a count.
// The view places it at the insertion point whenever its own handling moves
// that; SetCaretPos pins it elsewhere until the next such move.
class TextView : public QAbstractScrollArea {
    Q_OBJECT

  public:
    explicit TextView(QWidget* parent = nullptr);
    ~TextView() override;

    const TextBuffer& Buffer() const { return buffer_; }

    // --- Editing (each marks the view dirty) -------------------------------

    // The view's own handling of a key message: WM_CHAR types its low byte
    // (code 0 does nothing); WM_KEYDOWN moves or edits for the arrow keys,
    // Home, End, Page Up, Page Down (Ctrl+Home/End: start and end of the
    // text), Delete; Shift extends the selection. A read-only view only moves.
    void KeyMessage(TMessage& message) {
        if (message.Msg == WM_CHAR) {
            const auto ch = static_cast<uint8_t>(message.WParam & 0xFF);
            if (ch != 0 && !readOnly_) {
                if (typesAtEnd_) {
                    buffer_.TypeAtEnd(ch);
                    ChangedAtEnd();
                } else {
                    buffer_.Type(ch);
                    Changed(true);
                }
            }
        } else if (message.Msg == WM_KEYDOWN && LoWord(message.WParam) != 0) {
            KeyDown(LoWord(message.WParam));
        }
    }
    // What WM_CHAR messages for each byte of run would do (see
    // TextBuffer::TypeRun for the bytes it may hold).
    void TypeRun(std::string_view run) {
        if (!readOnly_ && !run.empty()) {
            if (typesAtEnd_) {
                buffer_.TypeRunAtEnd(run);
                ChangedAtEnd();
            } else {
                buffer_.TypeRun(run);
                Changed(true);
            }
        }
    }
    // What WM_CHAR messages for count CRs would do.
    void TypeBreaks(size_t count) {
        if (!readOnly_ && count != 0) {
            if (typesAtEnd_) {
                buffer_.TypeBreaksAtEnd(count);
                ChangedAtEnd();
            } else {
                buffer_.TypeBreaks(count);
                Changed(true);
            }
        }
    }
    // Empties the last line (see TextBuffer::EraseLastLine).
    void EraseLastLine();
    void SetText(std::string_view text);
    void Clear();
    // Shows text lent by its owner in place of its own, at no copy (the
    // terminal's scrollback, for a find); TakeText hands it back and leaves
    // the view empty. Both count as a rewrite (TextBuffer::Rewrites).
    void LendText(TextBuffer&& text);
    TextBuffer TakeText();
    // Clears as Clear does, but keeps the text for UndoClear until the next
    // such clear or ForgetCleared (moved aside, in memory or in its file as
    // it was, never copied). Clearing an empty text changes nothing and
    // leaves what an earlier clear kept. True when text was kept.
    bool ClearKeeping();
    // Puts the kept text back in front of what came since (see
    // TextBuffer::PutInFront); false when nothing is kept. With
    // continuesLastLine, the first line that came since is the kept text's
    // last line carried on (the dump list's line in progress) and takes its
    // place.
    bool UndoClear(bool continuesLastLine = false);
    bool HasCleared() const { return cleared_.has_value(); }
    void ForgetCleared() { cleared_.reset(); }
    void SelectAll();
    void Select(size_t startOffset, size_t endOffset);
    // The selected text, lines separated by CR LF (empty without a selection).
    std::string SelectedText() const;
    // Puts the selection on the clipboard as plain text; nothing without one.
    void CopySelection() const;
    void AppendLine(std::string_view text);
    // Replaces line i; -1 in an empty view writes the only line. Throws
    // ERangeError for an index that names no line.
    void ReplaceLine(long i, std::string_view text);

    // --- Options --------------------------------------------------------

    // Typed characters (WM_CHAR, TypeRun) go at the end of the text, as a
    // terminal's device writes, whatever the user clicked or selected (see
    // TextBuffer::TypeAtEnd). The view then follows the end while it shows
    // the last line, and stays where the user scrolled it otherwise.
    void SetTypesAtEnd(bool atEnd) { typesAtEnd_ = atEnd; }
    bool TypesAtEnd() const { return typesAtEnd_; }
    void SetReadOnly(bool readOnly) { readOnly_ = readOnly; }
    bool ReadOnly() const { return readOnly_; }
    // Wrap long lines at the view's width (the horizontal bar is then unused):
    // a line takes as many rows as its cells need. The view then scrolls by
    // rows (the vertical bar still counts lines), so every row of a line
    // taller than the view can be shown; what is drawn and every scroll step
    // cost what the rows in view and the lines they pass cost, whatever the
    // size of the text. The insertion point, the selection and the line at
    // the top stay as they were; a view at the end stays there.
    void SetWordWrap(bool wrap);
    bool WordWrap() const { return wordWrap_; }
    void SetColors(const QColor& background, const QColor& text);
    // Tab stops every width cells (0: a TAB is one cell, drawn as a control
    // byte). For views without word wrap.
    void SetTabWidth(size_t width);
    // The set the text's bytes are shown, copied and typed in (Latin-1 by
    // default: one byte, one cell). Typed text the set cannot hold is
    // refused with a message (silently in a read-only view).
    void SetCharset(Charset charset);
    Charset CharacterSet() const { return buffer_.CharacterSet(); }
    // The selection as text read in the set (empty without one).
    QString SelectedString() const;
    // The attributes typed and inserted text takes from now on.
    void SetPen(const TextAttr& pen) { buffer_.SetPen(pen); }
    // Marks drawn in the highlight colour (nullptr: none); the marker must
    // outlive its use here.
    void SetMarker(const TextMarker* marker);
    // The character cell of the current font, in pixels.
    int CharWidth() const { return charWidth_; }
    int LineHeight() const { return lineHeight_; }

    // --- Time stamps (see LineStamps) -------------------------------------

    enum class StampStyle { None, Time, DateAndTime };
    // Gives the lines that started since the last call the time now: one
    // clock read, none when no line started.
    void StampLines();
    // Each stamped line shown after its stamp, in a dim colour; the text, its
    // offsets, the selection and find are as without.
    void SetStampStyle(StampStyle style);
    StampStyle Stamps() const { return stampStyle_; }
    // The stamp line is shown with, with or without the date; empty for a
    // line that has none.
    std::string StampOf(size_t line, bool date) const;
    // The selected text, each line that starts in it after its stamp.
    std::string SelectedTextWithStamps(bool date) const;
    void CopySelectionWithStamps(bool date) const;
    // Pixels before each line's text: its stamp's (0 without).
    int StampWidth() const;

    // --- Caret ----------------------------------------------------------

    void HideCaret() {
        if (caretShown_) {
            SetCaretShown(false);
        }
    }
    void ShowCaret() {
        if (!caretShown_) {
            SetCaretShown(true);
        }
    }
    // Client (viewport) coordinates of the caret's top-left corner.
    void SetCaretPos(int x, int y);
    void DestroyCaret();
    bool CaretShown() const { return caretShown_ && caretExists_; }
    QPoint CaretPos() const;

    // --- Painting -------------------------------------------------------

    // Changes are shown at most once per this many milliseconds.
    static constexpr int FrameMs = 20;
    // Brings scroll bars and position up to date and paints what waits, now.
    void UpdateNow();
    // Marks the whole view for repainting.
    void InvalidateAll();
    // A change is waiting to be shown.
    bool UpdatePending() const { return updatePending_; }

  signals:
    // A left click in the text.
    void clicked();
    // The view has taken in changes to its text or selection (at most once
    // per FrameMs, with the repaint).
    void changesShown();

  protected:
    // Where converted key messages go. The default is KeyMessage.
    virtual void DeliverKeyMessage(TMessage& message);

    bool event(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void scrollContentsBy(int dx, int dy) override;
    void wheelEvent(QWheelEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void changeEvent(QEvent* event) override;

  private:
    friend class TextViewAccessible;

    void Changed(bool followCaret) {
        if (followCaret) {
            followCaret_ = true;
            caretPinned_ = false;
        }
        if (!updatePending_) {
            ScheduleFlush();
        }
    }
    void ChangedAtEnd() {
        followEnd_ = true;
        if (!updatePending_) {
            ScheduleFlush();
        }
    }
    // As X11 terminals do: what the user selects becomes the primary
    // selection (where the platform has one).
    void OfferPrimarySelection() const;
    void ScheduleFlush();
    void Flush();
    void SetCaretShown(bool shown);
    void KeyDown(uint16_t virtualKey);
    void MoveCaret(TextPos pos, bool extend);
    void SendKey(uint32_t msg, uint32_t wParam, int32_t keyData);
    // WM_CHAR for each byte of a key's text in the set.
    void TypeKeyText(const QString& text, int32_t keyData);
    void UpdateMetrics();
    void UpdateScrollBars();
    // After the vertical range changed: a view that followed the end still
    // shows it, and one that shows the end now (all of it fits) follows.
    void KeepFollowing();
    // The view was scrolled (by the user, or to the caret): it follows the
    // end from now on exactly when it shows the end.
    void NoteScrolled();
    // After the font changed: the end or the insertion point stays in view.
    void KeepPlaceAcrossFontChange();
    void ScrollTo(TextPos pos);
    size_t TopLine() const;
    int VisibleRows() const;
    size_t Columns() const;  // cells per row when wrapping
    size_t RowsOf(size_t line) const;
    // --- Rows of wrapped lines ---
    struct RowPos {
        size_t line = 0;
        size_t row = 0;
        friend auto operator<=>(RowPos, RowPos) = default;
    };
    // The row at the top of the view (row 0 without wrapping).
    RowPos TopRow() const;
    // The top that shows the text's last row at the bottom of the view.
    RowPos LastTop() const;
    // from moved by rows (up when negative), within the text's rows.
    RowPos StepRows(RowPos from, long long rows) const;
    // Shows top at the top of the view.
    void SetTop(RowPos top);
    // The column where row of line starts.
    size_t RowStart(size_t line, size_t row) const;
    // The row of pos within its line.
    size_t RowOf(TextPos pos) const;
    // The view shows the text's last row (or line, without wrapping).
    bool AtEnd() const;
    TextPos HitTest(QPoint point) const;
    QPoint PixelOf(TextPos pos) const;
    // Fills area with the background colour.
    void FillBackground(QPainter& painter, const QRect& area) const;
    // Draws columns [first, last) of a line (last may reach one past its end:
    // the cell of a selected line break); the line's cell 0 is at x. With
    // copying, the cells go through cells_ (see GlyphCells).
    void DrawRow(QPainter& painter, bool copying, size_t line, size_t first, size_t last, int x,
                 int y, size_t selectedFrom, size_t selectedTo,
                 std::span<const TextMark> marks) const;
    // Draws columns [first, last) of bytes starting at cell, in one pair of
    // colours; returns the cell after them. With copying, they go into
    // cells_'s row, and what it refuses into laterCells_.
    size_t DrawCells(QPainter& painter, bool copying, std::string_view bytes, size_t first,
                     size_t last, size_t cell, int x, int y, const QColor& ink,
                     const QColor& paper) const;
    // Draws the stamps of the lines in view over the room left for them.
    void DrawStamps(QPainter& painter) const;
    // DrawCells for a set other than Latin-1: character by character, each
    // one's cells from its code (a code past Latin-1 drawn over its row
    // afterwards). first is where a character starts; one that last cuts is
    // drawn whole.
    size_t DrawChars(QPainter& painter, bool copying, std::string_view bytes, size_t first,
                     size_t last, size_t cell, int x, int y, const QColor& ink,
                     const QColor& paper) const;
    // Where the piece that ends at column should end: at the next
    // character's start at or after it.
    size_t CharEndAtOrAfter(std::string_view bytes, size_t from, size_t column) const;
    // Draws the cells the rows left to draw over them, once all are drawn.
    void DrawLaterCells(QPainter& painter) const;
    // Draws one character past Latin-1 at x on the row at y.
    void DrawCode(QPainter& painter, char32_t code, int x, int y) const;
    // A character's glyph: the cell font's (own), or the one of the font Qt
    // falls back to; glyph 0 when none has it.
    struct CodeGlyph {
        QRawFont font;
        quint32 glyph = 0;
        bool own = false;
    };
    // The glyph of a code, remembered until the font changes.
    const CodeGlyph& GlyphOfCode(char32_t code) const;
    // Draws printable bytes, one a cell, from x on the row at y, in the
    // painter's pen.
    void DrawText(QPainter& painter, std::string_view run, int x, int y) const;

    TextBuffer buffer_;
    std::optional<TextBuffer> cleared_;  // what ClearKeeping took
    bool readOnly_ = false;
    bool wordWrap_ = false;
    const TextMarker* marker_ = nullptr;
    QFont cellFont_;  // the font, spaced so every character advances exactly one cell
    // The cell font's glyph of each byte (the soft hyphen's is the hyphen's);
    // 0 where the font has none.
    QRawFont rawFont_;
    std::array<quint32, 256> glyphOf_{};
    int charWidth_ = 8;
    int lineHeight_ = 16;
    int ascent_ = 12;
    ControlGlyph controlGlyph_{QSize(charWidth_, lineHeight_)};
    // Pictures of cells, kept between paints.
    mutable GlyphCells cells_;
    // A cell GlyphCells had no picture for, drawn over its row afterwards.
    struct LaterCell {
        int x;
        int y;
        char32_t code;
        QColor ink;
        QColor paper;
    };
    mutable std::vector<LaterCell> laterCells_;
    mutable std::unordered_map<char32_t, CodeGlyph> glyphOfCode_;

    bool updatePending_ = false;
    QTimer flushTimer_;
    QElapsedTimer sinceFlush_;
    bool followCaret_ = false;
    bool followEnd_ = false;  // text came at the end since the last flush
    // The view shows the end and keeps showing it as text comes and as the
    // view changes size; only scrolling away from the end stops it.
    bool following_ = true;
    bool adjustingBars_ = false;
    StampStyle stampStyle_ = StampStyle::None;  // the range is being set: not the user's scroll
    bool typesAtEnd_ = false;
    bool caretShown_ = true;
    bool caretExists_ = true;
    bool caretPinned_ = false;
    QPoint pinnedCaret_;
    bool selecting_ = false;
    size_t topRow_ = 0;        // wrapped: the row of the top line at the view's top
    RowPos lastTop_;           // LastTop() when the scroll bars were last brought up to date
    bool settingTop_ = false;  // SetTop moves the bar: the row stays
    bool inKeyEvent_ = false;
    Qt::KeyboardModifiers keyModifiers_;
};
