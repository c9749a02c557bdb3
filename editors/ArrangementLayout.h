#pragma once

#include "presets/Preset.h"

#include <QPointF>
#include <QRectF>
#include <QSizeF>

#include <optional>
#include <set>
#include <vector>

// Keeping an edited display arrangement tidy. Frames are in display points of the global display space.
namespace arrangementlayout {

// The size turned by a rotation: width and height exchanged for 90 and 270 degrees.
QSizeF turned(const QSizeF& size, int degrees);

// Leaves exactly one item main: the one marked, else (none or several marked) the first.
void keepOneMain(DisplayArrangement& arrangement);

// Whether `item` touches `placed`: facing edges less than 2 points apart while the other extents overlap.
bool touches(const QRectF& item, const QRectF& placed);

// The first free origin for `item` right of, left of, below or above one of the placed items, in their
// order; none when every one is taken or nothing is placed.
std::optional<QPointF> freePosition(const DisplayArrangementItem& item, const std::vector<DisplayArrangementItem>& placed);

// Main items first (otherwise in their order), then each item in turn: one that overlaps an earlier item
// moves to a free position beside the earlier ones; one that touches none of them goes right of the first
// item when that spot is free, else to a free position, else stays. Fewer than two items stay as they are.
// The `fixed` displays never move: every other item treats them as placed, wherever they stand. When the
// others then stand on a fixed item or touch none, they all move together, as arranged, by the shortest
// move that puts them beside the fixed ones without covering any.
std::vector<DisplayArrangementItem> resolveOverlaps(std::vector<DisplayArrangementItem> items,
                                                    const std::set<QString>& fixed = {});

// When the items that are not `fixed` stand on a fixed one or touch none of them, moves them all together,
// as arranged, by the shortest move that puts them beside the fixed ones without covering any.
void joinFixed(std::vector<DisplayArrangementItem>& items, const std::set<QString>& fixed);

// A layout taken from the system, with the `fixed` items of displays that are not connected: each other
// item standing on one moves to a free place (beside the fixed items first), then `joinFixed`. Items that
// are clear of the fixed ones stay where they are, in their order.
std::vector<DisplayArrangementItem> keepClearOfFixed(std::vector<DisplayArrangementItem> items, const std::set<QString>& fixed);

} // namespace arrangementlayout
