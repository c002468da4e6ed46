#pragma once

#include <QWidget>

// Holds one widget and keeps it filling the shield, without passing that
// widget's size-hint changes on. A widget in a layout asks the whole window to
// lay itself out again whenever its size hint may have changed, which a label
// does at every new text, and a tab widget answers by repainting all of
// itself: a caption that changes with every block a device sends would cost
// a whole-window frame each time. The shield stops those requests. Its own
// size hints are the held widget's, read whenever the window lays out for
// another reason (a resize, a shown page), so a held widget whose hint
// really changes is laid out anew only then.
class LayoutShield : public QWidget {
  public:
    // held becomes the shield's child.
    explicit LayoutShield(QWidget* held, QWidget* parent = nullptr);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

  protected:
    void resizeEvent(QResizeEvent* event) override;

  private:
    QWidget* held_;
};
