#pragma once

#include <QApplication>
#include <functional>

// The application object of the benchmark: it notes when the watched widget
// has finished painting, which is when what it shows is on the screen.
class BenchApplication : public QApplication {
  public:
    BenchApplication(int& argc, char** argv);

    // Paints of widget are counted and timed from now on (nullptr: none);
    // onPaint, if given, runs after each.
    void Watch(const QWidget* widget, std::function<void()> onPaint = {});
    int Paints() const { return FPaints; }
    // Steady-clock seconds (Usage.h Now) at the end of the last paint.
    double LastPaintEnd() const { return FLastPaintEnd; }

    bool notify(QObject* receiver, QEvent* event) override;

  private:
    const QWidget* FWatched = nullptr;
    int FPaints = 0;
    double FLastPaintEnd = 0;
    std::function<void()> FOnPaint;
};
