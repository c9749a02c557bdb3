#include "ui/AnchoredPopover.h"

#include "ui/KeyboardFocus.h"
#include "ui/Scheme.h"

#include <QGuiApplication>
#include <QMouseEvent>
#include <QShowEvent>
#include <QPainter>
#include <QScreen>
#include <QVBoxLayout>

#include <algorithm>

namespace ui {

QRect anchoredPopoverFrame(const QRect& anchor, QSize size, const QRect& available, PopoverAlignment alignment, int gap)
{
    const int x = alignment == PopoverAlignment::centred ? anchor.x() + (anchor.width() - size.width()) / 2 : anchor.x();
    QRect frame(QPoint(x, anchor.bottom() + 1 + gap), size);
    if (available.isEmpty())
        return frame;
    if (frame.bottom() > available.bottom()) {
        const int roomBelow = available.bottom() - anchor.bottom() - gap;
        const int roomAbove = anchor.top() - gap - available.top();
        if (roomAbove > roomBelow)
            frame.moveBottom(anchor.top() - 1 - gap);
    }
    // Sideways first; a popover with room on neither side overlaps its button rather than leave the screen.
    frame.moveLeft(std::clamp(frame.left(), available.left(), std::max(available.left(), available.right() + 1 - size.width())));
    frame.moveTop(std::clamp(frame.top(), available.top(), std::max(available.top(), available.bottom() + 1 - size.height())));
    return frame;
}

AnchoredPopover::AnchoredPopover(QWidget* anchor, QWidget* content, PopoverAlignment alignment, int gap)
    : QWidget(anchor, Qt::Popup), m_anchor(anchor), m_alignment(alignment), m_gap(gap)
{
    setAttribute(Qt::WA_DeleteOnClose);
    followScheme(this);
    setAutoFillBackground(true);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    content->setParent(this);
    layout->addWidget(content);
}

bool AnchoredPopover::focusNextPrevChild(bool next)
{
    // Tab in the order its content's layouts give (a key pad line by line), as in every window of ours.
    return focusNextInLayoutOrder(this, next) || QWidget::focusNextPrevChild(next);
}

void AnchoredPopover::present()
{
    place();
    show();
}

void AnchoredPopover::place()
{
    // Polished first, so the size is the one it shows with.
    ensurePolished();
    adjustSize();
    moveAgainstAnchor();
}

void AnchoredPopover::moveAgainstAnchor()
{
    if (!m_anchor)
        return;
    const QRect anchor(m_anchor->mapToGlobal(QPoint(0, 0)), m_anchor->size());
    QScreen* screen = QGuiApplication::screenAt(anchor.center());
    if (!screen)
        screen = m_anchor->screen();
    const QRect available = screen ? screen->availableGeometry() : QRect();
    move(anchoredPopoverFrame(anchor, size(), available, m_alignment, m_gap).topLeft());
}

void AnchoredPopover::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    // Content that grew while it is open keeps it on the screen.
    if (isVisible())
        moveAgainstAnchor();
}

void AnchoredPopover::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // Opened from the keyboard, its first control takes the keys, as a menu's first row would.
    if (event->spontaneous() || !m_anchor || !showsFocusRing(m_anchor))
        return;
    const QList<QWidget*> stops = tabStops(this);
    if (stops.isEmpty())
        return;
    setAttribute(Qt::WA_KeyboardFocusChange);
    stops.first()->setFocus(Qt::PopupFocusReason);
}

void AnchoredPopover::mousePressEvent(QMouseEvent* event)
{
    if (m_anchor && m_anchor->rect().contains(m_anchor->mapFromGlobal(event->globalPosition().toPoint())))
        setAttribute(Qt::WA_NoMouseReplay);
    QWidget::mousePressEvent(event);
}

void AnchoredPopover::paintEvent(QPaintEvent*)
{
    // A thin edge, so the popover stands apart from what it opens over.
    QPainter painter(this);
    painter.setPen(QPen(ui::palette(currentColorScheme()).outline, 1));
    painter.drawRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5));
}

} // namespace ui
