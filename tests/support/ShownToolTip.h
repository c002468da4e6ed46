#pragma once

#include <QString>
#include <QTextDocument>

// What Qt shows for a tooltip: the text itself, unless Qt guesses it is rich
// text, and then the text of the document it makes of it.
inline QString ShownToolTip(const QString& tip) {
    if (!Qt::mightBeRichText(tip)) {
        return tip;
    }
    QTextDocument document;
    document.setHtml(tip);
    return document.toPlainText();
}
