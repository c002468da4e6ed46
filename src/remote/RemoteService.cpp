#include "remote/RemoteService.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <exception>

#include "app/Application.h"
#include "mainwindow/MainWindow.h"
#include "remote/RemoteNames.h"

RemoteService::RemoteService(TForm1* form) : QObject(form), form_(form) {}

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
    return reply.isValid();
}

QString RemoteService::DevicePath() const {
    return form_->OpenDevicePath();
}

bool RemoteService::Release(const QString& port) {
    try {
        return form_->ReleasePort(port);
    } catch (...) {
        sendErrorReply(
            QDBusError::Failed,
            QString::fromStdString(Application::ExceptionText(std::current_exception())));
        return false;
    }
}

bool RemoteService::Reclaim(const QString& port) {
    try {
        return form_->ReclaimPort(port);
    } catch (...) {
        sendErrorReply(
            kRemoteReclaimFailed,
            QString::fromStdString(Application::ExceptionText(std::current_exception())));
        return false;
    }
}
