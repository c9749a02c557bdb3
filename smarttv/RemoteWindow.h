#pragma once

#include "smarttv/RemoteViews.h"

#include <QPoint>
#include <QWidget>

#include <memory>
#include <optional>

namespace smarttv {

class RemoteView;

// The pop-out remote: a small borderless window showing the detached remote of one controller. It
// belongs to that controller: one per controller, reused while it exists, gone with the controller.
// Closing it (its own button or the window manager) hides and forgets it; the next pop-out makes a
// new one.
class RemoteWindow : public QWidget {
    Q_OBJECT
public:
    RemoteWindow(const DisplayPtr& display, RemoteKind kind, std::weak_ptr<void> controller);

    RemoteKind kind() const { return m_kind; }
    RemoteView* remoteView() const { return m_view; }
    // The controller the window belongs to, while it lives.
    std::shared_ptr<void> controller() const { return m_controller.lock(); }

protected:
    void closeEvent(QCloseEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    bool focusNextPrevChild(bool next) override;

private:
    void checkOwner();

    std::weak_ptr<Display> m_display;
    RemoteKind m_kind;
    std::weak_ptr<void> m_controller;
    RemoteView* m_view = nullptr;
    std::optional<QPoint> m_dragOffset;
};

// Shows the pop-out remote of the display's controller of that make: makes it, centred, when the
// controller has none, else brings the one it has to the front. Nullptr when the display has no such
// controller.
RemoteWindow* popOutRemote(const DisplayPtr& display, RemoteKind kind);
// Hides and forgets the pop-out remote of the display's controller of that make, if it has one.
void closeRemote(const Display& display, RemoteKind kind);
// The pop-out remote of the display's current controller of that make; nullptr when it has none.
RemoteWindow* remoteWindow(const Display& display, RemoteKind kind);

} // namespace smarttv
