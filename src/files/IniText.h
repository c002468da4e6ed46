#pragma once

#include <string_view>

// Whether Text reads as a settings (INI) file: every line, its surrounding
// blanks dropped, is empty, a comment (";" or "#" first), a section ("["
// first) or a key ("=" somewhere). Line ends may be LF or CR LF. An empty text
// is one. Anything else (a console transcript, a log) is not, so a save never
// mixes settings into it. Nothing throws.
bool IsIniText(std::string_view Text);
