#pragma once

#include <QColor>

#include "text/TextAttr.h"

// The colours a stretch of text with given attributes is drawn in, on a view
// whose own colours are ink on paper (the default attributes give exactly
// those). The sixteen standard foreground colours are chosen to stay readable
// on the console's navy: black shows as grey and blue as a light blue. Bold
// shows the bright form of a standard foreground colour; reverse swaps ink
// and paper.
struct CellColours {
    QColor ink;
    QColor paper;
};

CellColours ColoursOf(const TextAttr& attr, const QColor& ink, const QColor& paper);
