#include "platform/Notifications.h"

#include "platform/BusCallers.h"

#include <QDBusConnection>
#include <QDBusContext>
#include <QDBusMessage>

#include <unistd.h>

namespace platform {

NotificationCenter& NotificationCenter::shared()
{
    static auto* center = new NotificationCenter();
    return *center;
}

void NotificationCenter::post(const QString& name, const QVariant& object)
{
    post(name, object, QVariantMap());
}

void NotificationCenter::post(const QString& name, const QVariant& object, const QVariantMap& userInfo)
{
    Q_EMIT posted(name, object);
    Q_EMIT postedWithUserInfo(name, object, userInfo);
}

QMetaObject::Connection NotificationCenter::observe(const QString& name, QObject* context,
                                                    std::function<void(const QVariant&)> fn)
{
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

// Receives the bus signal for one observed name and forwards it.
class BusObserver : public QObject, protected QDBusContext {
    Q_OBJECT
public:
    BusObserver(std::function<void(const std::optional<QString>&)> fn, QObject* context)
        : QObject(context), m_fn(std::move(fn))
    {
    }

public Q_SLOTS:
    void onPosted(const QString& name, const QString& object, bool hasObject)
    {
        const std::optional<QString> posted = hasObject ? std::optional<QString>(object) : std::nullopt;
        if (!calledFromDBus()) {
            m_fn(posted);
            return;
        }
        const QString ignored = QStringLiteral("[Notifications] Ignored \"") + name + QLatin1Char('"');
        const BusCallers::Wording wording{ignored + QStringLiteral(" from a connection of another user"),
                                          ignored + QStringLiteral(": the bus could not tell which user sent it"),
                                          QStringLiteral("[Notifications] Ignored %1 more notifications from %2")};
        BusCallers::admit(message().service(), uint(::getuid()), wording, this, [this, posted](BusCallers::Verdict verdict) {
            if (verdict == BusCallers::Verdict::sameUser)
                m_fn(posted);
        });
    }

private:
    std::function<void(const std::optional<QString>&)> m_fn;
};

} // namespace

DistributedNotificationCenter& DistributedNotificationCenter::shared()
{
    static auto* center = new DistributedNotificationCenter();
    return *center;
}

bool DistributedNotificationCenter::post(const QString& name, const std::optional<QString>& object)
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        return false;
    QDBusMessage message = QDBusMessage::createSignal(QString::fromLatin1(objectPath), QString::fromLatin1(interfaceName),
                                                      QString::fromLatin1(signalName));
    message << name << object.value_or(QString()) << object.has_value();
    return bus.send(message);
}

bool DistributedNotificationCenter::observe(const QString& name, QObject* context,
                                            std::function<void(const std::optional<QString>&)> fn)
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        return false;
    auto* observer = new BusObserver(std::move(fn), context);
    // The bus filters on the first argument, so each observer only wakes for its own name.
    return bus.connect(QString(), QString::fromLatin1(objectPath), QString::fromLatin1(interfaceName),
                       QString::fromLatin1(signalName), QStringList{name}, QStringLiteral("ssb"), observer,
                       SLOT(onPosted(QString, QString, bool)));
}

} // namespace platform

#include "Notifications.moc"

#include "moc_Notifications.cpp"
