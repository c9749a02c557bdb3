#include "platform/BusCallers.h"

#include <gtest/gtest.h>

#include <QDBusConnection>
#include <QFile>
#include <QHash>
#include <QTemporaryDir>
#include <QUuid>

#include <cstddef>
#include <cstring>
#include <vector>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

using platform::BusCallers;
using Kind = BusCallers::Answer::Kind;
using Verdict = BusCallers::Verdict;

namespace {

const uint me = uint(::getuid());
const uint someoneElse = me + 1;

class BusCallersTest : public ::testing::Test {
protected:
    void TearDown() override
    {
        BusCallers::setLookupForTesting({});
        BusCallers::setBusOwnerForTesting({});
    }
};

// A listening local socket of this process, by path or in the abstract namespace.
struct Listener {
    explicit Listener(const QByteArray& name, bool abstract)
    {
        fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        const size_t offset = abstract ? 1 : 0;
        std::memcpy(address.sun_path + offset, name.constData(), size_t(name.size()));
        const auto length = socklen_t(offsetof(sockaddr_un, sun_path) + offset + size_t(name.size()) + (abstract ? 0 : 1));
        listening = fd >= 0 && ::bind(fd, reinterpret_cast<const sockaddr*>(&address), length) == 0 && ::listen(fd, 4) == 0;
    }
    ~Listener()
    {
        if (fd >= 0)
            ::close(fd);
    }
    int fd = -1;
    bool listening = false;
};

} // namespace

// Who a caller is, from what the bus answers and, for a caller it cannot answer for, who runs the bus.
TEST_F(BusCallersTest, VerdictFromTheAnswerAndTheBussOwner)
{
    struct Case {
        const char* what;
        BusCallers::Answer answer;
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
        {"no answer, on a bus of this user", {Kind::noAnswer, 0}, me, Verdict::sameUser},
        {"no answer, on a bus of unknown owner", {Kind::noAnswer, 0}, std::nullopt, Verdict::unknown},
    };
    for (const Case& c : cases) {
        BusCallers::setLookupForTesting([answer = c.answer](const QString&) { return answer; });
        BusCallers::setBusOwnerForTesting([owner = c.busOwner] { return owner; });
        EXPECT_EQ(BusCallers::check(QStringLiteral(":1.7"), me), c.verdict) << c.what;
    }
    // A bus object that serves another user (as tests make them) refuses its own user alike.
    BusCallers::setLookupForTesting([](const QString&) { return BusCallers::Answer{Kind::left, 0}; });
    BusCallers::setBusOwnerForTesting([] { return std::optional<uint>(me); });
    EXPECT_EQ(BusCallers::check(QStringLiteral(":1.7"), someoneElse), Verdict::anotherUser);
    EXPECT_EQ(BusCallers::check(QString(), me), Verdict::unknown) << "a message without a sender";
}

// Each connection is asked about once; a question left unanswered is asked again.
TEST_F(BusCallersTest, EachConnectionIsAskedAboutOnce)
{
    QHash<QString, int> asked;
    BusCallers::setLookupForTesting([&asked](const QString& sender) {
        ++asked[sender];
        if (sender == QLatin1String(":1.3"))
            return BusCallers::Answer{Kind::noAnswer, 0};
        return sender == QLatin1String(":1.2") ? BusCallers::Answer{Kind::left, 0} : BusCallers::Answer{Kind::user, me};
    });
    for (int i = 0; i < 100; ++i)
        for (const char* sender : {":1.1", ":1.2", ":1.3"})
            BusCallers::check(QString::fromLatin1(sender), me);
    EXPECT_EQ(asked.value(QStringLiteral(":1.1")), 1);
    EXPECT_EQ(asked.value(QStringLiteral(":1.2")), 1) << "a name that left never comes back";
    EXPECT_EQ(asked.value(QStringLiteral(":1.3")), 100);
}

TEST_F(BusCallersTest, TheBusAnswersForItsConnections)
{
    const QString own = QDBusConnection::sessionBus().baseService();
    ASSERT_FALSE(own.isEmpty()) << "no session bus";
    const BusCallers::Answer mine = BusCallers::askBus(own);
    EXPECT_EQ(mine.kind, Kind::user);
    EXPECT_EQ(mine.uid, me);
    EXPECT_EQ(BusCallers::askBus(QStringLiteral(":1.999999")).kind, Kind::left);
    // The test's own bus runs as this user.
    EXPECT_EQ(BusCallers::busOwnerUid(), std::optional<uint>(me));
}

TEST_F(BusCallersTest, TheOwnerOfALocalSocketOfAnAddress)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QByteArray path = QFile::encodeName(dir.filePath(QStringLiteral("bus socket")));
    const QByteArray abstractName = "/tmp/lumivo-test-" + QUuid::createUuid().toByteArray(QUuid::Id128);
    const Listener byPath(path, false);
    const Listener inAbstract(abstractName, true);
    const Listener runtime(QFile::encodeName(dir.filePath(QStringLiteral("bus"))), false);
    ASSERT_TRUE(byPath.listening && inAbstract.listening && runtime.listening);
    const QByteArray escapedPath = QByteArray(path).replace(" ", "%20");
    const QByteArray runtimeDir = qgetenv("XDG_RUNTIME_DIR");
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(dir.path()));

    struct Case {
        QByteArray address;
        std::optional<uint> owner;
    };
    const std::vector<Case> cases{
        {"unix:path=" + escapedPath, me},
        {"unix:path=" + escapedPath + ",guid=0123456789abcdef0123456789abcdef", me},
        {"unix:abstract=" + abstractName + ",guid=0123456789abcdef0123456789abcdef", me},
        {"unix:runtime=yes", me},
        {"unix:path=" + escapedPath + "-gone;unix:abstract=" + abstractName, me},
        {"tcp:host=127.0.0.1,port=1;unix:path=" + escapedPath, me},
        {"tcp:host=127.0.0.1,port=1", std::nullopt},
        {"unix:path=" + escapedPath + "-gone", std::nullopt},
        {"unix:path=" + QByteArray(200, 'x'), std::nullopt},
        {"unix:", std::nullopt},
        {"", std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(BusCallers::socketOwnerUid(c.address), c.owner) << c.address.toStdString();
    if (runtimeDir.isNull())
        qunsetenv("XDG_RUNTIME_DIR");
    else
        qputenv("XDG_RUNTIME_DIR", runtimeDir);
}
