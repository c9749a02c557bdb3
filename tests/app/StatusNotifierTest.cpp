// The status item under a StatusNotifier host: the tests serve a fake org.kde.StatusNotifierWatcher on
// a session bus of the program's own and run on a private X server (Xvfb, listening on no network),
// where Qt's tray icon speaks the StatusNotifierItem protocol when a watcher with a host is on the bus.
#include "platform/GuiApplication.h"

#include "FakeStatusNotifierWatcher.h"
#include "PrivateXServer.h"
#include "TestSupport.h"

#include "app/FloatingPanel.h"
#include "app/Popover.h"
#include "app/StatusItem.h"
#include "ui/Animation.h"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusPendingCall>
#include <QSystemTrayIcon>
#include <QTest>

#include <algorithm>
#include <memory>
#include <vector>

using namespace testing_support;
using namespace std::chrono_literals;

namespace {

QVariant itemProperty(const QString& service, const QString& name)
{
    return statusNotifierItemProperty(service, name);
}

struct ItemPixmap {
    int width = 0;
    int height = 0;
    QByteArray bytes; // ARGB, 4 bytes a pixel
};

// An array of pixmaps as the item sends them: a(iiay).
std::vector<ItemPixmap> readPixmaps(const QDBusArgument& argument)
{
    std::vector<ItemPixmap> pixmaps;
    argument.beginArray();
    while (!argument.atEnd()) {
        ItemPixmap pixmap;
        argument.beginStructure();
        argument >> pixmap.width >> pixmap.height >> pixmap.bytes;
        argument.endStructure();
        pixmaps.push_back(pixmap);
    }
    argument.endArray();
    return pixmaps;
}

// The title of the item's tooltip: (icon name, icon pixmaps, title, text).
QString toolTipTitle(const QString& service)
{
    const QDBusArgument toolTip = qvariant_cast<QDBusArgument>(itemProperty(service, QStringLiteral("ToolTip")));
    QString iconName, title, text;
    toolTip.beginStructure();
    toolTip >> iconName;
    readPixmaps(toolTip);
    toolTip >> title >> text;
    toolTip.endStructure();
    return title;
}

// Whether the host finds a menu where the item says its menu is.
bool menuExported(const QString& service)
{
    const QString path = qvariant_cast<QDBusObjectPath>(itemProperty(service, QStringLiteral("Menu"))).path();
    if (path.isEmpty())
        return false;
    QDBusMessage call = QDBusMessage::createMethodCall(service, path, QStringLiteral("org.freedesktop.DBus.Introspectable"),
                                                       QStringLiteral("Introspect"));
    QDBusPendingCall pending = QDBusConnection::sessionBus().asyncCall(call, 10000);
    if (!QTest::qWaitFor([&] { return pending.isFinished(); }, 10000))
        return false;
    const QDBusMessage reply = pending.reply();
    return reply.type() == QDBusMessage::ReplyMessage && !reply.arguments().isEmpty()
        && reply.arguments().front().toString().contains(QLatin1String("com.canonical.dbusmenu"));
}

QDBusMessage activate(const QString& service)
{
    // A click on the item: the host calls Activate with where it was clicked.
    return callStatusNotifierItem(service, QStringLiteral("org.kde.StatusNotifierItem"), QStringLiteral("Activate"), {640, 12});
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
    // The bus name of the item that registered with `watcher`, once one has.
    static QString registeredItem(const ServedStatusNotifierWatcher& watcher)
    {
        if (!QTest::qWaitFor([&] { return !watcher.items().isEmpty(); }, 10000))
            return {};
        return watcher.items().front();
    }
    // The host's clicks on the item open the panel and close it again.
    void expectClicksToggleThePanel(const QString& service)
    {
        ASSERT_EQ(activate(service).type(), QDBusMessage::ReplyMessage);
        ASSERT_TRUE(QTest::qWaitFor([this] { return item->panel()->isVisible(); }, 10000));
        EXPECT_TRUE(item->panel()->isOpen());
        // The host keeps the item's place to itself: the panel opens at the pointer, on the screen.
        EXPECT_TRUE(QGuiApplication::primaryScreen()->availableGeometry().contains(item->panel()->geometry()));
        clock.advance(1s);
        activate(service);
        EXPECT_TRUE(QTest::qWaitFor([this] { return !item->panel()->isVisible(); }, 10000));
    }
    std::unique_ptr<StatusItem> item;
};

} // namespace

TEST_F(StatusNotifierTest, TheItemRegistersWithTheHostAndActivateTogglesThePanel)
{
    ServedStatusNotifierWatcher watcher;
    ASSERT_TRUE(watcher.onTheBus());
    item = makeMenuBarExtra(*store);
    // Made once the watcher has answered.
    const QString service = registeredItem(watcher);
    ASSERT_FALSE(service.isEmpty());
    ASSERT_TRUE(item->trayIcon());

    EXPECT_EQ(itemProperty(service, QStringLiteral("Title")).toString(), QStringLiteral("Lumivo"));
    EXPECT_EQ(itemProperty(service, QStringLiteral("Status")).toString(), QStringLiteral("Active"));
    // Its context menu (the popover's settings menu) is exported for the host.
    EXPECT_TRUE(menuExported(service));
    // The "display" symbol goes out as pixels: the host shows it whatever its icon theme.
    const std::vector<ItemPixmap> pixmaps = readPixmaps(qvariant_cast<QDBusArgument>(itemProperty(service, QStringLiteral("IconPixmap"))));
    EXPECT_FALSE(pixmaps.empty());
    for (const ItemPixmap& pixmap : pixmaps) {
        EXPECT_GT(pixmap.width, 0);
        EXPECT_EQ(pixmap.bytes.size(), pixmap.width * pixmap.height * 4);
        EXPECT_TRUE(std::any_of(pixmap.bytes.begin(), pixmap.bytes.end(), [](char b) { return b != 0; }));
    }

    expectClicksToggleThePanel(service);
}

// Started at login before the desktop's panel: the item comes when the panel's watcher does, and comes
// back each time the watcher restarts.
TEST_F(StatusNotifierTest, AWatcherThatComesLaterGetsTheItemAndAgainAfterItRestarts)
{
    item = makeMenuBarExtra(*store);
    EXPECT_FALSE(item->trayIcon());

    auto watcher = std::make_unique<ServedStatusNotifierWatcher>();
    ASSERT_TRUE(watcher->onTheBus());
    const QString service = registeredItem(*watcher);
    ASSERT_FALSE(service.isEmpty());
    EXPECT_TRUE(item->trayIcon());
    EXPECT_EQ(itemProperty(service, QStringLiteral("Title")).toString(), QStringLiteral("Lumivo"));
    EXPECT_EQ(toolTipTitle(service), QStringLiteral("Lumivo"));
    // The context menu was given before there was a tray: the late item carries it all the same.
    EXPECT_TRUE(menuExported(service));

    for (int restart = 1; restart <= 2; ++restart) {
        SCOPED_TRACE(restart);
        watcher.reset();
        watcher = std::make_unique<ServedStatusNotifierWatcher>();
        ASSERT_TRUE(watcher->onTheBus());
        const QString again = registeredItem(*watcher);
        ASSERT_FALSE(again.isEmpty());
        EXPECT_EQ(itemProperty(again, QStringLiteral("Title")).toString(), QStringLiteral("Lumivo"));
        expectClicksToggleThePanel(again);
    }
}

int main(int argc, char** argv)
{
    // A session bus of the program's own: the watcher's well-known name is nobody else's.
    return runOnPrivateXServer(argc, argv, "1280x800x24", [] { return RUN_ALL_TESTS(); }, true);
}
