#pragma once

#include <cstdint>

class QKeyEvent;

// Virtual-key codes carried in the low word of WParam of WM_KEYDOWN/WM_KEYUP.
constexpr uint16_t VK_BACK = 0x08;
constexpr uint16_t VK_TAB = 0x09;
constexpr uint16_t VK_RETURN = 0x0D;
constexpr uint16_t VK_SHIFT = 0x10;
constexpr uint16_t VK_CONTROL = 0x11;
constexpr uint16_t VK_MENU = 0x12;
constexpr uint16_t VK_ESCAPE = 0x1B;
constexpr uint16_t VK_SPACE = 0x20;
constexpr uint16_t VK_PRIOR = 0x21;
constexpr uint16_t VK_NEXT = 0x22;
constexpr uint16_t VK_END = 0x23;
constexpr uint16_t VK_HOME = 0x24;
constexpr uint16_t VK_LEFT = 0x25;
constexpr uint16_t VK_UP = 0x26;
constexpr uint16_t VK_RIGHT = 0x27;
constexpr uint16_t VK_DOWN = 0x28;
constexpr uint16_t VK_INSERT = 0x2D;
constexpr uint16_t VK_DELETE = 0x2E;
constexpr uint16_t VK_NUMPAD0 = 0x60;
constexpr uint16_t VK_F1 = 0x70;

// The virtual-key code of a Qt key event: letters, digits, the space bar,
// the editing, moving and modifier keys, F1..F24 and the keypad digits; 0 for
// any other key.
uint16_t VirtualKeyOf(const QKeyEvent& event);

// The key data of a Qt key event: repeat count 1 in the low word and the PC
// scan code in bits 16..23. X11 and Wayland key codes are the PC scan codes
// plus 8, so the A key (native code 38) gives 0x1E and key data 1966081.
int32_t KeyDataOf(const QKeyEvent& event);
