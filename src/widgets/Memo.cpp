/*
 * Reads memo lines and sets its scroll bars on top of TextView. Key messages go to the memo's own
 * handling until a hook replaces WindowProc.
 */
#include "widgets/Memo.h"

#include <algorithm>
#include <climits>

namespace {

Qt::ScrollBarPolicy Policy(bool shown) {
    return shown ? Qt::ScrollBarAlwaysOn : Qt::ScrollBarAlwaysOff;
}

}  // namespace

TMemo::TMemo(QWidget* parent) : TextView(parent) {
    WindowProc = TWndMethod::Of<&TMemo::DefaultWndProc>(this);
}

std::string TMemo::Line(int32_t i) const {
    // A negative index gives an empty string without reaching the buffer.
    return i < 0 ? std::string() : std::string(Buffer().Line(static_cast<size_t>(i)));
}

void TMemo::SetScrollBars(TScrollStyle style) {
    setHorizontalScrollBarPolicy(
        Policy(style == TScrollStyle::ssHorizontal || style == TScrollStyle::ssBoth));
    setVerticalScrollBarPolicy(
        Policy(style == TScrollStyle::ssVertical || style == TScrollStyle::ssBoth));
}
