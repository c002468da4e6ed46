/*
 * Passes the held widget's size policy and hints on to layouts, and sets it to the shield's whole
 * rectangle at each resize.
 */
#include "widgets/LayoutShield.h"

LayoutShield::LayoutShield(QWidget* held, QWidget* parent) : QWidget(parent), held_(held) {
    held_->setParent(this);
    setSizePolicy(held_->sizePolicy());
}

QSize LayoutShield::sizeHint() const {
    return held_->sizeHint();
}

QSize LayoutShield::minimumSizeHint() const {
    return held_->minimumSizeHint();
}

void LayoutShield::resizeEvent(QResizeEvent* /*event*/) {
    held_->setGeometry(rect());
}
