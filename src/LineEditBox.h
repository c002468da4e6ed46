#pragma once

#include <QWidget>

// The Character Edit Box: a small window for composing one line that may hold
// control characters and sending it. Created hidden at start-up; closing it
// only hides it.
class TForm2 : public QWidget {
  public:
    explicit TForm2(QWidget* parent = nullptr);
    ~TForm2() override;
};

// The Character Edit Box while it exists (set by its constructor).
extern TForm2* Form2;
