#pragma once

#include <QString>

// A tooltip that shows text exactly as given, line breaks and blanks kept.
// Qt guesses whether a tooltip is rich text from what it holds, so a device's
// or a file's text such as "<img src=/dev/zero>" would be taken as markup
// (and the image read); this one is always markup of our own, with the text
// escaped inside it. An empty text gives an empty tooltip (none shown).
QString PlainToolTip(const QString& text);
