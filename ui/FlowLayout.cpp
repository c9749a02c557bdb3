/*
 * Lays items out in rows. placements computes one rectangle per item, and heightForWidth,
 * minimumSize and setGeometry all reuse it, so measuring and placing agree. The layout owns the
 * items in m_items: addItem appends, takeAt removes an item and hands it back, and the destructor
 * deletes whatever remains. Every change calls invalidate so the owner lays out again.
 */
#include "ui/FlowLayout.h"

#include <QWidget>

#include <algorithm>

namespace ui {

FlowLayout::FlowLayout(QWidget* parent, int spacing) : QLayout(parent), m_spacing(spacing)
{
    setContentsMargins(0, 0, 0, 0);
}

FlowLayout::~FlowLayout()
{
    // takeAt returns nullptr once the list is empty, which ends the loop.
    while (QLayoutItem* item = takeAt(0))
        delete item;
}

void FlowLayout::addItem(QLayoutItem* item)
{
    m_items.append(item);
    invalidate();
}

QLayoutItem* FlowLayout::takeAt(int index)
{
    // An out-of-range index gives nullptr, the end marker QLayout's item loops rely on.
    if (index < 0 || index >= m_items.size())
        return nullptr;
    QLayoutItem* item = m_items.takeAt(index);
    invalidate();
    return item;
}

void FlowLayout::setSpacing(int spacing)
{
    m_spacing = spacing;
    invalidate();
}

QList<QRect> FlowLayout::placements(int width) const
{
    const QMargins m = contentsMargins();
    const int left = m.left();
    const int right = width - m.right();
    int x = left;
    int y = m.top();
    int lineHeight = 0;
    QList<QRect> out;
    for (QLayoutItem* item : m_items) {
        // An empty item gets a null rect, so the result keeps one entry per item, index for index
        // with m_items, while the item takes no room and adds no spacing.
        if (item->isEmpty()) {
            out.append(QRect());
            continue;
        }
        const QSize size = item->sizeHint();
        // A new line when this one has something and the item would pass the right edge.
        if (x > left && x + size.width() > right) {
            x = left;
            y += lineHeight + m_spacing;
            lineHeight = 0;
        }
        out.append(QRect(QPoint(x, y), size));
        x += size.width() + m_spacing;
        lineHeight = std::max(lineHeight, size.height());
    }
    return out;
}

int FlowLayout::heightForWidth(int width) const
{
    int bottom = 0;
    for (const QRect& r : placements(width))
        if (!r.isNull())
            bottom = std::max(bottom, r.bottom() + 1);
    return bottom + contentsMargins().bottom();
}

QSize FlowLayout::minimumSize() const
{
    // As narrow as the widest item; as high as that width needs.
    int width = 0;
    for (QLayoutItem* item : m_items)
        if (!item->isEmpty())
            width = std::max(width, item->sizeHint().width());
    const QMargins m = contentsMargins();
    width += m.left() + m.right();
    // The height is the one the layout needs at its narrowest width, which may put every item on
    // its own line.
    return {width, heightForWidth(width)};
}

QSize FlowLayout::sizeHint() const
{
    // Everything on one line.
    int width = 0;
    int height = 0;
    int shown = 0;
    for (QLayoutItem* item : m_items) {
        if (item->isEmpty())
            continue;
        const QSize size = item->sizeHint();
        width += size.width();
        height = std::max(height, size.height());
        ++shown;
    }
    const QMargins m = contentsMargins();
    // Spacing is counted only between shown items: three items get two gaps, and none gets zero.
    width += std::max(shown - 1, 0) * m_spacing + m.left() + m.right();
    return {width, height + m.top() + m.bottom()};
}

void FlowLayout::setGeometry(const QRect& rect)
{
    // placements works from (0,0), so each rect is moved by the layout's top left; items with null
    // rects keep their old geometry.
    QLayout::setGeometry(rect);
    const QList<QRect> places = placements(rect.width());
    for (qsizetype i = 0; i < m_items.size(); ++i)
        if (!places[i].isNull())
            m_items[i]->setGeometry(places[i].translated(rect.topLeft()));
}

} // namespace ui
