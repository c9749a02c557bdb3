/*
 * Limits a panel's height to a screen's free area and moves a frame back inside that area.
 * fitToScreen uses the height limit to choose between the natural size and a clipped size that
 * scrolls.
 */
#include "ui/ScreenFit.h"

#include <QWidget>

#include <algorithm>

namespace ui {

int screenHeightLimit(const QRect& available, int margin)
{
    // An area 100 high with a margin of 10 allows 80; a margin over half the height clamps the
    // limit to 0.
    return available.isEmpty() ? QWIDGETSIZE_MAX : std::max(0, available.height() - 2 * margin);
}

ScreenFit fitToScreen(QSize content, const QRect& available, int margin)
{
    const int limit = screenHeightLimit(available, margin);
    if (content.height() <= limit)
        return {content, false};
    return {QSize(content.width(), limit), true};
}

QRect keptInside(QRect frame, const QRect& available)
{
    if (available.isEmpty())
        return frame;
    if (frame.right() > available.right())
        frame.moveRight(available.right());
    if (frame.bottom() > available.bottom())
        frame.moveBottom(available.bottom());
    // Left and top are checked last, so when the frame is larger than the area they undo the right
    // and bottom moves.
    if (frame.left() < available.left())
        frame.moveLeft(available.left());
    if (frame.top() < available.top())
        frame.moveTop(available.top());
    return frame;
}

} // namespace ui
