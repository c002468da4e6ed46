#include "widgets/StatusBar.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QSizeGrip>

#include "base/Exception.h"

TStatusBar::TStatusBar(const std::vector<int>& widths, QWidget* parent) : QFrame(parent) {
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 2, 0, 0);
    layout->setSpacing(2);
    bool stretched = false;
    for (int width : widths) {
        auto* panel = new QLabel(this);
        panel->setTextFormat(Qt::PlainText);
        panel->setFrameStyle(QFrame::StyledPanel | QFrame::Sunken);
        panel->setAlignment(Qt::AlignCenter);
        if (width > 0) {
            panel->setFixedWidth(width);
            layout->addWidget(panel);
        } else {
            // Its text is cut rather than widening the window.
            panel->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
            layout->addWidget(panel, 1);
            stretched = true;
        }
        FPanels.push_back(panel);
    }
    if (!stretched) {
        layout->addStretch(1);
    }
    layout->addWidget(new QSizeGrip(this), 0, Qt::AlignBottom | Qt::AlignRight);
    setFixedHeight(fontMetrics().height() + 10);
}

QLabel* TStatusBar::Panel(int index) const {
    if (index < 0 || index >= PanelCount()) {
        throw ERangeError();
    }
    return FPanels[index];
}

QString TStatusBar::PanelText(int index) const {
    return Panel(index)->text();
}

void TStatusBar::SetPanelText(int index, const QString& text) {
    QLabel* panel = Panel(index);
    if (panel->text() != text) {
        panel->setText(text);
    }
}
