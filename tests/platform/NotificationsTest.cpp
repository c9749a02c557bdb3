#include "platform/Notifications.h"

#include <gtest/gtest.h>

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QTest>
#include <QUuid>

#include <memory>
#include <optional>
#include <vector>

#include <unistd.h>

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

TEST(DistributedNotificationsTest, SignalsFromAnotherUsersConnectionAreIgnored)
{
    // A second connection stands for another user's program on a shared bus.
    QDBusConnection other = QDBusConnection::connectToBus(QDBusConnection::SessionBus, QStringLiteral("other-user"));
    ASSERT_TRUE(other.isConnected());
    const QString foreign = other.baseService();
    DistributedNotificationCenter::setSenderUidLookupForTesting([foreign](const QString& sender) -> std::optional<uint> {
        return sender == foreign ? uint(::getuid()) + 1 : uint(::getuid());
    });
    struct Restore {
        ~Restore()
        {
            DistributedNotificationCenter::setSenderUidLookupForTesting({});
            QDBusConnection::disconnectFromBus(QStringLiteral("other-user"));
        }
    } restore;

    auto& center = DistributedNotificationCenter::shared();
    const QString name = uniqueName("foreign");
    QObject context;
    Received received;
    ASSERT_TRUE(center.observe(name, &context, [&](const std::optional<QString>& object) { received.push_back(object); }));

    QDBusMessage signal = QDBusMessage::createSignal(QString::fromLatin1(DistributedNotificationCenter::objectPath),
                                                     QString::fromLatin1(DistributedNotificationCenter::interfaceName),
                                                     QString::fromLatin1(DistributedNotificationCenter::signalName));
    signal << name << QStringLiteral("from another user") << true;
    ASSERT_TRUE(other.send(signal));
    // A round trip on that connection: the bus has passed its signal on before answering.
    other.interface()->isServiceRegistered(QStringLiteral("org.freedesktop.DBus"));
    ASSERT_TRUE(center.post(name, QStringLiteral("ours")));

    ASSERT_TRUE(QTest::qWaitFor([&] { return !received.empty(); }, waitMs));
    QCoreApplication::processEvents();
    EXPECT_EQ(received, (Received{QStringLiteral("ours")}));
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
