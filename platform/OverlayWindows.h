#pragma once

#include "platform/sim/SimScreenOutput.h"

#include <QPoint>
#include <QRect>
#include <QString>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

// Borderless windows laid over a display's screen: made, changed and closed through here. The window
// system keeps the records; the application mirrors them on the desktop where a real screen shows the display.
namespace platform::windows {

using WindowID = uint64_t;
using Colour = sim::SimColour;
using OverlayWindow = sim::SimOverlayWindow;

// The system's overlay window level (its level key 15).
constexpr int overlayLevel = 102;

struct WindowSpec {
    uint32_t displayID = 0; // the display whose screen it is made for
    QRect frame;            // in the global display space (points, y downwards)
    int level = 0;
    double alpha = 1.0;
    Colour background{0, 0, 0, 1};
    bool ignoresMouse = false;
    uint32_t collectionBehavior = 0;
};

// Makes a window, not yet on screen.
WindowID create(const WindowSpec& windowOptions);
// Each returns false when the window is closed or unknown.
bool setFrame(WindowID id, const QRect& frame);
bool setAlpha(WindowID id, double alpha);
bool orderFront(WindowID id);
// Gives the window extended-range content that clears to `clear`; false when no Metal device can draw
// on its screen (the window then shows nothing of its own).
bool showExtendedRange(WindowID id, const Colour& clear);
// Whether a Metal device can draw extended-range content on the display's screen.
bool canShowExtendedRange(uint32_t displayID);
void close(WindowID id);
std::optional<OverlayWindow> window(WindowID id);

// Runs `handler` on the main loop whenever someone else (the user, the window system) moves the window,
// until it is closed.
void observeMoves(WindowID id, std::function<void(QPoint origin)> handler);
// Someone else moves the window's origin.
void moveByOthers(WindowID id, QPoint origin);

// Shows the records on the desktop: told every change and every close, on the main thread.
class Mirror {
public:
    virtual ~Mirror() = default;
    virtual void update(const OverlayWindow& window) = 0;
    virtual void remove(WindowID id) = 0;
};
void setMirror(std::shared_ptr<Mirror> mirror);
// The name of the desktop's screen that shows the display; none when none does.
std::optional<QString> realScreenName(uint32_t displayID);

} // namespace platform::windows
