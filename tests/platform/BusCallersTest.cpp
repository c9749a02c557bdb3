#include "platform/BusCallers.h"

#include <gtest/gtest.h>

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QElapsedTimer>
#include <QFile>
#include <QHash>
#include <QLocalServer>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QUuid>

#include <memory>
#include <optional>
#include <vector>

#include <unistd.h>

using platform::BusCallers;
using Answer = BusCallers::Answer;
using Kind = BusCallers::Answer::Kind;
using Verdict = BusCallers::Verdict;

namespace platform {

bool operator==(const BusCallers::Answer& a, const BusCallers::Answer& b)
{
    return a.kind == b.kind && a.uid == b.uid;
}

void PrintTo(const BusCallers::Answer& a, std::ostream* os)
{
    *os << (a.kind == Kind::user ? "user " : a.kind == Kind::left ? "left " : "no answer ") << a.uid;
}

} // namespace platform

namespace {

const uint me = uint(::getuid());
const uint someoneElse = me + 1;
// The user another user's programs run as, where this process may start them.
constexpr uint nobody = 65534;
constexpr int waitMs = 10000;

// Serves the event loop without pauses until `done` holds or `waitMs` has passed.
void serveUntil(const std::function<bool()>& done)
{
    QElapsedTimer clock;
    clock.start();
    QTimer tick; // wakes the wait now and then when nothing else comes
    tick.start(50);
    while (!done() && clock.elapsed() < waitMs)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
}

std::optional<Verdict> verdictOf(const QString& sender, uint allowedUid)
{
    QObject context;
    std::optional<Verdict> verdict;
    BusCallers::check(sender, allowedUid, &context, [&verdict](Verdict v) { verdict = v; });
    serveUntil([&] { return verdict.has_value(); });
    return verdict;
}

std::optional<Answer> answerOf(const QString& name)
{
    QObject context;
    std::optional<Answer> answer;
    BusCallers::askBus(name, &context, [&answer](Answer a) { answer = a; });
    serveUntil([&] { return answer.has_value(); });
    return answer;
}

class BusCallersTest : public ::testing::Test {
protected:
    void TearDown() override
    {
        BusCallers::setLookupForTesting({});
        BusCallers::setBusOwnerForTesting({});
    }
};

// A lookup that answers every question at once.
BusCallers::Lookup answering(Answer answer)
{
    return [answer](const QString&, const std::function<void(Answer)>& reply) { reply(answer); };
}

// A bus daemon of the test's own, its configuration, socket and cookie keyring in a folder of the test's.
// While it runs, this process's session bus address and home name it, so the callers' connection opens
// to it.
class OwnBusDaemon {
public:
    struct Options {
        QString listen; // "%DIR%" stands for the daemon's folder
        QString auth;   // a mechanism, or empty for the daemon's default
        bool admitOtherUsers = false;
    };

    explicit OwnBusDaemon(const Options& options)
    {
        const QString listen = QString(options.listen).replace(QLatin1String("%DIR%"), dir.path());
        QFile config(dir.filePath(QStringLiteral("bus.conf")));
        if (!config.open(QIODevice::WriteOnly))
            return;
        config.write(QStringLiteral(R"(<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>%1</listen>
  %2
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
    <allow send_type="method_return" send_requested_reply="false"/>
    <allow send_type="error" send_requested_reply="false"/>
    %3
  </policy>
</busconfig>
)")
                         .arg(listen.toHtmlEscaped(),
                              options.auth.isEmpty() ? QString() : QStringLiteral("<auth>%1</auth>").arg(options.auth),
                              options.admitOtherUsers ? QStringLiteral("<allow user=\"*\"/>") : QString())
                         .toUtf8());
        config.close();
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("HOME"), dir.path());
        daemon.setProcessEnvironment(env);
        daemon.start(QStringLiteral("dbus-daemon"),
                     {QStringLiteral("--nofork"), QStringLiteral("--config-file=") + config.fileName(), QStringLiteral("--print-address")});
        if (!daemon.waitForStarted(waitMs) || !daemon.waitForReadyRead(waitMs))
            return;
        address = QString::fromUtf8(daemon.readLine()).trimmed();
        m_savedAddress = qgetenv("DBUS_SESSION_BUS_ADDRESS");
        m_savedHome = qgetenv("HOME");
        qputenv("DBUS_SESSION_BUS_ADDRESS", address.toUtf8());
        qputenv("HOME", QFile::encodeName(dir.path()));
        BusCallers::setLookupForTesting({});
    }
    ~OwnBusDaemon()
    {
        for (const QString& name : std::as_const(m_connections))
            QDBusConnection::disconnectFromBus(name);
        if (!address.isEmpty()) {
            qputenv("DBUS_SESSION_BUS_ADDRESS", m_savedAddress);
            qputenv("HOME", m_savedHome);
            BusCallers::setLookupForTesting({});
        }
        daemon.terminate();
        daemon.waitForFinished(waitMs);
    }

    bool running() const { return !address.isEmpty(); }

    // A connection of this process, kept under `name` until the daemon ends.
    QDBusConnection connect(const QString& name)
    {
        m_connections.append(name);
        return QDBusConnection::connectToBus(address, name);
    }

    // The unique name of a connection that has left the bus.
    QString connectionThatLeft()
    {
        const QString unique = QDBusConnection::connectToBus(address, QStringLiteral("leaving")).baseService();
        QDBusConnection::disconnectFromBus(QStringLiteral("leaving"));
        QDBusConnection watcher = connect(QStringLiteral("watcher"));
        QTest::qWaitFor([&] { return !watcher.interface()->isServiceRegistered(unique).value(); }, waitMs);
        return unique;
    }

    QTemporaryDir dir;
    QProcess daemon;
    QString address;

private:
    QStringList m_connections;
    QByteArray m_savedAddress;
    QByteArray m_savedHome;
};

// `bus_peer` on the daemon's bus, as another user where this process may start one. Ends when destroyed.
class Peer {
public:
    Peer(const OwnBusDaemon& bus, bool asNobody, const QStringList& args = {})
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), bus.address);
        process.setProcessEnvironment(env);
        if (asNobody)
            process.setChildProcessModifier([] {
                if (::setgid(nobody) != 0 || ::setuid(nobody) != 0)
                    ::_exit(127);
            });
        process.start(QStringLiteral(BUS_PEER), args);
        if (process.waitForReadyRead(waitMs))
            name = QString::fromUtf8(process.readLine()).trimmed();
    }
    ~Peer()
    {
        process.closeWriteChannel();
        if (!process.waitForFinished(waitMs))
            process.kill();
    }

    QProcess process;
    QString name;
};

} // namespace

// Who a caller is, from what the bus answers and, for a caller it cannot answer for, who runs the bus.
TEST_F(BusCallersTest, VerdictFromTheAnswerAndTheBussOwner)
{
    struct Case {
        const char* what;
        Answer answer;
        std::optional<uint> busOwner;
        Verdict verdict;
    };
    const std::vector<Case> cases{
        {"the same user", {Kind::user, me}, me, Verdict::sameUser},
        {"the same user on another's bus", {Kind::user, me}, someoneElse, Verdict::sameUser},
        {"another user", {Kind::user, someoneElse}, me, Verdict::anotherUser},
        {"left, on a bus of this user", {Kind::left, 0}, me, Verdict::sameUser},
        {"left, on another's bus", {Kind::left, 0}, someoneElse, Verdict::unknown},
        {"left, on a bus of unknown owner", {Kind::left, 0}, std::nullopt, Verdict::unknown},
        {"no answer, on a bus of this user", {Kind::noAnswer, 0}, me, Verdict::unknown},
        {"no answer, on a bus of unknown owner", {Kind::noAnswer, 0}, std::nullopt, Verdict::unknown},
    };
    for (const Case& c : cases) {
        BusCallers::setLookupForTesting(answering(c.answer));
        BusCallers::setBusOwnerForTesting([owner = c.busOwner] { return owner; });
        EXPECT_EQ(verdictOf(QStringLiteral(":1.7"), me), c.verdict) << c.what;
    }
    // A bus object that serves another user (as tests make them) refuses its own user alike.
    BusCallers::setLookupForTesting(answering({Kind::left, 0}));
    BusCallers::setBusOwnerForTesting([] { return std::optional<uint>(me); });
    EXPECT_EQ(verdictOf(QStringLiteral(":1.7"), someoneElse), Verdict::anotherUser);
    EXPECT_EQ(verdictOf(QString(), me), Verdict::unknown) << "a message without a sender";
}

// Each connection is asked about once; a question left unanswered is asked again.
TEST_F(BusCallersTest, EachConnectionIsAskedAboutOnce)
{
    QHash<QString, int> asked;
    BusCallers::setLookupForTesting([&asked](const QString& sender, const std::function<void(Answer)>& reply) {
        ++asked[sender];
        if (sender == QLatin1String(":1.3"))
            reply({Kind::noAnswer, 0});
        else
            reply(sender == QLatin1String(":1.2") ? Answer{Kind::left, 0} : Answer{Kind::user, me});
    });
    for (int i = 0; i < 100; ++i)
        for (const char* sender : {":1.1", ":1.2", ":1.3"})
            verdictOf(QString::fromLatin1(sender), me);
    EXPECT_EQ(asked.value(QStringLiteral(":1.1")), 1);
    EXPECT_EQ(asked.value(QStringLiteral(":1.2")), 1) << "a name that left never comes back";
    EXPECT_EQ(asked.value(QStringLiteral(":1.3")), 100);
}

// Checks that come while the bus has not answered yet share its one answer, and get their verdicts in
// the order they came; one whose context went gets none.
TEST_F(BusCallersTest, ChecksWaitingForTheBusShareItsAnswerInOrder)
{
    std::vector<std::function<void(Answer)>> held;
    BusCallers::setLookupForTesting([&held](const QString&, std::function<void(Answer)> reply) { held.push_back(std::move(reply)); });
    QObject context;
    auto gone = std::make_unique<QObject>();
    QStringList verdicts;
    const auto record = [&verdicts](const char* what) {
        return [&verdicts, what](Verdict v) { verdicts.append(QStringLiteral("%1 %2").arg(QLatin1String(what)).arg(int(v))); };
    };
    BusCallers::check(QStringLiteral(":1.9"), me, &context, record("first"));
    BusCallers::check(QStringLiteral(":1.9"), someoneElse, gone.get(), record("gone"));
    BusCallers::check(QStringLiteral(":1.9"), someoneElse, &context, record("second"));
    BusCallers::check(QStringLiteral(":1.9"), me, &context, record("third"));
    gone.reset();
    EXPECT_TRUE(verdicts.isEmpty()) << "nothing is decided before the bus answers";
    ASSERT_EQ(held.size(), 1u) << "one question for them all";
    held.front()({Kind::user, me});
    EXPECT_EQ(verdicts, (QStringList{QStringLiteral("first %1").arg(int(Verdict::sameUser)),
                                     QStringLiteral("second %1").arg(int(Verdict::anotherUser)),
                                     QStringLiteral("third %1").arg(int(Verdict::sameUser))}));
}

// The callers' check against a real bus daemon on each kind of address: the daemon's library speaks the
// address forms and authentication mechanisms, and the daemon answers for its own user too.
TEST_F(BusCallersTest, TheBusDaemonAnswersOnEveryKindOfAddress)
{
    struct Case {
        const char* what;
        QString listen;
        QString auth;
    };
    const std::vector<Case> cases{
        {"a socket by path", QStringLiteral("unix:path=%DIR%/bus%20socket"), QString()},
        {"an abstract socket", QStringLiteral("unix:abstract=/tmp/lumivo-test-") + QUuid::createUuid().toString(QUuid::Id128), QString()},
        {"tcp on the loopback with cookies", QStringLiteral("tcp:host=127.0.0.1,bind=127.0.0.1,port=0"), QStringLiteral("DBUS_COOKIE_SHA1")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        OwnBusDaemon bus({c.listen, c.auth});
        ASSERT_TRUE(bus.running()) << bus.daemon.readAllStandardError().toStdString();
        const QDBusConnection client = bus.connect(QStringLiteral("client"));
        ASSERT_TRUE(client.isConnected()) << client.lastError().message().toStdString();

        EXPECT_EQ(answerOf(QStringLiteral("org.freedesktop.DBus")), (Answer{Kind::user, me})) << "the daemon runs as this user";
        EXPECT_EQ(answerOf(client.baseService()), (Answer{Kind::user, me}));
        EXPECT_EQ(verdictOf(client.baseService(), me), Verdict::sameUser);
        EXPECT_EQ(verdictOf(client.baseService(), someoneElse), Verdict::anotherUser);
        // Gone before it could be asked, as `gdbus emit` is: this user's bus admits only this user.
        const QString left = bus.connectionThatLeft();
        EXPECT_EQ(answerOf(left), (Answer{Kind::left, 0}));
        EXPECT_EQ(verdictOf(left, me), Verdict::sameUser);
        EXPECT_FALSE(BusCallers::askingConnectionName().isEmpty());
    }
}

// On a bus configured to admit other users, another user's connection is told apart and named.
TEST_F(BusCallersTest, AnotherUsersConnectionOnABusThatAdmitsOthers)
{
    if (me != 0)
        GTEST_SKIP() << "running a process as another user needs root";
    OwnBusDaemon bus({QStringLiteral("unix:abstract=/tmp/lumivo-test-") + QUuid::createUuid().toString(QUuid::Id128), QString(), true});
    ASSERT_TRUE(bus.running()) << bus.daemon.readAllStandardError().toStdString();
    Peer other(bus, true);
    ASSERT_TRUE(other.name.startsWith(QLatin1Char(':'))) << other.process.readAllStandardError().toStdString();

    EXPECT_EQ(answerOf(other.name), (Answer{Kind::user, nobody}));
    testing::internal::CaptureStdout();
    QObject context;
    std::optional<Verdict> verdict;
    BusCallers::admit(other.name, me, BusCallers::requestWording(QStringLiteral("[Test]")), &context, [&](Verdict v) { verdict = v; });
    serveUntil([&] { return verdict.has_value(); });
    EXPECT_EQ(QString::fromStdString(testing::internal::GetCapturedStdout()),
              QStringLiteral("[Test] Refused a request from another user (uid %1)\n").arg(nobody));
    EXPECT_EQ(verdict, Verdict::anotherUser);
}

// Another connection sends the asking connection replies nobody asked for, with the serials of its
// questions, each claiming a user that is not the peer's: only the daemon's answers count. On a bus
// that admits others this peer runs as another user where it can, as a hostile one would.
TEST_F(BusCallersTest, RepliesFromAnyoneButTheBusDaemonAreIgnored)
{
    const bool asNobody = me == 0;
    const uint peerUid = asNobody ? nobody : me;
    const uint forgedUid = asNobody ? me : someoneElse;
    OwnBusDaemon bus({QStringLiteral("unix:abstract=/tmp/lumivo-test-") + QUuid::createUuid().toString(QUuid::Id128), QString(), true});
    ASSERT_TRUE(bus.running()) << bus.daemon.readAllStandardError().toStdString();
    // Opens the asking connection: Hello, the daemon's own user, then this question.
    ASSERT_EQ(answerOf(QStringLiteral("org.freedesktop.DBus")), (Answer{Kind::user, me}));
    const QString asker = BusCallers::askingConnectionName();
    ASSERT_FALSE(asker.isEmpty());
    Peer forger(bus, asNobody, {QStringLiteral("forge"), asker, QString::number(forgedUid)});
    ASSERT_TRUE(forger.name.startsWith(QLatin1Char(':'))) << forger.process.readAllStandardError().toStdString();

    // The library numbers a connection's messages from 1: the next question is the fourth.
    for (uint serial = 4; serial < 54; ++serial) {
        forger.process.write(QByteArray::number(serial - 1) + '\n');
        forger.process.waitForBytesWritten(waitMs);
        QTest::qWait(5); // the forged replies are on their way before the question
        EXPECT_EQ(answerOf(forger.name), (Answer{Kind::user, peerUid})) << "question " << serial;
    }
    forger.process.write(QByteArray::number(53) + '\n');
    EXPECT_EQ(verdictOf(forger.name, me), asNobody ? Verdict::anotherUser : Verdict::sameUser);
}

namespace {

// The asking connection's time-outs that run now.
int runningTimeouts()
{
    int running = 0;
    for (const QTimer* timer : QCoreApplication::instance()->findChildren<QTimer*>(QStringLiteral("BusAsker.timeout")))
        running += timer->isActive() ? 1 : 0;
    return running;
}

} // namespace

// A question's 2 s time-out runs while it waits and no longer: an answer stops it, so a request wakes
// nothing later. A bus that never answers (a socket that takes the connection and says nothing) still
// gets no answer after it.
TEST_F(BusCallersTest, AQuestionsTimeOutRunsUntilItsAnswer)
{
    OwnBusDaemon bus({QStringLiteral("unix:path=%DIR%/bus"), QString()});
    ASSERT_TRUE(bus.running()) << bus.daemon.readAllStandardError().toStdString();
    const QDBusConnection client = bus.connect(QStringLiteral("client"));
    ASSERT_TRUE(client.isConnected());
    QObject context;
    std::vector<Answer> answers;
    for (const QString& name : {QStringLiteral("org.freedesktop.DBus"), client.baseService()})
        BusCallers::askBus(name, &context, [&answers](Answer a) { answers.push_back(a); });
    EXPECT_EQ(runningTimeouts(), 1) << "one timer for the questions that wait";
    serveUntil([&] { return answers.size() == 2; });
    ASSERT_EQ(answers.size(), 2u);
    EXPECT_EQ(answers[0], (Answer{Kind::user, me}));
    EXPECT_EQ(answers[1], (Answer{Kind::user, me}));
    EXPECT_EQ(runningTimeouts(), 0) << "answered questions leave no timer running";

    QTemporaryDir dir;
    QLocalServer silent;
    ASSERT_TRUE(silent.listen(dir.filePath(QStringLiteral("silent"))));
    const QByteArray savedAddress = qgetenv("DBUS_SESSION_BUS_ADDRESS");
    qputenv("DBUS_SESSION_BUS_ADDRESS", QByteArray("unix:path=") + QFile::encodeName(silent.fullServerName()));
    BusCallers::setLookupForTesting({});
    std::optional<Answer> answer;
    BusCallers::askBus(client.baseService(), &context, [&answer](Answer a) { answer = a; });
    EXPECT_EQ(runningTimeouts(), 1);
    serveUntil([&] { return answer.has_value(); });
    qputenv("DBUS_SESSION_BUS_ADDRESS", savedAddress);
    BusCallers::setLookupForTesting({});
    EXPECT_EQ(answer, (Answer{Kind::noAnswer, 0})) << "a bus that says nothing times out";
    EXPECT_EQ(runningTimeouts(), 0);
}
