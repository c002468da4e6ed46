#pragma once

#include <QObject>
#include <functional>
#include <string>

class QKeyEvent;

// Gives a console's keys to a terminal's device: installed on the console, it
// takes every key for which BytesOf names bytes (empty: the key is left to
// the console and the shortcuts as usual) ahead of the shortcuts, the focus
// chain (Tab) and the console's own editing, and hands them to Send with the
// key event. Nothing throws here; Send's errors are its own.
class TerminalKeyFilter : public QObject {
  public:
    using BytesOfKey = std::function<std::string(const QKeyEvent&)>;
    using SendKey = std::function<void(const std::string&, const QKeyEvent&)>;

    TerminalKeyFilter(QObject* console, BytesOfKey bytesOf, SendKey send);

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    BytesOfKey bytesOf_;
    SendKey send_;
};
