#pragma once

#include <QObject>
#include <chrono>
#include <functional>
#include <optional>

#include "serial/PortIdentity.h"
#include "serial/ServerProbe.h"

class QTimer;

// Looks, a few times a second, for the device of the port opened last to be
// back after it vanished (the same device under the same name, or for a
// network port its server taking connections, asked off this thread), and
// then calls reopen. Runs on the user-interface thread.
//
// A port that does not stay (lost again at once after its reopen, or a
// network port whose reopen fails although its server just answered, as one
// that accepts and hangs up at once does) is looked for again only after a pause that doubles each
// time, up to half a minute; a port that stays resets it.
class PortReturnWatch : public QObject {
  public:
    // reopen opens the port again; false means "not ready yet, look again".
    // An exception from it stops the looking and is shown as a handler's.
    PortReturnWatch(QObject* parent, std::function<bool()> reopen);

    // The port just opened is the one to look for when it vanishes.
    void Remember(int port);
    const PortIdentity& Opened() const { return opened_; }

    void Start();
    void Stop();
    bool Waiting() const;

  private:
    using Clock = std::chrono::steady_clock;

    void Tick();
    // The port did not stay: the next look waits longer.
    void BackOff();

    std::function<bool()> reopen_;
    QTimer* timer_;
    PortIdentity opened_;
    ServerProbe probe_;
    std::optional<Clock::time_point> reopenedAt_;  // the last reopen, until Stop
    std::chrono::milliseconds pause_{0};
    Clock::time_point notBefore_{};  // no look before this
};
