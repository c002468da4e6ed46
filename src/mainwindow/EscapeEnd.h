#pragma once

#include <cstdint>
#include <string_view>

// Where an escape sequence from a device ends, the one rule the console and
// the plain-text session log share, so the log leaves out exactly what the
// console hides.
//
// A control sequence (ESC [) ends at its first byte from 0x40 to 0x7E, a
// string (ESC ] title BEL, ESC P ..., ESC X, ESC ^, ESC _) at BEL, any other
// escape at its first byte from 0x40 to 0x7E; a byte of the console's action
// table ends any sequence but a string. ESC itself, CAN and SUB are the
// caller's: ESC abandons an open sequence and starts a new one, CAN and SUB
// cancel it (ESC \ ends a string that way: ESC starts a sequence that "\"
// ends).

// Whether b, following sequence (the bytes from ESC on, at least the ESC
// and at most the few that matter: the rule reads only the length and the
// byte after ESC), ends it. b is neither ESC, CAN nor SUB.
bool EndsEscapeSequence(std::string_view sequence, uint8_t b);

// A byte of the console's action table ("A", "B", "J", "m" ...).
bool IsEscapeActionByte(uint8_t b);
