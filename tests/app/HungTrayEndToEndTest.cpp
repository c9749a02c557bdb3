// The real application on a private X server beside a desktop panel that hangs or is under load, while
// a tray proxy keeps the XEmbed selection: an XEmbed tray of the test's own and a StatusNotifierWatcher
// that owns its name and answers nothing, or answers every call late. Lumivo answers, its main thread
// never held 2 s by the watcher, and its item comes through the XEmbed tray once the watcher answers
// promptly or is gone.
#include "platform/GuiApplication.h"

#include "EndToEndSupport.h"
#include "FakeXEmbedTray.h"
#include "PrivateXServer.h"
#include "StatusNotifierWatcherProcess.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QElapsedTimer>
#include <QJsonDocument>
#include <QJsonObject>
#include <QThread>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>

using end_to_end::ApplicationTest;
using end_to_end::lumivo;
using end_to_end::waitFor;

namespace {

// Pings Lumivo back to back from a thread and a bus connection of its own. Lumivo's bus library answers
// a ping on Lumivo's main thread, so the longest wait for an answer is the longest that thread was held
// while this ran.
class MainThreadPings {
public:
    MainThreadPings() : m_thread(QThread::create([this] { run(); })) { m_thread->start(); }
    ~MainThreadPings() { stop(); }
    // Stops pinging.
    void stop()
    {
        m_stop = true;
        m_thread->wait();
    }
    int answered() const { return m_answered; }
    // A ping went unanswered, and pinging stopped there.
    bool failed() const { return m_failed; }
    std::chrono::milliseconds longestWait() const { return std::chrono::milliseconds(m_longest.load()); }

private:
    void run()
    {
        const QString name = QStringLiteral("main-thread-pings");
        {
            QDBusConnection bus = QDBusConnection::connectToBus(QDBusConnection::SessionBus, name);
            QDBusMessage ping = QDBusMessage::createMethodCall(QStringLiteral("com.orvel.Lumivo"), QStringLiteral("/"),
                                                               QStringLiteral("org.freedesktop.DBus.Peer"), QStringLiteral("Ping"));
            ping.setAutoStartService(false);
            while (!m_stop) {
                QElapsedTimer wait;
                wait.start();
                if (bus.call(ping, QDBus::Block, 60000).type() != QDBusMessage::ReplyMessage) {
                    m_failed = true;
                    break;
                }
                m_longest = std::max(m_longest.load(), wait.elapsed());
                ++m_answered;
            }
        }
        QDBusConnection::disconnectFromBus(name);
    }

    std::atomic<bool> m_stop{false};
    std::atomic<bool> m_failed{false};
    std::atomic<int> m_answered{0};
    std::atomic<qint64> m_longest{0};
    std::unique_ptr<QThread> m_thread;
};

class TrayEndToEndTest : public ApplicationTest {
protected:
    QByteArray machineDescription() const override { return {}; }
    QByteArray settingsDocument() const override
    {
        return R"({"com_lumivo_onboardingCompleted": true, "com_lumivo_analyticsEnabledPreference": false})";
    }
    // On the test's X server, where its tray is.
    void addEnvironment(QProcessEnvironment& env) const override { env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb")); }
    void SetUp() override
    {
        ASSERT_TRUE(tray.usable());
        tray.start();
        ASSERT_TRUE(startWatcher());
        ApplicationTest::SetUp();
    }
    virtual bool startWatcher() = 0;
    // Lumivo answers the tool, its start done.
    void expectVersion()
    {
        const end_to_end::ToolRun version =
            lumivo({QStringLiteral("version"), QStringLiteral("--json"), QStringLiteral("--timeout"), QStringLiteral("15")});
        EXPECT_EQ(version.exitCode, 0) << version.err.toStdString();
        EXPECT_EQ(QJsonDocument::fromJson(version.out.toUtf8()).object().value(QStringLiteral("appVersion")).toString(),
                  QStringLiteral(LUMIVO_VERSION))
            << version.out.toStdString();
    }

    FakeXEmbedTray tray;
    StatusNotifierWatcherProcess watcher;
};

class HungTrayEndToEndTest : public TrayEndToEndTest {
protected:
    bool startWatcher() override { return watcher.start() && watcher.hang(); }
};

class SlowTrayEndToEndTest : public TrayEndToEndTest {
protected:
    bool startWatcher() override { return watcher.start(3000); }
};

TEST_F(HungTrayEndToEndTest, LumivoAnswersBesideAWatcherThatHangsAndItsItemComesWhenTheWatcherGoes)
{
    // Asked as soon as its name is on the bus. Qt's tray icon, asking the watcher itself, would hold
    // Lumivo for D-Bus's 25 s, past the tool's time-out.
    expectVersion();

    watcher.end();
    EXPECT_TRUE(waitFor([this] { return !tray.docking().empty(); }, 30000));
}

TEST_F(SlowTrayEndToEndTest, LumivoIsNeverHeldTwoSecondsAndItsItemComesOnceTheWatcherAnswersPromptly)
{
    expectVersion();
    MainThreadPings pings;
    // Lumivo has had late answers: no item yet, and no question of Qt's, which would wait behind Lumivo's
    // own and hold its main thread.
    ASSERT_TRUE(waitFor([this] { return watcher.hostAnswers() >= 2; }, 30000));
    EXPECT_TRUE(tray.docking().empty());
    EXPECT_FALSE(watcher.answered().contains(QStringLiteral("Introspect"))) << watcher.answered().join(QLatin1Char(',')).toStdString();

    watcher.answerPromptly();
    EXPECT_TRUE(waitFor([this] { return !tray.docking().empty(); }, 30000));
    pings.stop();
    EXPECT_FALSE(pings.failed());
    EXPECT_GT(pings.answered(), 0);
    EXPECT_LT(pings.longestWait(), std::chrono::milliseconds(2000));
}

} // namespace

int main(int argc, char** argv)
{
    // A session bus of the program's own, which the watcher, Lumivo and the tool share.
    return runOnPrivateXServer(argc, argv, "1280x800x24", [] { return RUN_ALL_TESTS(); }, true);
}
