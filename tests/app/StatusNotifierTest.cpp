// The status item under a StatusNotifier host: the test serves a fake org.kde.StatusNotifierWatcher on
// its own session bus and runs on a private X server (Xvfb, listening on no network), where Qt's tray
// icon speaks the StatusNotifierItem protocol whenever a watcher with a host is on the bus.
#include "platform/GuiApplication.h"

#include "PrivateXServer.h"
#include "TestSupport.h"

#include "app/FloatingPanel.h"
#include "app/Popover.h"
#include "app/StatusItem.h"
#include "ui/Animation.h"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusContext>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusPendingCall>
#include <QDBusVariant>
#include <QMutex>
#include <QSemaphore>
#include <QSystemTrayIcon>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

using namespace testing_support;
using namespace std::chrono_literals;

namespace {

// The desktop's side: a watcher with a host, which items register with.
class FakeStatusNotifierWatcher : public QObject, protected QDBusContext {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.kde.StatusNotifierWatcher")
    Q_PROPERTY(bool IsStatusNotifierHostRegistered READ isHostRegistered)
    Q_PROPERTY(int ProtocolVersion READ protocolVersion)
    Q_PROPERTY(QStringList RegisteredStatusNotifierItems READ registeredItems)
public:
    bool isHostRegistered() const { return true; }
    int protocolVersion() const { return 0; }
    QStringList registeredItems() const
    {
        QMutexLocker lock(&m_mutex);
        return m_items;
    }
    // The bus name of the first item registered (its sender when the item gave only a path).
    QString firstItemService() const
    {
        QMutexLocker lock(&m_mutex);
        return m_items.value(0);
    }

public Q_SLOTS:
    void RegisterStatusNotifierItem(const QString& service)
    {
        const QString name = service.startsWith(QLatin1Char('/')) ? message().service() : service;
        {
            QMutexLocker lock(&m_mutex);
            m_items.append(name);
        }
        Q_EMIT StatusNotifierItemRegistered(name);
    }
    void RegisterStatusNotifierHost(const QString&) {}

Q_SIGNALS:
    void StatusNotifierItemRegistered(const QString& service);
    void StatusNotifierItemUnregistered(const QString& service);
    void StatusNotifierHostRegistered();

private:
    mutable QMutex m_mutex;
    QStringList m_items;
};

// Serves the watcher from a thread of its own, so that this process's blocking calls to it are answered.
class WatcherThread : public QThread {
public:
    FakeStatusNotifierWatcher* watcher = nullptr;
    bool registered = false;

protected:
    void run() override
    {
        FakeStatusNotifierWatcher served;
        QDBusConnection bus = QDBusConnection::connectToBus(QDBusConnection::SessionBus, QStringLiteral("fake-watcher"));
        registered = bus.registerObject(QStringLiteral("/StatusNotifierWatcher"), &served,
                                        QDBusConnection::ExportAllSlots | QDBusConnection::ExportAllProperties
                                            | QDBusConnection::ExportAllSignals)
            && bus.registerService(QStringLiteral("org.kde.StatusNotifierWatcher"));
        watcher = &served;
        ready.release();
        exec();
        bus.unregisterService(QStringLiteral("org.kde.StatusNotifierWatcher"));
        QDBusConnection::disconnectFromBus(QStringLiteral("fake-watcher"));
        watcher = nullptr;
    }

public:
    QSemaphore ready;
};

WatcherThread* g_watcher = nullptr;

// A call to the item, answered by this process's own event loop.
QDBusMessage callItem(const QString& service, const QString& interface, const QString& method, const QVariantList& args)
{
    QDBusMessage call = QDBusMessage::createMethodCall(service, QStringLiteral("/StatusNotifierItem"), interface, method);
    call.setArguments(args);
    QDBusPendingCall pending = QDBusConnection::sessionBus().asyncCall(call, 10000);
    if (!QTest::qWaitFor([&] { return pending.isFinished(); }, 10000))
        return QDBusMessage::createError(QStringLiteral("org.freedesktop.DBus.Error.Timeout"), QStringLiteral("no answer"));
    return pending.reply();
}

QVariant itemProperty(const QString& service, const QString& name)
{
    const QDBusMessage reply = callItem(service, QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"),
                                        {QStringLiteral("org.kde.StatusNotifierItem"), name});
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
        return {};
    return qvariant_cast<QDBusVariant>(reply.arguments().front()).variant();
}

class StatusNotifierTest : public OwnStoreTest<DisplayStore> {
protected:
    void SetUp() override
    {
        OwnStoreTest::SetUp();
        ui::setAnimationsEnabled(false);
        installStore();
    }
    void TearDown() override
    {
        item.reset();
        ui::setAnimationsEnabled(true);
        OwnStoreTest::TearDown();
    }
    std::unique_ptr<StatusItem> item;
};

} // namespace

TEST_F(StatusNotifierTest, TheItemRegistersWithTheHostAndActivateTogglesThePanel)
{
    ASSERT_TRUE(g_watcher && g_watcher->registered);
    ASSERT_TRUE(QSystemTrayIcon::isSystemTrayAvailable());
    item = makeMenuBarExtra(*store);
    ASSERT_TRUE(item->trayIcon());
    ASSERT_TRUE(QTest::qWaitFor([] { return !g_watcher->watcher->firstItemService().isEmpty(); }, 10000));
    const QString service = g_watcher->watcher->firstItemService();

    EXPECT_EQ(itemProperty(service, QStringLiteral("Title")).toString(), QStringLiteral("Lumivo"));
    EXPECT_EQ(itemProperty(service, QStringLiteral("Status")).toString(), QStringLiteral("Active"));
    // Its context menu (the popover's settings menu) is exported for the host.
    EXPECT_FALSE(qvariant_cast<QDBusObjectPath>(itemProperty(service, QStringLiteral("Menu"))).path().isEmpty());
    // The "display" symbol goes out as pixels: the host shows it whatever its icon theme.
    const QDBusArgument pixmaps = qvariant_cast<QDBusArgument>(itemProperty(service, QStringLiteral("IconPixmap")));
    int icons = 0;
    pixmaps.beginArray();
    while (!pixmaps.atEnd()) {
        int width = 0, height = 0;
        QByteArray bytes;
        pixmaps.beginStructure();
        pixmaps >> width >> height >> bytes;
        pixmaps.endStructure();
        EXPECT_GT(width, 0);
        EXPECT_EQ(bytes.size(), width * height * 4);
        EXPECT_TRUE(std::any_of(bytes.begin(), bytes.end(), [](char b) { return b != 0; }));
        ++icons;
    }
    pixmaps.endArray();
    EXPECT_GT(icons, 0);

    // A click on the item: the host calls Activate with where it was clicked.
    ASSERT_EQ(callItem(service, QStringLiteral("org.kde.StatusNotifierItem"), QStringLiteral("Activate"), {640, 12}).type(),
              QDBusMessage::ReplyMessage);
    ASSERT_TRUE(QTest::qWaitFor([this] { return item->panel()->isVisible(); }, 10000));
    EXPECT_TRUE(item->panel()->isOpen());
    // The host keeps the item's place to itself: the panel opens at the pointer, on the screen.
    EXPECT_TRUE(QGuiApplication::primaryScreen()->availableGeometry().contains(item->panel()->geometry()));

    clock.advance(1s);
    callItem(service, QStringLiteral("org.kde.StatusNotifierItem"), QStringLiteral("Activate"), {640, 12});
    EXPECT_TRUE(QTest::qWaitFor([this] { return !item->panel()->isVisible(); }, 10000));
}

int main(int argc, char** argv)
{
    return runOnPrivateXServer(argc, argv, "1280x800x24", [] {
        // On the bus before any tray icon is made: Qt looks for a host once per process.
        WatcherThread watcher;
        watcher.start();
        watcher.ready.acquire();
        g_watcher = &watcher;
        const int status = RUN_ALL_TESTS();
        watcher.quit();
        watcher.wait();
        g_watcher = nullptr;
        return status;
    });
}

#include "StatusNotifierTest.moc"
