#pragma once

#include <QColor>

// The colour of series index (0..15; others wrap), on the console's navy
// (#000080). Every colour has a contrast ratio of at least 4.5 against the
// navy and differs plainly from the others; the first few are the most
// distinct (yellow, cyan, light red, green, ...), since most devices print few
// series.
QColor SeriesColour(int index);

// The plot's background: the console's navy.
QColor PlotBackground();
