#pragma once

#include <QAbstractScrollArea>
#include <QByteArray>
#include <QElapsedTimer>
#include <QFont>
#include <QString>
#include <QTimer>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "terminal/CellGlyphs.h"
#include "terminal/TerminalKeys.h"
#include "terminal/TerminalModel.h"
#include "text/Charset.h"

// A terminal on a page: shows a TerminalModel's scrollback and screen in the
// console's look (its font and its colours: the palette's Base and Text are
// the default paper and ink, TextColours the rest), and turns keys and the
// mouse into bytes for the device.
//
// The grid fills the view, but is never smaller than 80 columns by 24 rows
// (what does not fit is cut off); sizeChanged reports each new size.
//
// Drawing: received bytes only mark rows dirty; at most once per FrameMs
// the rows the model reports changed are repainted, nothing else. Bold cells
// use the bold font (and the bright form of a standard colour), reverse video
// swaps ink and paper, underline is a line under the cell. The cursor is a
// block (or the shape the device asked for), hollow while the view has no
// focus.
//
// The scroll bar and the wheel move through the scrollback; the view follows
// new lines unless it was scrolled up, and returns to the screen on the next
// key sent. Shift+Page Up/Down scroll by a page.
//
// Mouse: the left button selects (the selection is drawn in swapped colours
// and goes to the X11 primary selection), Ctrl+Shift+C copies it to the
// clipboard, Ctrl+Shift+V and the middle button paste (bracketed when the
// device asked). While the device asks for mouse reports, buttons, motion and
// the wheel over the screen go to the device instead; with Shift held they
// select and scroll as usual.
//
// While the device gets mouse reports, the pop-up menu (a context menu
// event) opens only with Shift held.
//
// The accessible text is the plain text of TerminalModel::PlainText, read
// only, the cursor as its caret.
//
// Keys: TerminalKeys (application cursor mode as the device set it; Backspace
// as SetBackspaceSendsDel says), else the typed text as UTF-8 (Alt+key: ESC
// first). Tab is taken (it never moves the focus). Ctrl+Shift+letter
// combinations other than C and V are left to the window's shortcuts.
//
// The device's queries (cursor position, device attributes) are answered at
// once: sendBytes, titleChanged and bell may be emitted from inside Receive,
// and their receivers must not call Receive again from there. Nothing throws
// but allocation failure.
class TerminalView : public QAbstractScrollArea {
    Q_OBJECT

  public:
    static constexpr int kMinRows = 24;
    static constexpr int kMinColumns = 80;
    static constexpr int FrameMs = 20;

    explicit TerminalView(QWidget* parent = nullptr);
    ~TerminalView() override;

    TerminalModel& Model() { return model_; }
    const TerminalModel& Model() const { return model_; }

    // Bytes received from the device.
    void Receive(std::string_view bytes);
    // Sends text as pasted (see TerminalModel::Paste), in the character set.
    void Paste(const QString& text);
    // The set received bytes are read in and typed and pasted text is sent
    // in (UTF-8 by default); the terminal itself works in UTF-8, so another
    // set's bytes are decoded on the way in. Typed or pasted text the set
    // cannot hold is refused with a message.
    void SetCharset(Charset charset);
    // Empties the scrollback (the screen stays) and drops the selection.
    void ClearScrollback();
    // TerminalModel::LendScrollback and ReturnScrollback; both drop the
    // selection.
    TextBuffer LendScrollback();
    void ReturnScrollback(TextBuffer text);
    // Empties the scrollback and the screen, keeping what they held (see
    // TerminalModel::TakeAll) for UndoClearAll until the next ClearAll or
    // ForgetCleared; drops the selection. An empty scrollback and a blank
    // screen change nothing and leave what an earlier clear kept. True when
    // something was kept.
    bool ClearAll();
    // Puts what ClearAll kept back in front of the scrollback (the screen's
    // rows as lines); false when nothing is kept.
    bool UndoClearAll();
    void ForgetCleared() { cleared_.reset(); }

    // What "Tell the Board the Size" sends: "stty rows R cols C" and CR;
    // SendSize sends it (through sendBytes).
    std::string SizeCommand() const;
    void SendSize();

    void SetColors(const QColor& background, const QColor& text);
    void SetBackspaceSendsDel(bool del) { keyModes_.backspaceSendsDel = del; }
    int CharWidth() const { return charWidth_; }
    int LineHeight() const { return lineHeight_; }

    // --- Selection ---------------------------------------------------------

    bool HasSelection() const { return anchor_ != caret_; }
    // The selected text, UTF-8, a line break (LF) between lines, trailing
    // blanks of each line trimmed.
    QString SelectedText() const;
    void CopySelection() const;
    void ClearSelection();

    // --- Painting --------------------------------------------------------

    // Shows what waits now, without waiting for the next frame.
    void UpdateNow();
    bool UpdatePending() const { return updatePending_; }
    // The first line (see TerminalModel) at the top of the view.
    size_t TopLine() const;
    bool FollowingScreen() const;

  signals:
    void sendBytes(const QByteArray& bytes);
    void titleChanged(const QString& title);
    void bell();
    void sizeChanged(int rows, int columns);

  protected:
    bool event(QEvent* event) override;
    bool viewportEvent(QEvent* event) override;
    bool focusNextPrevChild(bool next) override;
    void keyPressEvent(QKeyEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void scrollContentsBy(int dx, int dy) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void changeEvent(QEvent* event) override;

  private:
    // A cell across the scrollback and the screen.
    struct CellPos {
        size_t line = 0;
        size_t cell = 0;
        friend bool operator==(CellPos, CellPos) = default;
        friend auto operator<=>(CellPos, CellPos) = default;
    };

    void Send(std::string_view bytes);
    void ScheduleFlush();
    void Flush();
    void UpdateMetrics();
    void FitGrid();
    void UpdateScrollBar();
    int VisibleRows() const;
    CellPos HitTest(QPoint point) const;
    // Whether the mouse goes to the device for this event's modifiers.
    bool Reporting(Qt::KeyboardModifiers modifiers) const;
    // The screen row and column under point for a mouse report; false
    // above the screen (scrolled back).
    bool ScreenCell(QPoint point, int& row, int& column) const;
    void ScrollToScreen();
    void DrawLine(QPainter& painter, size_t line, int y);
    void DrawCursor(QPainter& painter, int y);

    TerminalModel model_;
    std::optional<TextBuffer> cleared_;  // what ClearAll took
    Charset charset_ = Charset::Utf8;
    std::string pendingIn_;  // the start of a character the next read completes
    TerminalKeys::Modes keyModes_;
    QFont cellFont_;
    CellGlyphs glyphs_;
    CellGlyphs boldGlyphs_;
    int charWidth_ = 8;
    int lineHeight_ = 16;
    int ascent_ = 12;

    bool updatePending_ = false;
    QTimer flushTimer_;
    QElapsedTimer sinceFlush_;
    size_t shownScrollback_ = 0;  // scrollback lines the scroll bar knows of

    CellPos anchor_;
    CellPos caret_;
    bool selecting_ = false;
    Qt::MouseButton reportedButton_ = Qt::NoButton;

    std::vector<TerminalCell> lineCells_;  // reused by DrawLine
    std::vector<char32_t> runChars_;
    std::vector<int> runCells_;
};
