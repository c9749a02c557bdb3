#pragma once

#include <QPointF>
#include <QRectF>
#include <QSizeF>
#include <QString>

#include <optional>
#include <vector>

// One display's place in an arrangement to apply, in the global display space (points, y downwards).
// A preset's arrangement items carry the same four fields.
struct ArrangementItem {
    QString displayUuid;
    QPointF origin;
    QSizeF size;
    bool isMain = false;
    bool operator==(const ArrangementItem&) const = default;
};

// Whether two frames of an arrangement get in each other's way: they overlap in a strip more than 1 point
// wide and more than 1 point high. Touching edges, and slivers of a point or less, leave each other room.
bool arrangementFramesOverlap(const QRectF& a, const QRectF& b);
// The first free place for a rectangle of `size` beside a placed frame: right of, left of, below or above
// each frame in turn (top or left edges aligned). None when every one of them is taken, or nothing is placed.
std::optional<QPointF> arrangementFreeSpot(const std::vector<QRectF>& placed, const QSizeF& size);

// Where a rectangle of `size` can go next to the placed items: right of, left of, below or above the first
// item that leaves room, else right of the item reaching furthest right. Overlaps of 1 point or less do not count.
QPointF arrangementFreeOrigin(const std::vector<ArrangementItem>& placed, const QSizeF& size);
