/*
 * Serves the bus calls a window answers by forwarding them to its form, turning the form's
 * exceptions into bus error replies. Release and ReleaseWhile share Let. ReleaseWhile also records
 * the port and watches the caller's unique name, so that when the caller leaves the bus,
 * RequesterGone hands the port back to the form. Reclaim, or the caller's departure, ends that
 * watch and clears the recorded port.
 */
#include "remote/RemoteService.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusServiceWatcher>
#include <exception>
#include <utility>

#include "app/Application.h"
#include "app/EventHandler.h"
#include "mainwindow/MainWindow.h"
#include "mainwindow/ReleaseRefused.h"
#include "remote/RemoteNames.h"

RemoteService::RemoteService(TForm1* form)
    : QObject(form), form_(form), requester_(new QDBusServiceWatcher(this)) {
    // Only the disappearance of a name matters here, not its appearance.
    requester_->setWatchMode(QDBusServiceWatcher::WatchForUnregistration);
    // Its owner gone, a unique name never comes back: NameOwnerChanged with
    // no new owner.
    connect(requester_, &QDBusServiceWatcher::serviceUnregistered, this,
            [this] { RequesterGone(); });
}

bool RemoteService::Register() {
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected() || !bus.registerObject(kRemotePath, this,
                                                  QDBusConnection::ExportAllSlots |
                                                      QDBusConnection::ExportAllProperties)) {
        return false;
    }
    const QDBusReply<QDBusConnectionInterface::RegisterServiceReply> reply =
        bus.interface()->registerService(kRemoteService, QDBusConnectionInterface::QueueService,
                                         QDBusConnectionInterface::DontAllowReplacement);
    // A valid reply counts as registered whether this window owns the name or waits in the queue.
    return reply.isValid();
}

QString RemoteService::DevicePath() const {
    return form_->OpenDevicePath();
}

bool RemoteService::Let(const QString& port) {
    try {
        return form_->ReleasePort(port);
    } catch (const EReleaseRefused& refused) {
        // A refusal gets its own error name, which AskRelease treats as final. Any other exception
        // becomes a generic failure that the client passes over.
        sendErrorReply(kRemoteReleaseRefused, QString::fromStdString(refused.what()));
    } catch (...) {
        sendErrorReply(
            QDBusError::Failed,
            QString::fromStdString(Application::ExceptionText(std::current_exception())));
    }
    return false;
}

bool RemoteService::Release(const QString& port) {
    return Let(port);
}

bool RemoteService::ReleaseWhile(const QString& port) {
    if (!Let(port)) {
        return false;
    }
    // message() is the call being served, so this is the caller's unique connection name.
    const QString caller = message().service();
    requestedPort_ = port;
    requester_->setConnection(connection());
    requester_->setWatchedServices({caller});
    // Killed between its call and this watch, it would never be seen go.
    const QDBusReply<bool> there = connection().interface()->isServiceRegistered(caller);
    if (there.isValid() && !there.value()) {
        // Queued, so the form is told only after this call has returned true.
        QMetaObject::invokeMethod(
            this, [this] { RequesterGone(); }, Qt::QueuedConnection);
    }
    return true;
}

void RemoteService::RequesterGone() {
    requester_->setWatchedServices({});
    // The port is emptied before use, so a second notice (from the watcher as well as the queued
    // check) does nothing.
    const QString port = std::exchange(requestedPort_, QString());
    if (!port.isEmpty()) {
        RunHandler([this, &port] { form_->ReleaseRequesterGone(port); });
    }
}

bool RemoteService::Reclaim(const QString& port) {
    // Stopping the watch first means the caller's later exit does not hand the port back a second
    // time.
    requester_->setWatchedServices({});
    requestedPort_.clear();
    try {
        return form_->ReclaimPort(port);
    } catch (...) {
        sendErrorReply(
            kRemoteReclaimFailed,
            QString::fromStdString(Application::ExceptionText(std::current_exception())));
        return false;
    }
}
