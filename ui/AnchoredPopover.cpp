#include "ui/AnchoredPopover.h"

#include "ui/Scheme.h"

#include <QMouseEvent>
#include <QPainter>
#include <QVBoxLayout>

namespace ui {

AnchoredPopover::AnchoredPopover(QWidget* anchor, QWidget* content) : QWidget(anchor, Qt::Popup), m_anchor(anchor)
{
    setAttribute(Qt::WA_DeleteOnClose);
    followScheme(this);
    setAutoFillBackground(true);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    content->setParent(this);
    layout->addWidget(content);
}

void AnchoredPopover::present()
{
    adjustSize();
    if (m_anchor)
        move(m_anchor->mapToGlobal(QPoint(0, m_anchor->height() + 4)));
    show();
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
