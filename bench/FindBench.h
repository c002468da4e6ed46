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
