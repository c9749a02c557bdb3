// The real application under a burst of requests from a process of the same user that does not wait for
// any answer (1,500 links of 65,000 characters, about 98 MB), and after single calls larger than what it
// holds unread: it keeps answering, refuses none of its user's requests, and a quit signal in the middle
// of a burst still ends it.
#include "EndToEndSupport.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QElapsedTimer>

#include <csignal>

using end_to_end::ApplicationTest;
using end_to_end::applicationNameFree;
using end_to_end::applicationOnBus;
using end_to_end::lumivo;
using end_to_end::waitFor;

namespace {

constexpr int burstRequests = 1500;
constexpr int burstLinkLength = 65000;

class BurstTest : public ApplicationTest {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(applicationNameFree());
        prepareApp();
        // Each link is echoed on the console: only the other lines are kept. The pipe is laid before
        // either end starts.
        app.setStandardOutputProcess(&filter);
        launchApp();
        filter.start(QStringLiteral("grep"), {QStringLiteral("--line-buffered"), QStringLiteral("-v"), QStringLiteral("-e"),
                                              QStringLiteral("^Handling deeplink:"), QStringLiteral("-e"),
                                              QStringLiteral("^Failed to activate preset from Control Center: Preset not found")});
        ASSERT_TRUE(filter.waitForStarted());
        ASSERT_TRUE(waitFor(applicationOnBus)) << app.readAll().toStdString();
        ASSERT_TRUE(answersVersion()) << "the application answers before the burst";
    }
    void TearDown() override
    {
        ApplicationTest::TearDown();
        filter.closeWriteChannel();
        filter.waitForFinished();
    }
    QByteArray machineDescription() const override { return {}; }
    QByteArray settingsDocument() const override { return R"({"com_lumivo_onboardingCompleted": true})"; }

    // Starts a burst and waits until the bus has all of it.
    void startBurst(QProcess& burst)
    {
        burst.start(QStringLiteral(OPEN_CALLER), {QStringLiteral("com.orvel.Lumivo"), QStringLiteral("burst"),
                                                  QString::number(burstRequests), QString::number(burstLinkLength)});
        ASSERT_TRUE(waitFor([&burst] { return burst.canReadLine() || burst.state() == QProcess::NotRunning; }, 120000));
        ASSERT_TRUE(burst.canReadLine()) << burst.readAllStandardError().toStdString();
    }
    static void endBurst(QProcess& burst)
    {
        burst.closeWriteChannel();
        burst.waitForFinished();
    }
    static bool answersVersion() { return !lumivo({QStringLiteral("version"), QStringLiteral("--json")}).out.contains(QLatin1String("not running")); }
    QString output()
    {
        waitFor([this] { return filter.state() == QProcess::NotRunning; }, 10000);
        return QString::fromUtf8(filter.readAllStandardOutput());
    }

    QProcess filter;
};

TEST_F(BurstTest, ARequestAfterABurstIsAnsweredAndNoneIsRefused)
{
    QProcess burst;
    startBurst(burst);
    // Each try waits at most the tool's 5 s; the first tries may come before the burst is all read, which
    // takes the better part of a minute under the sanitizers.
    QElapsedTimer clock;
    clock.start();
    bool answered = false;
    while (!answered && clock.elapsed() < 300000)
        answered = answersVersion();
    endBurst(burst);
    stopApp();
    const QString out = output();
    EXPECT_TRUE(answered) << out.toStdString();
    EXPECT_FALSE(out.contains(QLatin1String("another user"))) << out.toStdString();
    EXPECT_FALSE(out.contains(QLatin1String("Refused"))) << out.toStdString();
    EXPECT_FALSE(out.contains(QLatin1String("QSocketNotifier"))) << "no warning for a burst it takes in its stride\n" << out.toStdString();
}

// One call of 20 MB of each kind a faulty client may send, each more than Lumivo holds unread, with a ping
// sent right behind it without waiting (it comes in with the big call's end, read while reading is off):
// whoever answers the big call (Lumivo, or its bus library for what Lumivo does not serve), the ping is
// answered without waiting for some later request, and Lumivo answers the next request within the tool's 5 s.
TEST_F(BurstTest, AfterAnOversizedCallOfAnyKindTheNextRequestIsAnswered)
{
    const QString large(20 * 1000 * 1000, QLatin1Char('x'));
    QStringList links;
    for (int i = 0; i < 256; ++i)
        links.append(QStringLiteral("lumivo://activate-preset?name=") + QString(65000 - 30, QLatin1Char('a' + i % 26)));
    struct Case {
        const char* what;
        QString interface;
        QString method;
        QVariantList arguments;
        bool answered; // without an error
    };
    const QString application = QStringLiteral("org.freedesktop.Application");
    const QString actions = QStringLiteral("com.orvel.Lumivo.Actions");
    const std::vector<Case> cases{
        {"a method of an interface Lumivo does not have", QStringLiteral("com.orvel.Nobody"), QStringLiteral("Anything"), {large}, false},
        {"Introspect with a large argument", QStringLiteral("org.freedesktop.DBus.Introspectable"), QStringLiteral("Introspect"), {large}, true},
        {"Properties.Get with a large argument", QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"),
         {application, large}, false},
        {"Open with a wrong signature", application, QStringLiteral("Open"), {large}, false},
        {"Open with 256 links of 65,000 characters", application, QStringLiteral("Open"), {links, QVariantMap()}, true},
        {"ActivateAction with a large name", application, QStringLiteral("ActivateAction"),
         {large, QVariantList(), QVariantMap()}, false},
        {"FindEntities with a large text", actions, QStringLiteral("FindEntities"), {QStringLiteral("DisplayEntity"), large}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QDBusMessage call = QDBusMessage::createMethodCall(QStringLiteral("com.orvel.Lumivo"), QStringLiteral("/com/orvel/Lumivo"),
                                                           c.interface, c.method);
        call.setAutoStartService(false);
        call.setArguments(c.arguments);
        QDBusMessage ping = QDBusMessage::createMethodCall(QStringLiteral("com.orvel.Lumivo"), QStringLiteral("/com/orvel/Lumivo"),
                                                           QStringLiteral("org.freedesktop.DBus.Peer"), QStringLiteral("Ping"));
        ping.setAutoStartService(false);
        const QDBusPendingCall pending = QDBusConnection::sessionBus().asyncCall(call, 120000);
        const QDBusPendingCall behind = QDBusConnection::sessionBus().asyncCall(ping, 120000);
        ASSERT_TRUE(waitFor([&pending] { return pending.isFinished(); }, 120000));
        EXPECT_EQ(pending.isError(), !c.answered) << pending.error().message().left(200).toStdString();
        // Nothing else goes to Lumivo meanwhile: only what it already holds can answer the ping.
        EXPECT_TRUE(waitFor([&behind] { return behind.isFinished(); }, 10000)) << "the ping right behind it is answered";
        EXPECT_FALSE(behind.isError()) << behind.error().message().toStdString();
        EXPECT_TRUE(answersVersion()) << "answered within the tool's time-out after the call";
    }
}

TEST_F(BurstTest, AQuitSignalDuringABurstEndsIt)
{
    QProcess burst;
    startBurst(burst);
    QElapsedTimer clock;
    clock.start();
    ::kill(pid_t(app.processId()), SIGTERM);
    const bool ended = waitFor([this] { return app.state() == QProcess::NotRunning; }, 30000);
    const qint64 elapsed = clock.elapsed();
    const std::string out = output().toStdString();
    ASSERT_TRUE(ended) << out;
    // In order where the quit gets through the backlog in time, else by the stall guard (128 + SIGTERM).
    EXPECT_EQ(app.exitStatus(), QProcess::NormalExit) << out;
    EXPECT_TRUE(app.exitCode() == 0 || app.exitCode() == 128 + SIGTERM) << app.exitCode() << "\n" << out;
    // Within 3 s on a quiet machine; this bound only allows for a loaded one.
    EXPECT_LT(elapsed, 15000);
    waitFor([] { return !applicationOnBus(); }, 5000);
    endBurst(burst);
}

} // namespace
