/*
 * Reads the pointer and display geometry from the simulated machine. mouseLocation turns the
 * stored y-down position into y-up coordinates about the first online display; displayWithPoint
 * hit-tests online displays in order.
 */
#include "platform/Pointer.h"

#include "platform/sim/SimMachine.h"
#include "platform/sim/SimPointer.h"

#include <QRectF>

#include <vector>

namespace platform::pointer {

QPointF mouseLocation()
{
    const auto& machine = sim::SimMachine::current();
    const std::vector<uint32_t> online = machine.onlineDisplayIDs();
    std::optional<QRect> first;
    if (!online.empty())
        if (const auto d = machine.display(online.front()))
            first = d->bounds;
    // With no known location, the centre of the first online display is used; with no displays,
    // the origin. The y flip that follows uses that display's height, e.g. height 1080 and y 100
    // give 980.
    QPointF global = machine.pointer().location().value_or(first ? QRectF(*first).center() : QPointF());
    // Flipped about the first screen's height, as the system does.
    return QPointF(global.x(), (first ? first->height() : 0) - global.y());
}

std::optional<uint32_t> displayWithPoint(QPointF point)
{
    const auto& machine = sim::SimMachine::current();
    for (uint32_t id : machine.onlineDisplayIDs())
        if (const auto d = machine.display(id)) {
            const QRect& b = d->bounds;
            // The bounds are half-open: a point on a right or bottom edge belongs to the
            // neighbour. The first online display that holds the point wins.
            if (point.x() >= b.x() && point.x() < b.x() + b.width() && point.y() >= b.y() && point.y() < b.y() + b.height())
                return id;
        }
    return std::nullopt;
}

} // namespace platform::pointer
