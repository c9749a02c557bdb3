// The status item and an XEmbed tray (the system tray of X11 panels) of the test's own on a private X
// server, with no StatusNotifierWatcher on the program's own session bus, or one that hangs.
#include "platform/GuiApplication.h"

#include "FakeXEmbedTray.h"
#include "HungStatusNotifierWatcher.h"
#include "PrivateXServer.h"

#include "app/StatusItem.h"
#include "platform/TrayWatch.h"

#include <QApplication>
#include <QByteArray>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusReply>
#include <QDBusVariant>
#include <QSystemTrayIcon>
#include <QTest>
#include <QWidget>

#include <gtest/gtest.h>

#include <xcb/xcb.h>

#include <functional>
#include <memory>
#include <vector>

namespace {

// The window Qt shows a tray icon in; none while it has no tray.
xcb_window_t trayIconWindow()
{
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (widget->objectName() == QLatin1String("QSystemTrayIconSys"))
            return xcb_window_t(widget->winId());
    return XCB_WINDOW_NONE;
}

// One tray for the program: a connection of its own made again would name its windows as the last one
// did, and Qt would take news of the old tray for the new one.
FakeXEmbedTray* g_tray = nullptr;

class StatusItemXEmbedTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(g_tray && g_tray->usable()); }
    // The item's own window, and only it, asks the tray to dock it.
    void expectDocked()
    {
        ASSERT_TRUE(QTest::qWaitFor([] { return !g_tray->docking().empty(); }, 10000));
        EXPECT_TRUE(item->trayIcon());
        EXPECT_NE(trayIconWindow(), xcb_window_t(XCB_WINDOW_NONE));
        EXPECT_EQ(g_tray->docking(), std::vector<xcb_window_t>{trayIconWindow()});
    }
    // The tray quits, and the icon's window goes with it; the item stays, for the next tray. Waited for,
    // so that no news of this tray is left for later (a tray that restarts at once is seen twice, by its
    // window going and by its successor's word, and the icon docks twice).
    void stopTheTray()
    {
        g_tray->stop();
        EXPECT_TRUE(QTest::qWaitFor([] { return trayIconWindow() == XCB_WINDOW_NONE; }, 10000));
        EXPECT_TRUE(item->trayIcon());
    }
    std::unique_ptr<StatusItem> item;
};

} // namespace

TEST_F(StatusItemXEmbedTest, ATrayThatIsThereGetsTheItemAtOnce)
{
    g_tray->start();
    item = std::make_unique<StatusItem>(QStringLiteral("Lumivo"), QStringLiteral("display"));
    EXPECT_TRUE(item->trayIcon());
    expectDocked();
    stopTheTray();
}

// Started at login before the panel: the item comes when the panel's tray does, and comes back each time
// the tray restarts.
TEST_F(StatusItemXEmbedTest, ATrayThatComesLaterGetsTheItemAndAgainAfterItRestarts)
{
    item = std::make_unique<StatusItem>(QStringLiteral("Lumivo"), QStringLiteral("display"));
    EXPECT_FALSE(item->trayIcon());
    for (int start = 1; start <= 3; ++start) {
        SCOPED_TRACE(start);
        g_tray->start();
        expectDocked();
        stopTheTray();
    }
}

// A desktop panel that hangs beside an XEmbed tray: its StatusNotifierWatcher owns its name and answers
// nothing. Qt's tray icon would ask that watcher before docking, and hold the whole application for
// D-Bus's 25 s: the item is not made while the watcher is silent (so Qt asks nothing), and comes through
// the XEmbed tray once the watcher answers again, or once it is gone.
TEST_F(StatusItemXEmbedTest, AWatcherThatHangsHoldsBackTheItemUntilItAnswersOrGoes)
{
    struct Case {
        const char* afterwards;
        std::function<void(HungStatusNotifierWatcher&)> act;
    };
    const Case cases[] = {
        {"the watcher answers again", [](HungStatusNotifierWatcher& watcher) { watcher.goOn(); }},
        {"the watcher ends", [](HungStatusNotifierWatcher& watcher) { watcher.end(); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.afterwards);
        g_tray->start();
        HungStatusNotifierWatcher watcher;
        ASSERT_TRUE(watcher.start());
        item = std::make_unique<StatusItem>(QStringLiteral("Lumivo"), QStringLiteral("display"));
        // Made after the watcher's silence was heard: no icon, and no question of Qt's.
        EXPECT_FALSE(item->trayIcon());
        c.act(watcher);
        expectDocked();
        stopTheTray();
        item.reset();
        if (HasFailure())
            return;
    }
}

// The start asks whether a tray is there more than once (onboarding's last page, the item): a watcher
// that hangs holds it up once, not at each question.
TEST_F(StatusItemXEmbedTest, AWatcherFoundSilentIsNotWaitedForAgain)
{
    HungStatusNotifierWatcher watcher;
    ASSERT_TRUE(watcher.start());
    for (int i = 0; i < 3; ++i)
        EXPECT_FALSE(platform::TrayWatch::trayPresent()) << i;
    // Going on, it answers what waited for it first, then this.
    watcher.goOn();
    QDBusMessage count = QDBusMessage::createMethodCall(QStringLiteral("org.kde.StatusNotifierWatcher"), QStringLiteral("/StatusNotifierWatcher"),
                                                        QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"));
    count << QStringLiteral("org.kde.StatusNotifierWatcher") << QStringLiteral("HostQuestions");
    const QDBusReply<QDBusVariant> questions = QDBusConnection::sessionBus().call(count, QDBus::Block, 10000);
    ASSERT_TRUE(questions.isValid()) << questions.error().message().toStdString();
    EXPECT_EQ(questions.value().variant().toInt(), 1) << "the watcher was asked once";
}

int main(int argc, char** argv)
{
    // A session bus of the program's own, which no StatusNotifierWatcher is on but the ones the tests start.
    return runOnPrivateXServer(argc, argv, "1280x800x24", [] {
        FakeXEmbedTray tray;
        g_tray = &tray;
        const int status = RUN_ALL_TESTS();
        g_tray = nullptr;
        return status;
    }, true);
}
