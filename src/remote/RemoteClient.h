#pragma once

#include <QString>

// The command line's side of the session bus: asks the running windows
// (RemoteService) to let go of a port or take it back. Each window is asked
// by its own connection's name, in the order they started, until one answers
// that the port is its own; a window whose call fails (it hangs, it just
// ended) is passed over. Needs a QCoreApplication.
struct RemoteAnswer {
    bool Done = false;  // a window released (or took back) the port
    QString Holder;     // that window's unique bus name
    QString Why;        // when not done: one line saying why
};

// Release(port) on each window until one holds it; with whileRunning,
// ReleaseWhile(port), so the window takes the port back by itself should
// this program end without asking for it. A window that holds the port and
// refuses ends the asking, its reason in Why.
RemoteAnswer AskRelease(const QString& port, bool whileRunning = false);
// Reclaim(port) on holder, or with holder empty on each window until one
// answers; a window that released the port and cannot open it again ends
// the asking, its reason in Why.
RemoteAnswer AskReclaim(const QString& port, const QString& holder = {});
