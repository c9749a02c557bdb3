// The status item and an XEmbed tray (the system tray of X11 panels) of the test's own on a private X
// server, with no StatusNotifierWatcher on the program's own session bus, or one that hangs or answers
// late.
#include "platform/GuiApplication.h"

#include "FakeXEmbedTray.h"
#include "PrivateXServer.h"
#include "StatusNotifierWatcherProcess.h"

#include "app/StatusItem.h"
#include "platform/TrayWatch.h"

#include <QAbstractNativeEventFilter>
#include <QApplication>
#include <QByteArray>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusReply>
#include <QDBusVariant>
#include <QElapsedTimer>
#include <QSystemTrayIcon>
#include <QTest>
#include <QTimer>
#include <QWidget>

#include <gtest/gtest.h>

#include <xcb/xcb.h>

#include <algorithm>
#include <chrono>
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

// The longest the main thread went without serving its event loop while this lived: a beat every 10 ms,
// and the widest gap between two.
class MainThreadHeartbeat {
public:
    MainThreadHeartbeat()
    {
        m_clock.start();
        QObject::connect(&m_timer, &QTimer::timeout, [this] { beat(); });
        m_timer.start(10);
    }
    std::chrono::milliseconds longestStall()
    {
        beat();
        return std::chrono::milliseconds(m_longest);
    }

private:
    void beat()
    {
        const qint64 now = m_clock.elapsed();
        m_longest = std::max(m_longest, now - m_last);
        m_last = now;
    }
    QElapsedTimer m_clock;
    QTimer m_timer;
    qint64 m_last = 0;
    qint64 m_longest = 0;
};

// One tray for the program: a connection of its own made again would name its windows as the last one
// did, and Qt would take news of the old tray for the new one.
FakeXEmbedTray* g_tray = nullptr;

// Starts the tray and waits until this program's Qt has had the tray's word of it, as a panel that was
// there before Lumivo. Qt's tray icon docks again, in a new window, on that word: heard after the icon
// was made, it would dock the icon twice.
class TrayAnnouncement final : public QAbstractNativeEventFilter {
public:
    bool nativeEventFilter(const QByteArray& type, void* message, qintptr*) override
    {
        if (type == "xcb_generic_event_t" && g_tray->isAnnouncement(static_cast<const xcb_generic_event_t*>(message)))
            heard = true;
        return false;
    }
    bool heard = false;
};

bool startTheTray()
{
    TrayAnnouncement announcement;
    qApp->installNativeEventFilter(&announcement);
    g_tray->start();
    const bool heard = QTest::qWaitFor([&] { return announcement.heard; }, 10000);
    qApp->removeNativeEventFilter(&announcement);
    return heard;
}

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
    ASSERT_TRUE(startTheTray());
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
        ASSERT_TRUE(startTheTray());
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
        std::function<void(StatusNotifierWatcherProcess&)> act;
    };
    const Case cases[] = {
        {"the watcher answers again", [](StatusNotifierWatcherProcess& watcher) { watcher.goOn(); }},
        {"the watcher ends", [](StatusNotifierWatcherProcess& watcher) { watcher.end(); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.afterwards);
        ASSERT_TRUE(startTheTray());
        StatusNotifierWatcherProcess watcher;
        ASSERT_TRUE(watcher.start());
        ASSERT_TRUE(watcher.hang());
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

// A desktop panel under load: its watcher answers every call, but 3 s late. Made on such an answer, the
// item would have Qt ask the watcher on the main thread, behind Lumivo's own question, and hold Lumivo
// twice that and more. The watcher is taken for silent while it answers late, so the main thread is never
// held 2 s, and the item comes once the watcher answers promptly beside an XEmbed tray, or leaves.
TEST_F(StatusItemXEmbedTest, AWatcherThatAnswersLateNeverHoldsTheMainThreadAndTheItemComesOnceItIsPrompt)
{
    struct Case {
        const char* afterwards;
        bool tray;
        std::function<void(StatusNotifierWatcherProcess&)> act;
    };
    const Case cases[] = {
        {"beside an XEmbed tray, it answers promptly", true, [](StatusNotifierWatcherProcess& watcher) { watcher.answerPromptly(); }},
        {"beside an XEmbed tray, it ends", true, [](StatusNotifierWatcherProcess& watcher) { watcher.end(); }},
        {"with no tray, it answers promptly", false, [](StatusNotifierWatcherProcess& watcher) { watcher.answerPromptly(); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.afterwards);
        if (c.tray) {
            ASSERT_TRUE(startTheTray());
        }
        StatusNotifierWatcherProcess watcher;
        ASSERT_TRUE(watcher.start(3000));
        MainThreadHeartbeat heartbeat;
        item = std::make_unique<StatusItem>(QStringLiteral("Lumivo"), QStringLiteral("display"));
        // Lumivo asked again after a late answer, so it has heard that one: still no item, and no question
        // of Qt's.
        ASSERT_TRUE(QTest::qWaitFor([&] { return watcher.hostAnswers() >= 2; }, 30000));
        EXPECT_FALSE(item->trayIcon());
        EXPECT_FALSE(watcher.answered().contains(QStringLiteral("Introspect"))) << watcher.answered().join(QLatin1Char(',')).toStdString();
        c.act(watcher);
        if (c.tray) {
            expectDocked();
        } else {
            // It answers the next question promptly: still no tray that can take the item.
            const int heard = watcher.hostAnswers();
            ASSERT_TRUE(QTest::qWaitFor([&] { return watcher.hostAnswers() > heard; }, 10000));
            EXPECT_FALSE(item->trayIcon());
        }
        EXPECT_LT(heartbeat.longestStall(), std::chrono::milliseconds(2000));
        if (c.tray)
            stopTheTray();
        item.reset();
        if (HasFailure())
            return;
    }
}

// The start asks whether a tray is there more than once (onboarding's last page twice): a watcher that
// hangs or answers late holds it up once, not at each question, and less than 2 s in all.
TEST_F(StatusItemXEmbedTest, AWatcherFoundSilentOrLateIsNotWaitedForAgain)
{
    struct Case {
        const char* watcher;
        int answerAfterMs;
        bool hangs;
    };
    for (const Case& c : {Case{"it hangs", 0, true}, Case{"it answers 3 s late", 3000, false}}) {
        SCOPED_TRACE(c.watcher);
        StatusNotifierWatcherProcess watcher;
        ASSERT_TRUE(watcher.start(c.answerAfterMs));
        if (c.hangs) {
            ASSERT_TRUE(watcher.hang());
        }
        MainThreadHeartbeat heartbeat;
        for (int i = 0; i < 3; ++i)
            EXPECT_FALSE(platform::TrayWatch::trayPresent()) << i;
        EXPECT_LT(heartbeat.longestStall(), std::chrono::milliseconds(2000));
        // It answers what waited for it first (going on, if it hangs), then this.
        watcher.goOn();
        QDBusMessage count = QDBusMessage::createMethodCall(QStringLiteral("org.kde.StatusNotifierWatcher"), QStringLiteral("/StatusNotifierWatcher"),
                                                            QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"));
        count << QStringLiteral("org.kde.StatusNotifierWatcher") << QStringLiteral("HostQuestions");
        const QDBusReply<QDBusVariant> questions = QDBusConnection::sessionBus().call(count, QDBus::Block, 20000);
        ASSERT_TRUE(questions.isValid()) << questions.error().message().toStdString();
        EXPECT_EQ(questions.value().variant().toInt(), 1) << "the watcher was asked once";
    }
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
