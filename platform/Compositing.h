#pragma once

#include <QObject>

#include <memory>
#include <optional>

// Whether a compositing manager blends windows with what lies behind them. Without one (a bare X11
// server, openbox, Xfce with compositing off) the see-through parts of a window show black.
namespace platform::compositing {

// On X11: whether the screen's `_NET_WM_CM_S<n>` selection has an owner. Wayland always composites;
// other platforms (offscreen) count as composited.
bool isActive();

// Tests say composited or not; none asks the desktop again. Every watcher hears of a change.
void setActiveForTesting(std::optional<bool> active);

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
