#pragma once

#include <QEvent>
#include <QObject>
#include <functional>

// Calls a function whenever its watched object receives an event of one type,
// before the object handles it (the event goes on as usual). Owned by the
// watched object.
class EventWatch : public QObject {
  public:
    EventWatch(QObject* watched, QEvent::Type type, std::function<void()> seen);

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    QEvent::Type type_;
    std::function<void()> seen_;
};
