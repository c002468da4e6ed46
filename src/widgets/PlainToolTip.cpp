/*
 * Wraps the escaped text in a paragraph that keeps its blanks and line breaks.
 */
#include "widgets/PlainToolTip.h"

QString PlainToolTip(const QString& text) {
    if (text.isEmpty()) {
        return {};
    }
    return QStringLiteral("<p style='white-space:pre'>") + text.toHtmlEscaped() +
           QStringLiteral("</p>");
}
