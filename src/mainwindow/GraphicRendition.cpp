#include "mainwindow/GraphicRendition.h"

#include <algorithm>
#include <array>
#include <cstdint>

namespace {

// A device sends a handful; more than this are not colours anyone sends.
constexpr size_t kMaxParameters = 32;
constexpr uint32_t kMaxValue = 65535;

struct Parameter {
    uint32_t value = 0;
    bool sub = false;  // came after ":", a part of the parameter before it
};

struct Parameters {
    std::array<Parameter, kMaxParameters> items;
    size_t count = 0;
};

// False when the bytes are not a plain list of numbers.
bool Parse(std::string_view text, Parameters& out) {
    out.count = 1;
    out.items[0] = {};
    for (const char c : text) {
        if (c >= '0' && c <= '9') {
            uint32_t& value = out.items[out.count - 1].value;
            value = std::min(kMaxValue, value * 10 + static_cast<uint32_t>(c - '0'));
        } else if (c == ';' || c == ':') {
            if (out.count == kMaxParameters) {
                break;
            }
            out.items[out.count++] = {0, c == ':'};
        } else {
            return false;
        }
    }
    return true;
}

// The colour of a 38 or 48 at index i; i moves to its last part. Returns
// false for a malformed one.
bool ExtendedColour(const Parameters& p, size_t& i, uint32_t& colour) {
    size_t parts = 0;
    std::array<uint32_t, 5> part{};
    const bool colonForm = i + 1 < p.count && p.items[i + 1].sub;
    for (size_t k = i + 1; k < p.count && parts < part.size(); ++k) {
        if (colonForm != p.items[k].sub) {
            break;
        }
        part[parts++] = p.items[k].value;
    }
    if (parts >= 2 && part[0] == 5 && part[1] <= 255) {
        colour = TextAttr::Indexed(part[1]);
        i += 2;
        return true;
    }
    if (part[0] == 2) {
        // The colon form may carry a colour-space number before r, g, b.
        const size_t skip = colonForm && parts == 5 ? 1 : 0;
        if (parts >= 4 + skip) {
            colour = TextAttr::Rgb(part[1 + skip], part[2 + skip], part[3 + skip]);
            i += 4 + skip;
            return true;
        }
    }
    return false;
}

}  // namespace

TextAttr ApplyGraphicRendition(TextAttr pen, std::string_view parameters) {
    if (!parameters.empty() && parameters[0] >= '<' && parameters[0] <= '?') {
        return pen;
    }
    Parameters p;
    if (!Parse(parameters, p)) {
        return pen;
    }
    for (size_t i = 0; i < p.count; ++i) {
        const uint32_t v = p.items[i].value;
        if (v == 0) {
            pen = TextAttr{};
        } else if (v == 1) {
            pen.bold = true;
        } else if (v == 22) {
            pen.bold = false;
        } else if (v == 7) {
            pen.reverse = true;
        } else if (v == 27) {
            pen.reverse = false;
        } else if (v >= 30 && v <= 37) {
            pen.foreground = TextAttr::Indexed(v - 30);
        } else if (v >= 90 && v <= 97) {
            pen.foreground = TextAttr::Indexed(v - 90 + 8);
        } else if (v == 39) {
            pen.foreground = TextAttr::Default;
        } else if (v >= 40 && v <= 47) {
            pen.background = TextAttr::Indexed(v - 40);
        } else if (v >= 100 && v <= 107) {
            pen.background = TextAttr::Indexed(v - 100 + 8);
        } else if (v == 49) {
            pen.background = TextAttr::Default;
        } else if (v == 38 || v == 48) {
            uint32_t colour = 0;
            if (!ExtendedColour(p, i, colour)) {
                break;
            }
            (v == 38 ? pen.foreground : pen.background) = colour;
        }
    }
    return pen;
}
