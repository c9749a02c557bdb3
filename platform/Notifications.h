#pragma once

#include <QHash>
#include <QObject>
#include <QString>
#include <QVariant>
#include <QVariantMap>

#include <functional>
#include <optional>

namespace platform {

// In-process notifications by name, delivered synchronously on the posting thread.
class NotificationCenter : public QObject {
    Q_OBJECT
public:
    static NotificationCenter& shared();

    void post(const QString& name, const QVariant& object = QVariant());
    void post(const QString& name, const QVariant& object, const QVariantMap& userInfo);
    // Calls `fn` for every post of `name` until `context` is destroyed.
    QMetaObject::Connection observe(const QString& name, QObject* context,
                                    std::function<void(const QVariant& object)> fn);
    QMetaObject::Connection observeWithUserInfo(const QString& name, QObject* context,
                                                std::function<void(const QVariant& object, const QVariantMap& userInfo)> fn);

Q_SIGNALS:
    void posted(const QString& name, const QVariant& object);
    void postedWithUserInfo(const QString& name, const QVariant& object, const QVariantMap& userInfo);
};

// Notifications between processes of the same user, carried as signals on the session bus.
class DistributedNotificationCenter : public QObject {
    Q_OBJECT
public:
    static constexpr const char* objectPath = "/com/orvel/Lumivo/DistributedNotifications";
    static constexpr const char* interfaceName = "com.orvel.Lumivo.DistributedNotifications";
    static constexpr const char* signalName = "Posted";

    static DistributedNotificationCenter& shared();

    // Broadcasts `name` with an optional object text. Returns false when no session bus is reachable.
    bool post(const QString& name, const std::optional<QString>& object = std::nullopt);
    // Calls `fn` for every notification named `name` until `context` is destroyed. Only signals sent by
    // connections of this process's user are taken: a session bus can be shared. Each notification is
    // admitted (or ignored, and said so) once for all observers of its name. Returns false when no
    // session bus is reachable. Main thread only.
    bool observe(const QString& name, QObject* context,
                 std::function<void(const std::optional<QString>& object)> fn);

private:
    // One receiver on the bus for each name observed.
    QHash<QString, QObject*> m_receivers;
};

} // namespace platform
