/*
 * Calls a function for each event of one type that reaches the watched object; the filter returns
 * false, so each event is still delivered.
 */
#include "widgets/EventWatch.h"

#include <utility>

EventWatch::EventWatch(QObject* watched, QEvent::Type type, std::function<void()> seen)
    : QObject(watched), type_(type), seen_(std::move(seen)) {
    watched->installEventFilter(this);
}

bool EventWatch::eventFilter(QObject* /*watched*/, QEvent* event) {
    if (event->type() == type_) {
        seen_();
    }
    return false;
}
