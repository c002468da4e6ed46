#pragma once

#include <QString>

// Where a running window answers on the session bus. Every window queues for
// the one well-known name (the first to start owns it, the others wait in
// line), so a plain call reaches one window and ListQueuedOwners lists them
// all, each by its own connection's unique name.
inline const QString kRemoteService = QStringLiteral("org.tarnvale.Tarnvale");
inline const QString kRemotePath = QStringLiteral("/org/tarnvale/Tarnvale");
inline const QString kRemoteInterface = QStringLiteral("org.tarnvale.Tarnvale");
// The error a failed Reclaim answers with; its message says why.
inline const QString kRemoteReclaimFailed =
    QStringLiteral("org.tarnvale.Tarnvale.Error.ReclaimFailed");
// The error a refused Release or ReleaseWhile answers with (the window holds
// the port but will not let go of it now); its message says why.
inline const QString kRemoteReleaseRefused =
    QStringLiteral("org.tarnvale.Tarnvale.Error.ReleaseRefused");
