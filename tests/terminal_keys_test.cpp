// The bytes a key sends in a terminal: the xterm table, in both cursor modes
// and with either Backspace.

#include <gtest/gtest.h>

#include <string>

#include "terminal/TerminalKeys.h"

namespace {

// One row of the expected table: a Qt key with its modifiers, and the bytes BytesOf should give
// with application cursor mode off and on. An empty string means BytesOf gives no bytes, so the
// key is left to its typed text or to a command.
struct Case {
    int key;
    Qt::KeyboardModifiers modifiers;
    std::string normal;       // cursor keys in normal mode
    std::string application;  // after ESC [ ? 1 h
};

constexpr Qt::KeyboardModifiers kNone = Qt::NoModifier;
constexpr Qt::KeyboardModifiers kCtrl = Qt::ControlModifier;
constexpr Qt::KeyboardModifiers kShift = Qt::ShiftModifier;
const Qt::KeyboardModifiers kCtrlShift = Qt::ControlModifier | Qt::ShiftModifier;

// ESC is held as a std::string so that E + "[A" concatenates; two character literals could not be
// added together.
const std::string E = "\x1b";

}  // namespace

TEST(TerminalKeys, SendsWhatXtermSendsInBothCursorModes) {
    // Only unmodified arrows, Home and End change to ESC O in application mode. With Ctrl or Shift
    // they keep the ESC [ 1 ; n form in both modes, where n is 5 for Ctrl and 2 for Shift. The
    // keypad modifier alone changes nothing, so keypad Up gives the same bytes as plain Up.
    const Case cases[] = {
        {Qt::Key_Up, kNone, E + "[A", E + "OA"},
        {Qt::Key_Down, kNone, E + "[B", E + "OB"},
        {Qt::Key_Right, kNone, E + "[C", E + "OC"},
        {Qt::Key_Left, kNone, E + "[D", E + "OD"},
        {Qt::Key_Home, kNone, E + "[H", E + "OH"},
        {Qt::Key_End, kNone, E + "[F", E + "OF"},
        {Qt::Key_Up, Qt::KeypadModifier, E + "[A", E + "OA"},
        {Qt::Key_Up, kCtrl, E + "[1;5A", E + "[1;5A"},
        {Qt::Key_Left, kShift, E + "[1;2D", E + "[1;2D"},
        {Qt::Key_Insert, kNone, E + "[2~", E + "[2~"},
        {Qt::Key_Delete, kNone, E + "[3~", E + "[3~"},
        {Qt::Key_Delete, kShift, E + "[3;2~", E + "[3;2~"},
        {Qt::Key_PageUp, kNone, E + "[5~", E + "[5~"},
        {Qt::Key_PageDown, kNone, E + "[6~", E + "[6~"},
        {Qt::Key_F1, kNone, E + "OP", E + "OP"},
        {Qt::Key_F2, kNone, E + "OQ", E + "OQ"},
        {Qt::Key_F3, kNone, E + "OR", E + "OR"},
        {Qt::Key_F4, kNone, E + "OS", E + "OS"},
        {Qt::Key_F4, kCtrl, E + "[1;5S", E + "[1;5S"},
        {Qt::Key_F5, kNone, E + "[15~", E + "[15~"},
        {Qt::Key_F6, kNone, E + "[17~", E + "[17~"},
        {Qt::Key_F7, kNone, E + "[18~", E + "[18~"},
        {Qt::Key_F8, kNone, E + "[19~", E + "[19~"},
        {Qt::Key_F9, kNone, E + "[20~", E + "[20~"},
        {Qt::Key_F10, kNone, E + "[21~", E + "[21~"},
        {Qt::Key_F11, kNone, E + "[23~", E + "[23~"},
        {Qt::Key_F12, kNone, E + "[24~", E + "[24~"},
        {Qt::Key_Tab, kNone, "\t", "\t"},
        {Qt::Key_Backtab, kShift, E + "[Z", E + "[Z"},
        {Qt::Key_Return, kNone, "\r", "\r"},
        {Qt::Key_Enter, Qt::KeypadModifier, "\r", "\r"},
        {Qt::Key_Escape, kNone, E, E},
        {Qt::Key_A, kCtrl, "\x01", "\x01"},
        {Qt::Key_C, kCtrl, "\x03", "\x03"},
        {Qt::Key_D, kCtrl, "\x04", "\x04"},
        {Qt::Key_Z, kCtrl, "\x1a", "\x1a"},
        {Qt::Key_Space, kCtrl, std::string(1, '\0'), std::string(1, '\0')},
        {Qt::Key_BracketLeft, kCtrl, E, E},
        {Qt::Key_Backslash, kCtrl, "\x1c", "\x1c"},
        {Qt::Key_BracketRight, kCtrl, "\x1d", "\x1d"},
        {Qt::Key_Underscore, kCtrlShift, "\x1f", "\x1f"},
        // Not terminal keys: the typed text (or a command) instead.
        {Qt::Key_A, kNone, "", ""},
        {Qt::Key_C, kCtrlShift, "", ""},
        {Qt::Key_K, kCtrlShift, "", ""},
        {Qt::Key_A, Qt::ControlModifier | Qt::AltModifier, "", ""},
        {Qt::Key_Shift, kShift, "", ""},
    };
    for (const Case& c : cases) {
        // Every row is checked with EXPECT, so the loop keeps going past a failure; the trace
        // prints the key and modifiers in hex so that the failing row can be found.
        SCOPED_TRACE(testing::Message()
                     << std::hex << "key 0x" << c.key << " modifiers 0x" << c.modifiers.toInt());
        // The second field of the mode pair is true in both calls, so Backspace would give DEL
        // here; the first field switches the cursor mode.
        EXPECT_EQ(TerminalKeys::BytesOf(c.key, c.modifiers, {false, true}), c.normal);
        EXPECT_EQ(TerminalKeys::BytesOf(c.key, c.modifiers, {true, true}), c.application);
    }
}

// Backspace is kept out of the table because its byte follows the second field, not the cursor
// mode: DEL 0x7f when that field is true, in either cursor mode, and BS when it is false.
TEST(TerminalKeys, BackspaceSendsDelOrBs) {
    EXPECT_EQ(TerminalKeys::BytesOf(Qt::Key_Backspace, Qt::NoModifier, {false, true}), "\x7f");
    EXPECT_EQ(TerminalKeys::BytesOf(Qt::Key_Backspace, Qt::NoModifier, {true, true}), "\x7f");
    EXPECT_EQ(TerminalKeys::BytesOf(Qt::Key_Backspace, Qt::NoModifier, {false, false}), "\b");
}
