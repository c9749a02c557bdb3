#pragma once

#include <QObject>

#include <memory>
#include <optional>

class QWindow;

// Whether a compositing manager blends windows with what lies behind them. Without one (a bare X11
// server, openbox, Xfce with compositing off) the see-through parts of a window show black.
namespace platform::compositing {

// On X11: whether the screen's `_NET_WM_CM_S<n>` selection has an owner. Wayland always composites;
// other platforms (offscreen) count as composited.
bool isActive();

// Tests say composited or not; none asks the desktop again. Every watcher hears of a change.
void setActiveForTesting(std::optional<bool> active);

// Asks compositing managers to draw `window`, a window laid over a whole screen, as it is: no shadow
// beneath it, which would darken the screen under a translucent window, and never unredirected. On X11
// its type is a dock's, with _COMPTON_SHADOW 0 and _NET_WM_BYPASS_COMPOSITOR 2; shadows skip a window
// with an alpha channel whatever its type. Set on the native window once made, and again after a change of
// its flags, which sets its type anew. Elsewhere nothing.
void drawWithoutEffects(QWindow* window);

// Follows a compositing manager starting or stopping: on X11 through the selection's change notices
// (the window system already watches that selection for Qt), and a test's say.
class Watcher : public QObject {
    Q_OBJECT
public:
    explicit Watcher(QObject* parent = nullptr);
    ~Watcher() override;

    bool active() const { return m_active; }
    // Asks again; reports a change.
    void recheck();

Q_SIGNALS:
    void changed(bool active);

private:
    class NativeFilter;
    std::unique_ptr<NativeFilter> m_filter;
    bool m_active;
};

} // namespace platform::compositing
