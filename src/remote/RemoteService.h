#pragma once

#include <QDBusContext>
#include <QObject>
#include <QString>

class QDBusServiceWatcher;
class TForm1;

// The window's answer on the session bus, as org.tarnvale.Tarnvale at
// /org/tarnvale/Tarnvale (RemoteNames.h):
//   Release(s port) -> b   lets go of port when it is this window's open
//                          port (TForm1::ReleasePort); false otherwise;
//                          the error org.tarnvale.Tarnvale.Error.
//                          ReleaseRefused, saying why, while a file
//                          transfer runs on it
//   ReleaseWhile(s port) -> b
//                          as Release, for as long as the caller stays on
//                          the bus: when its connection goes (the program
//                          ended or was killed without Reclaim) the window
//                          takes the port back (TForm1::ReleaseRequesterGone)
//   Reclaim(s port) -> b   opens the port this window released again; true
//                          also when it holds that port already, false when
//                          it has nothing to do with it; the error
//                          org.tarnvale.Tarnvale.Error.ReclaimFailed, saying
//                          why, when the open fails (still held elsewhere)
//   DevicePath (s, read)   the open port's device, empty when none is open
// port is "COMn" or a device path. Calls run on the user-interface thread,
// between the window's events, like any handler.
class RemoteService : public QObject, protected QDBusContext {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.tarnvale.Tarnvale")
    Q_PROPERTY(QString DevicePath READ DevicePath)

  public:
    explicit RemoteService(TForm1* form);

    // Exports the object and queues for the name on the session bus; false
    // when there is no session bus (the window works on without).
    bool Register();

    QString DevicePath() const;

  public slots:
    bool Release(const QString& port);
    bool ReleaseWhile(const QString& port);
    bool Reclaim(const QString& port);

  private:
    // Release's work; the error reply on failure.
    bool Let(const QString& port);
    void RequesterGone();

    TForm1* form_;
    QDBusServiceWatcher* requester_;  // the caller of ReleaseWhile, while it holds a port
    QString requestedPort_;
};
