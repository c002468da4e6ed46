/*
 * TMemo is a text view that takes messages. Perform packs Msg, WParam and LParam into a TMessage
 * and hands it to WindowProc, which by default forwards it to DefaultWndProc and so to KeyMessage.
 * It then returns whatever Result the handler left. Line queries read Buffer() and return int32_t
 * values.
 */
#include "platform/Memo.h"

#include <algorithm>
#include <climits>

namespace {

int32_t ToInt32(size_t value) {
    // A size above INT32_MAX comes back as INT32_MAX instead of wrapping to a negative value.
    return static_cast<int32_t>(std::min<size_t>(value, INT32_MAX));
}

Qt::ScrollBarPolicy Policy(bool shown) {
    return shown ? Qt::ScrollBarAlwaysOn : Qt::ScrollBarAlwaysOff;
}

}  // namespace

TMemo::TMemo(QWidget* parent) : TextView(parent) {
    WindowProc = [this](TMessage& message) { DefaultWndProc(message); };
}

void TMemo::DefaultWndProc(TMessage& message) {
    KeyMessage(message);
}

int32_t TMemo::Perform(uint32_t Msg, uint32_t WParam, int32_t LParam) {
    TMessage message;
    message.Msg = Msg;
    message.WParam = WParam;
    message.LParam = LParam;
    DeliverKeyMessage(message);
    return message.Result;
}

void TMemo::DeliverKeyMessage(TMessage& message) {
    if (WindowProc) {
        // When WindowProc has been emptied, the message still reaches DefaultWndProc.
        WindowProc(message);
    } else {
        DefaultWndProc(message);
    }
}

int32_t TMemo::LineCount() const {
    return ToInt32(Buffer().LineCount());
}

int32_t TMemo::LineLength(int32_t i) const {
    // A negative index gives 0 rather than turning into a huge size_t.
    return i < 0 ? 0 : ToInt32(Buffer().LineLength(static_cast<size_t>(i)));
}

std::string TMemo::Line(int32_t i) const {
    return i < 0 ? std::string() : std::string(Buffer().Line(static_cast<size_t>(i)));
}

void TMemo::SetScrollBars(TScrollStyle style) {
    // ssBoth turns both bars on, and a style naming neither direction turns both off.
    setHorizontalScrollBarPolicy(
        Policy(style == TScrollStyle::ssHorizontal || style == TScrollStyle::ssBoth));
    setVerticalScrollBarPolicy(
        Policy(style == TScrollStyle::ssVertical || style == TScrollStyle::ssBoth));
}
