/*
 * Places displays so none overlap and none float apart, while some displays are held fixed.
 * resolveOverlaps walks the items with main displays first: a free item that overlaps those before
 * it (or a fixed one) goes to a free spot, and one that touches none goes beside the first item.
 * keepClearOfFixed does only the overlap step, testing fixed items first. Both finish with
 * joinFixed, which shifts every unfixed item together by the shortest move that clears the fixed
 * ones and touches one.
 */
#include "editors/ArrangementLayout.h"

#include "core/DisplayArrangement.h"

#include <algorithm>
#include <cmath>
#include <iterator>

namespace arrangementlayout {

namespace {

std::vector<QRectF> frames(const std::vector<DisplayArrangementItem>& items)
{
    std::vector<QRectF> result;
    for (const DisplayArrangementItem& item : items)
        result.push_back(item.frame());
    return result;
}

bool overlapsAny(const QRectF& frame, const std::vector<DisplayArrangementItem>& placed)
{
    return std::any_of(placed.begin(), placed.end(),
                       [&](const DisplayArrangementItem& p) { return arrangementFramesOverlap(frame, p.frame()); });
}

} // namespace

// Only 90 and 270 swap width and height; any other value, including 180 or a negative angle, keeps
// the size.
QSizeF turned(const QSizeF& size, int degrees)
{
    return degrees == 90 || degrees == 270 ? size.transposed() : size;
}

// When no item or several items are marked main, the first item is passed to setMainDisplay; an
// empty arrangement is left alone.
void keepOneMain(DisplayArrangement& arrangement)
{
    const auto mains = std::count_if(arrangement.items.begin(), arrangement.items.end(),
                                     [](const DisplayArrangementItem& i) { return i.isMain; });
    if (mains != 1 && !arrangement.items.empty())
        arrangement.setMainDisplay(arrangement.items.front().displayUuid);
}

// Edges within 2 points count as meeting, and the other axis must overlap strictly: a 1920×1080
// rect at (0,0) touches one at (1921,500), but not one at (1920,1080), which meets it only at a
// corner.
bool touches(const QRectF& item, const QRectF& placed)
{
    const bool sideBySide = (std::abs(item.right() - placed.left()) < 2.0 || std::abs(item.left() - placed.right()) < 2.0)
        && placed.top() < item.bottom() && item.top() < placed.bottom();
    const bool stacked = (std::abs(item.bottom() - placed.top()) < 2.0 || std::abs(item.top() - placed.bottom()) < 2.0)
        && placed.left() < item.right() && item.left() < placed.right();
    return sideBySide || stacked;
}

std::optional<QPointF> freePosition(const DisplayArrangementItem& item, const std::vector<DisplayArrangementItem>& placed)
{
    return arrangementFreeSpot(frames(placed), item.size);
}

namespace {

// The shortest move of all the `movable` items together that leaves them on none of the `fixed` ones, one
// of them touching one of those: beside each fixed item, level with where it stands or edges aligned.
// None when every such move lands on a fixed item.
std::optional<QPointF> joiningMove(const std::vector<DisplayArrangementItem>& movable,
                                   const std::vector<DisplayArrangementItem>& fixed)
{
    // Moves are compared by straight-line length; because the test is a strict less-than, the
    // first move formed wins a tie.
    std::optional<QPointF> best;
    const auto consider = [&](const QPointF& move) {
        // Every movable item must clear every fixed one after the shift; movable items are not
        // tested against each other, since they all move by the same vector.
        for (const DisplayArrangementItem& m : movable)
            if (overlapsAny(m.frame().translated(move), fixed))
                return;
        if (!best || std::hypot(move.x(), move.y()) < std::hypot(best->x(), best->y()))
            best = move;
    };
    for (const DisplayArrangementItem& m : movable) {
        const QRectF item = m.frame();
        for (const DisplayArrangementItem& f : fixed) {
            const QRectF r = f.frame();
            const bool level = r.top() < item.bottom() && item.top() < r.bottom();
            const bool inColumn = r.left() < item.right() && item.left() < r.right();
            // Level items slide sideways until edges meet, keeping their vertical offset; inColumn
            // items slide vertically in the same way.
            if (level) {
                consider(QPointF(r.right() - item.left(), 0));
                consider(QPointF(r.left() - item.right(), 0));
            }
            if (inColumn) {
                consider(QPointF(0, r.bottom() - item.top()));
                consider(QPointF(0, r.top() - item.bottom()));
            }
            // The corner placements are tried whatever the overlap: right of f with tops aligned,
            // left with tops aligned, below with left edges aligned, above with left edges
            // aligned.
            consider(QPointF(r.right(), r.top()) - item.topLeft());
            consider(QPointF(r.left() - item.width(), r.top()) - item.topLeft());
            consider(QPointF(r.left(), r.bottom()) - item.topLeft());
            consider(QPointF(r.left(), r.top() - item.height()) - item.topLeft());
        }
    }
    return best;
}

} // namespace

std::vector<DisplayArrangementItem> resolveOverlaps(std::vector<DisplayArrangementItem> items, const std::set<QString>& fixed)
{
    // Zero or one item can neither overlap nor stand apart.
    if (items.size() < 2)
        return items;
    // The stable sort puts main items first and otherwise keeps the input order, so the result
    // comes back in this order, with items[0] as the main display when there is one.
    std::stable_sort(items.begin(), items.end(),
                     [](const DisplayArrangementItem& a, const DisplayArrangementItem& b) { return a.isMain && !b.isMain; });
    const auto isFixed = [&](const DisplayArrangementItem& i) { return fixed.count(i.displayUuid) > 0; };
    for (size_t i = 1; i < items.size(); ++i) {
        if (isFixed(items[i]))
            continue;
        // Earlier items count as settled. Fixed items still ahead are added too, so a free item
        // never lands on one of them. placed.front() is always items[0].
        std::vector<DisplayArrangementItem> placed(items.begin(), items.begin() + qsizetype(i));
        std::copy_if(items.begin() + qsizetype(i) + 1, items.end(), std::back_inserter(placed), isFixed);
        DisplayArrangementItem& item = items[i];
        if (overlapsAny(item.frame(), placed))
            if (const auto origin = freePosition(item, placed))
                item.origin = *origin;
        // Contact is tested even after a free-spot move, so a moved item that still stands apart
        // is pulled beside the first.
        const bool inContact = std::any_of(placed.begin(), placed.end(),
                                           [&](const DisplayArrangementItem& p) { return touches(item.frame(), p.frame()); });
        if (inContact)
            continue;
        // Beside the first (main) item, but never on top of another display.
        const QPointF besideFirst(placed.front().frame().right(), placed.front().frame().top());
        // For a first item at (0,0) sized 1920×1080, this spot is (1920,0), with the top edges
        // aligned.
        if (!overlapsAny(QRectF(besideFirst, item.size), placed))
            item.origin = besideFirst;
        else if (const auto origin = freePosition(item, placed))
            item.origin = *origin;
    }

    // The first item never moved above: it may still stand on a fixed item, or the others apart from them all.
    if (!isFixed(items.front()))
        joinFixed(items, fixed);
    return items;
}

void joinFixed(std::vector<DisplayArrangementItem>& items, const std::set<QString>& fixed)
{
    std::vector<DisplayArrangementItem> movable;
    std::vector<DisplayArrangementItem> fixedItems;
    for (const DisplayArrangementItem& item : items)
        (fixed.count(item.displayUuid) ? fixedItems : movable).push_back(item);
    // With no fixed items, or nothing movable, there is nothing to join.
    if (fixedItems.empty() || movable.empty())
        return;
    const bool onAFixedItem = std::any_of(movable.begin(), movable.end(),
                                          [&](const DisplayArrangementItem& m) { return overlapsAny(m.frame(), fixedItems); });
    const bool joined = std::any_of(movable.begin(), movable.end(), [&](const DisplayArrangementItem& m) {
        return std::any_of(fixedItems.begin(), fixedItems.end(),
                           [&](const DisplayArrangementItem& f) { return touches(m.frame(), f.frame()); });
    });
    // When the unfixed items are clear of the fixed ones and already touch one, the layout is
    // kept.
    if (!onAFixedItem && joined)
        return;
    // One shared vector keeps the unfixed items' layout among themselves; when no move clears the
    // fixed items, nothing moves.
    if (const auto move = joiningMove(movable, fixedItems))
        for (DisplayArrangementItem& item : items)
            if (!fixed.count(item.displayUuid))
                item.origin += *move;
}

std::vector<DisplayArrangementItem> keepClearOfFixed(std::vector<DisplayArrangementItem> items, const std::set<QString>& fixed)
{
    const auto isFixed = [&](const DisplayArrangementItem& i) { return fixed.count(i.displayUuid) > 0; };
    // Items change in place, so each later item is tested against the new positions of those moved
    // before it.
    for (DisplayArrangementItem& item : items) {
        if (isFixed(item))
            continue;
        // The fixed items first: a display on one's place goes beside it.
        std::vector<DisplayArrangementItem> others;
        std::copy_if(items.begin(), items.end(), std::back_inserter(others), isFixed);
        std::copy_if(items.begin(), items.end(), std::back_inserter(others),
                     [&](const DisplayArrangementItem& i) { return !isFixed(i) && i.displayUuid != item.displayUuid; });
        if (overlapsAny(item.frame(), others))
            if (const auto origin = freePosition(item, others))
                item.origin = *origin;
    }
    // Clearing overlaps can leave the unfixed group apart from the fixed items; joinFixed pulls it
    // back into contact.
    joinFixed(items, fixed);
    return items;
}

} // namespace arrangementlayout
