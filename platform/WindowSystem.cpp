/*
 * Answers questions about the desktop's window system on X11 through Qt's xcb connection: whether
 * a window manager runs, whether another client holds the pointer, and which screen holds the
 * pointer. Qt's screens are grouped by X screen through their virtual siblings, and each group's
 * index is mapped back to an X screen number, on the assumption that the default screen's group
 * comes first and the rest follow in order. Each X request is a blocking round trip whose reply is
 * freed with std::free. Without an X11 connection the answers fall back: a window manager counts
 * as running, the pointer counts as not held, and the screen is Qt's own guess.
 */
#include <QtGlobal>
// Qt's X11 native interface declares a global `Display`; nothing here uses it.
#define Display QtX11NativeDisplay
#include <QGuiApplication>
#undef Display

#include "platform/WindowSystem.h"

#include <QByteArray>
#include <QCursor>
#include <QList>
#include <QScreen>
#include <QWindow>

#include <xcb/xcb.h>

#include <cstdlib>

namespace platform::windowsystem {
namespace {

// A function-local static that holds the tests' override; while it is empty, windowManagerRuns
// asks the X server.
std::optional<bool>& assumedWindowManager()
{
    static std::optional<bool> value;
    return value;
}

// Qt lists the screens of the X screen it opened first, then those of the other X screens in their
// order; the screens of one X screen are each other's virtual siblings.
QList<QList<QScreen*>> screensByX11Screen()
{
    QList<QList<QScreen*>> groups;
    for (QScreen* screen : QGuiApplication::screens()) {
        bool known = false;
        // A screen that already appears in a group is skipped, so each X screen yields one group,
        // in the order its first screen appears.
        for (const QList<QScreen*>& group : groups)
            known = known || group.contains(screen);
        if (!known)
            groups.append(screen->virtualSiblings());
    }
    return groups;
}

// The X screen number of the n-th group above.
int x11ScreenOfGroup(int group)
{
    const int first = x11DefaultScreen();
    if (group == 0)
        return first;
    // The default screen comes first and the others fill the gaps in order. With default screen 2,
    // group 0 maps to 2, group 1 to 0, group 2 to 1 and group 3 to 3.
    return group - 1 < first ? group - 1 : group;
}

xcb_screen_t* x11Screen(xcb_connection_t* connection, int number)
{
    xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(connection));
    // The index counts the roots in setup order; a number that is negative or past the last root
    // gives nullptr.
    for (int i = 0; it.rem; ++i, xcb_screen_next(&it))
        if (i == number)
            return it.data;
    return nullptr;
}

} // namespace

xcb_connection_t* x11Connection()
{
    auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance());
    // The platform name check makes offscreen and Wayland sessions return nullptr before any
    // native interface is asked.
    if (!app || QGuiApplication::platformName() != QLatin1String("xcb"))
        return nullptr;
    auto* x11 = app->nativeInterface<QNativeInterface::QX11Application>();
    return x11 ? x11->connection() : nullptr;
}

int x11DefaultScreen()
{
    // The display name is "host:display.screen".
    const QByteArray name = qgetenv("DISPLAY");
    // The dot is searched only after the last colon, so dots in the host part are ignored.
    // "host:0.1" gives 1; ":0" has no dot and gives 0; a screen part that is not a number also
    // gives 0.
    const int colon = name.lastIndexOf(':');
    const int dot = name.indexOf('.', colon + 1);
    if (colon < 0 || dot < 0)
        return 0;
    bool ok = false;
    const int screen = name.mid(dot + 1).toInt(&ok);
    return ok && screen >= 0 ? screen : 0;
}

bool windowManagerRuns(const QScreen* screen)
{
    // The test override wins before any X request is made.
    if (assumedWindowManager())
        return *assumedWindowManager();
    xcb_connection_t* connection = x11Connection();
    // Without X11 the session counts as managed, as the header states.
    if (!connection)
        return true;
    int number = x11DefaultScreen();
    const QList<QList<QScreen*>> groups = screensByX11Screen();
    // A null screen, or one found in no group, leaves the default screen.
    for (int i = 0; screen && i < groups.size(); ++i)
        if (groups[i].contains(const_cast<QScreen*>(screen)))
            number = x11ScreenOfGroup(i);
    const xcb_screen_t* x11 = x11Screen(connection, number);
    if (!x11)
        return true;
    // The event masks of every client on the root window together: only one client at a time may
    // redirect its children, and that is the window manager.
    auto* reply = xcb_get_window_attributes_reply(connection, xcb_get_window_attributes(connection, x11->root), nullptr);
    // A failed request counts as managed, as does an unknown screen number above.
    if (!reply)
        return true;
    // all_event_masks is the union of every client's selection on the root, so this bit is set
    // when some client has SubstructureRedirect.
    const bool redirected = reply->all_event_masks & XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT;
    std::free(reply);
    return redirected;
}

void setWindowManagerRunsForTesting(std::optional<bool> runs)
{
    assumedWindowManager() = runs;
}

bool pointerHeldElsewhere(const QWindow* window)
{
    xcb_connection_t* connection = x11Connection();
    if (!connection || !window || !window->handle())
        return false;
    const auto id = xcb_window_t(window->winId());
    // The grab reports owner events, selects no events, and sets no confine window or cursor. Only
    // the status of the reply is used.
    auto* reply = xcb_grab_pointer_reply(connection,
                                         xcb_grab_pointer(connection, 1, id, 0, XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC,
                                                          XCB_NONE, XCB_NONE, XCB_CURRENT_TIME),
                                         nullptr);
    if (!reply)
        return false;
    const uint8_t status = reply->status;
    std::free(reply);
    // Only a grab this call obtained is released; otherwise the grab belongs to another client.
    if (status == XCB_GRAB_STATUS_SUCCESS) {
        xcb_ungrab_pointer(connection, XCB_CURRENT_TIME);
        xcb_flush(connection);
    }
    // Other statuses, such as a window that is not viewable, count as not held.
    return status == XCB_GRAB_STATUS_ALREADY_GRABBED || status == XCB_GRAB_STATUS_FROZEN;
}

PointerPlace pointerPlace()
{
    // On the root the pointer is on, whichever that is.
    const QPoint position = QCursor::pos();
    // screenAt returns null when the position lies between screens, so the primary screen stands
    // in.
    PointerPlace place{QGuiApplication::screenAt(position), position};
    if (!place.screen)
        place.screen = QGuiApplication::primaryScreen();
    xcb_connection_t* connection = x11Connection();
    // Any root serves for the query, because the reply names the root of the screen the pointer is
    // actually on.
    const xcb_screen_t* first = connection ? x11Screen(connection, 0) : nullptr;
    if (!first)
        return place;
    auto* reply = xcb_query_pointer_reply(connection, xcb_query_pointer(connection, first->root), nullptr);
    if (!reply)
        return place;
    const xcb_window_t root = reply->root;
    std::free(reply);
    // Stays -1 when no root matches, and then no group matches below, so Qt's guess stands.
    int number = -1;
    xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(connection));
    for (int i = 0; it.rem; ++i, xcb_screen_next(&it))
        if (it.data->root == root)
            number = i;
    const QList<QList<QScreen*>> groups = screensByX11Screen();
    for (int i = 0; i < groups.size(); ++i) {
        // The group of the pointer's X screen overrides Qt's guess: its first screen is chosen,
        // then the screen in that group whose geometry contains the position.
        if (x11ScreenOfGroup(i) != number || groups[i].isEmpty())
            continue;
        place.screen = groups[i].first();
        for (QScreen* screen : groups[i])
            if (screen->geometry().contains(position))
                place.screen = screen;
    }
    return place;
}

} // namespace platform::windowsystem
