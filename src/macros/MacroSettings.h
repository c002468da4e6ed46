#pragma once

#include "macros/Macro.h"

class TCustomIniFile;

// The twelve macros in the settings file's section "Macros": for n = 1..12
// the keys Namen (the caption), Datan (the notation text as written),
// LineEndn ("None", "CR", "LF" or "CRLF") and Repeatn (milliseconds, decimal).
// Values travel as the file's 8-bit text, quoted by the file where blanks or
// quotes would otherwise be lost, so every macro reads back as it was saved.

inline constexpr const char* kMacroSection = "Macros";

// Reads the twelve macros. A missing key (an older file) gives the empty
// value. A Data, LineEnd or Repeat value that does not parse is left empty
// (no text, no line end, once), and all such keys of the file are reported
// together in one Application::HandleException, each named with its fault;
// the rest is read as usual. Never throws.
MacroSet ReadMacros(const TCustomIniFile& Ini);

// Writes all 48 keys, so a macro emptied since the last save is emptied in
// the file too. Raises what the file's WriteString raises (EFileError for a
// name it cannot hold, such as one with a line break).
void WriteMacros(TCustomIniFile& Ini, const MacroSet& Macros);
