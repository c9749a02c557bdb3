#pragma once

#include "platform/ApplicationBusClient.h"

#include <QDBusContext>
#include <QDBusMessage>
#include <QList>
#include <QObject>
#include <QStringList>
#include <QUrl>
#include <QVariantMap>

#include <functional>
#include <optional>

#include <sys/types.h>
#include <unistd.h>

// The application on the session bus: it owns the name com.orvel.Lumivo and serves
// org.freedesktop.Application at /com/orvel/Lumivo, so that the command-line tool and a second start
// can hand it URLs. Only callers running as the same user are served. Adaptors made as its children
// (the actions' interface) are served on the same object. Its names, and the forwarding of links,
// come from the client side that other programs share.
class ApplicationBus : public QObject, protected QDBusContext, public ApplicationBusClient {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Application")
public:
    using Handler = std::function<void(const QStringList& urls, bool fromLink)>;
    // Why links that came with an Open are not run now (the caller is told so), or none.
    using Refusal = std::function<std::optional<QString>(const QStringList& urls, bool fromLink)>;
    enum class Registration { registered, alreadyRunning, noBus };

    // `service` and `allowedUid` are fixed for the application; tests pick their own.
    explicit ApplicationBus(Handler handler, QString service = QString::fromLatin1(serviceName), uid_t allowedUid = ::getuid(),
                            QObject* parent = nullptr);
    ~ApplicationBus() override;

    // Takes the name and serves the object at once: a start that loses a race to this one hands its links
    // over, and they wait for the event loop. Registered, it watches for the bus going away.
    Registration registerOnBus();

    // What Activate does: the application shows or hides its popover.
    void setActivateHandler(std::function<void()> handler) { m_activateHandler = std::move(handler); }
    void setRefusal(Refusal refusal) { m_refusal = std::move(refusal); }

Q_SIGNALS:
    // The connection to the session bus closed (its daemon ended or was replaced): the name is gone.
    void sessionBusLost();

public Q_SLOTS:
    void Activate(const QVariantMap& platformData);
    void Open(const QStringList& uris, const QVariantMap& platformData);
    void ActivateAction(const QString& actionName, const QVariantList& parameter, const QVariantMap& platformData);

private Q_SLOTS:
    void busDisconnected();

private:
    // Runs `serve` once the caller is known to run as the served user, unless a quit signal has come,
    // and sends the reply it gives; otherwise answers with why not. A call from this process is served at
    // once (its reply goes nowhere).
    void serve(std::function<QDBusMessage(const QDBusMessage& request)> serve);

    Handler m_handler;
    std::function<void()> m_activateHandler;
    Refusal m_refusal;
    QString m_service;
    uid_t m_allowedUid;
    bool m_registered = false;
};
