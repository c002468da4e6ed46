/*
 * Routes a console's keys to a sender: parented to and installed on the console, the filter asks
 * bytesOf about each shortcut check and key press, and claims only the keys that give bytes.
 */
#include "mainwindow/TerminalKeyFilter.h"

#include <QKeyEvent>
#include <utility>

TerminalKeyFilter::TerminalKeyFilter(QObject* console, BytesOfKey bytesOf, SendKey send)
    : QObject(console), bytesOf_(std::move(bytesOf)), send_(std::move(send)) {
    console->installEventFilter(this);
}

bool TerminalKeyFilter::eventFilter(QObject* /*watched*/, QEvent* event) {
    if (event->type() == QEvent::ShortcutOverride) {
        // Accepted, the key comes as a key press instead of a shortcut.
        auto* key = static_cast<QKeyEvent*>(event);
        if (!bytesOf_(*key).empty()) {
            key->accept();
            return true;
        }
        return false;
    }
    if (event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        // bytesOf is asked again for the press, so it should answer as it did for the
        // ShortcutOverride.
        const std::string bytes = bytesOf_(*key);
        if (bytes.empty()) {
            return false;
        }
        send_(bytes, *key);
        return true;
    }
    return false;
}
