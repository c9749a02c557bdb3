#include "platform/BusCallers.h"

#include "platform/Console.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QHash>
#include <QMap>
#include <QSet>
#include <QTimer>

#include <cstddef>
#include <cstring>
#include <mutex>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace platform {

namespace {

constexpr const char* lookupConnectionName = "lumivo-bus-callers";
// The bus answers at once; only a stuck bus runs into this.
constexpr int lookupTimeoutMs = 2000;
constexpr int refusalCountDelayMs = 5000;
// Unique names are never reused, so forgetting them all now and then only costs one question each.
constexpr qsizetype mostRemembered = 4096;

struct PendingCount {
    QString line; // %1: count, %2: sender
    QString sender;
    int count = 0;
};

struct CallerState {
    std::mutex mutex;
    QHash<QString, BusCallers::Answer> known;
    BusCallers::Lookup lookup;
    BusCallers::OwnerLookup owner;
    // Keyed by the wording's count line and the sender, so each kind of refusal is said once per sender.
    QSet<QString> said;
    QMap<QString, PendingCount> pending;
    bool countsScheduled = false;
};

CallerState& callerState()
{
    static CallerState s;
    return s;
}

// Called with the mutex held.
void forgetAll(CallerState& s)
{
    s.known.clear();
    s.said.clear();
    s.pending.clear();
}

BusCallers::Answer answerFor(const QString& sender)
{
    CallerState& s = callerState();
    BusCallers::Lookup lookup;
    {
        std::lock_guard lock(s.mutex);
        if (const auto found = s.known.constFind(sender); found != s.known.cend())
            return *found;
        lookup = s.lookup;
    }
    // Asked outside the lock: a slow answer holds up no other asker.
    const BusCallers::Answer answer = lookup ? lookup(sender) : BusCallers::askBus(sender);
    if (answer.kind != BusCallers::Answer::Kind::noAnswer) {
        std::lock_guard lock(s.mutex);
        if (s.known.size() >= mostRemembered)
            s.known.clear();
        s.known.insert(sender, answer);
    }
    return answer;
}

std::optional<uint> ownerUid()
{
    BusCallers::OwnerLookup owner;
    {
        std::lock_guard lock(callerState().mutex);
        owner = callerState().owner;
    }
    return owner ? owner() : BusCallers::busOwnerUid();
}

struct CallerDecision {
    BusCallers::Verdict verdict = BusCallers::Verdict::unknown;
    std::optional<uint> uid;
};

CallerDecision decideCaller(const QString& sender, uint allowedUid)
{
    if (sender.isEmpty())
        return {};
    const BusCallers::Answer answer = answerFor(sender);
    std::optional<uint> uid;
    if (answer.kind == BusCallers::Answer::Kind::user)
        uid = answer.uid;
    else if (const auto owner = ownerUid(); owner && *owner == uint(::getuid()))
        uid = *owner;
    if (!uid)
        return {};
    return {*uid == allowedUid ? BusCallers::Verdict::sameUser : BusCallers::Verdict::anotherUser, uid};
}

} // namespace

std::optional<uint> BusCallers::socketOwnerUid(const QByteArray& address)
{
    for (const QByteArray& entry : address.split(';')) {
        if (!entry.startsWith("unix:"))
            continue;
        QByteArray path;
        bool abstract = false;
        for (const QByteArray& pair : entry.mid(5).split(',')) {
            const qsizetype equals = pair.indexOf('=');
            const QByteArray key = pair.left(equals);
            const QByteArray value = QByteArray::fromPercentEncoding(pair.mid(equals + 1));
            if (key == "path" || key == "abstract") {
                path = value;
                abstract = key == "abstract";
            } else if (key == "runtime" && value == "yes") {
                path = qgetenv("XDG_RUNTIME_DIR") + "/bus";
            }
        }
        sockaddr_un socketAddress{};
        socketAddress.sun_family = AF_UNIX;
        const size_t offset = abstract ? 1 : 0;
        if (path.isEmpty() || offset + size_t(path.size()) >= sizeof socketAddress.sun_path)
            continue;
        std::memcpy(socketAddress.sun_path + offset, path.constData(), size_t(path.size()));
        const auto length = socklen_t(offsetof(sockaddr_un, sun_path) + offset + size_t(path.size()) + (abstract ? 0 : 1));
        // Without blocking: a bus too busy to take a connection leaves the question unanswered.
        const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        if (fd < 0)
            continue;
        std::optional<uint> uid;
        ucred credentials{};
        socklen_t size = sizeof credentials;
        if (::connect(fd, reinterpret_cast<const sockaddr*>(&socketAddress), length) == 0
            && ::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &credentials, &size) == 0)
            uid = uint(credentials.uid);
        ::close(fd);
        if (uid)
            return uid;
    }
    return std::nullopt;
}

BusCallers::Answer BusCallers::askBus(const QString& sender)
{
    QDBusConnection bus = QDBusConnection::connectToBus(QDBusConnection::SessionBus, QString::fromLatin1(lookupConnectionName));
    if (!bus.isConnected())
        return {};
    QDBusMessage call = QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
                                                       QStringLiteral("org.freedesktop.DBus"), QStringLiteral("GetConnectionUnixUser"));
    call << sender;
    const QDBusMessage reply = bus.call(call, QDBus::Block, lookupTimeoutMs);
    if (reply.type() == QDBusMessage::ReplyMessage && reply.arguments().size() == 1) {
        bool ok = false;
        const uint uid = reply.arguments().constFirst().toUInt(&ok);
        if (ok)
            return {Answer::Kind::user, uid};
    }
    if (reply.type() == QDBusMessage::ErrorMessage && reply.errorName() == QLatin1String("org.freedesktop.DBus.Error.NameHasNoOwner"))
        return {Answer::Kind::left, 0};
    return {};
}

std::optional<uint> BusCallers::busOwnerUid()
{
    static const std::optional<uint> owner = [] {
        QByteArray address = qgetenv("DBUS_SESSION_BUS_ADDRESS");
        if (address.isEmpty() && !qgetenv("XDG_RUNTIME_DIR").isEmpty())
            address = "unix:runtime=yes";
        return socketOwnerUid(address);
    }();
    return owner;
}

BusCallers::Verdict BusCallers::check(const QString& sender, uint allowedUid)
{
    return decideCaller(sender, allowedUid).verdict;
}

BusCallers::Verdict BusCallers::admit(const QString& sender, uint allowedUid, const Wording& wording)
{
    const CallerDecision decision = decideCaller(sender, allowedUid);
    if (decision.verdict == Verdict::sameUser)
        return decision.verdict;
    CallerState& s = callerState();
    QString line;
    bool schedule = false;
    {
        std::lock_guard lock(s.mutex);
        const QString key = wording.more + QLatin1Char('\n') + sender;
        if (s.said.contains(key)) {
            PendingCount& pending = s.pending[key];
            pending.line = wording.more;
            pending.sender = sender;
            ++pending.count;
            schedule = !s.countsScheduled;
            s.countsScheduled = true;
        } else {
            if (s.said.size() >= mostRemembered)
                s.said.clear();
            s.said.insert(key);
            line = decision.verdict == Verdict::anotherUser ? wording.anotherUser + QStringLiteral(" (uid %1)").arg(*decision.uid)
                                                            : wording.unknownUser;
        }
    }
    if (!line.isEmpty())
        printLine(line);
    if (schedule && QCoreApplication::instance())
        QTimer::singleShot(refusalCountDelayMs, QCoreApplication::instance(), [] { sayRefusalCounts(); });
    return decision.verdict;
}

void BusCallers::sayRefusalCounts()
{
    QStringList lines;
    {
        std::lock_guard lock(callerState().mutex);
        for (const PendingCount& pending : std::as_const(callerState().pending))
            lines.append(pending.line.arg(QString::number(pending.count), pending.sender));
        callerState().pending.clear();
        callerState().countsScheduled = false;
    }
    for (const QString& line : std::as_const(lines))
        printLine(line);
}

BusCallers::Wording BusCallers::requestWording(const QString& prefix)
{
    return {prefix + QStringLiteral(" Refused a request from another user"),
            prefix + QStringLiteral(" Refused a request: the bus could not tell which user sent it"),
            prefix + QStringLiteral(" Refused %1 more requests from %2")};
}

void BusCallers::setLookupForTesting(Lookup lookup)
{
    std::lock_guard lock(callerState().mutex);
    callerState().lookup = std::move(lookup);
    forgetAll(callerState());
}

void BusCallers::setBusOwnerForTesting(OwnerLookup owner)
{
    std::lock_guard lock(callerState().mutex);
    callerState().owner = std::move(owner);
    forgetAll(callerState());
}

} // namespace platform
