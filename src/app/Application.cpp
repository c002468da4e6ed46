#include "app/Application.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QThread>
#include <cstdio>
#include <deque>
#include <string>
#include <utility>

#include "app/Dialogs.h"

void Application::ProcessMessages() {
    if (OnUiThread()) {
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

namespace {

// An error waiting for its box, and how often it was raised meanwhile.
struct WaitingError {
    std::string Text;
    int Times = 1;
};

// The most different errors that wait for a box; more are only counted.
constexpr size_t kWaitingLimit = 32;

// User-interface thread only. A box's own event loop runs handlers that may
// raise further errors: those wait here, the same text counted once, and
// get their box after the current one closes.
std::deque<WaitingError> gWaiting;
int gNotListed = 0;  // errors beyond kWaitingLimit
bool gShowing = false;

QString BoxText(const WaitingError& error, int notListed) {
    QString text = QString::fromLocal8Bit(error.Text.c_str());
    if (error.Times > 1) {
        text += QStringLiteral("\n\n(This error occurred %1 times while an error box was open.)")
                    .arg(error.Times);
    }
    if (notListed > 0) {
        text += QStringLiteral("\n\n(%1 further errors were not shown.)").arg(notListed);
    }
    return text;
}

void Queue(const std::string& text) {
    for (WaitingError& waiting : gWaiting) {
        if (waiting.Text == text) {
            ++waiting.Times;
            return;
        }
    }
    if (gWaiting.size() < kWaitingLimit) {
        gWaiting.push_back({text});
    } else {
        ++gNotListed;
    }
}

void ShowOneBoxAtATime(const std::string& text) {
    Queue(text);
    if (gShowing) {
        return;
    }
    gShowing = true;
    while (!gWaiting.empty()) {
        const WaitingError next = gWaiting.front();
        gWaiting.pop_front();
        const int notListed = gWaiting.empty() ? std::exchange(gNotListed, 0) : 0;
        try {
            Dialogs::Current().ShowError(BoxText(next, notListed));
        } catch (...) {
            std::fprintf(stderr, "%s\n", next.Text.c_str());
        }
    }
    gShowing = false;
}

}  // namespace

void Application::HandleException(std::exception_ptr error) {
    const std::string text = ExceptionText(error);
    if (QCoreApplication::instance() == nullptr) {
        std::fprintf(stderr, "%s\n", text.c_str());
        return;
    }
    if (OnUiThread()) {
        ShowOneBoxAtATime(text);
    } else {
        Post([text] { ShowOneBoxAtATime(text); });
    }
}

void Application::Post(std::function<void()> work) {
    QCoreApplication* app = QCoreApplication::instance();
    if (app == nullptr) {
        return;
    }
    QMetaObject::invokeMethod(app, std::move(work), Qt::QueuedConnection);
}
