/*
 * Turns a Qt key event into the virtual-key code and key data that the controls' key messages
 * carry. VirtualKeyOf tries the keypad digits first, then the ranges both code sets share, then
 * names the remaining keys one by one. KeyDataOf packs the native scan code.
 */
#include "widgets/KeyMessages.h"

#include <QKeyEvent>

uint16_t VirtualKeyOf(const QKeyEvent& event) {
    const int key = event.key();
    // The keypad test must come first: keypad 5 has Qt code Key_5, which the range below would
    // give as 0x35 instead of VK_NUMPAD0 + 5 = 0x65.
    if (event.modifiers() & Qt::KeypadModifier && key >= Qt::Key_0 && key <= Qt::Key_9) {
        return static_cast<uint16_t>(VK_NUMPAD0 + (key - Qt::Key_0));
    }
    // Qt's codes for letters, digits and the space bar are their ASCII codes,
    // as the virtual-key codes are.
    if ((key >= Qt::Key_A && key <= Qt::Key_Z) || (key >= Qt::Key_0 && key <= Qt::Key_9) ||
        key == Qt::Key_Space) {
        return static_cast<uint16_t>(key);
    }
    // F-keys run consecutively in both sets, so Key_F3 gives 0x70 + 2 = 0x72.
    if (key >= Qt::Key_F1 && key <= Qt::Key_F24) {
        return static_cast<uint16_t>(VK_F1 + (key - Qt::Key_F1));
    }
    switch (key) {
        case Qt::Key_Backspace:
            return VK_BACK;
        case Qt::Key_Tab:
        // Shift+Tab arrives as Key_Backtab, and both give VK_TAB.
        case Qt::Key_Backtab:
            return VK_TAB;
        case Qt::Key_Return:
        case Qt::Key_Enter:
            return VK_RETURN;
        case Qt::Key_Shift:
            return VK_SHIFT;
        case Qt::Key_Control:
            return VK_CONTROL;
        case Qt::Key_Alt:
            return VK_MENU;
        case Qt::Key_Escape:
            return VK_ESCAPE;
        case Qt::Key_PageUp:
            return VK_PRIOR;
        case Qt::Key_PageDown:
            return VK_NEXT;
        case Qt::Key_End:
            return VK_END;
        case Qt::Key_Home:
            return VK_HOME;
        case Qt::Key_Left:
            return VK_LEFT;
        case Qt::Key_Up:
            return VK_UP;
        case Qt::Key_Right:
            return VK_RIGHT;
        case Qt::Key_Down:
            return VK_DOWN;
        case Qt::Key_Insert:
            return VK_INSERT;
        case Qt::Key_Delete:
            return VK_DELETE;
        default:
            return 0;
    }
}

int32_t KeyDataOf(const QKeyEvent& event) {
    const quint32 native = event.nativeScanCode();
    // A native code of 8 or less gives scan code 0 rather than a wrapped value, and the mask keeps
    // only bits 16..23.
    const quint32 scan = native > 8 ? (native - 8) & 0xFF : 0;
    return static_cast<int32_t>(1 | (scan << 16));
}
