#include "widgets/FramePacer.h"

#include <QCoreApplication>
#include <QEvent>
#include <QWidget>
#include <algorithm>

FramePacer::FramePacer(QWidget* window) : QObject(window), window_(window) {
    due_.setSingleShot(true);
    due_.setTimerType(Qt::PreciseTimer);
    // The held request, asked for again: Qt's repaint manager asks only once
    // until it has repainted. If the window is still busy it is held anew.
    connect(&due_, &QTimer::timeout, this, [this] {
        QCoreApplication::postEvent(window_, new QEvent(QEvent::UpdateRequest),
                                    Qt::LowEventPriority);
    });
    window_->installEventFilter(this);
}

qint64 FramePacer::HoldMs() const {
    if (!busy_.isValid() || !frame_.isValid()) {
        return 0;
    }
    const qint64 quietLeft = QuietMs - busy_.elapsed();
    const qint64 frameLeft = FrameMs - frame_.elapsed();
    return std::max<qint64>(0, std::min(quietLeft, frameLeft));
}

bool FramePacer::eventFilter(QObject* watched, QEvent* event) {
    if (watched != window_ || event->type() != QEvent::UpdateRequest) {
        return false;
    }
    const qint64 hold = HoldMs();
    if (hold > 0) {
        if (!due_.isActive()) {
            due_.start(static_cast<int>(hold));
        }
        return true;
    }
    due_.stop();
    frame_.start();
    return false;
}
