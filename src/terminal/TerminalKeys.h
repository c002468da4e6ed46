#pragma once

#include <QtCore/qnamespace.h>

#include <string>

// What a key sends to a device that runs a terminal's programs, the bytes an
// xterm (VT220 keyboard) sends for it:
//
//   Ctrl+A..Ctrl+Z        0x01..0x1A; Ctrl+Space or Ctrl+@ 0x00, Ctrl+[ 0x1B,
//                         Ctrl+\ 0x1C, Ctrl+] 0x1D, Ctrl+^ 0x1E, Ctrl+_ 0x1F
//   Up Down Right Left    ESC [ A/B/C/D, or ESC O A/B/C/D in application
//                         cursor mode (the device sent ESC [ ? 1 h)
//   Home End              ESC [ H / ESC [ F, or ESC O H / ESC O F likewise
//   Insert Delete         ESC [ 2 ~, ESC [ 3 ~
//   Page Up, Page Down    ESC [ 5 ~, ESC [ 6 ~
//   F1..F4                ESC O P/Q/R/S
//   F5..F12               ESC [ 15 ~, 17, 18, 19, 20, 21, 23, 24 ~
//   Tab, Shift+Tab        0x09, ESC [ Z
//   Enter (either)        CR
//   Backspace             DEL (0x7F) or BS (0x08), as the modes say
//   Escape                ESC
//
// Shift, Alt and Ctrl held with the cursor, editing and function keys add
// xterm's modifier parameter (Ctrl+Up: ESC [ 1 ; 5 A, Shift+Delete:
// ESC [ 3 ; 2 ~). Ctrl+Shift+letter sends nothing: those combinations are
// left to the program's own commands.
//
// A key that is not in the table sends nothing here: the caller sends the
// text the key types, if any. Nothing throws but allocation.
class TerminalKeys {
  public:
    struct Modes {
        bool applicationCursor = false;  // the device asked for ESC O cursor keys
        bool backspaceSendsDel = true;   // else Backspace sends BS
    };

    // The bytes key held with modifiers sends; empty when the key is not a
    // terminal key. The keypad modifier is ignored (the keypad's arrows are
    // arrows).
    static std::string BytesOf(int key, Qt::KeyboardModifiers modifiers, const Modes& modes);
};
