/*
 * Hosts one presets view in a frameless tool window sized and shaped to it. A left press first
 * asks the window system to move the window; failing that, it keeps the pointer's offset from the
 * frame and follows later moves while the left button is held. The context menu offers Controls
 * only once setShowControls has given a callback, and always offers Quit.
 */
#include "widget/WidgetWindow.h"

#include "widget/WidgetText.h"

#include "ui/Scheme.h"
#include "ui/WindowShape.h"

#include <QCoreApplication>
#include <QContextMenuEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QVBoxLayout>
#include <QWindow>

namespace widget {

WidgetWindow::WidgetWindow(WidgetFamily family, OpenLink openLink, QWidget* parent)
    : QWidget(parent, Qt::FramelessWindowHint | Qt::Tool), m_view(new PresetsWidgetView(family, std::move(openLink)))
{
    setAttribute(Qt::WA_TranslucentBackground);
    setWindowTitle(widgetText("Lumivo Presets"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_view);
    // Fixed at the view's size when built; a later change in the view's size does not resize the
    // window.
    setFixedSize(m_view->size());
    new ui::WindowShape(this, [view = m_view] { return view->outline().translated(view->pos()); });
}

void WidgetWindow::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton)
        return QWidget::mousePressEvent(event);
    // The window system moves it where it can; elsewhere it follows the pointer.
    if (windowHandle() && windowHandle()->startSystemMove())
        return;
    m_dragging = true;
    // Press at (500,300) with the frame at (400,250) keeps (100,50); a move to (520,310) then puts
    // the frame at (420,260).
    m_grab = event->globalPosition().toPoint() - frameGeometry().topLeft();
}

void WidgetWindow::mouseMoveEvent(QMouseEvent* event)
{
    // Any move without the left button held ends the drag, so a missed release cannot leave the
    // window following the pointer.
    if (m_dragging && (event->buttons() & Qt::LeftButton))
        move(event->globalPosition().toPoint() - m_grab);
    else
        m_dragging = false;
}

void WidgetWindow::contextMenuEvent(QContextMenuEvent* event)
{
    QMenu menu;
    ui::followScheme(&menu);
    if (m_showControls)
        menu.addAction(widgetText("Controls"), this, [this] { m_showControls(); });
    menu.addAction(widgetText("Quit"), qApp, &QCoreApplication::quit);
    menu.exec(event->globalPos());
}

} // namespace widget

#include "moc_WidgetWindow.cpp"
