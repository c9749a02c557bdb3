#include "platform/Notifications.h"

#include "platform/BusCallers.h"

#include <gtest/gtest.h>

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QProcess>
#include <QRegularExpression>
#include <QTest>
#include <QThread>
#include <QUuid>

#include <memory>
#include <optional>
#include <vector>

#include <unistd.h>

using platform::BusCallers;
using platform::DistributedNotificationCenter;
using platform::NotificationCenter;

namespace {

constexpr int waitMs = 5000;

// Test processes share one bus, so every name is unique to its test.
QString uniqueName(const char* what)
{
    return QStringLiteral("com.orvel.Lumivo.test.%1.%2")
        .arg(QLatin1String(what), QUuid::createUuid().toString(QUuid::WithoutBraces));
}

using Received = std::vector<std::optional<QString>>;

// A round trip on our connection: the bus has taken the matches our observers asked for before it, so a
// signal another connection sends from now on is routed by them (else it may come before they are known).
void settleOurMatches()
{
    QDBusConnection::sessionBus().interface()->isServiceRegistered(QStringLiteral("org.freedesktop.DBus"));
}

// Posts `name` from a process of its own that leaves the bus at once; true once it is gone. No events
// are processed meanwhile, so the signal is read only after its sender left.
bool postFromALeavingProcess(const QString& name)
{
    settleOurMatches();
    QProcess sender;
    sender.start(QStringLiteral(POST_AND_LEAVE), {name});
    if (!sender.waitForFinished(10000) || sender.exitCode() != 0)
        return false;
    const QString senderName = QString::fromUtf8(sender.readAllStandardOutput()).trimmed();
    QDBusConnectionInterface* daemon = QDBusConnection::sessionBus().interface();
    for (int i = 0; i < 1000 && daemon->isServiceRegistered(senderName).value(); ++i)
        QThread::msleep(5);
    return senderName.startsWith(QLatin1Char(':')) && !daemon->isServiceRegistered(senderName).value();
}

TEST(DistributedNotificationsTest, ObserverGetsItsNameWithOrWithoutAnObject)
{
    auto& center = DistributedNotificationCenter::shared();
    const QString name = uniqueName("A");
    const QString otherName = uniqueName("B");
    QObject context;
    Received received;
    Received receivedOther;
    ASSERT_TRUE(center.observe(name, &context, [&](const std::optional<QString>& object) { received.push_back(object); }))
        << "no session bus";
    // Someone in this process observes the other name, so the bus does bring its posts here.
    ASSERT_TRUE(center.observe(otherName, &context,
                               [&](const std::optional<QString>& object) { receivedOther.push_back(object); }));

    ASSERT_TRUE(center.post(otherName, QStringLiteral("not for us")));
    ASSERT_TRUE(center.post(name));
    ASSERT_TRUE(center.post(name, QString(QLatin1String(""))));
    ASSERT_TRUE(center.post(name, QStringLiteral("37D8832A-2D66-02CA-B9F7-8F30A301B230")));

    ASSERT_TRUE(QTest::qWaitFor([&] { return received.size() >= 3 && !receivedOther.empty(); }, waitMs))
        << "got " << received.size();
    ASSERT_EQ(received.size(), 3u);
    EXPECT_EQ(receivedOther, (Received{QStringLiteral("not for us")}));
    // Delivery order between posts is not promised; what each one carried is.
    const auto count = [&](const std::optional<QString>& object) { return std::count(received.begin(), received.end(), object); };
    EXPECT_EQ(count(std::nullopt), 1) << "no object must not read as an empty text";
    EXPECT_EQ(count(QString()), 1);
    EXPECT_EQ(count(QStringLiteral("37D8832A-2D66-02CA-B9F7-8F30A301B230")), 1);
}

TEST(DistributedNotificationsTest, ObservingStopsWhenTheContextIsDestroyed)
{
    auto& center = DistributedNotificationCenter::shared();
    const QString name = uniqueName("context");
    auto shortLived = std::make_unique<QObject>();
    QObject longLived;
    int shortCount = 0;
    int longCount = 0;
    ASSERT_TRUE(center.observe(name, shortLived.get(), [&](const std::optional<QString>&) { ++shortCount; }));
    ASSERT_TRUE(center.observe(name, &longLived, [&](const std::optional<QString>&) { ++longCount; }));

    ASSERT_TRUE(center.post(name));
    ASSERT_TRUE(QTest::qWaitFor([&] { return shortCount == 1 && longCount == 1; }, waitMs));

    shortLived.reset();
    ASSERT_TRUE(center.post(name));
    // Both observers hear the same signal, so once the survivor has it the destroyed one would have too.
    ASSERT_TRUE(QTest::qWaitFor([&] { return longCount == 2; }, waitMs));
    QCoreApplication::processEvents();
    EXPECT_EQ(shortCount, 1);
}

// A second connection of this process stands for another user's program on a shared bus.
class ForeignSenderTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(other.isConnected());
        BusCallers::setLookupForTesting([foreign = other.baseService()](const QString& sender, std::function<void(BusCallers::Answer)> reply) {
            if (sender == foreign)
                reply({BusCallers::Answer::Kind::user, uint(::getuid()) + 1});
            else
                BusCallers::askBus(sender, nullptr, std::move(reply));
        });
    }
    void TearDown() override
    {
        BusCallers::setLookupForTesting({});
        QDBusConnection::disconnectFromBus(QStringLiteral("other-user"));
    }
    // Sends the notification from the other user's connection.
    void sendForeign(const QString& name)
    {
        settleOurMatches();
        QDBusMessage signal = QDBusMessage::createSignal(QString::fromLatin1(DistributedNotificationCenter::objectPath),
                                                         QString::fromLatin1(DistributedNotificationCenter::interfaceName),
                                                         QString::fromLatin1(DistributedNotificationCenter::signalName));
        signal << name << QStringLiteral("from another user") << true;
        ASSERT_TRUE(other.send(signal));
    }
    // A round trip on that connection: the bus has passed its signals on before answering.
    void flushForeign() { other.interface()->isServiceRegistered(QStringLiteral("org.freedesktop.DBus")); }

    QDBusConnection other = QDBusConnection::connectToBus(QDBusConnection::SessionBus, QStringLiteral("other-user"));
};

// Signals from another user's connection are ignored; a flood of them is one line, then a count.
TEST_F(ForeignSenderTest, SignalsFromAnotherUsersConnectionAreIgnoredWithOneLineThenACount)
{
    auto& center = DistributedNotificationCenter::shared();
    const QString name = uniqueName("flood");
    QObject context;
    Received received;
    ASSERT_TRUE(center.observe(name, &context, [&](const std::optional<QString>& object) { received.push_back(object); }));

    testing::internal::CaptureStdout();
    for (int i = 0; i < 50; ++i)
        sendForeign(name);
    flushForeign();
    ASSERT_TRUE(center.post(name, QStringLiteral("ours")));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !received.empty(); }, waitMs));
    QCoreApplication::processEvents();
    BusCallers::sayRefusalCounts();
    const QString out = QString::fromStdString(testing::internal::GetCapturedStdout());
    EXPECT_EQ(received, (Received{QStringLiteral("ours")}));
    // Our own post may be dispatched before the last of the flood, which is then counted later.
    const QStringList lines = out.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), 2) << out.toStdString();
    EXPECT_EQ(lines[0], QStringLiteral("[Notifications] Ignored \"%1\" from a connection of another user (uid %2)")
                            .arg(name, QString::number(::getuid() + 1)));
    const QRegularExpression count(QStringLiteral("^\\[Notifications\\] Ignored (\\d+) more notifications from %1$")
                                       .arg(QRegularExpression::escape(other.baseService())));
    const QRegularExpressionMatch match = count.match(lines[1]);
    ASSERT_TRUE(match.hasMatch()) << out.toStdString();
    EXPECT_GE(match.captured(1).toInt(), 1);
    EXPECT_LE(match.captured(1).toInt(), 49);
}

// Every observer of a name in this process hears the same notification: one from another user is one
// line, not one per observer; ours reaches them all. Once all have gone, the name can be observed anew.
TEST_F(ForeignSenderTest, ANotificationSeveralObserversHearIsIgnoredWithOneLine)
{
    auto& center = DistributedNotificationCenter::shared();
    const QString name = uniqueName("shared");
    auto first = std::make_unique<QObject>();
    auto second = std::make_unique<QObject>();
    Received a;
    Received b;
    ASSERT_TRUE(center.observe(name, first.get(), [&](const std::optional<QString>& object) { a.push_back(object); }));
    ASSERT_TRUE(center.observe(name, second.get(), [&](const std::optional<QString>& object) { b.push_back(object); }));

    testing::internal::CaptureStdout();
    sendForeign(name);
    flushForeign();
    ASSERT_TRUE(center.post(name, QStringLiteral("ours")));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !a.empty() && !b.empty(); }, waitMs));
    QCoreApplication::processEvents();
    BusCallers::sayRefusalCounts();
    const QString out = QString::fromStdString(testing::internal::GetCapturedStdout());
    EXPECT_EQ(out, QStringLiteral("[Notifications] Ignored \"%1\" from a connection of another user (uid %2)\n")
                       .arg(name, QString::number(::getuid() + 1)));
    EXPECT_EQ(a, (Received{QStringLiteral("ours")}));
    EXPECT_EQ(b, (Received{QStringLiteral("ours")}));

    first.reset();
    second.reset();
    QCoreApplication::processEvents();
    QObject third;
    Received c;
    ASSERT_TRUE(center.observe(name, &third, [&](const std::optional<QString>& object) { c.push_back(object); }));
    ASSERT_TRUE(center.post(name, QStringLiteral("again")));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !c.empty(); }, waitMs));
    QCoreApplication::processEvents();
    EXPECT_EQ(c, (Received{QStringLiteral("again")}));
    EXPECT_EQ(a.size(), 1u);
}

// The sender of each notification has left the bus before it is read, as `gdbus emit` does; the bus, run
// by this user, admits only this user's connections, so each is taken.
TEST(DistributedNotificationsTest, ASenderThatPostsAndLeavesAtOnceIsHeardEveryTime)
{
    std::optional<BusCallers::Answer> daemon;
    BusCallers::askBus(QStringLiteral("org.freedesktop.DBus"), nullptr, [&daemon](BusCallers::Answer answer) { daemon = answer; });
    ASSERT_TRUE(QTest::qWaitFor([&] { return daemon.has_value(); }, waitMs));
    ASSERT_EQ(daemon->kind, BusCallers::Answer::Kind::user);
    ASSERT_EQ(daemon->uid, uint(::getuid())) << "the test bus runs as this user";
    auto& center = DistributedNotificationCenter::shared();
    const QString name = uniqueName("leaving");
    QObject context;
    int received = 0;
    ASSERT_TRUE(center.observe(name, &context, [&](const std::optional<QString>&) { ++received; }));
    testing::internal::CaptureStdout();
    for (int run = 1; run <= 20; ++run) {
        ASSERT_TRUE(postFromALeavingProcess(name));
        ASSERT_TRUE(QTest::qWaitFor([&] { return received == run; }, waitMs)) << "run " << run;
    }
    EXPECT_EQ(QString::fromStdString(testing::internal::GetCapturedStdout()), QString());
}

// Where the bus's owner is not known, nobody can tell whose the sender was: ignored, and said so.
TEST(DistributedNotificationsTest, ASenderThatLeftABusOfUnknownOwnerIsIgnoredAsUnknown)
{
    BusCallers::setBusOwnerForTesting([] { return std::optional<uint>(); });
    struct Restore {
        ~Restore() { BusCallers::setBusOwnerForTesting({}); }
    } restore;
    auto& center = DistributedNotificationCenter::shared();
    const QString name = uniqueName("unknown");
    QObject context;
    Received received;
    ASSERT_TRUE(center.observe(name, &context, [&](const std::optional<QString>& object) { received.push_back(object); }));
    testing::internal::CaptureStdout();
    ASSERT_TRUE(postFromALeavingProcess(name));
    ASSERT_TRUE(center.post(name, QStringLiteral("ours")));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !received.empty(); }, waitMs));
    QCoreApplication::processEvents();
    EXPECT_EQ(received, (Received{QStringLiteral("ours")}));
    EXPECT_EQ(QString::fromStdString(testing::internal::GetCapturedStdout()),
              QStringLiteral("[Notifications] Ignored \"%1\": the bus could not tell which user sent it\n").arg(name));
}

TEST(NotificationCenterTest, DeliversByNameSynchronouslyUntilTheContextGoes)
{
    auto& center = NotificationCenter::shared();
    const QString name = uniqueName("local");
    auto context = std::make_unique<QObject>();
    std::vector<QVariant> received;
    center.observe(name, context.get(), [&](const QVariant& object) { received.push_back(object); });

    center.post(name, QVariant(qlonglong(7)));
    center.post(uniqueName("other"), QVariant(1));
    center.post(name);
    ASSERT_EQ(received.size(), 2u) << "posts are delivered before post() returns";
    EXPECT_EQ(received[0], QVariant(qlonglong(7)));
    EXPECT_FALSE(received[1].isValid());

    context.reset();
    center.post(name, QVariant(1));
    EXPECT_EQ(received.size(), 2u);
}

} // namespace
