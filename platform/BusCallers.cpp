#include "platform/BusCallers.h"

#include "platform/Console.h"

#include <QCoreApplication>
#include <QHash>
#include <QMap>
#include <QSet>
#include <QTimer>

#include <cstddef>
#include <cstring>
#include <mutex>

#include <sys/socket.h>
#include <sys/un.h>
#include <poll.h>
#include <unistd.h>
#include <cerrno>

namespace platform {

namespace {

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

namespace {

// A connected socket to the first local socket of a D-Bus address that takes a connection, or -1.
int connectToBusSocket(const QByteArray& address, bool nonBlocking)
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
        const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | (nonBlocking ? SOCK_NONBLOCK : 0), 0);
        if (fd < 0)
            continue;
        if (::connect(fd, reinterpret_cast<const sockaddr*>(&socketAddress), length) == 0)
            return fd;
        ::close(fd);
    }
    return -1;
}

QByteArray sessionBusAddress()
{
    QByteArray address = qgetenv("DBUS_SESSION_BUS_ADDRESS");
    if (address.isEmpty() && !qgetenv("XDG_RUNTIME_DIR").isEmpty())
        address = "unix:runtime=yes";
    return address;
}

// One question to the bus daemon over a socket of our own, spoken in the bus's wire format. Qt's bus
// connections are all served by one thread of Qt's; a blocking call on any of them from here toggles
// that thread's socket notifiers from the wrong thread and can leave a connection deaf for good.
class WireAsker {
public:
    ~WireAsker() { closeSocket(); }

    BusCallers::Answer ask(const QString& sender)
    {
        std::lock_guard lock(m_mutex);
        if (m_fd < 0 && !open())
            return {};
        const quint32 serial = m_serial++;
        QByteArray body;
        appendString(body, sender.toUtf8());
        if (!sendAll(methodCall(serial, "GetConnectionUnixUser", "s", body))) {
            closeSocket();
            return {};
        }
        for (;;) {
            Message reply;
            if (!readMessage(reply)) {
                closeSocket();
                return {};
            }
            if (reply.replySerial != serial)
                continue;
            if (reply.type == 2 && reply.body.size() >= 4)
                return {BusCallers::Answer::Kind::user, read32(reply.body, 0, reply.little)};
            if (reply.type == 3 && reply.errorName == "org.freedesktop.DBus.Error.NameHasNoOwner")
                return {BusCallers::Answer::Kind::left, 0};
            return {};
        }
    }

private:
    struct Message {
        int type = 0;
        bool little = true;
        quint32 replySerial = 0;
        QByteArray errorName;
        QByteArray body;
    };

    static void pad(QByteArray& out, int alignment)
    {
        while (out.size() % alignment)
            out.append('\0');
    }
    static void append32(QByteArray& out, quint32 value)
    {
        pad(out, 4);
        const char bytes[4] = {char(value & 0xff), char((value >> 8) & 0xff), char((value >> 16) & 0xff), char(value >> 24)};
        out.append(bytes, 4);
    }
    static void appendString(QByteArray& out, const QByteArray& text)
    {
        append32(out, quint32(text.size()));
        out.append(text);
        out.append('\0');
    }
    static void appendField(QByteArray& out, char code, char type, const QByteArray& text)
    {
        pad(out, 8);
        out.append(code);
        out.append('\1');
        out.append(type);
        out.append('\0');
        if (type == 'g') {
            out.append(char(text.size()));
            out.append(text);
            out.append('\0');
        } else {
            appendString(out, text);
        }
    }
    static quint32 read32(const QByteArray& data, qsizetype at, bool little)
    {
        const auto b = [&](qsizetype i) { return quint32(quint8(data.at(at + i))); };
        return little ? b(0) | b(1) << 8 | b(2) << 16 | b(3) << 24 : b(3) | b(2) << 8 | b(1) << 16 | b(0) << 24;
    }

    QByteArray methodCall(quint32 serial, const QByteArray& member, const QByteArray& signature, const QByteArray& body)
    {
        QByteArray fields;
        appendField(fields, 1, 'o', "/org/freedesktop/DBus");
        appendField(fields, 2, 's', "org.freedesktop.DBus");
        appendField(fields, 3, 's', member);
        appendField(fields, 6, 's', "org.freedesktop.DBus");
        if (!signature.isEmpty())
            appendField(fields, 8, 'g', signature);
        QByteArray out("l\1\0\1", 4);
        append32(out, quint32(body.size()));
        append32(out, serial);
        append32(out, quint32(fields.size()));
        out.append(fields);
        pad(out, 8);
        out.append(body);
        return out;
    }

    bool waitFor(short events)
    {
        pollfd p{m_fd, events, 0};
        return ::poll(&p, 1, lookupTimeoutMs) == 1 && (p.revents & events);
    }
    // Moves `size` bytes in either direction, each step within the time limit.
    template <typename Step>
    bool transfer(qsizetype size, short events, Step step)
    {
        qsizetype done = 0;
        while (done < size) {
            if (!waitFor(events))
                return false;
            const ssize_t n = step(done);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                return false;
            done += n;
        }
        return true;
    }
    bool sendAll(const QByteArray& data)
    {
        return transfer(data.size(), POLLOUT, [&](qsizetype done) {
            return ::send(m_fd, data.constData() + done, size_t(data.size() - done), MSG_NOSIGNAL);
        });
    }
    bool readExactly(QByteArray& out, qsizetype size)
    {
        out.resize(size);
        return transfer(size, POLLIN, [&](qsizetype done) { return ::recv(m_fd, out.data() + done, size_t(size - done), 0); });
    }
    bool readLine(QByteArray& line)
    {
        line.clear();
        char c = 0;
        while (line.size() < 1024) {
            QByteArray one;
            if (!readExactly(one, 1))
                return false;
            c = one.at(0);
            if (c == '\n')
                return true;
            line.append(c);
        }
        return false;
    }
    bool readMessage(Message& message)
    {
        QByteArray fixed;
        if (!readExactly(fixed, 16))
            return false;
        message.little = fixed.at(0) == 'l';
        message.type = quint8(fixed.at(1));
        const quint32 bodyLength = read32(fixed, 4, message.little);
        const quint32 fieldsLength = read32(fixed, 12, message.little);
        // The daemon's replies to us are small; anything larger is not a conversation we started.
        constexpr quint32 largest = 1 << 20;
        if (bodyLength > largest || fieldsLength > largest)
            return false;
        const qsizetype padded = (qsizetype(fieldsLength) + 7) / 8 * 8;
        QByteArray fields;
        if (!readExactly(fields, padded) || !readExactly(message.body, qsizetype(bodyLength)))
            return false;
        fields.truncate(qsizetype(fieldsLength));
        // Offsets in the header count from the message's start: the fields begin at 16, already aligned.
        qsizetype at = 0;
        const auto align = [&at](int to) { at = (at + to - 1) / to * to; };
        while (at < fields.size()) {
            align(8);
            if (at + 4 > fields.size())
                return false;
            const char code = fields.at(at);
            const int signatureLength = quint8(fields.at(at + 1));
            if (signatureLength != 1)
                return false;
            const char type = fields.at(at + 2);
            at += 4;
            if (type == 'u') {
                align(4);
                if (at + 4 > fields.size())
                    return false;
                if (code == 5)
                    message.replySerial = read32(fields, at, message.little);
                at += 4;
            } else if (type == 's' || type == 'o') {
                align(4);
                if (at + 4 > fields.size())
                    return false;
                const quint32 length = read32(fields, at, message.little);
                if (at + 4 + qsizetype(length) + 1 > fields.size())
                    return false;
                if (code == 4)
                    message.errorName = fields.mid(at + 4, qsizetype(length));
                at += 4 + qsizetype(length) + 1;
            } else if (type == 'g') {
                const int length = quint8(fields.at(at));
                at += 1 + length + 1;
            } else {
                return false;
            }
        }
        return true;
    }

    bool open()
    {
        m_fd = connectToBusSocket(sessionBusAddress(), false);
        if (m_fd < 0)
            return false;
        const QByteArray uid = QByteArray::number(uint(::getuid())).toHex();
        QByteArray line;
        if (!sendAll(QByteArray(1, '\0') + "AUTH EXTERNAL " + uid + "\r\n") || !readLine(line) || !line.startsWith("OK ")
            || !sendAll("BEGIN\r\n")) {
            closeSocket();
            return false;
        }
        m_serial = 1;
        const quint32 hello = m_serial++;
        if (!sendAll(methodCall(hello, "Hello", {}, {}))) {
            closeSocket();
            return false;
        }
        return true;
    }
    void closeSocket()
    {
        if (m_fd >= 0)
            ::close(m_fd);
        m_fd = -1;
    }

    std::mutex m_mutex;
    int m_fd = -1;
    quint32 m_serial = 1;
};

WireAsker& wireAsker()
{
    static WireAsker asker;
    return asker;
}

} // namespace

std::optional<uint> BusCallers::socketOwnerUid(const QByteArray& address)
{
    // Without blocking: a bus too busy to take a connection leaves the question unanswered.
    const int fd = connectToBusSocket(address, true);
    if (fd < 0)
        return std::nullopt;
    std::optional<uint> uid;
    ucred credentials{};
    socklen_t size = sizeof credentials;
    if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &credentials, &size) == 0)
        uid = uint(credentials.uid);
    ::close(fd);
    return uid;
}

BusCallers::Answer BusCallers::askBus(const QString& sender)
{
    return wireAsker().ask(sender);
}

std::optional<uint> BusCallers::busOwnerUid()
{
    static const std::optional<uint> owner = socketOwnerUid(sessionBusAddress());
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
