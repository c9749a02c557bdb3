#include "editors/ArrangementCanvasGeometry.h"

#include "core/DisplayArrangement.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace arrangementcanvas {

namespace {

struct Box {
    double minX, minY, width, height;
};

std::optional<Box> boundingBox(const DisplayArrangement& arrangement)
{
    if (arrangement.items.empty())
        return std::nullopt;
    double minX = std::numeric_limits<double>::infinity();
    double minY = minX;
    double maxX = -minX;
    double maxY = -minX;
    for (const DisplayArrangementItem& item : arrangement.items) {
        minX = std::min(minX, item.origin.x());
        minY = std::min(minY, item.origin.y());
        maxX = std::max(maxX, item.origin.x() + item.size.width());
        maxY = std::max(maxY, item.origin.y() + item.size.height());
    }
    const Box box{minX, minY, maxX - minX, maxY - minY};
    if (!(box.width > 0) || !(box.height > 0) || !std::isfinite(box.width) || !std::isfinite(box.height))
        return std::nullopt;
    return box;
}

} // namespace

double scaleFactor(const DisplayArrangement& arrangement, double width, double height)
{
    const auto box = boundingBox(arrangement);
    if (!box)
        return 1.0;
    return 0.85 * std::min(width / box->width, height / box->height);
}

std::vector<ScaledDisplayItem> scaledItems(const DisplayArrangement& arrangement, double width, double height)
{
    const auto box = boundingBox(arrangement);
    // A canvas narrower or lower than its padding has nowhere to draw.
    if (!box || !(width > 0) || !(height > 0))
        return {};
    const double scale = scaleFactor(arrangement, width, height);
    if (!(scale > 0) || !std::isfinite(scale))
        return {};
    const double left = (width - box->width * scale) / 2;
    const double top = (height - box->height * scale) / 2;
    std::vector<ScaledDisplayItem> items;
    for (const DisplayArrangementItem& item : arrangement.items)
        items.push_back({item.displayUuid,
                         QPointF(left + (item.origin.x() - box->minX) * scale, top + (item.origin.y() - box->minY) * scale),
                         QSizeF(item.size.width() * scale, item.size.height() * scale)});
    return items;
}

double menuBarWidth(double scaledWidth)
{
    return std::min(0.6 * scaledWidth, 40.0);
}

bool overlapsOtherDisplay(const DisplayArrangement& arrangement, const QString& uuid, const QRectF& rect)
{
    return std::any_of(arrangement.items.begin(), arrangement.items.end(), [&](const DisplayArrangementItem& item) {
        return item.displayUuid != uuid && arrangementFramesOverlap(rect, item.frame());
    });
}

std::optional<QPointF> snappedOrigin(const DisplayArrangement& arrangement, const QString& uuid, const QPointF& proposed,
                                     const QSizeF& size)
{
    if (!std::isfinite(proposed.x()) || !std::isfinite(proposed.y()))
        return std::nullopt;
    const double px = proposed.x();
    const double py = proposed.y();
    const double w = size.width();
    const double h = size.height();
    bool othersExist = false;
    std::optional<QPointF> best;
    double bestDistance = std::numeric_limits<double>::infinity();
    const auto consider = [&](const QPointF& candidate, double distance) {
        if (overlapsOtherDisplay(arrangement, uuid, QRectF(candidate, size)))
            return;
        if (distance < bestDistance) { // among equal distances the earlier candidate stays
            best = candidate;
            bestDistance = distance;
        }
    };
    for (const DisplayArrangementItem& item : arrangement.items) {
        if (item.displayUuid == uuid)
            continue;
        othersExist = true;
        const QRectF r = item.frame();
        if (r.top() < py + h && py < r.bottom()) {
            consider(QPointF(r.right(), py), std::abs(r.right() - px));
            consider(QPointF(r.left() - w, py), std::abs(r.left() - w - px));
        }
        if (r.left() < px + w && px < r.right()) {
            consider(QPointF(px, r.bottom()), std::abs(r.bottom() - py));
            consider(QPointF(px, r.top() - h), std::abs(r.top() - h - py));
        }
    }
    if (!othersExist)
        return proposed;
    return best;
}

std::optional<DisplayArrangement> committedDrag(const DisplayArrangement& arrangement, const QString& uuid,
                                                const QSizeF& translation, double canvasWidth, const Measurements& measurements)
{
    const auto item = std::find_if(arrangement.items.begin(), arrangement.items.end(),
                                   [&](const DisplayArrangementItem& i) { return i.displayUuid == uuid; });
    if (item == arrangement.items.end())
        return std::nullopt;
    const double width = canvasWidth - 2 * measurements.padding;
    const double height = measurements.viewHeight - 2 * measurements.padding;
    // Only a display that was drawn can have been dragged; an empty drawing area has no usable scale.
    if (scaledItems(arrangement, width, height).empty())
        return std::nullopt;
    const double scale = scaleFactor(arrangement, width, height);
    const QPointF proposed(item->origin.x() + translation.width() / scale, item->origin.y() + translation.height() / scale);
    const auto origin = snappedOrigin(arrangement, uuid, proposed, item->size);
    if (!origin || !std::isfinite(origin->x()) || !std::isfinite(origin->y()))
        return std::nullopt;
    DisplayArrangement moved = arrangement;
    moved.items[size_t(item - arrangement.items.begin())].origin = *origin;
    return moved;
}

std::optional<DisplayArrangement> movedByKey(const DisplayArrangement& arrangement, const QString& uuid, const QPointF& direction,
                                             double step)
{
    const auto item = std::find_if(arrangement.items.begin(), arrangement.items.end(),
                                   [&](const DisplayArrangementItem& i) { return i.displayUuid == uuid; });
    const auto box = boundingBox(arrangement);
    if (item == arrangement.items.end() || !box || !(step > 0))
        return std::nullopt;
    // A step that snaps back (beside the same neighbour) is no move: the drag goes on, a step longer each
    // time, as a hand goes on dragging, until it lands further that way or has crossed the whole layout.
    const double reach = box->width + box->height + item->size.width() + item->size.height();
    for (double distance = step; distance <= reach + step; distance += step) {
        const QPointF proposed = item->origin + direction * distance;
        const auto origin = snappedOrigin(arrangement, uuid, proposed, item->size);
        // Where it lands must lie the key's way: a key never sends a display back.
        if (!origin || !std::isfinite(origin->x()) || !std::isfinite(origin->y())
            || QPointF::dotProduct(*origin - item->origin, direction) <= 0)
            continue;
        DisplayArrangement moved = arrangement;
        moved.items[size_t(item - arrangement.items.begin())].origin = *origin;
        return moved;
    }
    return std::nullopt;
}

} // namespace arrangementcanvas
