#pragma once

#include <string>
#include <vector>

// The byte streams the benchmark sends through the receive path. Each is made
// in memory before its runs, the same on every run.
struct Workload {
    std::string name;
    std::string bytes;
    // Dump "Every Time" with "Display at time" on; "Escape Sequence " off, so
    // random ESC bytes do not open sequences that swallow the data.
    bool dump = false;
    // Through ser2net on loopback over RFC 2217 instead of straight from the
    // pseudo-terminal.
    bool overRfc2217 = false;
    // Through the terminal ("Terminal Mode" ticked) instead of the console.
    bool terminal = false;
    // The console reads UTF-8 (the others: Latin-1, one byte a character).
    bool utf8 = false;
    // Typed into the console's find bar, open for the whole run.
    std::string find = {};
};

// text80:   lines of 80 printable characters with CR LF.
// longline: one line of 1 MB without breaks.
// escapes:  text lines carrying escape sequences the console acts on (cursor
//           position, columns right, lines down) or closes (up, save, restore,
//           a colour sequence closed by the next final byte).
// dump:     pseudo-random bytes of every value.
// text80_rfc2217: text80 through ser2net (RFC 2217) on loopback.
// terminal80: text80 through the terminal's model and view.
// text80_find: text80 with the console's find bar open on "ABC", which most
//           of its lines hold, so the search counts and marks as text arrives.
// utf8_80:  lines of 80 characters with CR LF, a third of them two or three
//           bytes of UTF-8 (accented letters, box drawing, CJK taking two
//           cells), read as UTF-8.
// Lines of 80 printable characters with CR LF, cut at total bytes. The text
// repeats every kText80Period bytes.
std::string Text80(size_t total);
inline constexpr size_t kText80Period = 94 * 82;

std::string Utf8Text80(size_t total);

// scale multiplies every size (1.0: 16 MB, 1 MB, 8 MB, 4 MB).
std::vector<Workload> MakeWorkloads(double scale);
