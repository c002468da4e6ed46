#include "mainwindow/PortReturnWatch.h"

#include <QTimer>
#include <algorithm>
#include <utility>

#include "app/EventHandler.h"

namespace {

constexpr int kLookIntervalMs = 200;
// Lost again within this of its reopen, a port did not come back.
constexpr std::chrono::seconds kQuickLoss{2};
constexpr std::chrono::milliseconds kFirstPause{400};
constexpr std::chrono::milliseconds kLongestPause{30000};

}  // namespace

PortReturnWatch::PortReturnWatch(QObject* parent, std::function<bool()> reopen)
    : QObject(parent), reopen_(std::move(reopen)), timer_(new QTimer(this)) {
    timer_->setInterval(kLookIntervalMs);
    ConnectHandler(timer_, &QTimer::timeout, this, [this] { Tick(); });
}

void PortReturnWatch::Remember(int port) {
    opened_ = PortIdentity::Of(port);
}

void PortReturnWatch::Start() {
    probe_.Reset();
    if (reopenedAt_ && Clock::now() - *reopenedAt_ < kQuickLoss) {
        BackOff();
    } else {
        pause_ = std::chrono::milliseconds(0);
        notBefore_ = Clock::now();
    }
    timer_->start();
}

void PortReturnWatch::Stop() {
    timer_->stop();
    probe_.Reset();
    reopenedAt_.reset();
    pause_ = std::chrono::milliseconds(0);
}

void PortReturnWatch::BackOff() {
    pause_ = std::clamp(pause_ * 2, kFirstPause, kLongestPause);
    notBefore_ = Clock::now() + pause_;
}

bool PortReturnWatch::Waiting() const {
    return timer_->isActive();
}

void PortReturnWatch::Tick() {
    if (Clock::now() < notBefore_) {
        return;
    }
    const bool back = opened_.Server ? probe_.Answered(*opened_.Server) : opened_.HasReturned();
    if (!back) {
        return;
    }
    // Stopped first: any other failure is shown once, like that of a manual
    // open, not at every tick.
    timer_->stop();
    if (reopen_()) {
        reopenedAt_ = Clock::now();
        return;
    }
    // A server that answered a moment ago and fails the open now hung up
    // at once.
    if (opened_.Server) {
        BackOff();
    }
    timer_->start();
}
