#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QTimer>

class QWidget;

// Paces a window's repaints while a device keeps it busy. Qt repaints a window
// on the turn of the event loop after any of its widgets asked, so a device
// that sends hundreds of small blocks a second costs hundreds of whole frames
// (the text, its scroll bar and everything beneath it, the caption and the
// copy to the display), far more than handling the bytes.
//
// While Busy() was called less than QuietMs ago, a repaint asked for sooner
// than FrameMs after the last one is held back; everything asked for
// meanwhile is painted together once FrameMs has passed or once the window
// has been quiet for QuietMs, whichever comes first. So a burst shows at
// 1000 / FrameMs frames a second and its last frame follows its last byte by
// at most QuietMs; with no Busy() calls nothing is delayed. Exposure,
// resizing and direct repaint() calls are never delayed.
//
// Quiet means longer than a steady stream's gaps: USB serial adapters hand
// over what they received every few milliseconds, up to 16 by default. With
// a shorter quiet time every such block ended a "burst", and a stream at
// 1 MB/s in 10 ms blocks was painted twice a frame: the caption alone after
// each block, then the text.
class FramePacer : public QObject {
  public:
    static constexpr int FrameMs = 20;
    static constexpr int QuietMs = 16;

    // Paces window, which must be a top-level window; the pacer is its child.
    explicit FramePacer(QWidget* window);

    // The window has just changed because of work that is likely to go on.
    void Busy() { busy_.start(); }

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    // Milliseconds to hold a repaint asked for now; 0 when it may go ahead.
    qint64 HoldMs() const;

    QWidget* window_;
    QElapsedTimer busy_;
    QElapsedTimer frame_;  // since the last repaint let through
    QTimer due_;
};
