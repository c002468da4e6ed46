// Colour sequences: the pen after ESC [ parameters m, from the pen before it.

#include <gtest/gtest.h>

#include <string>

#include "mainwindow/GraphicRendition.h"

namespace {

// Builds a pen where only the foreground and bold differ from a default TextAttr, so expected pens
// differ from the default only where a case means them to.
TextAttr Fg(uint32_t colour, bool bold = false) {
    TextAttr attr;
    attr.foreground = colour;
    attr.bold = bold;
    return attr;
}

// Only the background differs from the default, which keeps a background code from being confused
// with any foreground change.
TextAttr Bg(uint32_t colour) {
    TextAttr attr;
    attr.background = colour;
    return attr;
}

}  // namespace

TEST(GraphicRendition, ParametersToPen) {
    TextAttr reverse;
    reverse.reverse = true;
    // The pen that "1;31;44" must give from a default pen: bold, indexed 1 foreground and indexed
    // 4 background; "22;39;49" must take it back to the default.
    TextAttr boldRedOnBlue = Fg(TextAttr::Indexed(1), true);
    boldRedOnBlue.background = TextAttr::Indexed(4);
    // Each case starts from its before pen, so parameters that change nothing, or are skipped,
    // must leave that pen exactly as it was.
    const struct {
        TextAttr before;
        std::string parameters;
        TextAttr after;
    } cases[] = {
        {Fg(TextAttr::Indexed(1)), "", {}},
        {Fg(TextAttr::Indexed(1)), "0", {}},
        {{}, "31", Fg(TextAttr::Indexed(1))},
        {{}, "97", Fg(TextAttr::Indexed(15))},
        {{}, "1;31;44", boldRedOnBlue},
        {boldRedOnBlue, "22;39;49", {}},
        {{}, "42", Bg(TextAttr::Indexed(2))},
        {{}, "107", Bg(TextAttr::Indexed(15))},
        {{}, "7", reverse},
        {reverse, "27", {}},
        {{}, "38;5;208", Fg(TextAttr::Indexed(208))},
        {{}, "48;5;17", Bg(TextAttr::Indexed(17))},
        {{}, "38;2;255;128;0", Fg(TextAttr::Rgb(255, 128, 0))},
        {{}, "38:2::10:20:30", Fg(TextAttr::Rgb(10, 20, 30))},
        {{}, "38:5:99;1", Fg(TextAttr::Indexed(99), true)},
        {{}, "4;31", Fg(TextAttr::Indexed(1))},                      // underline: skipped
        {{}, "38;5;300;31", {}},                                     // bad colour ends the list
        {{}, "38;2;1;2", {}},                                        // too few parts
        {Fg(TextAttr::Indexed(2)), "?1", Fg(TextAttr::Indexed(2))},  // private: not colours
        {Fg(TextAttr::Indexed(2)), ">4;1", Fg(TextAttr::Indexed(2))},
        {Fg(TextAttr::Indexed(2)), "1 q", Fg(TextAttr::Indexed(2))},  // not a number list
        {{}, "99999999999999;32", Fg(TextAttr::Indexed(2))},          // huge number: skipped
        {{}, "0001;031", Fg(TextAttr::Indexed(1), true)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.parameters);
        // The whole pen is compared, so a stray change to any field fails the case.
        EXPECT_EQ(ApplyGraphicRendition(c.before, c.parameters), c.after);
    }
}
