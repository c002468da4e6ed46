#include "widgets/Edit.h"

#include <algorithm>

TEdit::TEdit(const QString& text, QWidget* parent) : QLineEdit(text, parent) {
    connect(this, &QLineEdit::textChanged, this, [this] { FitLimit(this->text().size()); });
}

void TEdit::SetMaxLength(int length) {
    FMaxLength = length;
    FitLimit(text().size());
}

void TEdit::setText(const QString& text) {
    FitLimit(text.size());
    QLineEdit::setText(text);
}

// QLineEdit cuts any text, set or typed, at its limit: keep its limit at the
// larger of MaxLength and the length of the text it holds. Changing the limit
// moves the cursor to the end, so it is changed only when it must.
void TEdit::FitLimit(int textLength) {
    const int limit = std::max(FMaxLength, textLength);
    if (limit != maxLength()) {
        setMaxLength(limit);
    }
}
