#include "terminal/TerminalKeys.h"

#include <array>

namespace {

constexpr char kEsc = '\x1b';

// xterm's modifier parameter: 1 plus Shift 1, Alt 2, Ctrl 4; 0 for none.
int ModifierParameter(Qt::KeyboardModifiers modifiers) {
    const int code = ((modifiers & Qt::ShiftModifier) ? 1 : 0) +
                     ((modifiers & Qt::AltModifier) ? 2 : 0) +
                     ((modifiers & Qt::ControlModifier) ? 4 : 0);
    return code == 0 ? 0 : code + 1;
}

// A key sent as ESC [ final or ESC O final: the cursor keys, Home, End and
// F1..F4. With modifiers: ESC [ 1 ; m final.
std::string Letter(char final, bool ss3, int modifier) {
    if (modifier != 0) {
        return std::string{kEsc, '['} + "1;" + std::to_string(modifier) + final;
    }
    return std::string{kEsc, ss3 ? 'O' : '[', final};
}

// A key sent as ESC [ number ~ (with modifiers: ESC [ number ; m ~).
std::string Tilde(int number, int modifier) {
    std::string bytes{kEsc, '['};
    bytes += std::to_string(number);
    if (modifier != 0) {
        bytes += ';' + std::to_string(modifier);
    }
    return bytes + '~';
}

// The control byte Ctrl sends with key, or -1.
int ControlByte(int key) {
    if (key >= Qt::Key_A && key <= Qt::Key_Z) {
        return key - Qt::Key_A + 1;
    }
    switch (key) {
        case Qt::Key_Space:
        case Qt::Key_At:
            return 0x00;
        case Qt::Key_BracketLeft:
            return 0x1B;
        case Qt::Key_Backslash:
            return 0x1C;
        case Qt::Key_BracketRight:
            return 0x1D;
        case Qt::Key_AsciiCircum:
            return 0x1E;
        case Qt::Key_Underscore:
            return 0x1F;
        default:
            return -1;
    }
}

}  // namespace

std::string TerminalKeys::BytesOf(int key, Qt::KeyboardModifiers modifiers, const Modes& modes) {
    modifiers &= ~Qt::KeypadModifier;
    const bool ctrl = modifiers & Qt::ControlModifier;
    const bool shift = modifiers & Qt::ShiftModifier;
    const int modifier = ModifierParameter(modifiers);
    const bool ss3 = modes.applicationCursor;
    switch (key) {
        case Qt::Key_Up:
            return Letter('A', ss3, modifier);
        case Qt::Key_Down:
            return Letter('B', ss3, modifier);
        case Qt::Key_Right:
            return Letter('C', ss3, modifier);
        case Qt::Key_Left:
            return Letter('D', ss3, modifier);
        case Qt::Key_Home:
            return Letter('H', ss3, modifier);
        case Qt::Key_End:
            return Letter('F', ss3, modifier);
        case Qt::Key_Insert:
            return Tilde(2, modifier);
        case Qt::Key_Delete:
            return Tilde(3, modifier);
        case Qt::Key_PageUp:
            return Tilde(5, modifier);
        case Qt::Key_PageDown:
            return Tilde(6, modifier);
        case Qt::Key_Tab:
            return shift ? std::string{kEsc, '[', 'Z'} : std::string(1, '\t');
        case Qt::Key_Backtab:
            return std::string{kEsc, '[', 'Z'};
        case Qt::Key_Return:
        case Qt::Key_Enter:
            return std::string(1, '\r');
        case Qt::Key_Backspace:
            return std::string(1, modes.backspaceSendsDel ? '\x7f' : '\b');
        case Qt::Key_Escape:
            return std::string(1, kEsc);
        default:
            break;
    }
    if (key >= Qt::Key_F1 && key <= Qt::Key_F4) {
        // F1..F4 are ESC O P..S whatever the cursor mode.
        return Letter(static_cast<char>('P' + (key - Qt::Key_F1)), modifier == 0, modifier);
    }
    if (key >= Qt::Key_F5 && key <= Qt::Key_F12) {
        static constexpr std::array<int, 8> kNumbers = {15, 17, 18, 19, 20, 21, 23, 24};
        return Tilde(kNumbers[static_cast<size_t>(key - Qt::Key_F5)], modifier);
    }
    // Ctrl+Shift+letter is a command; Ctrl+@, Ctrl+^ and Ctrl+_ need Shift
    // on most layouts.
    const bool letter = key >= Qt::Key_A && key <= Qt::Key_Z;
    if (ctrl && !(letter && shift) && !(modifiers & (Qt::AltModifier | Qt::MetaModifier))) {
        const int byte = ControlByte(key);
        if (byte >= 0) {
            return std::string(1, static_cast<char>(byte));
        }
    }
    return {};
}
