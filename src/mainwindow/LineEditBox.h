#pragma once

#include <QWidget>
#include <array>
#include <string>
#include <vector>

class ByteLineEdit;
class QCheckBox;
class QPushButton;
class TPanel;

// The Character Edit Box: a small window for composing one line that may hold
// any byte, control codes and NUL included, previewing it in hexadecimal and
// sending it through the main window's serial component.
//
// Created hidden at start-up and kept until the program ends; closing it only
// hides it, and the line and the "Check" box keep their state; the main
// window then leaves "Character Edit Box Mode". It never ends
// the program, even when it is the last window open.
//
// Errors of a send (the serial component's exceptions) go to the standard
// error box; the line stays as it was.
class TForm2 : public QWidget {
    Q_OBJECT

  public:
    // Sets Form2 to the new window; the destructor clears it again.
    explicit TForm2(QWidget* parent = nullptr);
    ~TForm2() override;

    ByteLineEdit* Edit1;  // the line being composed
    TPanel* Panel1;       // its hexadecimal preview
    // Button1 .. Button32: append the codes 0x00 .. 0x1F.
    std::array<QPushButton*, 32> CodeButtons;
    QCheckBox* CheckBox1;   // "Check": confirm before sending
    QPushButton* Button34;  // "Clear"
    QPushButton* Button33;  // "Sending"

    // The control's place in the window's tab order, counted from 0; -1 for a
    // control that is not in it.
    int TabOrder(const QWidget* control) const;

    void HEX_ButtonClick(QObject* Sender);
    void Edit1Change(QObject* Sender);
    void Button34Click(QObject* Sender);
    void Button33Click(QObject* Sender);
    void FormShow(QObject* Sender);

  protected:
    void showEvent(QShowEvent* event) override;
    // Closed (hidden) by the user: the main window leaves "Character Edit
    // Box Mode" (TForm1::EditBoxClosed).
    void closeEvent(QCloseEvent* event) override;

  private:
    std::vector<QWidget*> FTabOrder;
};

// The Character Edit Box while it exists (set by its constructor).
extern TForm2* Form2;
