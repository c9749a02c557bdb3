// What a bus connection holds of requests not yet handled is bounded: while the handling thread is busy,
// the requests past the bound wait on the bus (in the bus daemon's queue for the connection), and once
// it handles them again every request is answered; the connection does not go deaf.
#include "platform/BusBacklog.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusContext>
#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QDBusReply>
#include <QElapsedTimer>
#include <QTimer>

#include <vector>

namespace {

constexpr int waitMs = 60000;

// Takes requests on the main thread, as the application's bus objects do.
class Sink : public QObject, protected QDBusContext {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "com.orvel.Lumivo.Test.Sink")
public:
    int taken = 0;

public Q_SLOTS:
    int Take(const QString& text)
    {
        ++taken;
        platform::BusBacklog::handled();
        return int(text.size());
    }
};

// The bus daemon's count of bytes waiting in its queue for the connection `name`.
qint64 waitingOnTheBus(const QDBusConnection& asker, const QString& name)
{
    QDBusMessage call = QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
                                                       QStringLiteral("org.freedesktop.DBus.Debug.Stats"),
                                                       QStringLiteral("GetConnectionStats"));
    call << name;
    const QDBusReply<QVariantMap> stats = asker.call(call, QDBus::Block, 5000);
    return stats.isValid() ? stats.value().value(QStringLiteral("OutgoingBytes")).toLongLong() : -1;
}

TEST(BusBacklogTest, RequestsPastTheBoundWaitOnTheBusAndAreAllAnswered)
{
    constexpr long bound = 1024 * 1024;
    constexpr int requests = 200;
    constexpr int length = 32 * 1024; // 32 kB each on the bus, 6.5 MB in all

    QDBusConnection server = QDBusConnection::connectToBus(QDBusConnection::SessionBus, QStringLiteral("backlog-server"));
    QDBusConnection client = QDBusConnection::connectToBus(QDBusConnection::SessionBus, QStringLiteral("backlog-client"));
    QDBusConnection asker = QDBusConnection::connectToBus(QDBusConnection::SessionBus, QStringLiteral("backlog-asker"));
    ASSERT_TRUE(server.isConnected() && client.isConnected() && asker.isConnected());
    if (waitingOnTheBus(asker, server.baseService()) < 0)
        GTEST_SKIP() << "this bus daemon keeps no statistics";
    ASSERT_TRUE(platform::BusBacklog::boundBacklog(server, bound)) << "Qt's bus thread and its notifier are found";
    Sink sink;
    ASSERT_TRUE(server.registerObject(QStringLiteral("/sink"), &sink, QDBusConnection::ExportAllSlots));

    std::vector<QDBusPendingCall> calls;
    const QString text(length, QLatin1Char('x'));
    for (int i = 0; i < requests; ++i) {
        QDBusMessage call = QDBusMessage::createMethodCall(server.baseService(), QStringLiteral("/sink"),
                                                           QStringLiteral("com.orvel.Lumivo.Test.Sink"), QStringLiteral("Take"));
        call << text;
        calls.push_back(client.asyncCall(call, 10 * waitMs));
    }

    // The main thread handles nothing meanwhile: past the bound, the rest waits in the bus daemon.
    const qint64 sent = qint64(requests) * length;
    QElapsedTimer clock;
    clock.start();
    qint64 waiting = 0;
    // Each question is a round trip to the daemon, which paces the poll.
    while ((waiting = waitingOnTheBus(asker, server.baseService())) < sent - 3 * bound && clock.elapsed() < waitMs) {
    }
    EXPECT_GE(waiting, sent - 3 * bound) << "what was read and is not handled stays near the bound";

    // Handled again: every request is read and answered.
    clock.restart();
    const auto answered = [&calls] {
        int n = 0;
        for (const QDBusPendingCall& call : calls)
            n += call.isFinished() ? 1 : 0;
        return n;
    };
    while (answered() < requests && clock.elapsed() < waitMs) {
        QTimer tick; // wakes the wait now and then when nothing else comes
        tick.start(50);
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
    EXPECT_EQ(sink.taken, requests);
    for (const QDBusPendingCall& call : calls)
        EXPECT_FALSE(call.isError()) << call.error().message().toStdString();
    server.unregisterObject(QStringLiteral("/sink"));
    QDBusConnection::disconnectFromBus(QStringLiteral("backlog-server"));
    QDBusConnection::disconnectFromBus(QStringLiteral("backlog-client"));
    QDBusConnection::disconnectFromBus(QStringLiteral("backlog-asker"));
}

} // namespace

#include "BusBacklogTest.moc"
