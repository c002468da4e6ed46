/*
 * Helpers built on the Qt core application: running queued events, telling whether the caller is
 * on the user-interface thread, and showing an exception's text in a dialog there, posted from
 * other threads, or on stderr when no application exists.
 */
#include "platform/Application.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QThread>
#include <cstdio>

#include "platform/Dialogs.h"

void Application::ProcessMessages() {
    if (OnUiThread()) {
        // Elsewhere nothing runs, since processEvents serves only the calling thread's queue.
        QCoreApplication::processEvents();
    }
}

bool Application::OnUiThread() {
    QCoreApplication* app = QCoreApplication::instance();
    return app != nullptr && QThread::currentThread() == app->thread();
}

std::string Application::ExceptionText(std::exception_ptr error) {
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        return e.what();
    } catch (...) {
        return "Unknown exception";
    }
}

void Application::HandleException(std::exception_ptr error) {
    const std::string text = ExceptionText(error);
    if (QCoreApplication::instance() == nullptr) {
        std::fprintf(stderr, "%s\n", text.c_str());
        return;
    }
    // The text is captured by value, so a posted call still has it after this returns.
    auto show = [text] {
        try {
            Dialogs::Current().ShowError(QString::fromLocal8Bit(text.c_str()));
        } catch (...) {
            std::fprintf(stderr, "%s\n", text.c_str());
        }
    };
    if (OnUiThread()) {
        show();
    } else {
        Post(show);
    }
}

void Application::Post(std::function<void()> work) {
    QCoreApplication* app = QCoreApplication::instance();
    if (app == nullptr) {
        return;
    }
    QMetaObject::invokeMethod(app, std::move(work), Qt::QueuedConnection);
}
