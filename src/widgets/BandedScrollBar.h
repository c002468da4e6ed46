#pragma once

#include <QImage>
#include <QPalette>
#include <QRect>
#include <QScrollBar>
#include <QStyle>
#include <vector>

class QStyleOptionSlider;

// A scroll bar that paints itself in bands of kRasterBand pixel rows, each
// drawn by the style as the whole scroll bar into an image of the band.
// A text view's scroll bar is repainted at most frames while text arrives,
// and painted in one piece its tall fills would go through Qt's thread pool.
// Looks as the style draws it: hovered and pressed parts included.
//
// The bands are kept and painted again as they are while the bar would look
// the same: a scroll area repaints both its bars whenever either range
// changes, and a long text's slider seldom moves by a whole pixel. What the
// style draws is taken to depend on the bar's size, its slider's rectangle,
// whether it is at either end, its state, the part under the mouse or
// pressed, its palette and the style: a change of anything else the style
// reads (none that Qt's styles read) would be painted late.
class BandedScrollBar : public QScrollBar {
  public:
    explicit BandedScrollBar(Qt::Orientation orientation, QWidget* parent = nullptr);

  protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

  private:
    // Everything the bands' pixels depend on.
    struct Look {
        QRect rect;
        QRect slider;
        bool atMinimum = false;
        bool atMaximum = false;
        QStyle::State state;
        QStyle::SubControls active;
        Qt::LayoutDirection direction = Qt::LeftToRight;
        qint64 palette = 0;
        const QStyle* style = nullptr;
        qreal ratio = 0;
        friend bool operator==(const Look&, const Look&) = default;
    };

    QStyle::SubControl ControlAt(const QPoint& point) const;
    Look LookOf(const QStyleOptionSlider& option) const;
    // Draws the whole bar into bands_.
    void DrawBands(const QStyleOptionSlider& option);

    QStyle::SubControl pressed_ = QStyle::SC_None;
    std::vector<QImage> bands_;  // from the top (or left) down, as last drawn
    Look drawn_;                 // what bands_ show
};
