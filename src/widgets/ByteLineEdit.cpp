/*
 * A one-line editor whose text is raw bytes, kept in FText with a caret (FCursor), an anchor
 * (FAnchor) and a horizontal pixel scroll (FScroll). Every change of text goes through Replace and
 * every caret move through MoveCursor, and both clamp positions, restart the blink, keep the caret
 * in view, repaint and tell assistive technology. Each byte fills one fixed-width cell, so an
 * offset maps to x as offset × CellWidth() − FScroll. The clipboard, input methods and the
 * accessible interface see PictureText, which gives one QChar per byte so offsets match, and text
 * coming in goes back through BytesFromText.
 */
#include "widgets/ByteLineEdit.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QApplication>
#include <QClipboard>
#include <QFocusEvent>
#include <QFontDatabase>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QStyle>
#include <QStyleOptionFrame>
#include <algorithm>

namespace {

// A control byte b below 0x20 is shown as this code plus b, e.g. 0x1B becomes U+241B.
constexpr char16_t kFirstControlPicture = 0x2400;  // SYMBOL FOR NULL
constexpr char16_t kDeletePicture = 0x2421;        // SYMBOL FOR DELETE
// Applied on both the left and right sides, by TextArea and by sizeHint.
constexpr int kMargin = 3;                         // blank between frame and text

// A key that types text: printable characters without Ctrl or Alt. Control
// codes are composed with the code buttons, not typed.
bool IsTypedText(const QKeyEvent* event) {
    const QString text = event->text();
    // Every character must be printable, so the text of a key such as Tab fails here and
    // keyPressEvent ignores the event.
    return !text.isEmpty() && !(event->modifiers() & (Qt::ControlModifier | Qt::AltModifier)) &&
           std::all_of(text.begin(), text.end(), [](QChar ch) { return ch.isPrint(); });
}

// Exposes the edit as editable text; its offsets are byte offsets, which match the picture text
// because each byte is one QChar.
class ByteLineEditAccessible : public QAccessibleWidget,
                               public QAccessibleTextInterface,
                               public QAccessibleEditableTextInterface {
  public:
    explicit ByteLineEditAccessible(ByteLineEdit* edit)
        : QAccessibleWidget(edit, QAccessible::EditableText) {}

    QString text(QAccessible::Text t) const override {
        if (t == QAccessible::Value) {
            return ByteLineEdit::PictureText(Edit()->Text());
        }
        return QAccessibleWidget::text(t);
    }

    QAccessible::State state() const override {
        QAccessible::State s = QAccessibleWidget::state();
        s.editable = true;
        s.selectableText = true;
        return s;
    }

    void* interface_cast(QAccessible::InterfaceType t) override {
        if (t == QAccessible::TextInterface) {
            return static_cast<QAccessibleTextInterface*>(this);
        }
        if (t == QAccessible::EditableTextInterface) {
            return static_cast<QAccessibleEditableTextInterface*>(this);
        }
        return QAccessibleWidget::interface_cast(t);
    }

    // Only selection index 0 exists; any other index, or no selection, reports the empty range
    // 0..0.
    void selection(int selectionIndex, int* startOffset, int* endOffset) const override {
        *startOffset = *endOffset = 0;
        if (selectionIndex == 0 && Edit()->HasSelection()) {
            *startOffset = Edit()->SelectionStart();
            *endOffset = Edit()->SelectionEnd();
        }
    }
    int selectionCount() const override { return Edit()->HasSelection() ? 1 : 0; }
    void addSelection(int startOffset, int endOffset) override {
        Edit()->SetSelection(startOffset, endOffset);
    }
    void removeSelection(int selectionIndex) override {
        if (selectionIndex == 0) {
            // Moving the caret to where it already is collapses the anchor onto it, which drops
            // the selection.
            Edit()->SetCursorPosition(Edit()->CursorPosition());
        }
    }
    void setSelection(int selectionIndex, int startOffset, int endOffset) override {
        if (selectionIndex == 0) {
            Edit()->SetSelection(startOffset, endOffset);
        }
    }

    int cursorPosition() const override { return Edit()->CursorPosition(); }
    void setCursorPosition(int position) override { Edit()->SetCursorPosition(position); }

    QString text(int startOffset, int endOffset) const override {
        const QString all = ByteLineEdit::PictureText(Edit()->Text());
        // A range reaching past the end is cut short by mid; a reversed or negative range gives
        // empty text.
        if (startOffset < 0 || endOffset < startOffset || startOffset > all.size()) {
            return {};
        }
        return all.mid(startOffset, endOffset - startOffset);
    }
    int characterCount() const override { return static_cast<int>(Edit()->Text().size()); }

    QRect characterRect(int offset) const override {
        const QRect local = Edit()->CharacterRect(offset);
        return QRect(Edit()->mapToGlobal(local.topLeft()), local.size());
    }
    int offsetAtPoint(const QPoint& point) const override {
        return Edit()->OffsetAt(Edit()->mapFromGlobal(point));
    }
    // Going to the end first and then to the start leaves the caret at startIndex, and a range
    // narrower than the text area ends up wholly in view.
    void scrollToSubstring(int startIndex, int endIndex) override {
        Edit()->SetCursorPosition(endIndex);
        Edit()->SetCursorPosition(startIndex);
    }
    QString attributes(int offset, int* startOffset, int* endOffset) const override {
        *startOffset = *endOffset = offset;
        return {};
    }

    // Edits go through Replace, so Changed() and the accessibility update fire just as for typing;
    // inserted text is converted by BytesFromText, so control pictures come back as control bytes.
    void deleteText(int startOffset, int endOffset) override {
        Edit()->Replace(startOffset, endOffset, {});
    }
    void insertText(int offset, const QString& text) override {
        Edit()->Replace(offset, offset, ByteLineEdit::BytesFromText(text));
    }
    void replaceText(int startOffset, int endOffset, const QString& text) override {
        Edit()->Replace(startOffset, endOffset, ByteLineEdit::BytesFromText(text));
    }

  private:
    ByteLineEdit* Edit() const { return static_cast<ByteLineEdit*>(widget()); }
};

QAccessibleInterface* AccessibleFactory(const QString& className, QObject* object) {
    // The object is checked to be a widget before the cast, because the factory is consulted for
    // every object that asks for an interface.
    if (className == QLatin1String("ByteLineEdit") && object != nullptr && object->isWidgetType()) {
        return new ByteLineEditAccessible(static_cast<ByteLineEdit*>(object));
    }
    return nullptr;
}

}  // namespace

ByteLineEdit::ByteLineEdit(QWidget* parent) : QWidget(parent) {
    // A function-local static is initialised only once, so the factory is installed on the first
    // construction and never again; the comma operator supplies the value true.
    static const bool factoryInstalled = (QAccessible::installFactory(AccessibleFactory), true);
    (void)factoryInstalled;
    setFocusPolicy(Qt::StrongFocus);
    setAttribute(Qt::WA_InputMethodEnabled);
    setCursor(Qt::IBeamCursor);
    setBackgroundRole(QPalette::Base);
    // A fixed-pitch font keeps cells even; the cell width is taken from the advance of '0'.
    setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    UpdateGlyph();
}

// Maps each byte to exactly one QChar: bytes 0x00..0x1F to pictures, 0x7F to U+2421, and all
// others, including 0x80..0xFF, to the Latin-1 character with the same code.
QString ByteLineEdit::PictureText(const std::string& bytes) {
    QString text;
    text.reserve(static_cast<qsizetype>(bytes.size()));
    for (const char c : bytes) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20) {
            text += QChar(kFirstControlPicture + byte);
        } else if (byte == 0x7F) {
            text += QChar(kDeletePicture);
        } else {
            text += QChar(byte);
        }
    }
    return text;
}

// The inverse of PictureText, so a round trip gives back the same bytes; a character above U+00FF
// that is not one of the control pictures becomes '?'.
std::string ByteLineEdit::BytesFromText(const QString& text) {
    std::string bytes;
    bytes.reserve(static_cast<size_t>(text.size()));
    for (const QChar ch : text) {
        const char16_t code = ch.unicode();
        if (code >= kFirstControlPicture && code < kFirstControlPicture + 0x20) {
            bytes += static_cast<char>(code - kFirstControlPicture);
        } else if (code == kDeletePicture) {
            bytes += '\x7F';
        } else if (code <= 0xFF) {
            bytes += static_cast<char>(code);
        } else {
            bytes += '?';
        }
    }
    return bytes;
}

void ByteLineEdit::SetText(const std::string& text) {
    Replace(0, static_cast<int>(FText.size()), text);
}

void ByteLineEdit::Replace(int start, int end, const std::string& bytes) {
    const int size = static_cast<int>(FText.size());
    // The range is clamped so that a reversed or outside range becomes an insertion: with a size
    // of 5, Replace(7, 2, "x") appends at 5.
    start = std::clamp(start, 0, size);
    end = std::clamp(end, start, size);
    const std::string removed = FText.substr(start, end - start);
    FText.replace(start, end - start, bytes);
    // The caret lands after the inserted bytes and the selection collapses.
    FCursor = FAnchor = start + static_cast<int>(bytes.size());
    RestartBlink();
    ScrollToCursor();
    update();
    // The caret has already moved, but a no-op edit (same bytes in, same bytes out) emits nothing.
    if (removed == bytes) {
        return;
    }
    if (QAccessible::isActive()) {
        QAccessibleTextUpdateEvent event(this, start, PictureText(removed), PictureText(bytes));
        QAccessible::updateAccessibility(&event);
    }
    emit Changed();
}

void ByteLineEdit::SetCursorPosition(int position) {
    MoveCursor(position, false);
}

void ByteLineEdit::SetSelection(int start, int end) {
    const int size = static_cast<int>(FText.size());
    // The anchor is clamped here and the caret in MoveCursor; a start past the end leaves the
    // caret at the lower end of the selection.
    FAnchor = std::clamp(start, 0, size);
    MoveCursor(end, true);
}

void ByteLineEdit::SelectAll() {
    SetSelection(0, static_cast<int>(FText.size()));
}

void ByteLineEdit::MoveCursor(int position, bool keepAnchor) {
    FCursor = std::clamp(position, 0, static_cast<int>(FText.size()));
    if (!keepAnchor) {
        FAnchor = FCursor;
    }
    RestartBlink();
    ScrollToCursor();
    update();
    // The selection event is sent on every move, even when nothing has changed.
    if (QAccessible::isActive()) {
        QAccessibleTextSelectionEvent selection(this, SelectionStart(), SelectionEnd());
        selection.setCursorPosition(FCursor);
        QAccessible::updateAccessibility(&selection);
    }
}

int ByteLineEdit::CellWidth() const {
    // At least 1, so the divisions in OffsetAt, CaretOffsetAtX and paintEvent never divide by
    // zero.
    return std::max(1, fontMetrics().horizontalAdvance(QLatin1Char('0')));
}

void ByteLineEdit::UpdateGlyph() {
    FGlyph = ControlGlyph(QSize(CellWidth(), fontMetrics().height()));
}

QRect ByteLineEdit::TextArea() const {
    const int frame = style()->pixelMetric(QStyle::PM_DefaultFrameWidth, nullptr, this);
    // The text is inset by the frame plus kMargin horizontally and by the frame alone vertically.
    return rect().adjusted(frame + kMargin, frame, -frame - kMargin, -frame);
}

QRect ByteLineEdit::CharacterRect(int offset) const {
    // Offset size() is allowed: it is the caret position after the last byte.
    if (offset < 0 || offset > static_cast<int>(FText.size())) {
        return {};
    }
    const QRect area = TextArea();
    const int lineHeight = fontMetrics().height();
    // The line is centred vertically; with a cell of 8 and FScroll 16, offset 3 starts at
    // area.left() + 8.
    const int top = area.top() + (area.height() - lineHeight) / 2;
    return QRect(area.left() + offset * CellWidth() - FScroll, top, CellWidth(), lineHeight);
}

int ByteLineEdit::OffsetAt(const QPoint& point) const {
    const QRect area = TextArea();
    if (!area.contains(point)) {
        return -1;
    }
    // Unlike the caret offset, a point past the last byte gives -1; with cell 8 and FScroll 0, x =
    // left + 13 gives offset 1.
    const int offset = (point.x() - area.left() + FScroll) / CellWidth();
    return offset < static_cast<int>(FText.size()) ? offset : -1;
}

// The result is not clamped; MoveCursor does that. With cell 8, x = left + 3 gives 0 and x = left
// + 4 gives 1.
int ByteLineEdit::CaretOffsetAtX(int x) const {
    // The caret goes to the nearer edge of the cell that was hit.
    return (x - TextArea().left() + FScroll + CellWidth() / 2) / CellWidth();
}

void ByteLineEdit::ScrollToCursor() {
    // The caret takes one pixel at caretX; textWidth counts that pixel after the last byte. For
    // example, with width 100, cell 8 and FCursor 15, caretX is 120 and FScroll becomes 21; the
    // final clamp keeps shortened text from leaving a blank at the right.
    const int width = TextArea().width();
    const int caretX = FCursor * CellWidth();
    const int textWidth = static_cast<int>(FText.size()) * CellWidth() + 1;
    if (caretX < FScroll) {
        FScroll = caretX;
    } else if (caretX + 1 > FScroll + width) {
        FScroll = caretX + 1 - width;
    }
    FScroll = std::clamp(FScroll, 0, std::max(0, textWidth - width));
}

void ByteLineEdit::RestartBlink() {
    FCaretShown = true;
    // Blinking toggles twice per flash period; a flash time of 0 starts no timer, so the caret
    // stays shown.
    const int interval = QApplication::cursorFlashTime() / 2;
    if (hasFocus() && interval > 0) {
        FBlink.start(interval, this);
    }
}

QSize ByteLineEdit::sizeHint() const {
    const int frame = style()->pixelMetric(QStyle::PM_DefaultFrameWidth, nullptr, this);
    // Twenty cells wide plus frame and margin on each side, and one line tall plus the frame and 2
    // pixels.
    return QSize(20 * CellWidth() + 2 * (frame + kMargin), fontMetrics().height() + 2 * frame + 2);
}

QSize ByteLineEdit::minimumSizeHint() const {
    return QSize(4 * CellWidth(), sizeHint().height());
}

void ByteLineEdit::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    QStyleOptionFrame frame;
    frame.initFrom(this);
    frame.lineWidth = style()->pixelMetric(QStyle::PM_DefaultFrameWidth, &frame, this);
    frame.midLineWidth = 0;
    frame.state |= QStyle::State_Sunken;
    style()->drawPrimitive(QStyle::PE_PanelLineEdit, &frame, &painter, this);

    const QRect area = TextArea();
    painter.setClipRect(area);
    const QPalette& colours = palette();
    const int cell = CellWidth();
    // Only visible cells are drawn: with FScroll 21, cell 8 and width 100, that is cells 2 up to
    // min(size, 16).
    const int first = FScroll / cell;
    const int last = std::min(static_cast<int>(FText.size()), (FScroll + area.width()) / cell + 1);
    for (int i = first; i < last; ++i) {
        const auto byte = static_cast<unsigned char>(FText[i]);
        const QRect box = CharacterRect(i);
        const bool selected = i >= SelectionStart() && i < SelectionEnd();
        QColor ink = colours.color(QPalette::Text);
        QColor paper = colours.color(QPalette::Base);
        // Unselected cells are not filled, because the panel has already painted Base; the glyph
        // still gets both colours.
        if (selected) {
            paper = colours.color(QPalette::Highlight);
            ink = colours.color(QPalette::HighlightedText);
            painter.fillRect(box, paper);
        }
        if (ControlGlyph::IsControl(byte)) {
            FGlyph.Draw(painter, box, byte, ink, paper);
            continue;
        }
        painter.setPen(ink);
        painter.drawText(box, Qt::AlignCenter, QString(QChar(byte)));
    }
    if (hasFocus() && FCaretShown) {
        // The caret is a one-pixel bar at the left edge of cell FCursor, so it can stand after the
        // last byte.
        const QRect caret = CharacterRect(FCursor);
        painter.fillRect(caret.left(), caret.top(), 1, caret.height(),
                         colours.color(QPalette::Text));
    }
}

void ByteLineEdit::keyPressEvent(QKeyEvent* event) {
    const bool shift = event->modifiers() & Qt::ShiftModifier;
    // Standard key sequences are tried before raw keys, so platform shortcuts take precedence.
    if (event == QKeySequence::SelectAll) {
        SelectAll();
    } else if (event == QKeySequence::Copy) {
        Copy();
    } else if (event == QKeySequence::Cut) {
        // Without a selection, Copy does nothing and the Replace of an empty range leaves the text
        // unchanged.
        Copy();
        Replace(SelectionStart(), SelectionEnd(), {});
    } else if (event == QKeySequence::Paste) {
        Paste();
    } else if (event->key() == Qt::Key_Left) {
        // With a selection and no Shift, Left and Right collapse it to its near end instead of
        // moving one step further.
        MoveCursor(HasSelection() && !shift ? SelectionStart() : FCursor - 1, shift);
    } else if (event->key() == Qt::Key_Right) {
        MoveCursor(HasSelection() && !shift ? SelectionEnd() : FCursor + 1, shift);
    } else if (event->key() == Qt::Key_Home) {
        MoveCursor(0, shift);
    } else if (event->key() == Qt::Key_End) {
        MoveCursor(static_cast<int>(FText.size()), shift);
    } else if (event->key() == Qt::Key_Backspace) {
        DeleteBackward();
    } else if (event->key() == Qt::Key_Delete) {
        DeleteForward();
    } else if (IsTypedText(event)) {
        InsertTyped(event->text());
    } else {
        // Unhandled keys such as Enter or Tab propagate to the parent.
        event->ignore();
    }
}

void ByteLineEdit::inputMethodEvent(QInputMethodEvent* event) {
    // Pre-edit text is not shown; only committed text is inserted.
    if (!event->commitString().isEmpty()) {
        InsertTyped(event->commitString());
    }
    event->accept();
}

QVariant ByteLineEdit::inputMethodQuery(Qt::InputMethodQuery query) const {
    switch (query) {
        case Qt::ImEnabled:
            return true;
        case Qt::ImCursorRectangle:
            return CharacterRect(FCursor);
        case Qt::ImCursorPosition:
            return FCursor;
        case Qt::ImAnchorPosition:
            return FAnchor;
        case Qt::ImSurroundingText:
            // Given in picture form so that the cursor and anchor positions index it correctly.
            return PictureText(FText);
        default:
            return QWidget::inputMethodQuery(query);
    }
}

void ByteLineEdit::InsertTyped(const QString& text) {
    Replace(SelectionStart(), SelectionEnd(), BytesFromText(text));
}

void ByteLineEdit::DeleteBackward() {
    if (HasSelection()) {
        Replace(SelectionStart(), SelectionEnd(), {});
    } else if (FCursor > 0) {
        Replace(FCursor - 1, FCursor, {});
    }
}

void ByteLineEdit::DeleteForward() {
    if (HasSelection()) {
        Replace(SelectionStart(), SelectionEnd(), {});
    } else if (FCursor < static_cast<int>(FText.size())) {
        Replace(FCursor, FCursor + 1, {});
    }
}

void ByteLineEdit::Copy() const {
    if (HasSelection()) {
        // The clipboard gets picture text, so control bytes survive and Paste turns them back into
        // bytes.
        QApplication::clipboard()->setText(
            PictureText(FText.substr(SelectionStart(), SelectionEnd() - SelectionStart())));
    }
}

void ByteLineEdit::Paste() {
    const QString text = QApplication::clipboard()->text();
    if (!text.isEmpty()) {
        InsertTyped(text);
    }
}

void ByteLineEdit::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) {
        return;
    }
    // Shift+click keeps the anchor and extends the selection to the clicked position.
    MoveCursor(CaretOffsetAtX(event->position().toPoint().x()),
               event->modifiers() & Qt::ShiftModifier);
}

void ByteLineEdit::mouseMoveEvent(QMouseEvent* event) {
    if (event->buttons() & Qt::LeftButton) {
        MoveCursor(CaretOffsetAtX(event->position().toPoint().x()), true);
    }
}

void ByteLineEdit::mouseDoubleClickEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) {
        SelectAll();
    }
}

void ByteLineEdit::focusInEvent(QFocusEvent* event) {
    RestartBlink();
    update();
    QWidget::focusInEvent(event);
}

void ByteLineEdit::focusOutEvent(QFocusEvent* event) {
    FBlink.stop();
    update();
    QWidget::focusOutEvent(event);
}

void ByteLineEdit::timerEvent(QTimerEvent* event) {
    if (event->timerId() == FBlink.timerId()) {
        FCaretShown = !FCaretShown;
        // Only the caret's cell is repainted on each blink.
        update(CharacterRect(FCursor));
    } else {
        QWidget::timerEvent(event);
    }
}

void ByteLineEdit::resizeEvent(QResizeEvent* event) {
    // A new width can change the allowed scroll range, so it is clamped again and the caret kept
    // in view.
    ScrollToCursor();
    QWidget::resizeEvent(event);
}

void ByteLineEdit::changeEvent(QEvent* event) {
    if (event->type() == QEvent::FontChange) {
        // The font sets the cell size, so the control glyphs are rebuilt to match.
        UpdateGlyph();
    }
    QWidget::changeEvent(event);
}
