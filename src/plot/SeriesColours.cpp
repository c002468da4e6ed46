/*
 * Maps a series index to one of sixteen fixed colours, wrapping any index into the table, and
 * gives the plot's fixed background colour.
 */
#include "plot/SeriesColours.h"

#include <array>

namespace {

constexpr std::array<QRgb, 16> kColours = {
    0xFFFFD23F, 0xFF4FD6D6, 0xFFFF6B6B, 0xFF50E050, 0xFFF07AF0, 0xFFFF9F40, 0xFF8CB4FF, 0xFFFFFFFF,
    0xFFB4F050, 0xFFFFA0C8, 0xFFC8A0FF, 0xFF40F0B0, 0xFFD8B888, 0xFFA0A0A0, 0xFFFFFF9A, 0xFF00C0FF,
};

}  // namespace

QColor SeriesColour(int index) {
    const auto count = static_cast<int>(kColours.size());
    // The double modulo keeps negative indexes in range: -1 gives ((-1 % 16) + 16) % 16 = 15, and
    // 17 gives 1.
    return QColor::fromRgb(kColours[((index % count) + count) % count]);
}

QColor PlotBackground() {
    return QColor(0, 0, 128);
}
