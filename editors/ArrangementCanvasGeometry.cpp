#include "editors/ArrangementCanvasGeometry.h"

#include "core/DisplayArrangement.h"
#include "editors/ArrangementLayout.h"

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

namespace {

struct SnapCandidate {
    QPointF origin;
    double distance; // from the proposed origin, on the axis the candidate changed
};

// The drop's places for a display of `size` dropped at `proposed`, in the order they are formed: beside
// each other display it shares an extent with, on either side, overlapping none.
std::vector<SnapCandidate> snapCandidates(const DisplayArrangement& arrangement, const QString& uuid, const QPointF& proposed,
                                          const QSizeF& size)
{
    const double px = proposed.x();
    const double py = proposed.y();
    const double w = size.width();
    const double h = size.height();
    std::vector<SnapCandidate> candidates;
    const auto consider = [&](const QPointF& candidate, double distance) {
        if (!overlapsOtherDisplay(arrangement, uuid, QRectF(candidate, size)))
            candidates.push_back({candidate, distance});
    };
    for (const DisplayArrangementItem& item : arrangement.items) {
        if (item.displayUuid == uuid)
            continue;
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
    return candidates;
}

// The nearest of the candidates; among equal distances the one formed first.
std::optional<QPointF> nearest(const std::vector<SnapCandidate>& candidates)
{
    const auto best = std::min_element(candidates.begin(), candidates.end(),
                                       [](const SnapCandidate& a, const SnapCandidate& b) { return a.distance < b.distance; });
    return best != candidates.end() ? std::optional(best->origin) : std::nullopt;
}

bool hasOthers(const DisplayArrangement& arrangement, const QString& uuid)
{
    return std::any_of(arrangement.items.begin(), arrangement.items.end(),
                       [&](const DisplayArrangementItem& item) { return item.displayUuid != uuid; });
}

// How many groups the displays form, two displays being in one group when a chain of displays that touch
// joins them.
size_t groupsOfTouchingDisplays(const std::vector<DisplayArrangementItem>& items)
{
    std::vector<size_t> group(items.size());
    for (size_t i = 0; i < items.size(); ++i)
        group[i] = i;
    const auto root = [&](size_t i) {
        while (group[i] != i)
            i = group[i] = group[group[i]];
        return i;
    };
    size_t groups = items.size();
    for (size_t i = 0; i < items.size(); ++i)
        for (size_t j = i + 1; j < items.size(); ++j)
            if (root(i) != root(j) && arrangementlayout::touches(items[i].frame(), items[j].frame())) {
                group[root(i)] = root(j);
                --groups;
            }
    return groups;
}

} // namespace

std::optional<QPointF> snappedOrigin(const DisplayArrangement& arrangement, const QString& uuid, const QPointF& proposed,
                                     const QSizeF& size)
{
    if (!std::isfinite(proposed.x()) || !std::isfinite(proposed.y()))
        return std::nullopt;
    if (!hasOthers(arrangement, uuid))
        return proposed;
    return nearest(snapCandidates(arrangement, uuid, proposed, size));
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
    if (item == arrangement.items.end() || !(step > 0) || !std::isfinite(step))
        return std::nullopt;
    const QPointF proposed = item->origin + direction * step;
    if (!std::isfinite(proposed.x()) || !std::isfinite(proposed.y()))
        return std::nullopt;
    DisplayArrangement moved = arrangement;
    DisplayArrangementItem& movedItem = moved.items[size_t(item - arrangement.items.begin())];
    if (!hasOthers(arrangement, uuid)) {
        movedItem.origin = proposed;
        return moved;
    }
    // Where a drop a step that way would land, kept to what a step reaches: forwards by no more than the
    // step (less when up against a neighbour in the way) and across by no more than the step (sliding past
    // a neighbour that juts into the way, or onto one at hand). Anything further is a jump.
    std::vector<SnapCandidate> reachable;
    // Fractional origins move by a step that is off by rounding alone.
    const double slack = 1e-9 * std::max({1.0, std::abs(proposed.x()), std::abs(proposed.y())});
    for (const SnapCandidate& candidate : snapCandidates(arrangement, uuid, proposed, item->size)) {
        const QPointF moveBy = candidate.origin - item->origin;
        const double along = QPointF::dotProduct(moveBy, direction);
        const double across = std::abs(moveBy.x() * direction.y() - moveBy.y() * direction.x());
        if (along > slack && along <= step + slack && across <= step + slack)
            reachable.push_back(candidate);
    }
    std::stable_sort(reachable.begin(), reachable.end(),
                     [](const SnapCandidate& a, const SnapCandidate& b) { return a.distance < b.distance; });
    // A step that leaves another display apart from the rest is no place either: the display stays.
    const size_t groupsBefore = groupsOfTouchingDisplays(arrangement.items);
    for (const SnapCandidate& candidate : reachable) {
        movedItem.origin = candidate.origin;
        if (groupsOfTouchingDisplays(moved.items) <= groupsBefore)
            return moved;
    }
    return std::nullopt;
}

} // namespace arrangementcanvas
