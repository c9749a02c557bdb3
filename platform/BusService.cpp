#include "platform/BusService.h"

#include "platform/BusCallers.h"
#include "platform/BusValues.h"
#include "platform/MainLoopBus.h"
#include "platform/MainThread.h"
#include "platform/Termination.h"

#include <QMap>
#include <QSet>
#include <QTimer>

#include <dbus/dbus.h>

#include <deque>
#include <map>
#include <utility>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace platform {

namespace {

constexpr int quietMs = 1000;
// How long giving up a name waits for the bus daemon's answer: it answers at once unless it hangs, and a
// quit must still end within its guard.
constexpr int releaseWaitMs = 500;

// The one answer to a request that comes while the application quits.
QString quittingText()
{
    return QStringLiteral("Lumivo is quitting.");
}

QByteArray signatureOf(const std::vector<BusArgument>& arguments)
{
    QByteArray signature;
    for (const BusArgument& a : arguments)
        signature += a.type;
    return signature;
}

void sendError(DBusConnection* connection, DBusMessage* call, const char* name, const QString& text)
{
    if (dbus_message_get_no_reply(call))
        return;
    if (DBusMessage* error = dbus_message_new_error(call, name, busvalues::wireText(text).constData())) {
        dbus_connection_send(connection, error, nullptr);
        dbus_message_unref(error);
    }
}

} // namespace

// The calls handed to their handlers and not yet answered, wherever they wait: for their caller's user to
// be known, in a handler, for an answer on its way from another thread, or let go on another thread. It
// holds their messages, and so their places in the connection's bound, until each is answered; at quit it
// answers all that are left at once. Shared by the service and its calls, which may outlive it; used on the
// main thread only.
class OpenBusCalls {
public:
    explicit OpenBusCalls(DBusConnection* connection) : m_connection(dbus_connection_ref(connection)) {}
    ~OpenBusCalls()
    {
        for (const auto& [id, message] : m_calls)
            dbus_message_unref(message);
        dbus_connection_unref(m_connection);
    }
    OpenBusCalls(const OpenBusCalls&) = delete;
    OpenBusCalls& operator=(const OpenBusCalls&) = delete;

    DBusConnection* connection() const { return m_connection; }

    // Keeps `message` (and the reference that comes with it) until it is answered.
    quint64 add(DBusMessage* message)
    {
        m_calls.emplace(++m_last, message);
        return m_last;
    }
    bool isOpen(quint64 id) const { return m_calls.count(id) != 0; }
    // The message, with its reference, for the one answer to it; none once it has had its answer.
    DBusMessage* take(quint64 id)
    {
        const auto found = m_calls.find(id);
        if (found == m_calls.end())
            return nullptr;
        DBusMessage* message = found->second;
        m_calls.erase(found);
        return message;
    }
    // Each call still open gets the failure `text`, in the order they came.
    void refuseAll(const QString& text)
    {
        for (const auto& [id, message] : std::exchange(m_calls, {})) {
            sendError(m_connection, message, DBUS_ERROR_FAILED, text);
            dbus_message_unref(message);
        }
    }

private:
    DBusConnection* m_connection;
    std::map<quint64, DBusMessage*> m_calls;
    quint64 m_last = 0;
};

// BusCall

struct BusCall::State {
    std::shared_ptr<OpenBusCalls> calls;
    quint64 id = 0;
    QByteArray results;
    QVariantList arguments;
    QString sender;

    ~State()
    {
        if (!calls)
            return;
        // Let go unanswered: the caller is told, rather than left to its time-out; from the main thread, as a
        // handler's every answer. Should that thread not get to it, the call is still open, and the quit
        // answers it.
        const auto finish = [calls = std::move(calls), id = id] {
            if (DBusMessage* message = calls->take(id)) {
                sendError(calls->connection(), message, DBUS_ERROR_FAILED, QStringLiteral("Lumivo let the request go unanswered."));
                dbus_message_unref(message);
            }
        };
        if (isMainThread())
            finish();
        else
            runOnMain(finish);
    }

    // Sends what `answerTo` makes of the call's message (nothing to a caller that wants no answer), unless
    // the call has had its answer already.
    void answer(const std::function<DBusMessage*(DBusMessage* call)>& answerTo)
    {
        DBusMessage* message = calls ? calls->take(id) : nullptr;
        if (!message)
            return;
        if (!dbus_message_get_no_reply(message)) {
            if (DBusMessage* reply = answerTo(message)) {
                dbus_connection_send(calls->connection(), reply, nullptr);
                dbus_message_unref(reply);
            }
        }
        // Its place in the bound is free from now on.
        dbus_message_unref(message);
    }
};

QString BusCall::sender() const
{
    return m_state ? m_state->sender : QString();
}

const QVariantList& BusCall::arguments() const
{
    static const QVariantList none;
    return m_state ? m_state->arguments : none;
}

bool BusCall::isOpen() const
{
    return m_state && m_state->calls && m_state->calls->isOpen(m_state->id);
}

void BusCall::reply(const QVariantList& values) const
{
    if (!m_state)
        return;
    if (!isMainThread()) {
        runOnMain([call = *this, values] { call.reply(values); });
        return;
    }
    m_state->answer([this, &values](DBusMessage* call) {
        DBusMessage* reply = dbus_message_new_method_return(call);
        if (reply && !busvalues::append(reply, m_state->results, values)) {
            dbus_message_unref(reply);
            reply = dbus_message_new_error(call, DBUS_ERROR_FAILED, "Lumivo could not write its answer.");
        }
        return reply;
    });
}

void BusCall::replyError(const QString& name, const QString& text) const
{
    if (!m_state)
        return;
    if (!isMainThread()) {
        runOnMain([call = *this, name, text] { call.replyError(name, text); });
        return;
    }
    m_state->answer([&name, &text](DBusMessage* call) {
        const QByteArray errorName = name.toUtf8();
        const bool valid = dbus_validate_error_name(errorName.constData(), nullptr);
        return dbus_message_new_error(call, valid ? errorName.constData() : DBUS_ERROR_FAILED, busvalues::wireText(text).constData());
    });
}

// BusService

struct BusService::Objects {
    QMap<QString, std::vector<BusInterface>> interfaces;
    std::deque<DBusMessage*> queue; // each with a reference of its own
    std::shared_ptr<OpenBusCalls> open; // those of the connection, handed to their handlers
    QTimer quiet;
    QStringList ownedNames;
    bool quitting = false;

    const std::vector<BusInterface>* at(const char* path) const
    {
        const auto found = interfaces.constFind(QString::fromUtf8(path));
        return found == interfaces.cend() ? nullptr : &*found;
    }

    // The names of the nodes right below `path` on the way to a served object.
    QStringList childrenOf(const QString& path) const
    {
        const QString prefix = path == QLatin1String("/") ? path : path + QLatin1Char('/');
        QSet<QString> seen;
        QStringList children;
        for (auto it = interfaces.cbegin(); it != interfaces.cend(); ++it) {
            if (!it.key().startsWith(prefix) || it.key() == path)
                continue;
            const QString child = it.key().mid(prefix.size()).section(QLatin1Char('/'), 0, 0);
            if (!child.isEmpty() && !seen.contains(child)) {
                seen.insert(child);
                children.append(child);
            }
        }
        return children;
    }

    const BusMethod* method(const char* path, const char* interface, const char* member) const
    {
        const std::vector<BusInterface>* served = at(path);
        if (!served || !member)
            return nullptr;
        for (const BusInterface& i : *served) {
            if (interface && i.name != QLatin1String(interface))
                continue;
            for (const BusMethod& m : i.methods)
                if (m.name == QLatin1String(member))
                    return &m;
        }
        return nullptr;
    }

    QString introspection(const QString& path) const
    {
        QString xml = QStringLiteral("<!DOCTYPE node PUBLIC \"-//freedesktop//DTD D-BUS Object Introspection 1.0//EN\"\n"
                                     " \"http://www.freedesktop.org/standards/dbus/1.0/introspect.dtd\">\n<node>\n");
        const auto arguments = [&xml](const std::vector<BusArgument>& list, const char* direction) {
            for (const BusArgument& a : list)
                xml += QStringLiteral("      <arg name=\"%1\" type=\"%2\" direction=\"%3\"/>\n")
                           .arg(a.name.toHtmlEscaped(), QString::fromLatin1(a.type).toHtmlEscaped(), QLatin1String(direction));
        };
        if (const auto found = interfaces.constFind(path); found != interfaces.cend()) {
            for (const BusInterface& i : *found) {
                xml += QStringLiteral("  <interface name=\"%1\">\n").arg(i.name.toHtmlEscaped());
                for (const BusMethod& m : i.methods) {
                    xml += QStringLiteral("    <method name=\"%1\">\n").arg(m.name.toHtmlEscaped());
                    arguments(m.in, "in");
                    arguments(m.out, "out");
                    xml += QStringLiteral("    </method>\n");
                }
                xml += QStringLiteral("  </interface>\n");
            }
            xml += QStringLiteral("  <interface name=\"org.freedesktop.DBus.Peer\">\n"
                                  "    <method name=\"Ping\"/>\n"
                                  "    <method name=\"GetMachineId\">\n"
                                  "      <arg name=\"machine_uuid\" type=\"s\" direction=\"out\"/>\n"
                                  "    </method>\n"
                                  "  </interface>\n");
        }
        xml += QStringLiteral("  <interface name=\"org.freedesktop.DBus.Introspectable\">\n"
                              "    <method name=\"Introspect\">\n"
                              "      <arg name=\"xml_data\" type=\"s\" direction=\"out\"/>\n"
                              "    </method>\n"
                              "  </interface>\n");
        for (const QString& child : childrenOf(path))
            xml += QStringLiteral("  <node name=\"%1\"/>\n").arg(child.toHtmlEscaped());
        xml += QStringLiteral("</node>\n");
        return xml;
    }
};

BusService::BusService(QObject* parent) : QObject(parent), m_bus(new MainLoopBus(this)), m_objects(std::make_unique<Objects>())
{
    m_objects->quiet.setSingleShot(true);
    m_objects->quiet.setInterval(quietMs);
    connect(&m_objects->quiet, &QTimer::timeout, this, [] {
#if defined(__GLIBC__)
        ::malloc_trim(0);
#endif
    });
    connect(m_bus, &MainLoopBus::disconnected, this, &BusService::lost);
    m_bus->setAfterDispatch([this] { serveQueued(); });
}

BusService::~BusService()
{
    // Going is quitting: what it holds is answered, and so is what comes until it has left the bus.
    refuseAllWhileQuitting();
    releaseNames();
    m_bus->close();
    for (DBusMessage* message : std::exchange(m_objects->queue, {}))
        dbus_message_unref(message); // taken on a connection already lost
}

bool BusService::connectToBus(QString* why, long bound, const QByteArray& address)
{
    const QByteArray where = address.isEmpty() ? sessionBusAddress() : address;
    if (!m_bus->open(where, [this](DBusMessage* message) { return take(message); })) {
        if (why)
            *why = where.isEmpty() ? QStringLiteral("no session bus address") : QStringLiteral("cannot connect to the session bus");
        return false;
    }
    if (!m_bus->registerWithBus(why)) {
        m_bus->close();
        return false;
    }
    // Past the bound the library stops reading; it reads again once answers have freed enough.
    dbus_connection_set_max_received_size(m_bus->connection(), bound);
    m_objects->open = std::make_shared<OpenBusCalls>(m_bus->connection());
    return true;
}

bool BusService::isConnected() const
{
    return m_bus->isOpen() && dbus_connection_get_is_connected(m_bus->connection());
}

QString BusService::uniqueName() const
{
    if (!m_bus->isOpen())
        return {};
    const char* name = dbus_bus_get_unique_name(m_bus->connection());
    return name ? QString::fromUtf8(name) : QString();
}

BusService::NameRequest BusService::requestName(const QString& name, QString* why)
{
    if (!isConnected()) {
        if (why)
            *why = QStringLiteral("not connected to the session bus");
        return NameRequest::failed;
    }
    const QByteArray wanted = name.toUtf8();
    if (!dbus_validate_bus_name(wanted.constData(), nullptr)) {
        if (why)
            *why = QStringLiteral("not a valid bus name");
        return NameRequest::failed;
    }
    DBusError error;
    dbus_error_init(&error);
    const int result = dbus_bus_request_name(m_bus->connection(), wanted.constData(), DBUS_NAME_FLAG_DO_NOT_QUEUE, &error);
    NameRequest outcome = NameRequest::failed;
    if (result == DBUS_REQUEST_NAME_REPLY_PRIMARY_OWNER || result == DBUS_REQUEST_NAME_REPLY_ALREADY_OWNER) {
        outcome = NameRequest::owned;
        if (!m_objects->ownedNames.contains(name))
            m_objects->ownedNames.append(name);
    }
    else if (result == DBUS_REQUEST_NAME_REPLY_EXISTS || result == DBUS_REQUEST_NAME_REPLY_IN_QUEUE)
        outcome = NameRequest::taken;
    else if (dbus_error_has_name(&error, DBUS_ERROR_ACCESS_DENIED))
        outcome = NameRequest::refused;
    if (why && dbus_error_is_set(&error))
        *why = QString::fromUtf8(error.message);
    dbus_error_free(&error);
    // What came in meanwhile waits for the loop.
    m_bus->dispatchSoon();
    return outcome;
}

// Closing the connection would give the names up too, but the bus daemon takes that in later: a start
// that comes right after could still find them owned. ReleaseName is sent by hand: the library's own call
// for it waits for the daemon's answer with the library's default time-out, 25 s, and a daemon that hangs
// would hold the quit that long.
void BusService::releaseNames()
{
    // From here on this thread alone calls into the connection, and blocks in it; what comes meanwhile
    // waits in the library.
    m_bus->stopOwnThread();
    const QStringList names = std::exchange(m_objects->ownedNames, {});
    if (!isConnected())
        return;
    for (const QString& name : names) {
        const QByteArray owned = name.toUtf8();
        const char* text = owned.constData();
        DBusMessage* call = dbus_message_new_method_call(DBUS_SERVICE_DBUS, DBUS_PATH_DBUS, DBUS_INTERFACE_DBUS, "ReleaseName");
        if (!call)
            continue;
        if (dbus_message_append_args(call, DBUS_TYPE_STRING, &text, DBUS_TYPE_INVALID)) {
            DBusError error;
            dbus_error_init(&error);
            if (DBusMessage* reply = dbus_connection_send_with_reply_and_block(m_bus->connection(), call, releaseWaitMs, &error))
                dbus_message_unref(reply);
            dbus_error_free(&error);
        }
        dbus_message_unref(call);
    }
    // What came before the names went is refused, and every answer goes out, before the connection closes:
    // no caller is left to learn only from Lumivo leaving the bus.
    m_bus->drain(releaseWaitMs);
}

void BusService::refuseAllWhileQuitting()
{
    if (!m_bus->isOpen() || std::exchange(m_objects->quitting, true))
        return;
    DBusConnection* connection = m_bus->connection();
    const auto refuse = [connection, answer = quittingText()](DBusMessage* message) {
        sendError(connection, message, DBUS_ERROR_FAILED, answer);
    };
    // Taken and not yet looked at.
    for (DBusMessage* message : std::exchange(m_objects->queue, {})) {
        refuse(message);
        dbus_message_unref(message);
    }
    // Taken and waiting, wherever: nothing on the main thread would answer them any more.
    if (m_objects->open)
        m_objects->open->refuseAll(quittingText());
    // From a thread of the connection's own: it looks at nothing of this object's. A ping is still the
    // library's to answer.
    m_bus->readOnOwnThread([refuse](DBusMessage* message) {
        if (dbus_message_get_type(message) != DBUS_MESSAGE_TYPE_METHOD_CALL
            || dbus_message_has_interface(message, DBUS_INTERFACE_PEER))
            return false;
        refuse(message);
        return true;
    });
}

void BusService::addInterface(const QString& path, BusInterface interface)
{
    std::vector<BusInterface>& served = m_objects->interfaces[path];
    for (BusInterface& i : served) {
        if (i.name == interface.name) {
            i = std::move(interface);
            return;
        }
    }
    served.push_back(std::move(interface));
}

void BusService::removeObject(const QString& path)
{
    m_objects->interfaces.remove(path);
}

// Within the library: only looks, and keeps what is served for later.
bool BusService::take(DBusMessage* message)
{
    if (dbus_message_get_type(message) != DBUS_MESSAGE_TYPE_METHOD_CALL)
        return false;
    const char* path = dbus_message_get_path(message);
    if (!path)
        return false;
    const bool introspect = dbus_message_is_method_call(message, DBUS_INTERFACE_INTROSPECTABLE, "Introspect");
    if (introspect ? !m_objects->at(path) && m_objects->childrenOf(QString::fromUtf8(path)).isEmpty()
                   : !m_objects->method(path, dbus_message_get_interface(message), dbus_message_get_member(message)))
        return false;
    m_objects->queue.push_back(dbus_message_ref(message));
    return true;
}

void BusService::serveQueued()
{
    // One at a time, taken off first: a handler may run an event loop that serves the queue again.
    while (!m_objects->queue.empty()) {
        DBusMessage* message = m_objects->queue.front();
        m_objects->queue.pop_front();
        if (!m_bus->isOpen()) {
            dbus_message_unref(message); // nobody to answer any more
            continue;
        }
        BusCall call;
        call.m_state = std::make_shared<BusCall::State>();
        call.m_state->calls = m_objects->open;
        call.m_state->id = m_objects->open->add(message);
        call.m_state->sender = QString::fromUtf8(dbus_message_get_sender(message));
        const char* path = dbus_message_get_path(message);
        if (dbus_message_is_method_call(message, DBUS_INTERFACE_INTROSPECTABLE, "Introspect")) {
            call.m_state->results = "s";
            call.reply({m_objects->introspection(QString::fromUtf8(path))});
        } else if (const BusMethod* method = m_objects->method(path, dbus_message_get_interface(message), dbus_message_get_member(message))) {
            const QByteArray expected = signatureOf(method->in);
            QString why;
            std::optional<QVariantList> arguments;
            if (!dbus_message_has_signature(message, expected.constData())) {
                call.replyError(QStringLiteral(DBUS_ERROR_INVALID_ARGS),
                                QStringLiteral("%1 takes the arguments (%2), not (%3)")
                                    .arg(method->name, QString::fromLatin1(expected), QString::fromUtf8(dbus_message_get_signature(message))));
            } else if (!(arguments = busvalues::read(message, &why))) {
                call.replyError(QStringLiteral(DBUS_ERROR_INVALID_ARGS), why);
            } else {
                call.m_state->results = signatureOf(method->out);
                call.m_state->arguments = std::move(*arguments);
                // The handler may change what is served: it runs on its own copy.
                const std::function<void(const BusCall&)> handle = method->handle;
                if (handle)
                    handle(call);
            }
        } else {
            // No longer served since it came.
            call.replyError(QStringLiteral(DBUS_ERROR_UNKNOWN_METHOD), QStringLiteral("No such method"));
        }
    }
    // Whatever came (also what the library answered itself): once it has been quiet for a moment, the
    // memory a burst took goes back, however few its calls.
    m_objects->quiet.start();
}

void serveItsUser(const BusCall& call, uint allowedUid, const QString& consolePrefix, QObject* context, std::function<void()> serve)
{
    // Not served once the quit has begun: refused here after a quit signal, or by the quit itself while the
    // caller's user was being asked.
    const auto quitting = [call] {
        if (!call.isOpen())
            return true;
        if (!terminationRequested())
            return false;
        call.replyError(QStringLiteral(DBUS_ERROR_FAILED), quittingText());
        return true;
    };
    if (quitting())
        return;
    BusCallers::admit(call.sender(), allowedUid, BusCallers::requestWording(consolePrefix), context,
                      [call, quitting, serve = std::move(serve)](BusCallers::Verdict verdict) {
                          if (quitting())
                              return;
                          switch (verdict) {
                          case BusCallers::Verdict::sameUser:
                              serve();
                              return;
                          case BusCallers::Verdict::anotherUser:
                              call.replyError(QStringLiteral(DBUS_ERROR_ACCESS_DENIED), QStringLiteral("Lumivo serves only its own user."));
                              return;
                          case BusCallers::Verdict::unknown:
                              break;
                          }
                          call.replyError(QStringLiteral(DBUS_ERROR_FAILED),
                                          QStringLiteral("Lumivo could not learn which user sent the request; try again."));
                      });
}

} // namespace platform
