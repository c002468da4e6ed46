/*
 * Runs a handler and passes any exception it throws to Application::HandleException.
 */
#include "app/EventHandler.h"

#include "app/Application.h"

void RunHandler(const std::function<void()>& handler) {
    try {
        handler();
    } catch (...) {
        Application::HandleException(std::current_exception());
    }
}
