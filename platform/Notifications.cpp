#include "platform/Notifications.h"

#include "platform/Console.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusContext>
#include <QDBusMessage>
#include <QDBusReply>
#include <QHash>

#include <mutex>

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

std::mutex& lookupMutex()
{
    static std::mutex m;
    return m;
}

DistributedNotificationCenter::SenderUidLookup& standInLookup()
{
    static DistributedNotificationCenter::SenderUidLookup lookup;
    return lookup;
}

std::optional<uint> busSenderUid(const QString& sender)
{
    QDBusConnectionInterface* bus = QDBusConnection::sessionBus().interface();
    if (!bus)
        return std::nullopt;
    const QDBusReply<uint> uid = bus->serviceUid(sender);
    return uid.isValid() ? std::optional<uint>(uid.value()) : std::nullopt;
}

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
        if (calledFromDBus() && !DistributedNotificationCenter::senderIsSameUser(message().service())) {
            printLine(QStringLiteral("[Notifications] Ignored \"%1\" from a connection of another user").arg(name));
            return;
        }
        m_fn(hasObject ? std::optional<QString>(object) : std::nullopt);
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

void DistributedNotificationCenter::setSenderUidLookupForTesting(SenderUidLookup lookup)
{
    std::lock_guard lock(lookupMutex());
    standInLookup() = std::move(lookup);
}

bool DistributedNotificationCenter::senderIsSameUser(const QString& sender)
{
    // Unique names are never reused on a bus, so each sender is asked about once.
    static QHash<QString, bool> known;
    std::unique_lock lock(lookupMutex());
    if (const SenderUidLookup& standIn = standInLookup()) {
        const auto uid = standIn(sender);
        return uid && *uid == uint(::getuid());
    }
    if (const auto found = known.constFind(sender); found != known.cend())
        return *found;
    lock.unlock();
    const auto uid = busSenderUid(sender);
    const bool same = uid && *uid == uint(::getuid());
    lock.lock();
    if (known.size() > 512)
        known.clear();
    if (uid)
        known.insert(sender, same);
    return same;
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
