#pragma once

#include <QLineEdit>

// A one-line edit box whose MaxLength limits only what the user types or
// pastes. Text the program sets is kept whole, however long; the user can then
// shorten it but not make it longer than it is.
//
// setText hides QLineEdit's, which would cut the text at the limit; set the
// text through a TEdit pointer.
class TEdit : public QLineEdit {
  public:
    explicit TEdit(const QString& text = {}, QWidget* parent = nullptr);

    int MaxLength() const { return FMaxLength; }
    void SetMaxLength(int length);
    void setText(const QString& text);

  private:
    void FitLimit(int textLength);

    int FMaxLength = 32767;  // QLineEdit's own default: no practical limit
};
