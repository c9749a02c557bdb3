#include "platform/ApplicationBusClient.h"

#include <QDBusConnection>
#include <QDBusError>
#include <QDBusMessage>
#include <QVariantMap>

ApplicationBusClient::HandOver ApplicationBusClient::handOver(const QStringList& urls, const QString& service)
{
    const QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        return {HandOver::Outcome::failed, QStringLiteral("no session bus")};
    QDBusMessage call = QDBusMessage::createMethodCall(service, QString::fromLatin1(objectPath), QString::fromLatin1(interfaceName),
                                                       urls.isEmpty() ? QStringLiteral("Activate") : QStringLiteral("Open"));
    call.setAutoStartService(false);
    if (urls.isEmpty())
        call << QVariantMap();
    else
        call << urls << QVariantMap{{QString::fromLatin1(linkOriginKey), true}};
    return answerOf(bus.call(call, QDBus::Block, handOverTimeoutMs));
}

ApplicationBusClient::HandOver ApplicationBusClient::answerOf(const QDBusMessage& reply)
{
    if (reply.type() != QDBusMessage::ErrorMessage)
        return {HandOver::Outcome::taken, {}};
    if (reply.errorName() == QLatin1String(refusedErrorName))
        return {HandOver::Outcome::refused, reply.errorMessage()};
    // Without auto-start the bus answers a name without an owner with NameHasNoOwner.
    if (reply.errorName() == QLatin1String("org.freedesktop.DBus.Error.NameHasNoOwner"))
        return {HandOver::Outcome::nobodyThere, reply.errorMessage()};
    switch (QDBusError(reply).type()) {
    case QDBusError::NoReply:
        // The session bus sets no time limit of its own: its NoReply says the connection that had the
        // call left without answering it.
        if (reply.service() == QLatin1String("org.freedesktop.DBus"))
            return {HandOver::Outcome::left, reply.errorMessage()};
        return {HandOver::Outcome::noAnswer, reply.errorMessage()};
    case QDBusError::Timeout:
    case QDBusError::TimedOut:
        return {HandOver::Outcome::noAnswer, reply.errorMessage()};
    case QDBusError::ServiceUnknown:
        return {HandOver::Outcome::nobodyThere, reply.errorMessage()};
    case QDBusError::UnknownObject:
    case QDBusError::UnknownInterface:
    case QDBusError::UnknownMethod:
        return {HandOver::Outcome::notLumivo, reply.errorMessage()};
    default:
        return {HandOver::Outcome::failed, reply.errorMessage()};
    }
}

QString ApplicationBusClient::heldByAnotherProgram(const QString& service, const QString& message)
{
    return QStringLiteral("another program holds the name %1 on the session bus: %2").arg(service, message);
}

bool ApplicationBusClient::forwardToRunningInstance(const QStringList& urls, QString* error, const QString& service)
{
    const HandOver result = handOver(urls, service);
    if (result.outcome == HandOver::Outcome::taken)
        return true;
    if (error)
        *error = result.outcome == HandOver::Outcome::noAnswer ? QStringLiteral("Lumivo does not answer")
            : result.outcome == HandOver::Outcome::left                ? QStringLiteral("Lumivo quit before answering") : result.message;
    return false;
}
