#pragma once

#include <QObject>
#include <functional>
#include <utility>

// Runs an event handler. An exception it raises is shown by
// Application::HandleException and goes no further: the handler stops where it
// was and the program carries on.
void RunHandler(const std::function<void()>& handler);

// Connects a signal to an event handler that runs through RunHandler. Every
// handler of the windows is connected this way, because Qt must never see an
// exception leave a slot. The signal's arguments are not passed on; a handler
// reads the state of its controls itself. The connection ends with context.
template <typename Sender, typename Signal>
QMetaObject::Connection ConnectHandler(Sender* sender, Signal signal, QObject* context,
                                       std::function<void()> handler) {
    return QObject::connect(sender, signal, context,
                            [handler = std::move(handler)] { RunHandler(handler); });
}
