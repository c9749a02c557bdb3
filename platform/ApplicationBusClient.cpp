#include "platform/ApplicationBusClient.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QVariantMap>

bool ApplicationBusClient::forwardToRunningInstance(const QStringList& urls, QString* error, const QString& service)
{
    QDBusMessage call = QDBusMessage::createMethodCall(service, QString::fromLatin1(objectPath),
                                                       QString::fromLatin1(interfaceName), QStringLiteral("Open"));
    call.setAutoStartService(false);
    call << urls << QVariantMap{{QString::fromLatin1(linkOriginKey), true}};
    const QDBusMessage reply = QDBusConnection::sessionBus().call(call);
    if (reply.type() == QDBusMessage::ErrorMessage) {
        if (error)
            *error = reply.errorMessage();
        return false;
    }
    return true;
}
