/*
 * Lays out the items it owns in wrapping rows. Its minimum and preferred size is that of its
 * widest item. Both setGeometry (which places items) and heightForWidth (which only measures) go
 * through arrange, so the height the layout reports matches where items are actually put.
 */
#include "panel/FlowLayout.h"

#include <QWidget>

#include <algorithm>

FlowLayout::FlowLayout(QWidget* parent, int spacing) : QLayout(parent), m_spacing(spacing)
{
    setContentsMargins(0, 0, 0, 0);
}

FlowLayout::~FlowLayout()
{
    // takeAt returns null once the list is empty, which ends the loop after the layout has deleted
    // every item it owns.
    while (QLayoutItem* item = takeAt(0))
        delete item;
}

void FlowLayout::addItem(QLayoutItem* item)
{
    m_items.append(item);
}

QLayoutItem* FlowLayout::takeAt(int index)
{
    // An index out of range gives null instead of asserting, which the destructor loop relies on.
    return index >= 0 && index < m_items.size() ? m_items.takeAt(index) : nullptr;
}

QSize FlowLayout::minimumSize() const
{
    // Never narrower than the widest item: items are not shrunk.
    QSize size;
    for (const QLayoutItem* item : m_items)
        size = size.expandedTo(item->sizeHint());
    const QMargins m = contentsMargins();
    return size + QSize(m.left() + m.right(), m.top() + m.bottom());
}

QSize FlowLayout::sizeHint() const
{
    return minimumSize();
}

void FlowLayout::setGeometry(const QRect& rect)
{
    QLayout::setGeometry(rect);
    arrange(rect, true);
}

int FlowLayout::arrange(const QRect& rect, bool place) const
{
    const QMargins m = contentsMargins();
    const QRect area = rect.adjusted(m.left(), m.top(), -m.right(), -m.bottom());
    int x = area.x();
    int y = area.y();
    int lineHeight = 0;
    for (QLayoutItem* item : m_items) {
        if (item->isEmpty())
            continue;
        const QSize size = item->sizeHint();
        // A row wraps only when something already sits on it, so an item wider than the area gets
        // a row to itself. For example, with the area spanning x 0 to 99, an item 50 wide at x 60
        // would end at 110, which is past 100, so it wraps.
        if (x > area.x() && x + size.width() > area.right() + 1) {
            x = area.x();
            y += lineHeight + m_spacing;
            lineHeight = 0;
        }
        if (place)
            item->setGeometry(QRect(QPoint(x, y), size));
        x += size.width() + m_spacing;
        lineHeight = std::max(lineHeight, size.height());
    }
    // The result is the height from the rect's top to the bottom of the last row, plus the bottom
    // margin. An empty layout returns just the top and bottom margins.
    return y + lineHeight - rect.y() + m.bottom();
}
