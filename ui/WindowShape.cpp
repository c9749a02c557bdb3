/*
 * Keeps a window's mask in step with an outline path. While the compositing watcher reports no
 * compositor, the window is masked to the whole pixels of the outline; otherwise any mask is
 * cleared. The helper is a QObject child of its window, which is how `of` finds it from any widget
 * inside that window.
 */
#include "ui/WindowShape.h"

#include "platform/Compositing.h"

#include <QEvent>
#include <QWidget>

namespace ui {

QRegion regionOf(const QPainterPath& path)
{
    QRegion region;
    // One polygon per piece: a single fill polygon would join the pieces with a seam.
    for (const QPolygonF& polygon : path.toFillPolygons())
        region += QRegion(polygon.toPolygon(), Qt::WindingFill);
    return region;
}

WindowShape::WindowShape(QWidget* window, std::function<QPainterPath()> outline)
    : QObject(window), m_window(window), m_outline(std::move(outline)),
      m_compositing(new platform::compositing::Watcher(this))
{
    // Resizes reach eventFilter, so the mask follows each new size.
    window->installEventFilter(this);
    connect(m_compositing, &platform::compositing::Watcher::changed, this, [this] { apply(); });
    // Applied once now, since no resize or watcher signal need follow.
    apply();
}

bool WindowShape::opaque() const
{
    return !m_compositing->active();
}

QRegion WindowShape::region() const
{
    return regionOf(m_outline());
}

void WindowShape::reshape()
{
    apply();
}

void WindowShape::apply()
{
    if (opaque())
        m_window->setMask(region());
    else if (!m_window->mask().isEmpty())
        m_window->clearMask();
    m_window->update();
}

bool WindowShape::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_window) {
        if (event->type() == QEvent::Resize) {
            apply();
        } else if (event->type() == QEvent::Show) {
            // Cheap to ask, and a window shown again may find the desktop changed.
            m_compositing->recheck();
        }
    }
    return QObject::eventFilter(watched, event);
}

WindowShape* WindowShape::of(const QWidget* widget)
{
    const QWidget* window = widget ? widget->window() : nullptr;
    // Looks at direct children only, which matches the parent given in the constructor.
    return window ? window->findChild<WindowShape*>(QString(), Qt::FindDirectChildrenOnly) : nullptr;
}

bool WindowShape::paintsOpaque(const QWidget* widget)
{
    const WindowShape* shape = of(widget);
    return shape && shape->opaque();
}

} // namespace ui

#include "moc_WindowShape.cpp"
