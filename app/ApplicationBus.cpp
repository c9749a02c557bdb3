#include "app/ApplicationBus.h"

#include "platform/BusBacklog.h"
#include "platform/BusCallers.h"
#include "platform/Console.h"
#include "platform/Termination.h"
#include "platform/UrlQuery.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>


ApplicationBus::ApplicationBus(Handler handler, QString service, uid_t allowedUid, QObject* parent)
    : QObject(parent), m_handler(std::move(handler)), m_service(std::move(service)), m_allowedUid(allowedUid)
{
}

ApplicationBus::~ApplicationBus()
{
    if (!m_registered)
        return;
    QDBusConnection bus = QDBusConnection::sessionBus();
    bus.unregisterObject(QString::fromLatin1(objectPath));
    // Without waiting for the answer: a bus that does not answer must not hold up the end of the
    // application (leaving the bus gives the name up anyway).
    bus.interface()->asyncCall(QStringLiteral("ReleaseName"), m_service);
}

ApplicationBus::Registration ApplicationBus::registerOnBus()
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        return Registration::noBus;
    // What a burst of requests holds is bounded; beyond it, requests wait on the bus.
    platform::BusBacklog::boundBacklog(bus);
    if (bus.interface()->isServiceRegistered(m_service).value() || !bus.registerService(m_service))
        return Registration::alreadyRunning;
    if (!bus.registerObject(QString::fromLatin1(objectPath), this,
                           QDBusConnection::ExportAllSlots | QDBusConnection::ExportAdaptors)) {
        bus.unregisterService(m_service);
        return Registration::noBus;
    }
    m_registered = true;
    // libdbus tells of a closed connection with this local signal; nothing else on the bus will.
    bus.connect(QString(), QStringLiteral("/org/freedesktop/DBus/Local"), QStringLiteral("org.freedesktop.DBus.Local"),
                QStringLiteral("Disconnected"), this, SLOT(busDisconnected()));
    return Registration::registered;
}

void ApplicationBus::busDisconnected()
{
    Q_EMIT sessionBusLost();
}

void ApplicationBus::serve(std::function<QDBusMessage(const QDBusMessage& request)> serve)
{
    if (!calledFromDBus()) {
        serve(QDBusMessage());
        return;
    }
    // Answered at once, not handled, once a quit signal has come: handling would hold up the quit.
    if (platform::terminationRequested()) {
        sendErrorReply(QDBusError::Failed, QStringLiteral("Lumivo is quitting."));
        platform::BusBacklog::handled();
        return;
    }
    setDelayedReply(true);
    const QDBusMessage request = message();
    platform::BusCallers::admit(
        request.service(), m_allowedUid, platform::BusCallers::requestWording(QStringLiteral("[URL]")), this,
        [request, connection = connection(), serve = std::move(serve)](platform::BusCallers::Verdict verdict) mutable {
            if (platform::terminationRequested()) {
                connection.send(request.createErrorReply(QDBusError::Failed, QStringLiteral("Lumivo is quitting.")));
                return;
            }
            switch (verdict) {
            case platform::BusCallers::Verdict::sameUser:
                connection.send(serve(request));
                return;
            case platform::BusCallers::Verdict::anotherUser:
                connection.send(request.createErrorReply(QDBusError::AccessDenied, QStringLiteral("Lumivo serves only its own user.")));
                return;
            case platform::BusCallers::Verdict::unknown:
                break;
            }
            connection.send(request.createErrorReply(QDBusError::Failed,
                                                     QStringLiteral("Lumivo could not learn which user sent the request; try again.")));
        });
}

void ApplicationBus::Activate(const QVariantMap& platformData)
{
    Q_UNUSED(platformData);
    serve([this](const QDBusMessage& request) {
        if (m_activateHandler)
            m_activateHandler();
        return request.createReply();
    });
}

void ApplicationBus::Open(const QStringList& uris, const QVariantMap& platformData)
{
    const bool fromLink = platformData.value(QString::fromLatin1(linkOriginKey)).toBool();
    serve([this, uris, fromLink](const QDBusMessage& request) {
        // Counted before any is looked at: handling them one by one would hold up every other caller.
        if (uris.size() > platform::maximumLinksPerRequest) {
            platform::printLine(QStringLiteral("[URL] Refused a request of %1 links; a request may have at most %2")
                                    .arg(uris.size())
                                    .arg(platform::maximumLinksPerRequest));
            return request.createErrorReply(QDBusError::InvalidArgs,
                                            QStringLiteral("Lumivo takes at most %1 links in one request.").arg(platform::maximumLinksPerRequest));
        }
        if (m_refusal)
            if (const std::optional<QString> why = m_refusal(uris, fromLink))
                return request.createErrorReply(QString::fromLatin1(refusedErrorName), *why);
        if (m_handler)
            m_handler(uris, fromLink);
        return request.createReply();
    });
}

void ApplicationBus::ActivateAction(const QString& actionName, const QVariantList& parameter, const QVariantMap& platformData)
{
    Q_UNUSED(actionName);
    Q_UNUSED(parameter);
    Q_UNUSED(platformData);
    serve([](const QDBusMessage& request) {
        return request.createErrorReply(QDBusError::NotSupported, QStringLiteral("Lumivo has no actions."));
    });
}

#include "moc_ApplicationBus.cpp"
