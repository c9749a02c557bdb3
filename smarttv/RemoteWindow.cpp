#include "platform/GuiApplication.h"

#include "smarttv/RemoteWindow.h"

#include "ui/KeyboardFocus.h"
#include "ui/WindowEntrance.h"
#include "ui/WindowShape.h"

#include <QCloseEvent>
#include <QCursor>
#include <QMouseEvent>
#include <QPainterPath>
#include <QPointer>
#include <QVBoxLayout>
#include <QWindow>

namespace smarttv {
namespace {

// The pop-out remotes that exist, one per controller.
QList<QPointer<RemoteWindow>>& windows()
{
    static QList<QPointer<RemoteWindow>> list;
    return list;
}

std::shared_ptr<void> controllerOf(const Display& display, RemoteKind kind)
{
    if (kind == RemoteKind::samsung)
        return display.samsungController();
    return display.lgController();
}

bool sameOwner(const std::weak_ptr<void>& a, const std::shared_ptr<void>& b)
{
    return b && !a.owner_before(b) && !b.owner_before(a);
}

RemoteWindow* windowOf(const std::shared_ptr<void>& controller)
{
    if (!controller)
        return nullptr;
    for (const auto& window : windows()) {
        if (window && sameOwner(std::weak_ptr<void>(window->controller()), controller))
            return window;
    }
    return nullptr;
}

// Hides the window and lets it go; whoever asks next finds none.
void forget(RemoteWindow* window)
{
    windows().removeAll(window);
    windows().removeAll(nullptr);
    window->hide();
    window->deleteLater();
}

} // namespace

RemoteWindow::RemoteWindow(const DisplayPtr& display, RemoteKind kind, std::weak_ptr<void> controller)
    : QWidget(nullptr, Qt::Window | Qt::FramelessWindowHint), m_display(display), m_kind(kind),
      m_controller(std::move(controller))
{
    setAttribute(Qt::WA_TranslucentBackground);
    setAttribute(Qt::WA_DeleteOnClose, false);
    setObjectName(QStringLiteral("RemoteWindow"));
    setWindowTitle(tr("%1 Remote").arg(display ? remoteDisplayName(*display) : QString()));
    // Escape puts it away as its close button does.
    ui::installWindowKeys(this, {.escapeCloses = true});

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    m_view = new RemoteView(16, display, kind, true, this);
    layout->addWidget(m_view);
    // Exactly the remote's panel: a transparent margin would still catch clicks meant for what lies behind.
    setFixedSize(m_view->minimumWidth(), m_view->sizeHint().height());
    // Without a compositor its round corners would show black.
    new ui::WindowShape(this, [this] {
        QPainterPath outline;
        outline.addRoundedRect(QRectF(rect()), m_view->cornerRadius(), m_view->cornerRadius());
        return outline;
    });

    if (display) {
        connect(display.get(), &Display::controllersChanged, this, &RemoteWindow::checkOwner);
        connect(display.get(), &QObject::destroyed, this, [this] { forget(this); });
    }
}

void RemoteWindow::checkOwner()
{
    // The window lives with its controller: a display that took another one leaves this window behind.
    const auto display = m_display.lock();
    if (!display || !sameOwner(m_controller, controllerOf(*display, m_kind)))
        forget(this);
}

void RemoteWindow::closeEvent(QCloseEvent* event)
{
    event->ignore();
    forget(this);
}

void RemoteWindow::mousePressEvent(QMouseEvent* event)
{
    // Dragging the background moves the window.
    if (event->button() != Qt::LeftButton)
        return QWidget::mousePressEvent(event);
    if (windowHandle() && windowHandle()->startSystemMove())
        return;
    m_dragOffset = event->globalPosition().toPoint() - frameGeometry().topLeft();
}

void RemoteWindow::mouseMoveEvent(QMouseEvent* event)
{
    if (m_dragOffset && (event->buttons() & Qt::LeftButton))
        move(event->globalPosition().toPoint() - *m_dragOffset);
    else
        QWidget::mouseMoveEvent(event);
}

void RemoteWindow::mouseReleaseEvent(QMouseEvent* event)
{
    m_dragOffset.reset();
    QWidget::mouseReleaseEvent(event);
}

bool RemoteWindow::focusNextPrevChild(bool next)
{
    // Tab takes the arrow pad line by line, as the remote's layout says, not in the order its keys were made.
    return ui::focusNextInLayoutOrder(this, next) || QWidget::focusNextPrevChild(next);
}

RemoteWindow* popOutRemote(const DisplayPtr& display, RemoteKind kind)
{
    if (!display)
        return nullptr;
    const auto controller = controllerOf(*display, kind);
    if (!controller)
        return nullptr;
    if (RemoteWindow* window = windowOf(controller)) {
        // Where it was left.
        ui::present(window, ui::Entrance::inPlace);
        return window;
    }
    auto* window = new RemoteWindow(display, kind, controller);
    windows().append(window);
    // On the screen the pointer is on, where the pop-out button was pressed.
    ui::present(window, ui::Entrance::centred, QGuiApplication::screenAt(QCursor::pos()));
    return window;
}

void closeRemote(const Display& display, RemoteKind kind)
{
    if (RemoteWindow* window = windowOf(controllerOf(display, kind)))
        forget(window);
}

RemoteWindow* remoteWindow(const Display& display, RemoteKind kind)
{
    return windowOf(controllerOf(display, kind));
}

} // namespace smarttv

#include "moc_RemoteWindow.cpp"
