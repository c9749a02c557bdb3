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

QSizeF turned(const QSizeF& size, int degrees)
{
    return degrees == 90 || degrees == 270 ? size.transposed() : size;
}

void keepOneMain(DisplayArrangement& arrangement)
{
    const auto mains = std::count_if(arrangement.items.begin(), arrangement.items.end(),
                                     [](const DisplayArrangementItem& i) { return i.isMain; });
    if (mains != 1 && !arrangement.items.empty())
        arrangement.setMainDisplay(arrangement.items.front().displayUuid);
}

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

std::vector<DisplayArrangementItem> resolveOverlaps(std::vector<DisplayArrangementItem> items, const std::set<QString>& fixed)
{
    if (items.size() < 2)
        return items;
    std::stable_sort(items.begin(), items.end(),
                     [](const DisplayArrangementItem& a, const DisplayArrangementItem& b) { return a.isMain && !b.isMain; });
    const auto isFixed = [&](const DisplayArrangementItem& i) { return fixed.count(i.displayUuid) > 0; };
    for (size_t i = 1; i < items.size(); ++i) {
        if (isFixed(items[i]))
            continue;
        std::vector<DisplayArrangementItem> placed(items.begin(), items.begin() + qsizetype(i));
        std::copy_if(items.begin() + qsizetype(i) + 1, items.end(), std::back_inserter(placed), isFixed);
        DisplayArrangementItem& item = items[i];
        if (overlapsAny(item.frame(), placed))
            if (const auto origin = freePosition(item, placed))
                item.origin = *origin;
        const bool inContact = std::any_of(placed.begin(), placed.end(),
                                           [&](const DisplayArrangementItem& p) { return touches(item.frame(), p.frame()); });
        if (inContact)
            continue;
        // Beside the first (main) item, but never on top of another display.
        const QPointF besideFirst(placed.front().frame().right(), placed.front().frame().top());
        if (!overlapsAny(QRectF(besideFirst, item.size), placed))
            item.origin = besideFirst;
        else if (const auto origin = freePosition(item, placed))
            item.origin = *origin;
    }
    return items;
}

} // namespace arrangementlayout
