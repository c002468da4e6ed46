#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "terminal/InputGuard.h"
#include "text/TextAttr.h"
#include "text/TextBuffer.h"

struct VTerm;
struct VTermScreen;

// One character cell of the terminal, as drawn.
struct TerminalCell {
    char32_t ch = 0;  // 0: blank
    // 2 for a wide character, whose right half is the next cell, of width 0.
    int width = 1;
    TextAttr attr;  // colours, bold, reverse video
    bool underline = false;
};

// A VT/xterm terminal's state, kept by libvterm (UTF-8, alternate screen on)
// and fed with the bytes a device sends; this class is the glue around it.
//
// Lines are numbered across the scrollback and the screen: line 0 is the
// oldest line of the scrollback, line ScrollbackLines() + r is row r of the
// screen. A line pushed off the top of the main screen keeps its number.
//
// The scrollback lives in a TextBuffer (so past a ceiling in a memory-mapped
// file, not in memory), one stored line a row, UTF-8, trailing blanks
// trimmed, with its colours, bold and reverse video (underline is not kept).
// The alternate screen (vi, less, top) never pushes into it, so leaving it
// finds the scrollback as it was. The scrollback has no limit but the disk;
// growing the screen does not take lines back from it (the new rows are
// blank). Fewer rows on the alternate screen treat the main screen as fewer
// rows on it would: its lines that no longer fit go into the scrollback at
// once, and the rest are on the screen when the alternate screen is left.
//
// What the device asks of the terminal (cursor position reports, mouse
// reports, bracketed paste) goes out through onOutput; the title and the
// bell through their callbacks. The callbacks run inside Feed and the other
// calls that cause them, and must not call back into the model.
//
// Received bytes pass through InputGuard first: libvterm 0.1.4 loops, writes
// outside its memory or reads before its input on some sequences a device
// can send.
//
// Sizes are clamped to at least 1 row and kLeastColumns columns: libvterm
// 0.1.4 writes through a null pointer when a wide character arrives on a
// screen one column wide. A resize keeps the cursor on the screen, and one
// that makes the screen smaller sets the scrolling region back to the whole
// screen, as xterm does. The saved cursor (ESC 7, and the main screen's on
// entering the alternate screen) moves with its line and is kept on the
// screen the same way, its pen and the current pen as they were. Nothing
// throws but allocation failure.
class TerminalModel {
  public:
    // How the device wants the mouse reported (ESC [ ? 1000 h and friends).
    enum class MouseReport { None, Click, Drag, Move };
    enum class CursorShape { Block, Underline, Bar };

    struct Cursor {
        int row = 0;
        int column = 0;
        bool visible = true;
        CursorShape shape = CursorShape::Block;
    };

    // Screen rows [first, last) changed since the last TakeDamage (cursor
    // moves included: the rows it left and entered), and the lines pushed
    // into the scrollback meanwhile.
    struct Damage {
        int first = 0;
        int last = 0;
        size_t pushed = 0;
        bool Empty() const { return first >= last && pushed == 0; }
    };

    static constexpr int kLeastColumns = 2;

    // Modifier bits for the mouse calls.
    static constexpr int kShift = 1;
    static constexpr int kAlt = 2;
    static constexpr int kCtrl = 4;

    TerminalModel(int rows, int columns);
    ~TerminalModel();
    TerminalModel(const TerminalModel&) = delete;
    TerminalModel& operator=(const TerminalModel&) = delete;

    // Bytes for the device.
    std::function<void(std::string_view)> onOutput;
    std::function<void(const std::string&)> onTitle;  // UTF-8
    std::function<void()> onBell;

    // Received bytes, in any pieces (a sequence may be split anywhere).
    void Feed(std::string_view bytes);
    void Resize(int rows, int columns);
    int Rows() const { return rows_; }
    int Columns() const { return columns_; }

    // --- Reading ---------------------------------------------------------

    TerminalCell Cell(int row, int column) const;
    Cursor CursorState() const { return cursor_; }
    Damage TakeDamage();
    size_t ScrollbackLines() const { return scrollback_.StoredLines() - 1; }
    size_t TotalLines() const { return ScrollbackLines() + static_cast<size_t>(rows_); }
    const TextBuffer& Scrollback() const { return scrollback_; }
    // The cells of a line (scrollback or screen); a scrollback line has only
    // its stored cells, a screen row Columns() cells; none past the end.
    void ReadLine(size_t line, std::vector<TerminalCell>& cells) const;
    // The text of a line's cells [fromCell, toCell), UTF-8, trailing blanks
    // trimmed.
    std::string LineText(size_t line, size_t fromCell = 0, size_t toCell = SIZE_MAX) const;
    // The scrollback and the screen as plain text: one line per row, UTF-8,
    // trailing blanks trimmed, CR LF after every line; blank rows at the
    // bottom of the screen below the cursor are left out.
    std::string PlainText() const;
    // The screen's part of PlainText, one string a row.
    std::vector<std::string> ScreenLines() const;
    void ClearScrollback();
    // Empties the scrollback and the screen (the cursor goes home) and hands
    // back what they held, as scrollback lines with their colours: the
    // scrollback's, then the screen's rows down to its last one not blank.
    TextBuffer TakeAll();
    // Puts lines TakeAll handed back in front of the scrollback.
    void PutInFront(TextBuffer&& lines);

    // Lends the scrollback's store, so that a find or a save works over it
    // with no copy; the model goes on with an empty one meanwhile (its line
    // numbers start again from 0). Given back, the store takes the lines
    // pushed meanwhile after its own (copied: only those) and is the
    // scrollback again, unless the scrollback was cleared meanwhile (and the
    // clear not undone): then what came back is dropped. The store comes back with the lines it had
    // when lent, its last line empty; lending twice returns an empty store.
    TextBuffer LendScrollback();
    void ReturnScrollback(TextBuffer text);
    bool ScrollbackLent() const { return lent_; }

    // --- Modes the device set ---------------------------------------------

    bool AltScreen() const { return altScreen_; }
    const std::string& Title() const { return title_; }
    MouseReport Mouse() const { return mouse_; }
    // Cursor keys in application mode (ESC [ ? 1 h).
    bool ApplicationCursor() const;

    // --- Input to the device ------------------------------------------------

    // Sends text (UTF-8) with each line end (LF, CR LF or CR) as CR, inside
    // ESC [ 200 ~ ... ESC [ 201 ~ when the device asked for bracketed paste;
    // an end marker inside the text is dropped, so pasted text cannot end
    // the bracket early.
    void Paste(std::string_view text);
    // Reports to the device, when it asked for mouse reports: the pointer at
    // a cell, a button (1 left, 2 middle, 3 right, 4/5 wheel up/down).
    void MouseMove(int row, int column, int modifiers);
    void MouseButton(int button, bool pressed, int modifiers);

  private:
    // libvterm's callbacks, which see libvterm's types.
    struct Glue;
    friend struct Glue;
    // The main screen's cells while the alternate screen is shown.
    struct MainScreen;

    void Dirty(int first, int last);
    void Write(std::string_view bytes);
    void KeepMainScreen();
    // Pushes the main screen's lines that `rows` rows no longer hold; returns
    // how many.
    int ShrinkMainScreen(int rows, int columns);
    void RestoreMainScreen();
    // Moves the saved cursor up by `shift` rows and onto the screen.
    void PlaceSavedCursor(int shift);

    VTerm* vterm_;
    VTermScreen* screen_;
    int rows_;
    int columns_;
    InputGuard guard_;  // what libvterm 0.1.4 mishandles never reaches it
    TextBuffer scrollback_;
    Cursor cursor_;
    Damage damage_;
    bool altScreen_ = false;
    bool cursorBlink_ = true;
    std::unique_ptr<MainScreen> main_;  // only while the alternate screen is shown
    bool dropPushes_ = false;           // while the main screen is put back
    bool lent_ = false;
    bool clearedWhileLent_ = false;
    std::string title_;
    MouseReport mouse_ = MouseReport::None;
    // Output is collected here instead of sent while probing a mode.
    mutable std::string* probe_ = nullptr;
    // Reused, so that feeding and pushing lines do not allocate.
    std::string run_;   // the run of one attribute being pushed
    std::string safe_;  // what the guard let through of the piece being fed
};
