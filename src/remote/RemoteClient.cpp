/*
 * Asks the running windows over the session bus to release or reclaim a port. Windows lists every
 * queued owner of the shared name and leaves a fallback reason in the answer's Why. AskRelease and
 * AskReclaim then call each window in that order through Call and stop at the first that says yes
 * or answers with the matching error. Otherwise they return that fallback reason. AskReclaim skips
 * the listing when it is given the holder.
 */
#include "remote/RemoteClient.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusReply>
#include <QStringList>

#include "remote/RemoteNames.h"

namespace {

// The windows on the bus, the owner of the name first; empty without a bus
// or a window (why says which).
QStringList Windows(const QDBusConnection& bus, const QString& port, QString& why) {
    if (!bus.isConnected()) {
        why = QStringLiteral("no running Tarnvale holds %1: there is no session bus to ask (%2)")
                  .arg(port, bus.lastError().message());
        return {};
    }
    QDBusMessage list = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
        QStringLiteral("org.freedesktop.DBus"), QStringLiteral("ListQueuedOwners"));
    // The queue for the well-known name gives each window's unique name, so each window can be
    // called directly and not only the current owner.
    list << kRemoteService;
    const QDBusReply<QStringList> owners = bus.call(list);
    // A failed call and an empty queue both mean that no window runs.
    if (!owners.isValid() || owners.value().isEmpty()) {
        why =
            QStringLiteral("no running Tarnvale holds %1: none runs on this session bus").arg(port);
        return {};
    }
    // This reason is kept when every listed window answers no or its call fails.
    why = QStringLiteral("no running Tarnvale holds %1").arg(port);
    return owners.value();
}

QDBusMessage Call(const QDBusConnection& bus, const QString& window, const QString& method,
                  const QString& port) {
    QDBusMessage call =
        QDBusMessage::createMethodCall(window, kRemotePath, kRemoteInterface, method);
    call << port;
    return bus.call(call);
}

// Only a real reply whose first argument is true counts. An error reply, a timeout or a missing
// argument counts as no.
bool SaidYes(const QDBusMessage& reply) {
    return reply.type() == QDBusMessage::ReplyMessage && !reply.arguments().isEmpty() &&
           reply.arguments().constFirst().toBool();
}

}  // namespace

RemoteAnswer AskRelease(const QString& port, bool whileRunning) {
    const QDBusConnection bus = QDBusConnection::sessionBus();
    RemoteAnswer answer;
    for (const QString& window : Windows(bus, port, answer.Why)) {
        const QDBusMessage reply =
            Call(bus, window,
                 whileRunning ? QStringLiteral("ReleaseWhile") : QStringLiteral("Release"), port);
        if (SaidYes(reply)) {
            return {true, window, {}};
        }
        // Any other error, such as a hung or ended window, is passed over and the next window is
        // asked.
        if (reply.type() == QDBusMessage::ErrorMessage &&
            reply.errorName() == kRemoteReleaseRefused) {
            return {false, window, reply.errorMessage()};
        }
    }
    return answer;
}

RemoteAnswer AskReclaim(const QString& port, const QString& holder) {
    const QDBusConnection bus = QDBusConnection::sessionBus();
    RemoteAnswer answer;
    const QStringList windows =
        holder.isEmpty() ? Windows(bus, port, answer.Why) : QStringList{holder};
    for (const QString& window : windows) {
        const QDBusMessage reply = Call(bus, window, QStringLiteral("Reclaim"), port);
        if (SaidYes(reply)) {
            return {true, window, {}};
        }
        if (reply.type() == QDBusMessage::ErrorMessage &&
            reply.errorName() == kRemoteReclaimFailed) {
            // The error box's text, on one line.
            QString reason = reply.errorMessage();
            // Multi-line error text is joined with "; " so the reason stays on one line.
            reason.replace(QLatin1Char('\n'), QStringLiteral("; "));
            return {false, window,
                    QStringLiteral("%1 could not be taken back: %2").arg(port, reason)};
        }
        // With a known holder, Windows was never called, so this is the only reason set. An empty
        // error message means the window answered false.
        if (!holder.isEmpty()) {
            answer.Why = QStringLiteral("the Tarnvale that released %1 did not take it back (%2)")
                             .arg(port, reply.errorMessage().isEmpty()
                                            ? QStringLiteral("it holds it no longer")
                                            : reply.errorMessage());
        }
    }
    return answer;
}
