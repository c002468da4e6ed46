#pragma once

#include <QColor>
#include <climits>
#include <cstdint>
#include <string>
#include <string_view>

#include "widgets/Message.h"
#include "widgets/TextView.h"
#include "widgets/WndMethod.h"

// Which scroll bars a memo shows (always, whether or not there is anything to
// scroll).
enum class TScrollStyle { ssNone, ssHorizontal, ssVertical, ssBoth };

// The multi-line text control of the console and the dump list.
//
// Every key message, typed (converted from Qt's key events) or performed,
// passes through WindowProc. WindowProc starts as DefaultWndProc, the control's
// own handling; a hook replaces it and passes messages on by calling what it
// replaced. Result starts at 0 for every message.
//
// Line access uses the line rules of TextBuffer: LineCount does not count an
// empty last line; Text() is the text with CR LF between lines, the exact bytes
// a "Save to File" writes.
class TMemo : public TextView {
    Q_OBJECT

  public:
    explicit TMemo(QWidget* parent = nullptr);

    TWndMethod WindowProc;
    // The control's own handling of a message (see TextView::KeyMessage).
    void DefaultWndProc(TMessage& message) { KeyMessage(message); }
    // Sends a message through WindowProc and returns its Result. Performing
    // WM_KEYDOWN code 0, WM_CHAR, WM_KEYUP code 0 allocates nothing.
    int32_t Perform(uint32_t Msg, uint32_t WParam, int32_t LParam) {
        TMessage message;
        message.Msg = Msg;
        message.WParam = WParam;
        message.LParam = LParam;
        Dispatch(message);
        return message.Result;
    }

    // Paints at once whatever waits to be painted.
    void Update() { UpdateNow(); }
    // Marks the whole control for repainting.
    void Invalidate() { InvalidateAll(); }

    // --- Lines -----------------------------------------------------------

    // Lines, not counting an empty last line.
    int32_t LineCount() const { return ToInt32(Buffer().LineCount()); }
    // Length of line i (from 0); 0 for a line that does not exist.
    int32_t LineLength(int32_t i) const {
        return i < 0 ? 0 : ToInt32(Buffer().LineLength(static_cast<size_t>(i)));
    }
    // Length of the last line that LineCount counts; 0 when there is none.
    int32_t LastLineLength() const { return ToInt32(Buffer().LastCountedLength()); }
    std::string Line(int32_t i) const;
    std::string Text() const { return Buffer().Text(); }

    // --- Options ---------------------------------------------------------

    void SetScrollBars(TScrollStyle style);
    // SetReadOnly, SetWordWrap, SetColors, setFont, Clear, SelectAll,
    // AppendLine, ReplaceLine and SetText come from TextView/QWidget.

  protected:
    void DeliverKeyMessage(TMessage& message) override { Dispatch(message); }

  private:
    void Dispatch(TMessage& message) {
        if (WindowProc) {
            WindowProc(message);
        } else {
            DefaultWndProc(message);
        }
    }
    static int32_t ToInt32(size_t value) {
        return value > INT32_MAX ? INT32_MAX : static_cast<int32_t>(value);
    }
};
