#pragma once

#include <cstdint>

// How a stretch of text is drawn, kept beside the text and never in it: the
// colours of its characters and their background, bold and reverse video.
// The default attributes draw in the view's own colours.
//
// A colour is Default, an indexed colour (0..255: the sixteen standard and
// bright colours, a 6x6x6 cube, a grey ramp) or a 24-bit RGB value.
struct TextAttr {
    static constexpr uint32_t Default = 0;
    static constexpr uint32_t Indexed(uint32_t index) { return kIndexedTag | (index & 0xFF); }
    static constexpr uint32_t Rgb(uint32_t r, uint32_t g, uint32_t b) {
        return kRgbTag | ((r & 0xFF) << 16) | ((g & 0xFF) << 8) | (b & 0xFF);
    }
    static constexpr bool IsIndexed(uint32_t colour) { return (colour & kTagMask) == kIndexedTag; }
    static constexpr bool IsRgb(uint32_t colour) { return (colour & kTagMask) == kRgbTag; }
    // The index of an indexed colour, the RGB value of an RGB one.
    static constexpr uint32_t ValueOf(uint32_t colour) { return colour & 0xFFFFFF; }

    uint32_t foreground = Default;
    uint32_t background = Default;
    bool bold = false;
    bool reverse = false;

    bool IsDefault() const { return *this == TextAttr{}; }
    friend bool operator==(const TextAttr&, const TextAttr&) = default;

  private:
    static constexpr uint32_t kTagMask = 0xFF000000;
    static constexpr uint32_t kIndexedTag = 0x01000000;
    static constexpr uint32_t kRgbTag = 0x02000000;
};
