#include "ui/ElidedLabel.h"

#include <QFontMetrics>
#include <QPainter>
#include <QStyle>

#include <algorithm>

namespace ui {

ElidedLabel::ElidedLabel(QWidget* parent) : QLabel(parent)
{
    setTextFormat(Qt::PlainText);
    setWordWrap(false);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
}

QSize ElidedLabel::minimumSizeHint() const
{
    const QMargins m = contentsMargins();
    const QFontMetrics metrics(font());
    const int least = m.left() + m.right() + metrics.horizontalAdvance(QStringLiteral("…")) + 2;
    return {std::max(least, std::min(sizeHint().width(), m_keptWidth)), QLabel::minimumSizeHint().height()};
}

void ElidedLabel::setKeptWidth(int width)
{
    m_keptWidth = width;
    updateGeometry();
}

QString ElidedLabel::shownText() const
{
    return QFontMetrics(font()).elidedText(text(), Qt::ElideRight, contentsRect().width());
}

void ElidedLabel::paintEvent(QPaintEvent* event)
{
    const QString shown = shownText();
    if (shown == text()) {
        QLabel::paintEvent(event);
        return;
    }
    // The frame and background (a style sheet's capsule) as the label draws them; the text cut short.
    QFrame::paintEvent(event);
    QPainter painter(this);
    style()->drawItemText(&painter, contentsRect(), int(alignment()), palette(), isEnabled(), shown, foregroundRole());
}

} // namespace ui

#include "moc_ElidedLabel.cpp"
