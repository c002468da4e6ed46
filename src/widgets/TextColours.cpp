/*
 * Turns a cell's text attributes into the ink and paper colours it is drawn in. The attribute
 * colour may be a default colour, a direct RGB value or a palette index. Indexes 0 to 15 read one
 * of two tables: one for ink and a separate one for paper. Higher indexes are computed by
 * Extended. Bold raises a standard ink index into the bright half of the table before the colours
 * are looked up. Reverse swaps ink and paper after they are looked up.
 */
#include "widgets/TextColours.h"

#include <array>
#include <cstdint>

namespace {

// Foreground: standard 0..7, then bright 8..15, readable on navy (#000080).
constexpr std::array<QRgb, 16> kForeground = {
    0xFF9E9E9E, 0xFFFF6B6B, 0xFF50E050, 0xFFE8D44D, 0xFF7AA8FF, 0xFFE57AE5, 0xFF4FD6D6, 0xFFD8D8D8,
    0xFFC0C0C0, 0xFFFF9A9A, 0xFF8CFF8C, 0xFFFFFF6E, 0xFFA8C8FF, 0xFFFF9CFF, 0xFF8CFFFF, 0xFFFFFFFF,
};

// Background: the usual dark standard colours and bright ones.
constexpr std::array<QRgb, 16> kBackground = {
    0xFF000000, 0xFFAA0000, 0xFF00AA00, 0xFFAA5500, 0xFF0000AA, 0xFFAA00AA, 0xFF00AAAA, 0xFFAAAAAA,
    0xFF555555, 0xFFFF5555, 0xFF55FF55, 0xFFFFFF55, 0xFF5555FF, 0xFFFF55FF, 0xFF55FFFF, 0xFFFFFFFF,
};

// Indexes 16..231: a 6x6x6 cube; 232..255: greys from dark to light.
QColor Extended(uint32_t index) {
    // The grey ramp goes in steps of 10: index 232 gives level 8, index 240 gives 88, and index
    // 255 gives 238.
    if (index >= 232) {
        const int level = static_cast<int>(8 + 10 * (index - 232));
        return QColor(level, level, level);
    }
    // Resolve only calls this with an index of 16 or more, so the subtraction does not wrap.
    const uint32_t cube = index - 16;
    // Step 0 is black and steps 1 to 5 give 95, 135, 175, 215 and 255.
    const auto level = [](uint32_t step) {
        return step == 0 ? 0 : static_cast<int>(55 + 40 * step);
    };
    // Base-6 digits, red first: index 196 is cube 180, so red step 5, green 0, blue 0, giving
    // (255, 0, 0).
    return QColor(level(cube / 36), level(cube / 6 % 6), level(cube % 6));
}

QColor Resolve(uint32_t colour, const std::array<QRgb, 16>& standard, const QColor& fallback) {
    if (TextAttr::IsRgb(colour)) {
        // The RGB value is stored without alpha; OR-ing in 0xFF000000 makes it opaque.
        return QColor::fromRgb(TextAttr::ValueOf(colour) | 0xFF000000);
    }
    if (TextAttr::IsIndexed(colour)) {
        const uint32_t index = TextAttr::ValueOf(colour);
        return index < 16 ? QColor::fromRgb(standard[index]) : Extended(index);
    }
    // Any other colour kind (the default one) takes the view's own colour, so an attribute that
    // sets only the ink keeps the view's paper.
    return fallback;
}

}  // namespace

CellColours ColoursOf(const TextAttr& attr, const QColor& ink, const QColor& paper) {
    // Default attributes skip the lookups and return the view's colours unchanged.
    if (attr.IsDefault()) {
        return {ink, paper};
    }
    uint32_t foreground = attr.foreground;
    // Only indexed colours 0 to 7 brighten: bold red (index 1) becomes index 9. RGB, bright and
    // extended colours keep their value.
    if (attr.bold && TextAttr::IsIndexed(foreground) && TextAttr::ValueOf(foreground) < 8) {
        foreground = TextAttr::Indexed(TextAttr::ValueOf(foreground) + 8);
    }
    CellColours colours{Resolve(foreground, kForeground, ink),
                        Resolve(attr.background, kBackground, paper)};
    // Reverse swaps the resolved colours, so default ink under reverse shows the view's paper as
    // its ink.
    if (attr.reverse) {
        std::swap(colours.ink, colours.paper);
    }
    return colours;
}
