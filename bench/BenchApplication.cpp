/*
 * Counts and timestamps paint events for one widget and its descendants by wrapping the
 * application's event dispatch. Watch resets the count and time for a new widget, and notify
 * records each paint once dispatch returns.
 */
#include "BenchApplication.h"

#include <QEvent>
#include <QWidget>

#include "Usage.h"

BenchApplication::BenchApplication(int& argc, char** argv) : QApplication(argc, argv) {}

void BenchApplication::Watch(const QWidget* widget, std::function<void()> onPaint) {
    FWatched = widget;
    FOnPaint = std::move(onPaint);
    FPaints = 0;
    FLastPaintEnd = 0;
}

bool BenchApplication::notify(QObject* receiver, QEvent* event) {
    const bool watched =
        event->type() == QEvent::Paint && FWatched != nullptr &&
        (receiver == FWatched || FWatched->isAncestorOf(qobject_cast<QWidget*>(receiver)));
    // Dispatched first, so the timestamp marks the end of painting rather than its start.
    const bool handled = QApplication::notify(receiver, event);
    if (watched) {
        ++FPaints;
        FLastPaintEnd = Now();
        if (FOnPaint) {
            FOnPaint();
        }
    }
    return handled;
}
