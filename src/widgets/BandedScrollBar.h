#pragma once

#include <QImage>
#include <QScrollBar>
#include <QStyle>

// A scroll bar that paints itself in bands of kRasterBand pixel rows, each
// drawn by the style as the whole scroll bar into an image of the band.
// A text view's scroll bar is repainted at most frames while text arrives,
// and painted in one piece its tall fills would go through Qt's thread pool.
// Looks as the style draws it: hovered and pressed parts included.
class BandedScrollBar : public QScrollBar {
  public:
    explicit BandedScrollBar(Qt::Orientation orientation, QWidget* parent = nullptr);

  protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

  private:
    QStyle::SubControl ControlAt(const QPoint& point) const;

    QStyle::SubControl pressed_ = QStyle::SC_None;
    QImage band_;  // kept from paint to paint: one band at a time
};
