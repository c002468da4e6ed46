#pragma once

#include <QObject>
#include <functional>

#include "serial/PortIdentity.h"
#include "serial/ServerProbe.h"

class QTimer;

// Looks, a few times a second, for the device of the port opened last to be
// back after it vanished (the same device under the same name, or for a
// network port its server taking connections, asked off this thread), and
// then calls reopen. Runs on the user-interface thread.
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
    void Tick();

    std::function<bool()> reopen_;
    QTimer* timer_;
    PortIdentity opened_;
    ServerProbe probe_;
};
