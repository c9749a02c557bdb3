#include <QtGlobal>
// Qt's X11 native interface declares a global `Display`; nothing here uses it.
#define Display QtX11NativeDisplay
#include <QGuiApplication>
#undef Display

#include "platform/Compositing.h"

#include "platform/WindowSystem.h"

#include <QAbstractNativeEventFilter>
#include <QByteArray>
#include <QList>
#include <QPointer>
#include <QWindow>

#include <xcb/xcb.h>

#include <cstdlib>
#include <cstring>

namespace platform::compositing {
namespace {

std::optional<bool>& assumed()
{
    static std::optional<bool> value;
    return value;
}

// Plain pointers to the live watchers, so that a test's say reaches them all. Main thread only. Never
// destroyed: a watcher that ends late (one a static holds) still finds it.
QList<Watcher*>& watchers()
{
    static auto* list = new QList<Watcher*>;
    return *list;
}

// The atoms and extension codes of one connection, asked once.
struct X11Names {
    xcb_connection_t* connection = nullptr;
    xcb_atom_t compositorSelection = XCB_NONE;
    int xfixesFirstEvent = -1; // the extension's first event code; -1 without it
};

const X11Names& x11Names(xcb_connection_t* connection)
{
    static X11Names names;
    if (names.connection == connection)
        return names;
    names = X11Names{connection};
    const QByteArray selection = "_NET_WM_CM_S" + QByteArray::number(windowsystem::x11DefaultScreen());
    if (auto* reply = xcb_intern_atom_reply(
            connection, xcb_intern_atom(connection, 0, uint16_t(selection.size()), selection.constData()), nullptr)) {
        names.compositorSelection = reply->atom;
        std::free(reply);
    }
    const char xfixes[] = "XFIXES";
    if (auto* reply = xcb_query_extension_reply(
            connection, xcb_query_extension(connection, uint16_t(std::strlen(xfixes)), xfixes), nullptr)) {
        if (reply->present)
            names.xfixesFirstEvent = reply->first_event;
        std::free(reply);
    }
    return names;
}

bool x11CompositorRunning(xcb_connection_t* connection)
{
    const X11Names& names = x11Names(connection);
    if (names.compositorSelection == XCB_NONE)
        return false;
    auto* reply = xcb_get_selection_owner_reply(connection, xcb_get_selection_owner(connection, names.compositorSelection),
                                                nullptr);
    if (!reply)
        return false;
    const bool owned = reply->owner != XCB_NONE;
    std::free(reply);
    return owned;
}

} // namespace

bool isActive()
{
    if (assumed())
        return *assumed();
    if (xcb_connection_t* connection = windowsystem::x11Connection())
        return x11CompositorRunning(connection);
    return true;
}

void drawWithoutEffects(QWindow* window)
{
    xcb_connection_t* connection = windowsystem::x11Connection();
    if (!window || !connection)
        return;
    const auto atom = [connection](const char* name) {
        xcb_atom_t atom = XCB_NONE;
        if (auto* reply = xcb_intern_atom_reply(connection, xcb_intern_atom(connection, 0, uint16_t(std::strlen(name)), name),
                                                nullptr)) {
            atom = reply->atom;
            std::free(reply);
        }
        return atom;
    };
    const auto id = xcb_window_t(window->winId());
    const xcb_atom_t dock = atom("_NET_WM_WINDOW_TYPE_DOCK");
    xcb_change_property(connection, XCB_PROP_MODE_REPLACE, id, atom("_NET_WM_WINDOW_TYPE"), XCB_ATOM_ATOM, 32, 1, &dock);
    const uint32_t noShadow = 0;
    xcb_change_property(connection, XCB_PROP_MODE_REPLACE, id, atom("_COMPTON_SHADOW"), XCB_ATOM_CARDINAL, 32, 1, &noShadow);
    const uint32_t neverBypass = 2;
    xcb_change_property(connection, XCB_PROP_MODE_REPLACE, id, atom("_NET_WM_BYPASS_COMPOSITOR"), XCB_ATOM_CARDINAL, 32, 1,
                        &neverBypass);
    xcb_flush(connection);
}

void setActiveForTesting(std::optional<bool> active)
{
    assumed() = active;
    const QList<Watcher*> live = watchers();
    for (Watcher* watcher : live)
        watcher->recheck();
}

// A selection changing owner (the compositor's among them) arrives as an XFixes notice; the check is
// made again after the event, not inside the window system's event handling.
class Watcher::NativeFilter : public QAbstractNativeEventFilter {
public:
    NativeFilter(Watcher* watcher, int selectionNotice) : m_watcher(watcher), m_selectionNotice(selectionNotice) {}

    bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr*) override
    {
        if (!message || eventType != "xcb_generic_event_t")
            return false;
        const auto* event = static_cast<const xcb_generic_event_t*>(message);
        if ((event->response_type & 0x7f) == m_selectionNotice && m_watcher)
            QMetaObject::invokeMethod(m_watcher.data(), &Watcher::recheck, Qt::QueuedConnection);
        return false;
    }

private:
    QPointer<Watcher> m_watcher;
    int m_selectionNotice;
};

Watcher::Watcher(QObject* parent) : QObject(parent), m_active(isActive())
{
    watchers().append(this);
    // XFixes' selection notice is the extension's first event; without the extension there is none to hear.
    xcb_connection_t* connection = windowsystem::x11Connection();
    const int notice = connection ? x11Names(connection).xfixesFirstEvent : -1;
    if (notice >= 0) {
        m_filter = std::make_unique<NativeFilter>(this, notice);
        QCoreApplication::instance()->installNativeEventFilter(m_filter.get());
    }
}

Watcher::~Watcher()
{
    watchers().removeAll(this);
    if (m_filter && QCoreApplication::instance())
        QCoreApplication::instance()->removeNativeEventFilter(m_filter.get());
}

void Watcher::recheck()
{
    const bool now = isActive();
    if (now == m_active)
        return;
    m_active = now;
    Q_EMIT changed(now);
}

} // namespace platform::compositing

#include "moc_Compositing.cpp"
