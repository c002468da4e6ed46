/*
 * Clicks the console strip's bare background, four pixels in from its right edge and halfway down,
 * by sending press and release events straight to the panel.
 */
#include "support/ConsoleStrip.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QMouseEvent>
#include <QTabWidget>

#include "mainwindow/MainWindow.h"
#include "widgets/Panel.h"

void ClickConsoleStrip(TForm1& form) {
    TPanel* strip = form.Panel1;
    form.PageControl1->setCurrentWidget(form.TabSheet1);
    const QPoint spot(strip->width() - 4, strip->height() / 2);
    ASSERT_EQ(strip->childAt(spot), nullptr);
    for (const QEvent::Type type : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease}) {
        // The release carries no held buttons, since the left button is up by then.
        QMouseEvent click(type, spot, strip->mapToGlobal(spot), Qt::LeftButton,
                          type == QEvent::MouseButtonPress ? Qt::LeftButton : Qt::NoButton,
                          Qt::NoModifier);
        QApplication::sendEvent(strip, &click);
    }
}
