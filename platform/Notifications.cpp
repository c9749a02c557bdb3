/*
 * Two notification hubs. The in-process one sends each post through two Qt signals to observer
 * lambdas, and each lambda filters by name. The cross-process one sends a session-bus signal and
 * keeps one BusNameReceiver per observed name. A bus match on the first argument routes each
 * signal to its receiver. For signals that arrive from the bus, the receiver asks BusCallers
 * whether the sender is this user, then hands accepted ones to every observer whose context still
 * exists. When the last context of a name is destroyed, the receiver removes its match, leaves
 * m_receivers and is deleted later.
 */
#include "platform/Notifications.h"

#include "platform/BusCallers.h"

#include <QDBusConnection>
#include <QDBusContext>
#include <QDBusMessage>
#include <QHash>
#include <QPointer>

#include <vector>

#include <unistd.h>

namespace platform {

NotificationCenter& NotificationCenter::shared()
{
    // Built on the first call and never destroyed, so the reference stays valid for callers that
    // run while other statics are being torn down at exit.
    static auto* center = new NotificationCenter();
    return *center;
}

void NotificationCenter::post(const QString& name, const QVariant& object)
{
    // The short form passes an empty map, so observeWithUserInfo() observers still see it.
    post(name, object, QVariantMap());
}

void NotificationCenter::post(const QString& name, const QVariant& object, const QVariantMap& userInfo)
{
    // Both signals fire for every post: observe() lambdas run first, then observeWithUserInfo()
    // ones, each in connection order.
    Q_EMIT posted(name, object);
    Q_EMIT postedWithUserInfo(name, object, userInfo);
}

QMetaObject::Connection NotificationCenter::observe(const QString& name, QObject* context,
                                                    std::function<void(const QVariant&)> fn)
{
    // Every observer's lambda is called for every post and compares names itself. The direct
    // connection runs it inside post(), on the posting thread. Qt drops the connection when
    // `context` is destroyed.
    return connect(this, &NotificationCenter::posted, context,
                   [name, fn = std::move(fn)](const QString& posted, const QVariant& object) {
                       if (posted == name)
                           fn(object);
                   },
                   Qt::DirectConnection);
}

QMetaObject::Connection NotificationCenter::observeWithUserInfo(
    const QString& name, QObject* context, std::function<void(const QVariant&, const QVariantMap&)> fn)
{
    return connect(this, &NotificationCenter::postedWithUserInfo, context,
                   [name, fn = std::move(fn)](const QString& posted, const QVariant& object, const QVariantMap& userInfo) {
                       if (posted == name)
                           fn(object, userInfo);
                   },
                   Qt::DirectConnection);
}

namespace {

using BusObserverFn = std::function<void(const std::optional<QString>&)>;

// Receives the bus signal of one observed name for all its observers in this process: each notification
// is admitted once, so one ignored is said once, and what is taken goes to every observer.
class BusNameReceiver : public QObject, protected QDBusContext {
    Q_OBJECT
public:
    using QObject::QObject;

    // A context added several times gets one destroyed connection per add; each later call to
    // forgetGone simply finds nothing more to erase.
    void add(QObject* context, BusObserverFn fn)
    {
        m_observers.push_back({context, std::move(fn)});
        connect(context, &QObject::destroyed, this, [this] { forgetGone(); });
    }

Q_SIGNALS:
    void unobserved();

public Q_SLOTS:
    // `hasObject` tells "no object" from an empty string, since the bus signal carries a plain
    // string. A direct call that did not come through bus dispatch is delivered without any sender
    // check.
    void onPosted(const QString& name, const QString& object, bool hasObject)
    {
        const std::optional<QString> posted = hasObject ? std::optional<QString>(object) : std::nullopt;
        if (!calledFromDBus()) {
            deliver(posted);
            return;
        }
        // Three wordings: a sender of another user, a sender whose user is unknown, and a summary
        // line whose %1 and %2 are filled by BusCallers.
        const QString ignored = QStringLiteral("[Notifications] Ignored \"") + name + QLatin1Char('"');
        const BusCallers::Wording wording{ignored + QStringLiteral(" from a connection of another user"),
                                          ignored + QStringLiteral(": the bus could not tell which user sent it"),
                                          QStringLiteral("[Notifications] Ignored %1 more notifications from %2")};
        // Only a sameUser verdict delivers; any other verdict drops the notification for every
        // observer of this name at once.
        BusCallers::admit(message().service(), uint(::getuid()), wording, this, [this, posted](BusCallers::Verdict verdict) {
            if (verdict == BusCallers::Verdict::sameUser)
                deliver(posted);
        });
    }

private:
    struct Observer {
        QPointer<QObject> context;
        BusObserverFn fn;
    };

    // Iterates over a copy so an observer added, or a context destroyed, during a call cannot
    // invalidate the loop. The QPointer is checked before each call.
    void deliver(const std::optional<QString>& posted)
    {
        // An observer may come or go while the others are called.
        const std::vector<Observer> observers = m_observers;
        for (const Observer& observer : observers)
            if (observer.context)
                observer.fn(posted);
    }

    // Erases every entry whose context is gone; `unobserved` fires only when none remain.
    void forgetGone()
    {
        std::erase_if(m_observers, [](const Observer& observer) { return !observer.context; });
        if (m_observers.empty())
            Q_EMIT unobserved();
    }

    std::vector<Observer> m_observers;
};

// Connects (or disconnects) the receiver to the bus signal of `name`. The bus filters on the first
// argument, so each receiver only wakes for its own name.
bool hookUp(QDBusConnection bus, const QString& name, BusNameReceiver* receiver, bool on)
{
    // These strings and the "ssb" signature must match what post() sends, or no signal is matched.
    const QString path = QString::fromLatin1(DistributedNotificationCenter::objectPath);
    const QString interface = QString::fromLatin1(DistributedNotificationCenter::interfaceName);
    const QString signal = QString::fromLatin1(DistributedNotificationCenter::signalName);
    const char* slot = SLOT(onPosted(QString, QString, bool));
    // An empty service matches any sender. Disconnecting must repeat the exact arguments used to
    // connect, so the same match is removed.
    return on ? bus.connect(QString(), path, interface, signal, QStringList{name}, QStringLiteral("ssb"), receiver, slot)
              : bus.disconnect(QString(), path, interface, signal, QStringList{name}, QStringLiteral("ssb"), receiver, slot);
}

} // namespace

DistributedNotificationCenter& DistributedNotificationCenter::shared()
{
    static auto* center = new DistributedNotificationCenter();
    return *center;
}

bool DistributedNotificationCenter::post(const QString& name, const std::optional<QString>& object)
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    // With no session bus there is nothing to send; a true result means the message was queued,
    // not that anyone received it.
    if (!bus.isConnected())
        return false;
    QDBusMessage message = QDBusMessage::createSignal(QString::fromLatin1(objectPath), QString::fromLatin1(interfaceName),
                                                      QString::fromLatin1(signalName));
    // Argument order name, object (empty when absent), has-object flag: the "ssb" that onPosted
    // expects.
    message << name << object.value_or(QString()) << object.has_value();
    return bus.send(message);
}

bool DistributedNotificationCenter::observe(const QString& name, QObject* context,
                                            std::function<void(const std::optional<QString>&)> fn)
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        return false;
    // Only BusNameReceivers are ever inserted, so the cast back is sound.
    auto* receiver = static_cast<BusNameReceiver*>(m_receivers.value(name));
    if (!receiver) {
        receiver = new BusNameReceiver(this);
        // On failure nothing is kept: not the receiver, and not `fn`.
        if (!hookUp(bus, name, receiver, true)) {
            delete receiver;
            return false;
        }
        m_receivers.insert(name, receiver);
        // The last observer gone, so is the bus's match; the receiver goes once its calls have returned.
        connect(receiver, &BusNameReceiver::unobserved, this, [this, name, receiver] {
            hookUp(QDBusConnection::sessionBus(), name, receiver, false);
            m_receivers.remove(name);
            // `unobserved` is emitted from inside the receiver's own forgetGone. Deleting the
            // receiver here would destroy it while its member function is still running.
            receiver->deleteLater();
        });
    }
    // A second observer of the same name reuses the receiver and adds no bus match.
    receiver->add(context, std::move(fn));
    return true;
}

} // namespace platform

#include "Notifications.moc"

#include "moc_Notifications.cpp"
