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

#include <xcb/xcb.h>

#include <cstdlib>
#include <utility>

namespace platform {
namespace {

const QString watcherService = QStringLiteral("org.kde.StatusNotifierWatcher");
const QString watcherPath = QStringLiteral("/StatusNotifierWatcher");
// How long the start waits for the watcher.
constexpr int watcherAnswerMs = 2000;

QDBusMessage hostQuestion()
{
    QDBusMessage question = QDBusMessage::createMethodCall(watcherService, watcherPath, QStringLiteral("org.freedesktop.DBus.Properties"),
                                                           QStringLiteral("Get"));
    question.setArguments({watcherService, QStringLiteral("IsStatusNotifierHostRegistered")});
    // A watcher the bus could start is no panel that is up.
    question.setAutoStartService(false);
    return question;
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

// The watcher last found silent, by its connection's unique name, and until when it is taken for silent
// without being asked: the start, onboarding and the item are held up by it once, not once each. Asked
// again after D-Bus's own time-out, or at once when it answered TrayWatch meanwhile. Main thread only.
struct SilentWatcher {
    QString owner;
    QDeadlineTimer until;
};
constexpr int silentForMs = 25000;

SilentWatcher& silentWatcher()
{
    static SilentWatcher silent;
    return silent;
}

} // namespace

TrayWatch::TrayWatch(QObject* parent) : QObject(parent)
{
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
    // A watcher that is there may be silent now: heard when it answers again. Not asked without one, lest
    // the answer come between an XEmbed tray taking its selection and Qt hearing of it, when Qt would dock
    // the new icon a second time.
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
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        return trayTakesItem(Watcher::absent);
    const QString owner = bus.interface()->serviceOwner(watcherService).value();
    if (owner.isEmpty())
        return trayTakesItem(Watcher::absent);
    if (owner == silentWatcher().owner && !silentWatcher().until.hasExpired())
        return trayTakesItem(Watcher::silent);
    const Watcher watcher = watcherFrom(bus.call(hostQuestion(), QDBus::Block, watcherAnswerMs));
    silentWatcher() = watcher == Watcher::silent ? SilentWatcher{owner, QDeadlineTimer(silentForMs)} : SilentWatcher{};
    return trayTakesItem(watcher);
}

void TrayWatch::askWatcher()
{
    // The answer on its way may be older than this news: asked again once it is in.
    if (m_question) {
        m_askAgain = true;
        return;
    }
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) {
        if (trayTakesItem(Watcher::absent))
            Q_EMIT trayAppeared();
        return;
    }
    // D-Bus's own time-out: a silent watcher is asked again no more often than that, and heard as soon as
    // it answers.
    m_question = new QDBusPendingCallWatcher(bus.asyncCall(hostQuestion()), this);
    connect(m_question, &QDBusPendingCallWatcher::finished, this, &TrayWatch::watcherAnswered);
}

void TrayWatch::watcherAnswered(QDBusPendingCallWatcher* call)
{
    call->deleteLater();
    m_question = nullptr;
    const Watcher watcher = watcherFrom(call->reply());
    if (watcher != Watcher::silent)
        silentWatcher() = {};
    const bool askAgain = std::exchange(m_askAgain, false);
    if (watcher != Watcher::silent && trayTakesItem(watcher))
        Q_EMIT trayAppeared();
    // A silent watcher is asked until it answers or leaves.
    if (askAgain || watcher == Watcher::silent)
        askWatcher();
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
