#pragma once

// Qt's raster engine splits a fill taller than about a hundred pixel rows
// among the threads of its pool and waits for them; waking them costs more
// than the fill itself, at every frame. Painting in bands of at most this
// many rows stays below that.
constexpr int kRasterBand = 64;
