#include "platform/TrayWatch.h"

#include "platform/WindowSystem.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QDBusPendingCallWatcher>
#include <QDBusServiceWatcher>
#include <QDBusVariant>
#include <QMetaObject>

#include <xcb/xcb.h>

#include <cstdlib>

namespace platform {
namespace {

const QString watcherService = QStringLiteral("org.kde.StatusNotifierWatcher");
const QString watcherPath = QStringLiteral("/StatusNotifierWatcher");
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

bool hostInAnswer(const QDBusMessage& answer)
{
    return answer.type() == QDBusMessage::ReplyMessage && !answer.arguments().isEmpty()
        && qvariant_cast<QDBusVariant>(answer.arguments().front()).variant().toBool();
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

} // namespace

TrayWatch::TrayWatch(QObject* parent) : QObject(parent)
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (bus.isConnected()) {
        auto* services = new QDBusServiceWatcher(watcherService, bus, QDBusServiceWatcher::WatchForRegistration, this);
        connect(services, &QDBusServiceWatcher::serviceRegistered, this, &TrayWatch::askWatcherForHost);
        bus.connect(watcherService, watcherPath, watcherService, QStringLiteral("StatusNotifierHostRegistered"), this,
                    SLOT(hostRegistered()));
    }
    // A new XEmbed tray tells every client by a message to the root window, which Qt already listens to.
    if (xcb_connection_t* connection = windowsystem::x11Connection()) {
        m_traySelection = internAtom(connection, traySelectionName());
        m_managerAtom = internAtom(connection, QByteArrayLiteral("MANAGER"));
        if (m_traySelection != XCB_ATOM_NONE && m_managerAtom != XCB_ATOM_NONE)
            QCoreApplication::instance()->installNativeEventFilter(this);
    }
}

TrayWatch::~TrayWatch()
{
    if (QCoreApplication* app = QCoreApplication::instance())
        app->removeNativeEventFilter(this);
}

bool TrayWatch::trayPresent()
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    // A watcher that is stuck is no tray either: the start does not wait long for it.
    if (bus.isConnected() && hostInAnswer(bus.call(hostQuestion(), QDBus::Block, watcherAnswerMs)))
        return true;
    return xembedTrayPresent();
}

void TrayWatch::hostRegistered()
{
    Q_EMIT trayAppeared();
}

void TrayWatch::askWatcherForHost()
{
    // A watcher comes before its host (the desktop's panel) as often as not: the host's arrival is
    // announced by the watcher's signal.
    auto* pending = new QDBusPendingCallWatcher(QDBusConnection::sessionBus().asyncCall(hostQuestion()), this);
    connect(pending, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher* call) {
        call->deleteLater();
        if (hostInAnswer(call->reply()))
            Q_EMIT trayAppeared();
    });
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
        QMetaObject::invokeMethod(this, [this] { Q_EMIT trayAppeared(); }, Qt::QueuedConnection);
    }
    return false;
}

} // namespace platform

#include "moc_TrayWatch.cpp"
