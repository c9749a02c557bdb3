// The application's own bus connection: what it holds of calls not yet answered is bounded, reading
// resumes whoever frees what is held (a served method, the bus library answering a method nobody serves,
// a refused signature) and what came in with the freed call is answered, calls past the bound wait on the
// bus and are all answered, a quit answers every call wherever it waits and refuses the rest at once with
// the main thread blocked, names are free the moment their owner has gone, and values cross the bus in the
// types Qt gives and takes.
#include "platform/BusCallers.h"
#include "platform/BusService.h"
#include "platform/BusValues.h"

#include "TestSupport.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QDBusReply>
#include <QThread>
#include <QUuid>

#include <dbus/dbus.h>

#include <functional>
#include <future>
#include <memory>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

using platform::BusArgument;
using platform::BusCallers;
using platform::BusCall;
using platform::BusInterface;
using platform::BusService;

namespace {

constexpr int waitMs = 60000;
const QString path = QStringLiteral("/com/orvel/Lumivo/Test");
const QString interface = QStringLiteral("com.orvel.Lumivo.Test");

bool serveUntil(const std::function<bool()>& done)
{
    return testing_support::serveUntil(done, waitMs);
}

// The bus daemon's count of bytes waiting in its queue for the connection `name`; -1 without statistics.
qint64 waitingOnTheBus(const QDBusConnection& asker, const QString& name)
{
    QDBusMessage call = QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
                                                       QStringLiteral("org.freedesktop.DBus.Debug.Stats"),
                                                       QStringLiteral("GetConnectionStats"));
    call << name;
    const QDBusReply<QVariantMap> stats = asker.call(call, QDBus::Block, 5000);
    return stats.isValid() ? stats.value().value(QStringLiteral("OutgoingBytes")).toLongLong() : -1;
}

// A served object with Echo (answered at once), Hold (answered when released) and Slow (answered from
// another thread), and a client connection of Qt's that calls it.
class BusServiceTest : public ::testing::Test {
protected:
    static constexpr long bound = 1024 * 1024;

    void SetUp() override
    {
        const auto text = [](const char* name) { return BusArgument{QString::fromLatin1(name), "s"}; };
        service.addInterface(path, {interface,
                                    {{QStringLiteral("Echo"), {text("text")}, {{QStringLiteral("length"), "i"}},
                                      [](const BusCall& call) { call.reply({int(call.argument(0).toString().size())}); }},
                                     {QStringLiteral("Hold"), {text("text")}, {}, [this](const BusCall& call) { held.push_back(call); }},
                                     {QStringLiteral("Drop"), {}, {}, [](const BusCall&) {}},
                                     {QStringLiteral("Slow"), {}, {{QStringLiteral("thread"), "b"}},
                                      [](const BusCall& call) {
                                          QThread* worker = QThread::create([call] { call.reply({true}); });
                                          QObject::connect(worker, &QThread::finished, worker, &QObject::deleteLater);
                                          worker->start();
                                      }}}});
        QString why;
        ASSERT_TRUE(service.connectToBus(&why, bound)) << why.toStdString();
        clientName = QStringLiteral("bus-service-client-") + QUuid::createUuid().toString(QUuid::Id128);
        client = std::make_unique<QDBusConnection>(QDBusConnection::connectToBus(QDBusConnection::SessionBus, clientName));
        ASSERT_TRUE(client->isConnected());
    }
    void TearDown() override
    {
        held.clear();
        client.reset();
        QDBusConnection::disconnectFromBus(clientName);
    }

    QDBusPendingCall call(const QString& method, const QVariantList& arguments = {}, const QString& in = {}) const
    {
        QDBusMessage message = QDBusMessage::createMethodCall(service.uniqueName(), path, in.isNull() ? interface : in, method);
        message.setArguments(arguments);
        return client->asyncCall(message, waitMs);
    }
    // Whether the call was answered within the wait, served meanwhile.
    static bool answered(const QDBusPendingCall& pending) { return serveUntil([&] { return pending.isFinished(); }); }

    BusService service;
    std::vector<BusCall> held;
    QString clientName;
    std::unique_ptr<QDBusConnection> client;
};

// A client may send its next call without waiting: it comes in with the end of the oversized one and is
// read while reading is off. Freeing the big one turns reading on again, but the socket may have nothing
// more to say: what the library already holds must be dispatched all the same, not wait for some later
// message.
TEST_F(BusServiceTest, AfterAnOversizedCallOfAnyKindTheNextCallIsAnswered)
{
    // Each is three times the bound: while it is read and held, reading stops; whoever answers it, reading
    // must resume for the next call.
    const QString large(3 * bound, QLatin1Char('x'));
    struct Case {
        const char* what;
        QString method;
        QVariantList arguments;
        QString in;
        const char* errorName; // null for an answer
    };
    const std::vector<Case> cases{
        {"a served method", QStringLiteral("Echo"), {large}, interface, nullptr},
        {"a method of an interface nobody serves", QStringLiteral("Echo"), {large}, QStringLiteral("com.orvel.Nobody"),
         DBUS_ERROR_UNKNOWN_METHOD},
        {"a served method with the wrong signature", QStringLiteral("Echo"), {large, 1}, interface, DBUS_ERROR_INVALID_ARGS},
        {"Introspect with an argument", QStringLiteral("Introspect"), {large}, QStringLiteral("org.freedesktop.DBus.Introspectable"),
         nullptr},
        {"Properties.Get", QStringLiteral("Get"), {large, large}, QStringLiteral("org.freedesktop.DBus.Properties"),
         DBUS_ERROR_UNKNOWN_METHOD},
    };
    // Where the big call ends within the library's reads differs from round to round: a few rounds each
    // meet the case where the call right behind it is read whole with its end.
    constexpr int rounds = 4;
    for (const Case& c : cases) {
        for (int round = 0; round < rounds; ++round) {
            SCOPED_TRACE(testing::Message() << c.what << ", round " << round);
            const QDBusPendingCall big = call(c.method, c.arguments, c.in);
            const QDBusPendingCall behind = call(QStringLiteral("Ping"), {}, QStringLiteral("org.freedesktop.DBus.Peer"));
            ASSERT_TRUE(answered(big));
            if (c.errorName)
                EXPECT_EQ(big.error().name(), QLatin1String(c.errorName)) << big.error().message().toStdString();
            else
                EXPECT_FALSE(big.isError()) << big.error().message().toStdString();
            // Nothing else comes to the connection meanwhile: an answer can only come from what it holds.
            ASSERT_TRUE(testing_support::serveUntil([&] { return behind.isFinished(); }, 10000)) << "the call right behind it is answered";
            EXPECT_FALSE(behind.isError()) << behind.error().message().toStdString();
            const QDBusPendingCall next = call(QStringLiteral("Echo"), {QStringLiteral("next")});
            ASSERT_TRUE(answered(next)) << "reading resumed after the oversized call";
            EXPECT_EQ(QDBusReply<int>(next).value(), 4);
        }
    }
}

TEST_F(BusServiceTest, CallsPastTheBoundWaitOnTheBusAndAreAllAnsweredOnceReleased)
{
    constexpr int requests = 200;
    constexpr int length = 32 * 1024; // 6.5 MB in all
    const QDBusConnection asker = QDBusConnection::connectToBus(QDBusConnection::SessionBus, clientName + QStringLiteral("-asker"));
    if (waitingOnTheBus(asker, service.uniqueName()) < 0)
        GTEST_SKIP() << "this bus daemon keeps no statistics";

    std::vector<QDBusPendingCall> calls;
    const QString text(length, QLatin1Char('x'));
    for (int i = 0; i < requests; ++i)
        calls.push_back(call(QStringLiteral("Hold"), {text}));
    // Then one that the library answers: it waits its turn behind the held ones.
    const QDBusPendingCall unknown = call(QStringLiteral("Nothing"), {});

    // Nothing is answered meanwhile: past the bound, the rest waits in the bus daemon.
    const qint64 sent = qint64(requests) * length;
    qint64 waiting = 0;
    EXPECT_TRUE(serveUntil([&] { return (waiting = waitingOnTheBus(asker, service.uniqueName())) >= sent - 3 * bound; }))
        << "what was read and is not answered stays near the bound: " << waiting << " of " << sent << " wait on the bus";
    EXPECT_LT(held.size(), size_t(requests));

    // Answered as they are released, the rest is read and answered too.
    EXPECT_TRUE(serveUntil([&] {
        for (const BusCall& c : std::exchange(held, {}))
            c.reply();
        return std::all_of(calls.begin(), calls.end(), [](const QDBusPendingCall& c) { return c.isFinished(); }) && unknown.isFinished();
    }));
    for (const QDBusPendingCall& c : calls)
        EXPECT_FALSE(c.isError()) << c.error().message().toStdString();
    EXPECT_EQ(unknown.error().name(), QLatin1String(DBUS_ERROR_UNKNOWN_METHOD));
    QDBusConnection::disconnectFromBus(clientName + QStringLiteral("-asker"));
}

TEST_F(BusServiceTest, EveryCallGetsOneAnswer)
{
    // Let go unanswered, the caller hears so rather than waiting out its time-out.
    const QDBusPendingCall dropped = call(QStringLiteral("Drop"));
    ASSERT_TRUE(answered(dropped));
    EXPECT_EQ(dropped.error().name(), QLatin1String(DBUS_ERROR_FAILED));
    // Answered from another thread, the answer goes out from the main one.
    const QDBusPendingCall slow = call(QStringLiteral("Slow"));
    ASSERT_TRUE(answered(slow));
    EXPECT_TRUE(QDBusReply<bool>(slow).value()) << slow.error().message().toStdString();
    // A second answer to a call changes nothing.
    const QDBusPendingCall twice = call(QStringLiteral("Hold"), {QStringLiteral("x")});
    ASSERT_TRUE(serveUntil([&] { return !held.empty(); }));
    held.front().replyError(QStringLiteral(DBUS_ERROR_ACCESS_DENIED), QStringLiteral("first"));
    held.front().reply();
    ASSERT_TRUE(answered(twice));
    EXPECT_EQ(twice.error().message(), QLatin1String("first"));
}

TEST_F(BusServiceTest, IntrospectionListsTheInterfacesAndTheWayToThem)
{
    const auto introspect = [this](const QString& at) {
        QDBusMessage message = QDBusMessage::createMethodCall(service.uniqueName(), at, QStringLiteral("org.freedesktop.DBus.Introspectable"),
                                                              QStringLiteral("Introspect"));
        const QDBusPendingCall pending = client->asyncCall(message, waitMs);
        serveUntil([&] { return pending.isFinished(); });
        return QDBusReply<QString>(pending).value();
    };
    const QString object = introspect(path);
    EXPECT_TRUE(object.contains(QStringLiteral("<interface name=\"com.orvel.Lumivo.Test\">"))) << object.toStdString();
    EXPECT_TRUE(object.contains(QStringLiteral("<arg name=\"text\" type=\"s\" direction=\"in\"/>")));
    EXPECT_TRUE(object.contains(QStringLiteral("<arg name=\"length\" type=\"i\" direction=\"out\"/>")));
    EXPECT_TRUE(introspect(QStringLiteral("/")).contains(QStringLiteral("<node name=\"com\"/>")));
    EXPECT_TRUE(introspect(QStringLiteral("/com/orvel/Lumivo")).contains(QStringLiteral("<node name=\"Test\"/>")));
    // A path on the way to nothing holds nothing.
    const QString elsewhere = introspect(QStringLiteral("/org"));
    EXPECT_FALSE(elsewhere.contains(QStringLiteral("<interface name=\"com.orvel.Lumivo.Test\">"))) << elsewhere.toStdString();
    EXPECT_FALSE(elsewhere.contains(QStringLiteral("<node name=")));
}

TEST_F(BusServiceTest, ANameIsOwnedOnceAndTakenForOthers)
{
    const QString name = QStringLiteral("com.orvel.Lumivo.Test") + QUuid::createUuid().toString(QUuid::Id128);
    EXPECT_EQ(service.requestName(name), BusService::NameRequest::owned);
    EXPECT_EQ(service.requestName(name), BusService::NameRequest::owned) << "asking again changes nothing";
    BusService other;
    ASSERT_TRUE(other.connectToBus());
    EXPECT_EQ(other.requestName(name), BusService::NameRequest::taken);
    QString why;
    EXPECT_EQ(other.requestName(QStringLiteral("not a name"), &why), BusService::NameRequest::failed);
    EXPECT_FALSE(why.isEmpty());
}

// A quit begins while calls wait at every stage: in a handler, while their caller's user is asked, with
// their answer on its way from another thread, and read right behind the call that begins the quit. The
// main thread then blocks, as the quit waits for the monitors' writes, and serves nothing: each of them is
// answered "Lumivo is quitting." all the same, none waits for the service to leave the bus. Every call that
// comes later is refused at once, a ping is still answered, and what the handlers and the caller check give
// later changes nothing: a refused call is not served.
TEST_F(BusServiceTest, AQuitAnswersEveryCallWhereverItWaitsWithTheMainThreadBlocked)
{
    // The bus's answers about callers, held back until the test gives them.
    std::vector<std::function<void(BusCallers::Answer)>> asked;
    BusCallers::setLookupForTesting([&asked](const QString&, std::function<void(BusCallers::Answer)> reply) { asked.push_back(std::move(reply)); });
    const std::shared_ptr<void> restoreLookup(nullptr, [](void*) { BusCallers::setLookupForTesting({}); });

    bool served = false;
    std::promise<void> gate;
    std::promise<void> answeredOnItsThread;
    std::thread answerer;
    bool quitBegun = false;
    const QString quitting = QStringLiteral("com.orvel.Lumivo.Quitting");
    service.addInterface(path, {quitting,
                                {{QStringLiteral("Checked"), {}, {},
                                  [&served](const BusCall& c) {
                                      platform::serveItsUser(c, ::getuid(), QStringLiteral("[Test]"), nullptr, [&served, c] {
                                          served = true;
                                          c.reply();
                                      });
                                  }},
                                 {QStringLiteral("FromAnotherThread"), {}, {},
                                  [&](const BusCall& c) {
                                      answerer = std::thread([&, c] {
                                          gate.get_future().wait();
                                          c.reply();
                                          answeredOnItsThread.set_value();
                                      });
                                  }},
                                 // What the menu's Quit comes to: the answer from another thread is on its way.
                                 {QStringLiteral("Quit"), {}, {}, [&](const BusCall&) {
                                      gate.set_value();
                                      answeredOnItsThread.get_future().wait();
                                      service.refuseAllWhileQuitting();
                                      quitBegun = true;
                                  }}}});

    const QDBusPendingCall inHandler = call(QStringLiteral("Hold"), {QStringLiteral("x")});
    ASSERT_TRUE(serveUntil([&] { return !held.empty(); }));
    const QDBusPendingCall atCallerCheck = call(QStringLiteral("Checked"), {}, quitting);
    ASSERT_TRUE(serveUntil([&] { return !asked.empty(); }));
    const QDBusPendingCall fromAnotherThread = call(QStringLiteral("FromAnotherThread"), {}, quitting);
    ASSERT_TRUE(serveUntil([&] { return answerer.joinable(); }));
    // Back to back: those behind the quit are read with it.
    const QDBusPendingCall quit = call(QStringLiteral("Quit"), {}, quitting);
    std::vector<QDBusPendingCall> behind;
    for (int i = 0; i < 8; ++i)
        behind.push_back(call(QStringLiteral("Echo"), {QStringLiteral("behind")}));
    ASSERT_TRUE(serveUntil([&] { return quitBegun; }));

    // From here on this thread serves nothing, as the quit's.
    const std::vector<std::pair<const char*, QDBusPendingCall>> waiting{
        {"in a handler", inHandler}, {"at the caller check", atCallerCheck}, {"answered from another thread", fromAnotherThread},
        {"the call that began the quit", quit}};
    for (const auto& [what, pending] : waiting) {
        SCOPED_TRACE(what);
        QDBusPendingCall c = pending;
        c.waitForFinished();
        EXPECT_EQ(c.error().name().toStdString(), DBUS_ERROR_FAILED);
        EXPECT_EQ(c.error().message().toStdString(), "Lumivo is quitting.");
    }
    for (QDBusPendingCall c : behind) {
        SCOPED_TRACE("behind the quit");
        c.waitForFinished();
        EXPECT_EQ(c.error().message().toStdString(), "Lumivo is quitting.");
    }

    // Blocking calls: this thread, the service's, serves nothing while each waits.
    const auto blocking = [this](const QString& method, const QVariantList& arguments, const QString& in) {
        QDBusMessage message = QDBusMessage::createMethodCall(service.uniqueName(), path, in, method);
        message.setArguments(arguments);
        return client->call(message, QDBus::Block, waitMs);
    };
    struct Case {
        const char* what;
        QString method;
        QVariantList arguments;
        QString in;
    };
    const std::vector<Case> refused{
        {"a served method", QStringLiteral("Echo"), {QStringLiteral("text")}, interface},
        {"a served method with the wrong signature", QStringLiteral("Echo"), {1}, interface},
        {"Introspect", QStringLiteral("Introspect"), {}, QStringLiteral("org.freedesktop.DBus.Introspectable")},
        {"a method nobody serves", QStringLiteral("Nothing"), {}, QStringLiteral("com.orvel.Nobody")},
    };
    for (const Case& c : refused) {
        SCOPED_TRACE(c.what);
        const QDBusMessage answer = blocking(c.method, c.arguments, c.in);
        EXPECT_EQ(answer.errorName().toStdString(), DBUS_ERROR_FAILED);
        EXPECT_EQ(answer.errorMessage().toStdString(), "Lumivo is quitting.");
    }
    EXPECT_EQ(blocking(QStringLiteral("Ping"), {}, QStringLiteral("org.freedesktop.DBus.Peer")).type(), QDBusMessage::ReplyMessage);

    // Late: the caller's user is known now, a handler answers.
    for (const auto& reply : std::exchange(asked, {}))
        reply({BusCallers::Answer::Kind::user, uint(::getuid())});
    EXPECT_FALSE(served) << "a call refused at quit is not served";
    held.front().reply();
    answerer.join();
}

// Going, the service answers what it still holds, and what comes to its name until the name is gone (read,
// perhaps, but not yet looked at), rather than leave its callers to learn of it from its leaving the bus.
TEST_F(BusServiceTest, GoingItAnswersWhatItHolds)
{
    std::vector<BusCall> kept;
    auto other = std::make_unique<BusService>();
    other->addInterface(path, {interface, {{QStringLiteral("Hold"), {{QStringLiteral("text"), "s"}}, {}, [&kept](const BusCall& c) {
                                                kept.push_back(c);
                                            }}}});
    ASSERT_TRUE(other->connectToBus());
    QDBusMessage message = QDBusMessage::createMethodCall(other->uniqueName(), path, interface, QStringLiteral("Hold"));
    message << QStringLiteral("x");
    QDBusPendingCall pending = client->asyncCall(message, waitMs);
    ASSERT_TRUE(serveUntil([&] { return !kept.empty(); }));
    // And calls that keep coming to its name as it goes: each is refused, or finds the name gone.
    const QString name = QStringLiteral("com.orvel.Lumivo.Test") + QUuid::createUuid().toString(QUuid::Id128);
    ASSERT_EQ(other->requestName(name), BusService::NameRequest::owned);
    std::vector<QDBusPendingCall> coming;
    for (int i = 0; i < 500; ++i) {
        QDBusMessage echo = QDBusMessage::createMethodCall(name, path, interface, QStringLiteral("Hold"));
        echo << QStringLiteral("x");
        coming.push_back(client->asyncCall(echo, waitMs));
    }
    other.reset();
    pending.waitForFinished();
    EXPECT_EQ(pending.error().message().toStdString(), "Lumivo is quitting.") << pending.error().name().toStdString();
    for (QDBusPendingCall c : coming) {
        c.waitForFinished();
        if (c.error().message() != QLatin1String("Lumivo is quitting.")) {
            EXPECT_EQ(c.error().name().toStdString(), DBUS_ERROR_SERVICE_UNKNOWN) << c.error().message().toStdString();
        }
    }
}

// Going, a connection gives its names up before it closes: whoever asks next finds them free at once, also
// while the bus daemon has not yet taken in the closed connection (here held open by a child that inherited
// it, as a helper forked meanwhile would).
TEST_F(BusServiceTest, ANameIsFreeTheMomentItsOwnerHasGone)
{
    const QString name = QStringLiteral("com.orvel.Lumivo.Test") + QUuid::createUuid().toString(QUuid::Id128);
    int gate[2];
    ASSERT_EQ(::pipe(gate), 0);
    pid_t child = -1;
    {
        BusService owner;
        ASSERT_TRUE(owner.connectToBus());
        ASSERT_EQ(owner.requestName(name), BusService::NameRequest::owned);
        child = ::fork();
        if (child == 0) {
            ::close(gate[1]);
            char byte;
            const ssize_t ignored = ::read(gate[0], &byte, 1);
            (void)ignored;
            ::_exit(0);
        }
        ASSERT_GT(child, 0);
    }
    ::close(gate[0]);
    QDBusMessage ask = QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
                                                      QStringLiteral("org.freedesktop.DBus"), QStringLiteral("NameHasOwner"));
    ask << name;
    const QDBusReply<bool> owned = client->call(ask, QDBus::Block, waitMs);
    ::close(gate[1]);
    int status = 0;
    ::waitpid(child, &status, 0);
    ASSERT_TRUE(owned.isValid()) << owned.error().message().toStdString();
    EXPECT_FALSE(owned.value());
}

// Values in a message and back, as the served objects take and give them.
TEST(BusValuesTest, ValuesCrossInTheTypesQtUses)
{
    QVariantMap nested{{QStringLiteral("n"), 3}, {QStringLiteral("list"), QStringList{QStringLiteral("a"), QStringLiteral("b")}}};
    const QList<QVariantMap> maps{nested, {{QStringLiteral("t"), true}}};
    struct Case {
        QByteArray signature;
        QVariant value;
        QVariant readBack; // invalid: the value itself
    };
    const std::vector<Case> cases{
        {"s", QStringLiteral("Evening Dim ☾"), {}},
        {"s", QString(QStringLiteral("nul") + QChar(0) + QStringLiteral("in")), QStringLiteral("nul\uFFFDin")},
        {"b", true, {}},
        {"i", -7, {}},
        {"u", 7u, {}},
        {"x", qlonglong(-1099511627776), {}},
        {"t", qulonglong(1) << 63, {}},
        {"d", 40.9, {}},
        {"y", QVariant::fromValue(uchar(200)), {}},
        {"as", QStringList{QStringLiteral("lumivo://x"), QString()}, {}},
        {"ay", QByteArray("\0\1\2", 3), {}},
        {"a{sv}", nested, {}},
        {"aa{sv}", QVariant::fromValue(maps), QVariantList{nested, QVariantMap{{QStringLiteral("t"), true}}}},
        {"v", QVariant::fromValue(maps), QVariantList{nested, QVariantMap{{QStringLiteral("t"), true}}}},
        {"av", QVariantList{1, QStringLiteral("two")}, {}},
        {"(sx)", QVariantList{QStringLiteral("s"), qlonglong(5)}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.signature.constData());
        DBusMessage* message = dbus_message_new_method_call("com.orvel.Lumivo", "/", "com.orvel.Lumivo.Test", "T");
        ASSERT_TRUE(platform::busvalues::append(message, c.signature, {c.value}));
        EXPECT_STREQ(dbus_message_get_signature(message), c.signature.constData());
        const std::optional<QVariantList> read = platform::busvalues::read(message);
        ASSERT_TRUE(read.has_value());
        ASSERT_EQ(read->size(), 1);
        const QVariant expected = c.readBack.isValid() ? c.readBack : c.value;
        EXPECT_EQ(read->front(), expected) << read->front().toString().toStdString();
        EXPECT_EQ(read->front().metaType(), expected.metaType()) << read->front().metaType().name();
        dbus_message_unref(message);
    }
}

TEST(BusValuesTest, WhatDoesNotFitIsRefused)
{
    struct Case {
        QByteArray signature;
        QVariantList values;
    };
    const std::vector<Case> cases{
        {"b", {1}},                          // a number is no Boolean
        {"y", {300}},                        // out of range
        {"a{sv}", {QStringLiteral("text")}}, // no map
        {"as", {42}},                        // no list
        {"v", {QVariant()}},                 // nothing to carry
        {"ss", {QStringLiteral("one")}},     // one short
        {"s", {QStringLiteral("a"), QStringLiteral("b")}}, // one over
        {"(si)", {QVariantList{QStringLiteral("s")}}},     // a field short
        {"o", {QStringLiteral("not a path")}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.signature.constData());
        DBusMessage* message = dbus_message_new_method_call("com.orvel.Lumivo", "/", "com.orvel.Lumivo.Test", "T");
        EXPECT_FALSE(platform::busvalues::append(message, c.signature, c.values));
        dbus_message_unref(message);
    }
    // A file descriptor has no form here.
    DBusMessage* message = dbus_message_new_method_call("com.orvel.Lumivo", "/", "com.orvel.Lumivo.Test", "T");
    const int fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    ASSERT_TRUE(dbus_message_append_args(message, DBUS_TYPE_UNIX_FD, &fd, DBUS_TYPE_INVALID));
    ::close(fd);
    QString why;
    EXPECT_FALSE(platform::busvalues::read(message, &why).has_value());
    EXPECT_FALSE(why.isEmpty());
    dbus_message_unref(message);
}

} // namespace
