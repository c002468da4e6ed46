#pragma once

#include <QBasicTimer>
#include <QString>
#include <QWidget>
#include <algorithm>
#include <string>

#include "widgets/ControlGlyph.h"

// A one-line edit field whose text is bytes: every value 0..255 is one
// character, NUL included, and Text() gives back exactly the bytes that were
// set, typed or pasted. A Qt line edit cannot promise that (it ends or drops
// text at NUL and draws control characters as nothing), which is why this
// field exists.
//
// Printable bytes are drawn as their Latin-1 characters; control bytes
// (0x00..0x1F, 0x7F..0x9F) as their code in a box, as the console draws them
// (see ControlGlyph), one fixed-pitch cell per byte, so every byte stays
// visible and the caret moves over it like over any character.
//
// Typing inserts printable characters only (control bytes come from code);
// a character outside Latin-1 becomes '?', as an 8-bit code page would make
// it. The clipboard and the accessibility interface carry control bytes as
// the Unicode control pictures (U+2400 + code, DEL U+2421), which read well
// aloud and come back as the same bytes when pasted here.
//
// Nothing here throws; every position is clamped to the text.
class ByteLineEdit : public QWidget {
    Q_OBJECT

  public:
    explicit ByteLineEdit(QWidget* parent = nullptr);

    const std::string& Text() const { return FText; }
    // Replaces the whole text and puts the caret after it. Changed() is
    // emitted only when the text really differs.
    void SetText(const std::string& text);

    int CursorPosition() const { return FCursor; }
    void SetCursorPosition(int position);
    // The selection is the range between the anchor and the caret.
    bool HasSelection() const { return FAnchor != FCursor; }
    int SelectionStart() const { return std::min(FAnchor, FCursor); }
    int SelectionEnd() const { return std::max(FAnchor, FCursor); }
    void SetSelection(int start, int end);
    void SelectAll();

    // Replaces the bytes in [start, end) by bytes and puts the caret after
    // them; the edit every typed key, paste and deletion makes.
    void Replace(int start, int end, const std::string& bytes);

    // The text as the clipboard and assistive technology see it (control
    // bytes as control pictures), and the way back to bytes.
    static QString PictureText(const std::string& bytes);
    static std::string BytesFromText(const QString& text);

    // Where character offset sits on the widget and the reverse; -1 when a
    // point lies above, below or beside the text area.
    QRect CharacterRect(int offset) const;
    int OffsetAt(const QPoint& point) const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    QVariant inputMethodQuery(Qt::InputMethodQuery query) const override;

  signals:
    // The text changed, whoever changed it.
    void Changed();

  protected:
    void paintEvent(QPaintEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void inputMethodEvent(QInputMethodEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void timerEvent(QTimerEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;

  private:
    void MoveCursor(int position, bool keepAnchor);
    void InsertTyped(const QString& text);
    void Copy() const;
    void Paste();
    void DeleteBackward();
    void DeleteForward();
    void RestartBlink();
    void ScrollToCursor();
    int CaretOffsetAtX(int x) const;
    QRect TextArea() const;
    int CellWidth() const;
    void UpdateGlyph();

    std::string FText;
    int FCursor = 0;
    int FAnchor = 0;
    int FScroll = 0;  // pixels of text hidden at the left
    bool FCaretShown = false;
    QBasicTimer FBlink;
    ControlGlyph FGlyph{QSize(8, 16)};  // follows the font
};
