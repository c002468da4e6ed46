#pragma once

#include <QObject>
#include <functional>
#include <string>

class QSocketNotifier;
class QTimer;

// After the port was released for another program: takes it back by itself
// once that program has closed it. The device node's opens and closes are
// watched through inotify, so nothing runs while the other program works.
// Once another program has opened the device and a close has been followed
// by a quiet moment, reclaim is called; while it returns false (the device is
// still held, the exclusive open refused) the watch goes on until the next
// close. A device node that goes away meanwhile (a board that re-enumerates
// after it was flashed) is looked for a few times a second and, once it is
// back, counts as closed. Runs on the user-interface thread.
//
// A device that inotify cannot watch (a network port's address) is not
// watched: Start returns false and the port waits for an explicit reclaim.
class ReleaseWatch : public QObject {
  public:
    // device gives the released port's device path as its name resolves
    // now (a board may come back under another node); reclaim opens the
    // port again, false meaning "still held, wait on". An exception from
    // reclaim stops the watch and is shown as a handler's.
    ReleaseWatch(QObject* parent, std::function<std::string()> device,
                 std::function<bool()> reclaim);
    ~ReleaseWatch() override;

    // With heldNow the device is known to be open elsewhere already, so its
    // next close counts without an open seen first.
    bool Start(bool heldNow = false);
    void Stop();
    bool Watching() const { return !device_.empty(); }

  private:
    bool AddWatch();
    void RemoveWatch();
    // Handles the events inotify queued.
    void ReadEvents();
    // The events of our own try to open the device say nothing of others.
    void DropEvents();
    void Settled();
    void LookForDevice();

    std::function<std::string()> deviceOf_;
    std::function<bool()> reclaim_;
    std::string device_;  // the node watched; empty: not watching
    int inotify_ = -1;
    int watch_ = -1;
    bool othersOpened_ = false;
    QSocketNotifier* notifier_ = nullptr;
    QTimer* settle_;  // a quiet moment after a close
    QTimer* look_;    // the device node is gone: is it back?
};
