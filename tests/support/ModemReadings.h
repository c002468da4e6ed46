#pragma once

#include <mutex>
#include <optional>
#include <vector>

#include "app/Comm.h"

// What a port's modem-line watcher reported, gathered on the watcher's thread
// and read on the test's.
class ModemReadings {
  public:
    // From now on every report of comm is kept.
    void Attach(TComm& comm) {
        comm.OnModemChange = [this](QObject*, ModemReading reading) {
            std::lock_guard lock(mutex_);
            seen_.push_back(reading);
        };
    }
    std::vector<ModemReading> Seen() {
        std::lock_guard lock(mutex_);
        return seen_;
    }
    // The latest report; none before the first.
    std::optional<ModemReading> Last() {
        std::lock_guard lock(mutex_);
        return seen_.empty() ? std::nullopt : std::optional(seen_.back());
    }

  private:
    std::mutex mutex_;
    std::vector<ModemReading> seen_;
};
