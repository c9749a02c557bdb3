#pragma once

#include "platform/ApplicationBusClient.h"
#include "platform/BusService.h"

#include <QObject>
#include <QStringList>

#include <functional>
#include <optional>

#include <sys/types.h>
#include <unistd.h>

// The application on the session bus: it owns the name com.orvel.Lumivo and serves
// org.freedesktop.Application at /com/orvel/Lumivo, so that the command-line tool and a second start
// can hand it URLs. Only callers running as the same user are served. Other interfaces (the actions, the
// machine's driver) are served on the same connection through `service`. Its names, and the forwarding
// of links, come from the client side that other programs share.
class ApplicationBus : public QObject, public ApplicationBusClient {
    Q_OBJECT
public:
    using Handler = std::function<void(const QStringList& urls, bool fromLink)>;
    // Why links that came with an Open are not run now (the caller is told so), or none.
    using Refusal = std::function<std::optional<QString>(const QStringList& urls, bool fromLink)>;
    enum class Registration {
        registered,
        alreadyRunning, // another connection owns the name
        refused,        // the bus does not let this one own the name: `registrationError` says the bus's words
        noBus,
    };

    // `service` and `allowedUid` are fixed for the application; tests pick their own.
    explicit ApplicationBus(Handler handler, QString service = QString::fromLatin1(serviceName), uid_t allowedUid = ::getuid(),
                            QObject* parent = nullptr);
    ~ApplicationBus() override;

    // Takes the name and serves the object at once: a start that loses a race to this one hands its links
    // over, and they wait for the event loop. Registered, it watches for the bus going away. Called again
    // after `alreadyRunning`, it asks for the name again (its owner may have quit since).
    Registration registerOnBus();
    QString registrationError() const { return m_registrationError; }

    // The connection that owns the name, for the other interfaces served beside this one.
    platform::BusService& service() { return *m_bus; }

    // What Activate does: the application shows or hides its popover.
    void setActivateHandler(std::function<void()> handler) { m_activateHandler = std::move(handler); }
    void setRefusal(Refusal refusal) { m_refusal = std::move(refusal); }

Q_SIGNALS:
    // The connection to the session bus closed (its daemon ended or was replaced): the name is gone.
    void sessionBusLost();

private:
    void activate(const platform::BusCall& call);
    void open(const platform::BusCall& call);

    platform::BusService* m_bus;
    Handler m_handler;
    std::function<void()> m_activateHandler;
    Refusal m_refusal;
    QString m_service;
    QString m_registrationError;
    uid_t m_allowedUid;
    bool m_registered = false;
};
