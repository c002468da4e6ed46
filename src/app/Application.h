#pragma once

#include <exception>
#include <functional>
#include <string>

class QObject;

// The application object's services that the program leans on. Every function
// may be called from any thread unless it says otherwise.
class Application {
  public:
    // Handles every event waiting for the user-interface thread, then returns.
    // Only meaningful on the user-interface thread; elsewhere it does nothing.
    static void ProcessMessages();

    // The standard error box: shows the exception's message through the
    // installed Dialogs. Called off the user-interface thread, the box is
    // posted there and this returns at once. Boxes never nest: an error
    // raised while a box is open (by a handler its event loop runs) waits
    // until it closes, and one text raised again meanwhile gets one box that
    // says how often. Never throws, never ends the program. Without a
    // QCoreApplication the message goes to stderr.
    static void HandleException(std::exception_ptr error);

    // Runs work on the user-interface thread, after everything posted before
    // it from the same thread (posting order is kept). Returns at once.
    static void Post(std::function<void()> work);

    // True on the thread that runs the application's event loop.
    static bool OnUiThread();

    // The text the error box shows for an exception.
    static std::string ExceptionText(std::exception_ptr error);
};
