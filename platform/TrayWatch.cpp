#include "platform/TrayWatch.h"

#include "platform/WindowSystem.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QDBusPendingCallWatcher>
#include <QDBusServiceWatcher>
#include <QDBusVariant>
#include <QDeadlineTimer>
#include <QMetaObject>
#include <QTimer>

#include <xcb/xcb.h>

#include <algorithm>
#include <cstdlib>
#include <utility>

namespace platform {
namespace {

const QString watcherService = QStringLiteral("org.kde.StatusNotifierWatcher");
const QString watcherPath = QStringLiteral("/StatusNotifierWatcher");
// Making the item, Qt asks the watcher on the main thread up to four times (twice to choose between a host
// and an XEmbed tray, twice more to register with a host), each answer awaited up to D-Bus's 25 s. A
// watcher counts as prompt while it answers Lumivo within this bound: four answers at that pace hold the
// main thread 1.6 s, inside the 2 s that no tray may pass. A later answer counts as none.
constexpr int promptMs = 400;
// D-Bus's own time-out: a question unanswered this long is given up, and a watcher found slow or silent is
// taken for it this long without being asked again (TrayWatch asks it meanwhile, and hears it recover).
constexpr int givenUpAfterMs = 25000;
// The pause before a watcher that answered late is asked again: a panel under load is not kept busy.
constexpr int askAgainAfterMs = 1000;

// The question Lumivo asks the watcher, sent to `owner`, the connection that holds its name: the numbers
// below count the questions in that watcher's queue.
QDBusMessage hostQuestion(const QString& owner)
{
    QDBusMessage question = QDBusMessage::createMethodCall(owner, watcherPath, QStringLiteral("org.freedesktop.DBus.Properties"),
                                                           QStringLiteral("Get"));
    question.setArguments({watcherService, QStringLiteral("IsStatusNotifierHostRegistered")});
    // A watcher the bus could start is no panel that is up.
    question.setAutoStartService(false);
    return question;
}

// The connection that holds the watcher's name; empty without one (or without a bus).
QString watcherOwner()
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    return bus.isConnected() ? bus.interface()->serviceOwner(watcherService).value() : QString();
}

enum class Watcher {
    withHost,
    withoutHost, // it answered: no host, or an error of its own
    absent,      // no program owns the name (or there is no bus): Qt's own question fails at once too
    silent,      // it owns the name and did not answer in time, or left without answering
};

Watcher watcherFrom(const QDBusMessage& answer)
{
    if (answer.type() == QDBusMessage::ReplyMessage)
        return !answer.arguments().isEmpty() && qvariant_cast<QDBusVariant>(answer.arguments().front()).variant().toBool()
            ? Watcher::withHost
            : Watcher::withoutHost;
    if (answer.type() != QDBusMessage::ErrorMessage)
        return Watcher::absent;
    const QString error = answer.errorName();
    if (error == QLatin1String("org.freedesktop.DBus.Error.NoReply") || error == QLatin1String("org.freedesktop.DBus.Error.Timeout")
        || error == QLatin1String("org.freedesktop.DBus.Error.TimedOut"))
        return Watcher::silent;
    if (error == QLatin1String("org.freedesktop.DBus.Error.NameHasNoOwner") || error == QLatin1String("org.freedesktop.DBus.Error.ServiceUnknown")
        || error == QLatin1String("org.freedesktop.DBus.Error.Disconnected"))
        return Watcher::absent;
    return Watcher::withoutHost;
}

// Lumivo's questions to the watcher that holds the name now, numbered from 1. A watcher answers in turn,
// so an answer says that every question sent before it has been answered too; and Qt's questions wait
// behind every one still in its queue. The start, onboarding and the item are held up by a slow watcher
// once, not once each. Main thread only.
struct Questions {
    QString owner;
    quint64 sent = 0;
    quint64 answered = 0;     // the last one whose answer came
    QElapsedTimer waiting;    // since the first one still unanswered was sent
    QDeadlineTimer slowUntil; // it answered late or not at all: taken for silent until then
};

Questions& questions()
{
    static Questions asked;
    return asked;
}

// The questions to `owner`; those to an earlier watcher count no more.
Questions& questionsTo(const QString& owner)
{
    Questions& asked = questions();
    if (asked.owner != owner) {
        asked = Questions();
        asked.owner = owner;
    }
    return asked;
}

// Numbers a question about to be sent to `owner`. Questions unanswered for D-Bus's whole time-out are
// no longer waited for.
quint64 asking(const QString& owner)
{
    Questions& asked = questionsTo(owner);
    if (asked.answered == asked.sent || asked.waiting.hasExpired(givenUpAfterMs))
        asked.waiting.start();
    return ++asked.sent;
}

// `owner` answered question `number`, promptly or late. An earlier watcher's answer counts no more.
void heard(const QString& owner, quint64 number, bool prompt)
{
    Questions& asked = questions();
    if (asked.owner != owner)
        return;
    asked.answered = std::max(asked.answered, number);
    asked.slowUntil = prompt ? QDeadlineTimer() : QDeadlineTimer(givenUpAfterMs);
}

// `owner` did not answer in time; its answer, if it ever comes, goes unheard.
void notHeard(const QString& owner)
{
    if (Questions& asked = questions(); asked.owner == owner)
        asked.slowUntil = QDeadlineTimer(givenUpAfterMs);
}

xcb_atom_t internAtom(xcb_connection_t* connection, const QByteArray& name)
{
    xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(
        connection, xcb_intern_atom(connection, 0, uint16_t(name.size()), name.constData()), nullptr);
    const xcb_atom_t atom = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
    std::free(reply);
    return atom;
}

// The selection Qt's tray icon docks through: the one of the X screen Qt opened.
QByteArray traySelectionName()
{
    return "_NET_SYSTEM_TRAY_S" + QByteArray::number(windowsystem::x11DefaultScreen());
}

bool xembedTrayPresent()
{
    xcb_connection_t* connection = windowsystem::x11Connection();
    if (!connection)
        return false;
    const xcb_atom_t selection = internAtom(connection, traySelectionName());
    if (selection == XCB_ATOM_NONE)
        return false;
    xcb_get_selection_owner_reply_t* reply =
        xcb_get_selection_owner_reply(connection, xcb_get_selection_owner(connection, selection), nullptr);
    const bool owned = reply && reply->owner != XCB_WINDOW_NONE;
    std::free(reply);
    return owned;
}

// Whether a tray can take the item, given the watcher's answer. Qt's tray icon docks in the XEmbed tray
// only after the watcher has told it there is no host, and waits for a watcher that is silent.
bool trayTakesItem(Watcher watcher)
{
    switch (watcher) {
    case Watcher::withHost:
        return true;
    case Watcher::withoutHost:
    case Watcher::absent:
        return xembedTrayPresent();
    case Watcher::silent:
        return false;
    }
    return false;
}

} // namespace

TrayWatch::TrayWatch(QObject* parent) : QObject(parent), m_pause(new QTimer(this))
{
    m_pause->setSingleShot(true);
    m_pause->setInterval(askAgainAfterMs);
    connect(m_pause, &QTimer::timeout, this, &TrayWatch::askWatcher);
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (bus.isConnected()) {
        // A watcher comes before its host (the desktop's panel) as often as not: the host's arrival is
        // announced by the watcher's signal.
        auto* services = new QDBusServiceWatcher(watcherService, bus,
                                                 QDBusServiceWatcher::WatchForRegistration | QDBusServiceWatcher::WatchForUnregistration, this);
        connect(services, &QDBusServiceWatcher::serviceRegistered, this, &TrayWatch::askWatcher);
        connect(services, &QDBusServiceWatcher::serviceUnregistered, this, &TrayWatch::askWatcher);
        bus.connect(watcherService, watcherPath, watcherService, QStringLiteral("StatusNotifierHostRegistered"), this,
                    SLOT(askWatcher()));
    }
    // A new XEmbed tray tells every client by a message to the root window, which Qt already listens to.
    if (xcb_connection_t* connection = windowsystem::x11Connection()) {
        m_traySelection = internAtom(connection, traySelectionName());
        m_managerAtom = internAtom(connection, QByteArrayLiteral("MANAGER"));
        if (m_traySelection != XCB_ATOM_NONE && m_managerAtom != XCB_ATOM_NONE)
            QCoreApplication::instance()->installNativeEventFilter(this);
    }
    // A watcher that is there is asked now; the item comes once it has answered promptly. Without one
    // there is nothing to wait for, and trayWithoutWatcher() says so at once.
    if (bus.isConnected() && bus.interface()->isServiceRegistered(watcherService))
        askWatcher();
}

TrayWatch::~TrayWatch()
{
    if (QCoreApplication* app = QCoreApplication::instance())
        app->removeNativeEventFilter(this);
}

bool TrayWatch::trayPresent()
{
    const QString owner = watcherOwner();
    if (owner.isEmpty())
        return trayTakesItem(Watcher::absent);
    const Questions& asked = questionsTo(owner);
    if (!asked.slowUntil.hasExpired()
        || (asked.answered < asked.sent && asked.waiting.hasExpired(promptMs) && !asked.waiting.hasExpired(givenUpAfterMs)))
        return trayTakesItem(Watcher::silent);
    const quint64 number = asking(owner);
    const Watcher watcher = watcherFrom(QDBusConnection::sessionBus().call(hostQuestion(owner), QDBus::Block, promptMs));
    if (watcher == Watcher::silent)
        notHeard(owner);
    else if (watcher != Watcher::absent)
        heard(owner, number, true);
    return trayTakesItem(watcher);
}

bool TrayWatch::trayWithoutWatcher()
{
    return watcherOwner().isEmpty() && trayTakesItem(Watcher::absent);
}

void TrayWatch::askWatcher()
{
    // The answer on its way may be older than this news: asked again once it is in.
    if (m_question) {
        m_askAgain = true;
        return;
    }
    m_pause->stop();
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) {
        if (trayTakesItem(Watcher::absent))
            Q_EMIT trayAppeared();
        return;
    }
    // Without a watcher the bus says so, after the news that came before it (an XEmbed tray's among
    // them, which Qt must have heard before the item is made, or it docks the item twice).
    m_askedOwner = watcherOwner();
    m_askedNumber = m_askedOwner.isEmpty() ? 0 : asking(m_askedOwner);
    m_askedAt.start();
    // Awaited for D-Bus's own time-out: a silent watcher is asked again no more often than that, and
    // heard as soon as it answers; a question given up on sooner would stay in its queue unheard.
    m_question = new QDBusPendingCallWatcher(bus.asyncCall(hostQuestion(m_askedOwner.isEmpty() ? watcherService : m_askedOwner)), this);
    connect(m_question, &QDBusPendingCallWatcher::finished, this, &TrayWatch::watcherAnswered);
}

void TrayWatch::watcherAnswered(QDBusPendingCallWatcher* call)
{
    call->deleteLater();
    m_question = nullptr;
    // Timed on the thread that Qt's questions would hold: a main thread slow to hear the answer counts
    // against the watcher too.
    const bool prompt = !m_askedAt.hasExpired(promptMs);
    const Watcher watcher = watcherFrom(call->reply());
    const bool askAgain = std::exchange(m_askAgain, false);
    if (watcher == Watcher::absent) {
        // None, or the one asked has left: whoever holds the name now is asked.
        if (askAgain || !watcherOwner().isEmpty())
            askWatcher();
        else if (trayTakesItem(watcher))
            Q_EMIT trayAppeared();
        return;
    }
    if (watcher == Watcher::silent) {
        // Asked until it answers or leaves.
        notHeard(m_askedOwner);
        askWatcher();
        return;
    }
    if (m_askedOwner.isEmpty() || m_askedOwner != questions().owner || askAgain) {
        // A watcher came after the bus was asked, another has the name since, or news came meanwhile:
        // this answer may be older than it.
        askWatcher();
        return;
    }
    heard(m_askedOwner, m_askedNumber, prompt);
    const Questions& asked = questions();
    if (!prompt || asked.answered < asked.sent) {
        // Late: taken for silent until it answers promptly. Or another question of Lumivo's is still in
        // its queue, which Qt's would wait behind: asked again, and that answer tells.
        m_pause->start();
    } else if (trayTakesItem(watcher)) {
        Q_EMIT trayAppeared();
    }
}

bool TrayWatch::nativeEventFilter(const QByteArray& eventType, void* message, qintptr*)
{
    if (eventType != QByteArrayLiteral("xcb_generic_event_t"))
        return false;
    const auto* event = static_cast<const xcb_generic_event_t*>(message);
    if ((event->response_type & 0x7f) != XCB_CLIENT_MESSAGE)
        return false;
    const auto* client = reinterpret_cast<const xcb_client_message_event_t*>(event);
    if (client->format == 32 && client->type == m_managerAtom && client->data.data32[1] == m_traySelection) {
        // Not from inside Qt's event handling: whoever hears it may make windows.
        QMetaObject::invokeMethod(this, &TrayWatch::askWatcher, Qt::QueuedConnection);
    }
    return false;
}

} // namespace platform

#include "moc_TrayWatch.cpp"
