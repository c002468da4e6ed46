/*
 * Runs a handler, reporting anything it throws instead of letting it escape.
 */
#include "platform/EventHandler.h"

#include "platform/Application.h"

void RunHandler(const std::function<void()>& handler) {
    try {
        handler();
    } catch (...) {
        Application::HandleException(std::current_exception());
    }
}
