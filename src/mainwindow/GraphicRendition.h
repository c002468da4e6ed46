#pragma once

#include <string_view>

#include "text/TextAttr.h"

// The pen after a select-graphic-rendition sequence (ESC [ parameters m),
// given the pen before it and the parameter bytes between "[" and "m".
//
// Understood: 0 reset (also an empty list); 1 bold, 22 not bold; 7 reverse,
// 27 not reverse; 30..37 and 90..97 foreground, 39 default foreground;
// 40..47 and 100..107 background, 49 default background; 38 and 48 with 5;n
// (256 colours) or 2;r;g;b (true colour), with ";" or ":" between the parts.
// Other numbers are skipped; a malformed colour ends the list. Parameters
// that start with "<", "=", ">" or "?" are a private sequence, not colours:
// the pen stays. Never throws; a number too large for the field is clamped.
TextAttr ApplyGraphicRendition(TextAttr pen, std::string_view parameters);
