#pragma once

#include <QPoint>

#include <optional>

class QScreen;
class QWindow;
struct xcb_connection_t;

// What Lumivo asks of the desktop's window system beyond what Qt says: whether a window manager runs,
// and which screen holds the pointer when an X server has several screens (each with a root window of
// its own, whose coordinates all start at 0, 0).
namespace platform::windowsystem {

// Qt's connection to the X server; nullptr on other platforms (offscreen, Wayland).
xcb_connection_t* x11Connection();
// The X screen Qt's connection opened by default (the one the display name gives, else 0).
int x11DefaultScreen();

// Whether a window manager manages the windows of `screen` (the primary one when none is given): on
// X11, whether some client redirects the requests of its root window's children, as every window
// manager does. Other platforms count as managed: their windows learn of clicks elsewhere by losing
// activation.
bool windowManagerRuns(const QScreen* screen = nullptr);
// Tests say managed or not; none asks the window system again.
void setWindowManagerRunsForTesting(std::optional<bool> runs);

// Whether another program holds the pointer now (a grab of its own, a drag under way), asked by a grab
// of our own on `window` that is let go at once: a grab Qt makes reports success either way. False where
// it cannot be asked (other platforms, a window not on screen).
bool pointerHeldElsewhere(const QWindow* window);

// The screen that holds the pointer, and where the pointer is on it (in that screen's coordinates).
struct PointerPlace {
    QScreen* screen = nullptr;
    QPoint position;
};
PointerPlace pointerPlace();

} // namespace platform::windowsystem
