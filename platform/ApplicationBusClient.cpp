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
    // Who answered: the bus daemon, the library on this side (no sender: a time-out, a lost connection),
    // or the connection the call went to.
    const bool fromBus = reply.service() == QLatin1String("org.freedesktop.DBus");
    const bool fromOwner = !fromBus && !reply.service().isEmpty();
    if (reply.errorName() == QLatin1String(refusedErrorName))
        return {HandOver::Outcome::refused, reply.errorMessage()};
    // Without auto-start the bus answers a name without an owner with NameHasNoOwner.
    if (reply.errorName() == QLatin1String("org.freedesktop.DBus.Error.NameHasNoOwner"))
        return {HandOver::Outcome::nobodyThere, reply.errorMessage()};
    switch (QDBusError(reply).type()) {
    case QDBusError::NoReply:
        // The session bus sets no time limit of its own: its NoReply says the connection that had the
        // call left without answering it.
        if (fromBus)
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
        break;
    }
    // Any other error the owner sent itself is its reason ("Lumivo is quitting."): it was reached.
    return {fromOwner ? HandOver::Outcome::refused : HandOver::Outcome::failed, reply.errorMessage()};
}

QString ApplicationBusClient::heldByAnotherProgram(const QString& service, const QString& message)
{
    return QStringLiteral("another program holds the name %1 on the session bus: %2").arg(service, message);
}

QString ApplicationBusClient::notTaken(const HandOver& handOver, const QString& service)
{
    using Outcome = HandOver::Outcome;
    switch (handOver.outcome) {
    case Outcome::taken:
    case Outcome::nobodyThere:
        break;
    case Outcome::refused:
        return handOver.message.trimmed().isEmpty() ? QStringLiteral("the running Lumivo refused it") : handOver.message;
    case Outcome::noAnswer:
        return QStringLiteral("the running Lumivo does not answer");
    case Outcome::left:
        return QStringLiteral("the running Lumivo quit before answering");
    case Outcome::notLumivo:
        return heldByAnotherProgram(service, handOver.message);
    case Outcome::failed:
        return QStringLiteral("cannot reach the running Lumivo: %1").arg(handOver.message);
    }
    return QString();
}
