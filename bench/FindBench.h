#pragma once

#include "LongSessions.h"

// find_1gb: the console's find bar over 1 GB of 80-column text (scale
// multiplies the size), the text filled in directly, most of it in the text
// store's file. first_ms: from typing a word that is only in the last line,
// with the insertion point at the top, to its selection; count_ms: from typing
// a word on every 1,000th line to the bar's final count. ui_max_block_ms: the
// longest gap between the turns of a 1 ms timer during both, the longest the
// window's event loop was held; ui_max_block_cpu_ms: the processor time the
// window's thread had in that gap (far less means the machine held it).
SessionFigures RunFind(BenchApplication& application, double scale);

// find_1gb_terminal: "Find..." and "Save to File" in Terminal Mode after 1 GB
// of the same lines went through the terminal (fed to it directly). open_ms:
// "Find..." until the window takes events again; first_ms: typing the word
// only in the last line (on the screen) until it is selected; close_ms:
// closing the bar; save_call_ms: "Save to File" until the window takes events
// again, save_ms until the file is written whole; ui_max_block_ms: the
// longest gap between the turns of a 1 ms timer meanwhile, with
// ui_max_block_cpu_ms the window thread's processor time in it;
// anon_growth_mb: RssAnon's growth over the one after the flood, at its
// highest meanwhile.
SessionFigures RunTerminalFind(BenchApplication& application, double scale);
