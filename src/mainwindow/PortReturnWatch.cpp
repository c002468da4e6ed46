#include "mainwindow/PortReturnWatch.h"

#include <QTimer>
#include <utility>

#include "app/EventHandler.h"

namespace {

constexpr int kLookIntervalMs = 200;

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
    timer_->start();
}

void PortReturnWatch::Stop() {
    timer_->stop();
    probe_.Reset();
}

bool PortReturnWatch::Waiting() const {
    return timer_->isActive();
}

void PortReturnWatch::Tick() {
    const bool back = opened_.Server ? probe_.Answered(*opened_.Server) : opened_.HasReturned();
    if (!back) {
        return;
    }
    // Stopped first: any other failure is shown once, like that of a manual
    // open, not at every tick.
    timer_->stop();
    if (!reopen_()) {
        timer_->start();
    }
}
