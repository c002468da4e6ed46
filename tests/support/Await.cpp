/*
 * Bounded polling helpers for tests: Await and KeepRunningFor step once a millisecond and handle
 * Qt events only on the user-interface thread, while FinishesPromptly runs work on a detached
 * thread and waits on a future.
 */
#include "support/Await.h"

#include <QCoreApplication>
#include <future>
#include <memory>
#include <thread>

#include "app/Application.h"

namespace {

// Other threads must not process the application's events, so off the user-interface thread this
// does nothing.
void HandleEvents() {
    if (Application::OnUiThread()) {
        QCoreApplication::processEvents();
    }
}

}  // namespace

bool Await(const std::function<bool()>& done, std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    for (;;) {
        HandleEvents();
        if (done()) {
            return true;
        }
        // done() is checked before the deadline, so even a limit of zero tests it once.
        if (std::chrono::steady_clock::now() >= deadline) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

void KeepRunningFor(std::chrono::milliseconds duration) {
    const auto deadline = std::chrono::steady_clock::now() + duration;
    while (std::chrono::steady_clock::now() < deadline) {
        HandleEvents();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

bool FinishesPromptly(std::function<void()> work, std::chrono::milliseconds limit) {
    // Shared with the thread, so the promise outlives this call when work runs past the limit.
    auto done = std::make_shared<std::promise<void>>();
    std::future<void> finished = done->get_future();
    std::thread([work = std::move(work), done] {
        work();
        done->set_value();
    }).detach();
    return finished.wait_for(limit) == std::future_status::ready;
}
