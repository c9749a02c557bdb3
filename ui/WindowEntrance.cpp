#include "platform/GuiApplication.h"

#include "WindowEntrance.h"

#include "Animation.h"
#include "ScreenFit.h"

#include <QScreen>
#include <QWidget>

namespace ui {

QPoint centredOrigin(const QRect& available, const QSize& size)
{
    const QPoint centred(available.x() + (available.width() - size.width()) / 2,
                         available.y() + (available.height() - size.height()) / 2);
    // A window larger than the free area (a small screen at scale 2) keeps its title bar and its top-left
    // controls on screen; the rest goes past the right and bottom edges.
    return keptInside(QRect(centred, size), available).topLeft();
}

void presentWithEntrance(QWidget* window, QSize size)
{
    if (!window)
        return;
    if (!size.isValid())
        size = window->size();
    QScreen* screen = window->screen() ? window->screen() : QGuiApplication::primaryScreen();
    const QRect available = screen ? screen->availableGeometry() : QRect(QPoint(0, 0), size);
    const QPoint end = centredOrigin(available, size);
    if (!animationsEnabled()) {
        window->setWindowOpacity(1.0);
        window->move(end);
    } else {
        window->move(end + QPoint(0, windowEntranceRise));
        window->setWindowOpacity(0.0);
    }
    window->show();
    window->raise();
    window->activateWindow();
    animate(window, "windowOpacity", 1.0, windowEntranceMs, QEasingCurve::InOutQuad);
    animate(window, "pos", end, windowEntranceMs, QEasingCurve::InOutQuad);
}

} // namespace ui
