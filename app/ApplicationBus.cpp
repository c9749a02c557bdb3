/*
 * Serves the application's bus object with Activate, Open and ActivateAction, each run only for
 * callers of the allowed user through serveItsUser. Open checks the link count, then the optional
 * refusal, then hands the URIs and their link-origin flag to the handler before replying.
 * registerOnBus connects, requests the service name and maps each outcome to a Registration. A
 * later loss of the connection emits sessionBusLost once per successful registration.
 */
#include "app/ApplicationBus.h"

#include "platform/Console.h"
#include "platform/UrlQuery.h"

namespace {

// Error names sent back in replies: too many links, and actions that are not supported.
constexpr const char* invalidArgs = "org.freedesktop.DBus.Error.InvalidArgs";
constexpr const char* notSupported = "org.freedesktop.DBus.Error.NotSupported";

} // namespace

ApplicationBus::ApplicationBus(Handler handler, QString service, uid_t allowedUid, QObject* parent)
    : QObject(parent), m_bus(new platform::BusService(this)), m_handler(std::move(handler)), m_service(std::move(service)),
      m_allowedUid(allowedUid)
{
    using platform::BusCall;
    // Argument signatures are bus type strings: as is a string list, s a string, av a variant list
    // and a{sv} a platform-data map.
    m_bus->addInterface(QString::fromLatin1(objectPath),
                        {QString::fromLatin1(interfaceName),
                         {{QStringLiteral("Activate"), {{QStringLiteral("platform_data"), "a{sv}"}}, {}, [this](const BusCall& call) { activate(call); }},
                          {QStringLiteral("Open"),
                           {{QStringLiteral("uris"), "as"}, {QStringLiteral("platform_data"), "a{sv}"}},
                           {},
                           [this](const BusCall& call) { open(call); }},
                          {QStringLiteral("ActivateAction"),
                           {{QStringLiteral("action_name"), "s"}, {QStringLiteral("parameter"), "av"}, {QStringLiteral("platform_data"), "a{sv}"}},
                           {},
                           [this](const BusCall& call) {
                               // ActivateAction is always refused with NotSupported, but only
                               // after the caller's user has been checked.
                               platform::serveItsUser(call, m_allowedUid, QStringLiteral("[URL]"), this, [call] {
                                   call.replyError(QString::fromLatin1(notSupported), QStringLiteral("Lumivo has no actions."));
                               });
                           }}}});
    connect(m_bus, &platform::BusService::lost, this, [this] {
        // exchange clears the flag, so a repeated lost signal emits nothing and registerOnBus will
        // request the name again.
        if (std::exchange(m_registered, false))
            Q_EMIT sessionBusLost();
    });
}

// Its connection gives the name up as it goes.
ApplicationBus::~ApplicationBus() = default;

ApplicationBus::Registration ApplicationBus::registerOnBus()
{
    // Cleared first, so an old error never outlives a call that succeeds.
    m_registrationError.clear();
    // Once the name is owned, no new request is made.
    if (m_registered)
        return Registration::registered;
    // Connects only once; a failed connect leaves its error text behind and returns noBus.
    if (!m_bus->isConnected() && !m_bus->connectToBus(&m_registrationError))
        return Registration::noBus;
    switch (m_bus->requestName(m_service, &m_registrationError)) {
    case platform::BusService::NameRequest::owned:
        m_registered = true;
        return Registration::registered;
    case platform::BusService::NameRequest::taken:
        return Registration::alreadyRunning;
    case platform::BusService::NameRequest::refused:
        return Registration::refused;
    // A failed request falls through to noBus, the same result as having no connection.
    case platform::BusService::NameRequest::failed:
        break;
    }
    return Registration::noBus;
}

void ApplicationBus::activate(const platform::BusCall& call)
{
    platform::serveItsUser(call, m_allowedUid, QStringLiteral("[URL]"), this, [this, call] {
        // With no handler installed, Activate still replies with success.
        if (m_activateHandler)
            m_activateHandler();
        call.reply();
    });
}

void ApplicationBus::open(const platform::BusCall& call)
{
    platform::serveItsUser(call, m_allowedUid, QStringLiteral("[URL]"), this, [this, call] {
        const QStringList uris = call.argument(0).toStringList();
        // fromLink is read from the platform_data map under linkOriginKey; a missing key reads as
        // false.
        const bool fromLink = call.argument(1).toMap().value(QString::fromLatin1(linkOriginKey)).toBool();
        // Counted before any is looked at: handling them one by one would hold up every other caller.
        if (uris.size() > platform::maximumLinksPerRequest) {
            platform::printLine(QStringLiteral("[URL] Refused a request of %1 links; a request may have at most %2")
                                    .arg(uris.size())
                                    .arg(platform::maximumLinksPerRequest));
            call.replyError(QString::fromLatin1(invalidArgs),
                            QStringLiteral("Lumivo takes at most %1 links in one request.").arg(platform::maximumLinksPerRequest));
            return;
        }
        // A refusal replies with its reason and skips the handler.
        if (m_refusal) {
            if (const std::optional<QString> why = m_refusal(uris, fromLink)) {
                call.replyError(QString::fromLatin1(refusedErrorName), *why);
                return;
            }
        }
        if (m_handler)
            m_handler(uris, fromLink);
        // The reply is sent only after the handler returns, so the caller learns that the links
        // were queued.
        call.reply();
    });
}
