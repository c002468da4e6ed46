#pragma once

#include <chrono>
#include <functional>

// Bounded waiting for tests: polls done() (about once a millisecond; on the
// user-interface thread it handles the pending Qt events between polls) until it holds or the limit
// passes. Returns whether it held, so a test FAILs instead of hanging.
inline constexpr std::chrono::milliseconds kAwaitLimit{5000};

bool Await(const std::function<bool()>& done, std::chrono::milliseconds limit = kAwaitLimit);

// Handles pending Qt events (if there is an application) for this long. For
// checking that something does NOT happen within a short time.
void KeepRunningFor(std::chrono::milliseconds duration);

// Runs work on a thread of its own and waits for it for the limit at most, so
// a call that blocks fails the test instead of hanging it.
bool FinishesPromptly(std::function<void()> work, std::chrono::milliseconds limit = kAwaitLimit);
