#pragma once

#include <QPointF>
#include <QSizeF>
#include <QString>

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

// Where a rectangle of `size` can go next to the placed items: right of, left of, below or above the first
// item that leaves room, else right of the item reaching furthest right. Overlaps of 1 point or less do not count.
QPointF arrangementFreeOrigin(const std::vector<ArrangementItem>& placed, const QSizeF& size);
