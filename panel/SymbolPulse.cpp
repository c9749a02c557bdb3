/*
 * Animates the opacity property from 1 down to dimmest and back to 1 over durationMs, and emits
 * each step so painters can repaint.
 */
#include "panel/SymbolPulse.h"

#include "ui/Animation.h"

#include <QPropertyAnimation>
#include <QWidget>

void SymbolPulse::setOpacity(qreal opacity)
{
    // An equal value emits nothing, so no repaint is asked for when nothing changed.
    if (opacity == m_opacity)
        return;
    m_opacity = opacity;
    Q_EMIT opacityChanged(opacity);
}

void SymbolPulse::trigger()
{
    // Nobody sees the symbol of a hidden slider.
    const auto* view = qobject_cast<const QWidget*>(parent());
    if (!ui::animationsEnabled() || (view && !view->isVisible()))
        return;
    // A new trigger stops any pulse still running, so two animations never drive opacity at once;
    // each stopped one deletes itself.
    for (auto* running : findChildren<QPropertyAnimation*>(QString(), Qt::FindDirectChildrenOnly))
        running->stop();
    auto* pulse = new QPropertyAnimation(this, "opacity", this);
    pulse->setDuration(durationMs);
    pulse->setStartValue(1.0);
    pulse->setKeyValueAt(0.4, dimmest);
    pulse->setEndValue(1.0);
    pulse->setEasingCurve(QEasingCurve::InOutSine);
    pulse->start(QAbstractAnimation::DeleteWhenStopped);
}

#include "moc_SymbolPulse.cpp"
