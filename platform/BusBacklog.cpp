#include "platform/BusBacklog.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QPointer>
#include <QSocketNotifier>
#include <QThread>
#include <QTimer>

#include <dbus/dbus.h>

#include <limits>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace platform {

namespace {

// Requests handled before a quiet moment gives memory back: a single request's few bytes are not worth it.
constexpr int requestsWorthTrimming = 64;
constexpr int quietMs = 1000;

// The connection's object on Qt's bus thread, which owns the connection's socket notifiers.
QObject* busThreadObject(const QDBusConnection& connection)
{
    QDBusConnectionInterface* interface = connection.interface();
    QObject* owner = interface ? interface->parent() : nullptr;
    if (!owner || owner->thread() == QThread::currentThread())
        return nullptr;
    for (const QSocketNotifier* n : owner->findChildren<QSocketNotifier*>(Qt::FindDirectChildrenOnly))
        if (n->type() == QSocketNotifier::Read)
            return owner;
    return nullptr;
}

class Keeper : public QObject {
public:
    static Keeper* shared()
    {
        static QPointer<Keeper> keeper;
        if (!keeper && QCoreApplication::instance())
            keeper = new Keeper(QCoreApplication::instance());
        return keeper;
    }

    explicit Keeper(QObject* parent) : QObject(parent)
    {
        m_rearm.setSingleShot(true);
        m_rearm.setInterval(0);
        connect(&m_rearm, &QTimer::timeout, this, &Keeper::rearm);
        m_quiet.setSingleShot(true);
        m_quiet.setInterval(quietMs);
        connect(&m_quiet, &QTimer::timeout, this, [this] {
            // A free after the last request may have been the one that brought the backlog under the bound.
            rearm();
            m_handled = 0;
#if defined(__GLIBC__)
            ::malloc_trim(0);
#endif
        });
    }

    void watch(QObject* busThreadObject) { m_owner = busThreadObject; }

    void handled()
    {
        if (!m_owner)
            return;
        // After the event that delivered the request is gone, and with it the request's last copy.
        if (!m_rearm.isActive())
            m_rearm.start();
        if (++m_handled >= requestsWorthTrimming)
            m_quiet.start();
    }

private:
    // On the bus thread: a read notifier the library wants on but that a switch from another thread left
    // unregistered goes on again. One already on is switched off and on, which changes nothing.
    void rearm()
    {
        QObject* owner = m_owner;
        if (!owner)
            return;
        QMetaObject::invokeMethod(
            owner,
            [owner] {
                for (QSocketNotifier* n : owner->findChildren<QSocketNotifier*>(Qt::FindDirectChildrenOnly)) {
                    if (n->type() == QSocketNotifier::Read && n->isEnabled()) {
                        n->setEnabled(false);
                        n->setEnabled(true);
                    }
                }
            },
            Qt::QueuedConnection);
    }

    QPointer<QObject> m_owner;
    QTimer m_rearm;
    QTimer m_quiet;
    int m_handled = 0;
};

} // namespace

bool BusBacklog::boundBacklog(const QDBusConnection& connection, long bound)
{
    auto* bus = static_cast<DBusConnection*>(connection.internalPointer());
    if (!bus)
        return false;
    QObject* owner = busThreadObject(connection);
    Keeper* keeper = Keeper::shared();
    if (!owner || !keeper) {
        dbus_connection_set_max_received_size(bus, std::numeric_limits<long>::max());
        return false;
    }
    keeper->watch(owner);
    dbus_connection_set_max_received_size(bus, bound);
    return true;
}

void BusBacklog::handled()
{
    if (Keeper* keeper = Keeper::shared())
        keeper->handled();
}

} // namespace platform
