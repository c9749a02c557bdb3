#include "platform/BusCallers.h"

#include "platform/Console.h"
#include "platform/MainLoopBus.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QHash>
#include <QMap>
#include <QPointer>
#include <QSet>
#include <QTimer>

#include <dbus/dbus.h>

#include <algorithm>
#include <map>
#include <optional>
#include <utility>
#include <vector>

#include <unistd.h>

namespace platform {

namespace {

using Answer = BusCallers::Answer;
using Reply = std::function<void(Answer)>;

// The bus answers at once; only a stuck bus runs into this.
constexpr int lookupTimeoutMs = 2000;
constexpr int refusalCountDelayMs = 5000;
// Unique names are never reused, so forgetting them all now and then only costs one question each.
constexpr qsizetype mostRemembered = 4096;

// Asks the bus daemon over a private connection that this thread's event loop serves. Qt's own connections
// are served by a thread of Qt's, and a call on them that waits from here can leave them deaf; nothing here
// ever waits for the bus. Replies are matched by serial and sender: only the daemon's own count, so a reply
// forged by another connection is dropped and the daemon's still answers.
class BusAsker : public QObject {
public:
    explicit BusAsker(QObject* parent) : QObject(parent), m_bus(new MainLoopBus(this)), m_timeout(new QTimer(this))
    {
        m_timeout->setObjectName(QStringLiteral("BusAsker.timeout"));
        m_timeout->setSingleShot(true);
        connect(m_timeout, &QTimer::timeout, this, [this] {
            std::vector<dbus_uint32_t> due;
            for (const auto& [serial, question] : m_questions)
                if (question.deadline.hasExpired())
                    due.push_back(serial);
            for (const dbus_uint32_t serial : due)
                settle(serial, {});
            armTimeout();
            deliver();
        });
        // Answers run outside the library, so an answerer may do anything, even run an event loop that
        // serves this connection again.
        m_bus->setAfterDispatch([this] { deliver(); });
        connect(m_bus, &MainLoopBus::disconnected, this, [this] { close(); });
    }
    ~BusAsker() override { close(); }

    // `reply` is called later from the event loop, once.
    void ask(const QString& name, Reply reply)
    {
        if (!m_bus->isOpen() && !open()) {
            later(std::move(reply), {});
            return;
        }
        const dbus_uint32_t serial = sendQuestion(name.toUtf8());
        if (!serial) {
            later(std::move(reply), {});
            return;
        }
        m_questions.emplace(serial, Question{std::move(reply), QDeadlineTimer(lookupTimeoutMs)});
        armTimeout();
    }

    std::optional<uint> owner() const { return m_owner; }
    QString uniqueName() const { return m_uniqueName; }

    // Drops the connection; its open questions get no answer.
    void close()
    {
        m_bus->close();
        m_owner.reset();
        m_uniqueName.clear();
        m_helloSerial = m_ownerSerial = 0;
        for (auto& [serial, question] : std::exchange(m_questions, {}))
            later(std::move(question.reply), {});
        armTimeout();
    }

private:
    struct Question {
        Reply reply;
        QDeadlineTimer deadline;
    };

    // One timer for the nearest time-out of the open questions, stopped when none is open: an answered
    // question leaves nothing behind to wake the event loop.
    void armTimeout()
    {
        std::optional<QDeadlineTimer> nearest;
        for (const auto& [serial, question] : m_questions)
            if (!nearest || question.deadline < *nearest)
                nearest = question.deadline;
        if (!nearest)
            m_timeout->stop();
        else
            m_timeout->start(int(std::max<qint64>(0, nearest->remainingTime())));
    }

    bool open()
    {
        // Connects without waiting for the daemon: authentication and Hello go on in the event loop.
        // Method calls to this connection are left to the library, which answers that there is no such method.
        if (!m_bus->open(sessionBusAddress(), [this](DBusMessage* message) {
                received(message);
                return dbus_message_get_type(message) != DBUS_MESSAGE_TYPE_METHOD_CALL;
            }))
            return false;
        // The daemon takes nothing before Hello. Its own user is asked next, so that it is known before
        // any sender's answer comes: the daemon answers a connection's calls in order.
        m_helloSerial = sendCall("Hello", nullptr);
        m_ownerSerial = sendQuestion(DBUS_SERVICE_DBUS);
        if (!m_helloSerial || !m_ownerSerial) {
            close();
            return false;
        }
        return true;
    }

    dbus_uint32_t sendCall(const char* member, const char* argument)
    {
        DBusMessage* call = dbus_message_new_method_call(DBUS_SERVICE_DBUS, DBUS_PATH_DBUS, DBUS_INTERFACE_DBUS, member);
        if (!call)
            return 0;
        dbus_uint32_t serial = 0;
        const bool built = !argument || dbus_message_append_args(call, DBUS_TYPE_STRING, &argument, DBUS_TYPE_INVALID);
        if (!built || !dbus_connection_send(m_bus->connection(), call, &serial))
            serial = 0;
        dbus_message_unref(call);
        return serial;
    }
    dbus_uint32_t sendQuestion(const QByteArray& name)
    {
        // Names from the bus are valid UTF-8 without NUL; anything else the library would refuse loudly.
        if (name.isEmpty() || name.contains('\0') || !dbus_validate_utf8(name.constData(), nullptr))
            return 0;
        return sendCall("GetConnectionUnixUser", name.constData());
    }

    void later(Reply reply, Answer answer)
    {
        QTimer::singleShot(0, this, [reply = std::move(reply), answer] { reply(answer); });
    }

    void settle(dbus_uint32_t serial, Answer answer)
    {
        const auto found = m_questions.find(serial);
        if (found == m_questions.end())
            return;
        Reply reply = std::move(found->second.reply);
        m_questions.erase(found);
        m_answered.emplace_back(std::move(reply), answer);
    }

    void deliver()
    {
        for (auto& [reply, answer] : std::exchange(m_answered, {}))
            reply(answer);
    }

    void received(DBusMessage* message)
    {
        const int type = dbus_message_get_type(message);
        if (type != DBUS_MESSAGE_TYPE_METHOD_RETURN && type != DBUS_MESSAGE_TYPE_ERROR)
            return;
        // Another connection may send replies nobody asked for, with any serial.
        if (!dbus_message_has_sender(message, DBUS_SERVICE_DBUS))
            return;
        const dbus_uint32_t serial = dbus_message_get_reply_serial(message);
        if (serial == 0)
            return;
        if (serial == m_helloSerial) {
            const char* name = nullptr;
            if (dbus_message_get_args(message, nullptr, DBUS_TYPE_STRING, &name, DBUS_TYPE_INVALID))
                m_uniqueName = QString::fromUtf8(name);
            return;
        }
        Answer answer;
        dbus_uint32_t uid = 0;
        if (type == DBUS_MESSAGE_TYPE_METHOD_RETURN) {
            if (dbus_message_get_args(message, nullptr, DBUS_TYPE_UINT32, &uid, DBUS_TYPE_INVALID))
                answer = {Answer::Kind::user, uint(uid)};
        } else if (dbus_message_is_error(message, DBUS_ERROR_NAME_HAS_NO_OWNER)) {
            answer = {Answer::Kind::left, 0};
        }
        if (serial == m_ownerSerial) {
            if (answer.kind == Answer::Kind::user)
                m_owner = answer.uid;
            return;
        }
        settle(serial, answer);
        armTimeout();
    }

    MainLoopBus* m_bus;
    QTimer* m_timeout;
    dbus_uint32_t m_helloSerial = 0;
    dbus_uint32_t m_ownerSerial = 0;
    std::map<dbus_uint32_t, Question> m_questions;
    std::vector<std::pair<Reply, Answer>> m_answered;
    std::optional<uint> m_owner;
    QString m_uniqueName;
};

struct PendingCount {
    QString line; // %1: count, %2: sender
    QString sender;
    int count = 0;
};

struct CallerDecision {
    BusCallers::Verdict verdict = BusCallers::Verdict::unknown;
    std::optional<uint> uid;
};

// What the application has learned about its callers; made on first use, it lives as long as the
// application object, and with it the asking connection.
class Callers : public QObject {
public:
    static Callers* shared()
    {
        static QPointer<Callers> callers;
        if (!callers && QCoreApplication::instance())
            callers = new Callers(QCoreApplication::instance());
        return callers;
    }

    explicit Callers(QObject* parent) : QObject(parent), asker(new BusAsker(this)) {}

    void answerFor(const QString& sender, Reply then)
    {
        if (const auto found = known.constFind(sender); found != known.cend()) {
            then(*found);
            return;
        }
        std::vector<Reply>& queue = waiting[sender];
        queue.push_back(std::move(then));
        if (queue.size() > 1)
            return; // asked already
        const auto settle = [this, sender, asked = generation](Answer answer) {
            if (asked != generation)
                return;
            if (answer.kind != Answer::Kind::noAnswer) {
                if (known.size() >= mostRemembered)
                    known.clear();
                known.insert(sender, answer);
            }
            for (const Reply& next : waiting.take(sender))
                next(answer);
        };
        if (lookup)
            lookup(sender, settle);
        else
            asker->ask(sender, settle);
    }

    std::optional<uint> busOwner() const { return owner ? owner() : asker->owner(); }

    // The one rule for a sender that left before the bus could be asked: a bus run by this process's user
    // admits only that user's connections, unless configured otherwise (where such a sender of another
    // user cannot be told apart). A bus that did not answer tells nothing, whoever runs it: a flood from
    // another connection could be what held the answer up.
    CallerDecision decision(const Answer& answer, uint allowedUid) const
    {
        std::optional<uint> uid;
        if (answer.kind == Answer::Kind::user)
            uid = answer.uid;
        else if (const auto busUser = busOwner(); answer.kind == Answer::Kind::left && busUser && *busUser == uint(::getuid()))
            uid = *busUser;
        if (!uid)
            return {};
        return {*uid == allowedUid ? BusCallers::Verdict::sameUser : BusCallers::Verdict::anotherUser, uid};
    }

    void sayRefusal(const QString& sender, const BusCallers::Wording& wording, const CallerDecision& decision)
    {
        const QString key = wording.more + QLatin1Char('\n') + sender;
        if (said.contains(key)) {
            PendingCount& count = pending[key];
            count.line = wording.more;
            count.sender = sender;
            ++count.count;
            if (!std::exchange(countsScheduled, true))
                QTimer::singleShot(refusalCountDelayMs, this, [] { BusCallers::sayRefusalCounts(); });
            return;
        }
        if (said.size() >= mostRemembered)
            said.clear();
        said.insert(key);
        printLine(decision.verdict == BusCallers::Verdict::anotherUser
                      ? wording.anotherUser + QStringLiteral(" (uid %1)").arg(*decision.uid)
                      : wording.unknownUser);
    }

    void forgetAll()
    {
        ++generation;
        known.clear();
        waiting.clear();
        said.clear();
        pending.clear();
        asker->close();
    }

    BusAsker* asker;
    BusCallers::Lookup lookup;
    BusCallers::OwnerLookup owner;
    quint64 generation = 0;
    QHash<QString, Answer> known;
    QHash<QString, std::vector<Reply>> waiting;
    // Keyed by the wording's count line and the sender, so each kind of refusal is said once per sender.
    QSet<QString> said;
    QMap<QString, PendingCount> pending;
    bool countsScheduled = false;
};

// Calls `then` with the decision about `sender`, unless `context` went meanwhile.
void decide(const QString& sender, uint allowedUid, QObject* context, std::function<void(const CallerDecision&)> then)
{
    Callers* callers = Callers::shared();
    if (sender.isEmpty() || !callers) {
        then({});
        return;
    }
    callers->answerFor(sender, [callers, allowedUid, guard = QPointer<QObject>(context), hadContext = context != nullptr,
                                then = std::move(then)](Answer answer) {
        if (!hadContext || guard)
            then(callers->decision(answer, allowedUid));
    });
}

} // namespace

void BusCallers::check(const QString& sender, uint allowedUid, QObject* context, Then then)
{
    decide(sender, allowedUid, context, [then = std::move(then)](const CallerDecision& decision) { then(decision.verdict); });
}

void BusCallers::admit(const QString& sender, uint allowedUid, const Wording& wording, QObject* context, Then then)
{
    decide(sender, allowedUid, context, [sender, wording, then = std::move(then)](const CallerDecision& decision) {
        if (decision.verdict != Verdict::sameUser)
            if (Callers* callers = Callers::shared())
                callers->sayRefusal(sender, wording, decision);
        then(decision.verdict);
    });
}

void BusCallers::sayRefusalCounts()
{
    Callers* callers = Callers::shared();
    if (!callers)
        return;
    QStringList lines;
    for (const PendingCount& pending : std::as_const(callers->pending))
        lines.append(pending.line.arg(QString::number(pending.count), pending.sender));
    callers->pending.clear();
    callers->countsScheduled = false;
    for (const QString& line : std::as_const(lines))
        printLine(line);
}

BusCallers::Wording BusCallers::requestWording(const QString& prefix)
{
    return {prefix + QStringLiteral(" Refused a request from another user"),
            prefix + QStringLiteral(" Refused a request: the bus could not tell which user sent it"),
            prefix + QStringLiteral(" Refused %1 more requests from %2")};
}

void BusCallers::askBus(const QString& name, QObject* context, std::function<void(Answer)> reply)
{
    Callers* callers = Callers::shared();
    if (!callers) {
        reply({});
        return;
    }
    callers->asker->ask(name, [guard = QPointer<QObject>(context), hadContext = context != nullptr,
                               reply = std::move(reply)](Answer answer) {
        if (!hadContext || guard)
            reply(answer);
    });
}

QString BusCallers::askingConnectionName()
{
    Callers* callers = Callers::shared();
    return callers ? callers->asker->uniqueName() : QString();
}

void BusCallers::setLookupForTesting(Lookup lookup)
{
    if (Callers* callers = Callers::shared()) {
        callers->lookup = std::move(lookup);
        callers->forgetAll();
    }
}

void BusCallers::setBusOwnerForTesting(OwnerLookup owner)
{
    if (Callers* callers = Callers::shared()) {
        callers->owner = std::move(owner);
        callers->forgetAll();
    }
}

} // namespace platform
