#pragma once

// The desktop's side of the StatusNotifier protocol for tests: a watcher, with or without a host, which
// items register with. Served from a thread of its own, so that this process's blocking calls to it
// (Qt's among them) are answered.
#include <QDBusConnection>
#include <QDBusContext>
#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QDBusVariant>
#include <QMetaObject>
#include <QMutex>
#include <QObject>
#include <QSemaphore>
#include <QStringList>
#include <QTest>
#include <QThread>

#include <atomic>

class FakeStatusNotifierWatcher : public QObject, protected QDBusContext {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.kde.StatusNotifierWatcher")
    Q_PROPERTY(bool IsStatusNotifierHostRegistered READ isHostRegistered)
    Q_PROPERTY(int ProtocolVersion READ protocolVersion)
    Q_PROPERTY(QStringList RegisteredStatusNotifierItems READ registeredItems)
public:
    explicit FakeStatusNotifierWatcher(bool withHost) : m_host(withHost) {}
    bool isHostRegistered() const
    {
        ++m_hostQuestions;
        return m_host;
    }
    // How often someone asked whether a host is registered.
    int hostQuestions() const { return m_hostQuestions; }
    int protocolVersion() const { return 0; }
    QStringList registeredItems() const
    {
        QMutexLocker lock(&m_mutex);
        return m_items;
    }
    // On the watcher's thread: the desktop's panel comes up and hosts the items.
    void registerHost()
    {
        m_host = true;
        Q_EMIT StatusNotifierHostRegistered();
    }

public Q_SLOTS:
    void RegisterStatusNotifierItem(const QString& service)
    {
        // An item that gave only its path is known by its connection's name.
        const QString name = service.startsWith(QLatin1Char('/')) ? message().service() : service;
        {
            QMutexLocker lock(&m_mutex);
            m_items.append(name);
        }
        Q_EMIT StatusNotifierItemRegistered(name);
    }
    void RegisterStatusNotifierHost(const QString&) { registerHost(); }

Q_SIGNALS:
    void StatusNotifierItemRegistered(const QString& service);
    void StatusNotifierItemUnregistered(const QString& service);
    void StatusNotifierHostRegistered();

private:
    std::atomic<bool> m_host;
    mutable std::atomic<int> m_hostQuestions{0};
    mutable QMutex m_mutex;
    QStringList m_items;
};

// One watcher on the session bus under the well-known name, from construction until destruction; a
// second one made after the first has gone is the watcher restarting.
class ServedStatusNotifierWatcher {
public:
    explicit ServedStatusNotifierWatcher(bool withHost = true) : m_thread(withHost)
    {
        m_thread.start();
        m_thread.ready.acquire();
    }
    ~ServedStatusNotifierWatcher()
    {
        m_thread.quit();
        m_thread.wait();
    }
    ServedStatusNotifierWatcher(const ServedStatusNotifierWatcher&) = delete;
    ServedStatusNotifierWatcher& operator=(const ServedStatusNotifierWatcher&) = delete;

    // It owns the name and serves its object.
    bool onTheBus() const { return m_thread.onTheBus; }
    // The bus names of the items registered with it, first come first.
    QStringList items() const { return m_thread.watcher->registeredItems(); }
    int hostQuestions() const { return m_thread.watcher->hostQuestions(); }
    void registerHost()
    {
        FakeStatusNotifierWatcher* watcher = m_thread.watcher;
        QMetaObject::invokeMethod(watcher, [watcher] { watcher->registerHost(); }, Qt::BlockingQueuedConnection);
    }

private:
    class Thread : public QThread {
    public:
        explicit Thread(bool withHost) : m_withHost(withHost) {}
        FakeStatusNotifierWatcher* watcher = nullptr;
        bool onTheBus = false;
        QSemaphore ready;

    protected:
        void run() override
        {
            static std::atomic<int> count{0};
            const QString connectionName = QStringLiteral("fake-watcher-%1").arg(++count);
            FakeStatusNotifierWatcher served(m_withHost);
            {
                QDBusConnection bus = QDBusConnection::connectToBus(QDBusConnection::SessionBus, connectionName);
                onTheBus = bus.registerObject(QStringLiteral("/StatusNotifierWatcher"), &served,
                                              QDBusConnection::ExportAllSlots | QDBusConnection::ExportAllProperties
                                                  | QDBusConnection::ExportAllSignals)
                    && bus.registerService(QStringLiteral("org.kde.StatusNotifierWatcher"));
                watcher = &served;
                ready.release();
                exec();
                bus.unregisterService(QStringLiteral("org.kde.StatusNotifierWatcher"));
                bus.unregisterObject(QStringLiteral("/StatusNotifierWatcher"));
            }
            QDBusConnection::disconnectFromBus(connectionName);
        }

    private:
        const bool m_withHost;
    };
    Thread m_thread;
};

// A call to an item on the session bus, answered by this process's own event loop.
inline QDBusMessage callStatusNotifierItem(const QString& service, const QString& interface, const QString& method,
                                           const QVariantList& args)
{
    QDBusMessage call = QDBusMessage::createMethodCall(service, QStringLiteral("/StatusNotifierItem"), interface, method);
    call.setArguments(args);
    QDBusPendingCall pending = QDBusConnection::sessionBus().asyncCall(call, 10000);
    if (!QTest::qWaitFor([&] { return pending.isFinished(); }, 10000))
        return QDBusMessage::createError(QStringLiteral("org.freedesktop.DBus.Error.Timeout"), QStringLiteral("no answer"));
    return pending.reply();
}

inline QVariant statusNotifierItemProperty(const QString& service, const QString& name)
{
    const QDBusMessage reply = callStatusNotifierItem(service, QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"),
                                                      {QStringLiteral("org.kde.StatusNotifierItem"), name});
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
        return {};
    return qvariant_cast<QDBusVariant>(reply.arguments().front()).variant();
}
