/*
 * Animates views entering and leaving their place by drawing them through a TransitionEffect whose
 * progress runs from 0, the far end its step describes, to 1, the view in place. playInsertion
 * animates a new effect up to 1 and then takes it off the view; removeWithTransition starts one at
 * 1, animates it to 0 and deletes the view. run picks the animation from the step.
 */
#include "ui/Transitions.h"

#include "ui/Animation.h"

#include <QPainter>
#include <QPointer>
#include <QTimer>

namespace ui {

Transition moveInFromTop(double delay)
{
    // Fields in order: fade, move, scale, offset, delay, durationMs, spring, ownSpring; the
    // removal starts at once and takes 233 ms.
    return {{true, Edge::top, 1.0, {}, delay, 350, false, std::nullopt}, {true, std::nullopt, 1.0, {}, 0, 233, false, std::nullopt}};
}

Transition moveInFromBottom(double delay)
{
    return {{true, Edge::bottom, 1.0, {}, delay, 350, false, std::nullopt}, {true, Edge::bottom, 1.0, {}, 0, 233, false, std::nullopt}};
}

Transition popoverSectionTransition(double delay)
{
    return {{true, std::nullopt, 0.98, QPointF(0, 12), delay, 0, true, std::nullopt}, {true, std::nullopt, 1.0, {}, 0, 0, true, std::nullopt}};
}

TransitionEffect::TransitionEffect(const TransitionStep& step, QObject* parent) : QGraphicsEffect(parent), m_step(step) {}

void TransitionEffect::setProgress(double progress)
{
    m_progress = progress;
    updateBoundingRect();
    update();
}

QRectF TransitionEffect::boundingRectFor(const QRectF& rect) const
{
    // Covers where the view is drawn now and its place, so each repaint clears the last frame: a
    // view 40 high moving from the top at progress 0.25 is drawn 30 higher, and the area is 70
    // high.
    const double away = 1.0 - m_progress;
    QRectF r = rect.translated(m_step.offset * away);
    if (m_step.move)
        r.translate(0, (*m_step.move == Edge::top ? -rect.height() : rect.height()) * away);
    return r.united(rect);
}

void TransitionEffect::draw(QPainter* painter)
{
    QPoint origin;
    const QPixmap pixmap = sourcePixmap(Qt::LogicalCoordinates, &origin, QGraphicsEffect::PadToEffectiveBoundingRect);
    if (pixmap.isNull())
        return;
    const double away = 1.0 - m_progress;
    const QRectF source = sourceBoundingRect(Qt::LogicalCoordinates);
    painter->save();
    if (m_step.fade)
        painter->setOpacity(painter->opacity() * std::clamp(m_progress, 0.0, 1.0));
    QPointF shift = m_step.offset * away;
    if (m_step.move)
        shift.ry() += (*m_step.move == Edge::top ? -source.height() : source.height()) * away;
    painter->translate(shift);
    // Linear from the step's scale to 1: with 0.98, progress 0.5 gives 0.99.
    const double scale = m_step.scale + (1.0 - m_step.scale) * m_progress;
    if (scale != 1.0) {
        // Anchored at the top centre.
        const QPointF anchor(source.center().x(), source.top());
        painter->translate(anchor);
        painter->scale(scale, scale);
        painter->translate(-anchor);
    }
    painter->setRenderHint(QPainter::SmoothPixmapTransform);
    painter->drawPixmap(origin, pixmap);
    painter->restore();
}

namespace {

// ownSpring wins over spring, and durationMs counts only when neither is set; both callers treat a
// null result as done.
QAbstractAnimation* run(TransitionEffect* effect, double to, const TransitionStep& step)
{
    if (step.ownSpring)
        return animate(effect, "progress", to, *step.ownSpring);
    if (step.spring)
        return animate(effect, "progress", to, springs::popoverSections);
    return animate(effect, "progress", to, step.durationMs, QEasingCurve::InOutQuad);
}

} // namespace

void playInsertion(QWidget* view, const Transition& transition)
{
    if (!view || !animationsEnabled())
        return;
    auto* effect = new TransitionEffect(transition.insertion);
    view->setGraphicsEffect(effect);
    // The delayed start and the finish may run after the view or its effect is gone, since another
    // effect set on the view deletes this one.
    QPointer<TransitionEffect> guard(effect);
    QPointer<QWidget> target(view);
    const auto start = [guard, target, step = transition.insertion] {
        if (!guard || !target)
            return;
        QAbstractAnimation* animation = run(guard, 1.0, step);
        const auto finish = [guard, target] {
            // Done: the view draws itself again, without the cost of an effect.
            if (guard && target && target->graphicsEffect() == guard)
                target->setGraphicsEffect(nullptr);
        };
        if (animation)
            QObject::connect(animation, &QAbstractAnimation::finished, target, finish);
        else
            finish();
    };
    // Seconds to milliseconds: 0.2 gives 200 ms. Until then the effect, at progress 0, draws the
    // view at its far end.
    if (transition.insertion.delay > 0)
        QTimer::singleShot(int(transition.insertion.delay * 1000), effect, start);
    else
        start();
}

void removeWithTransition(QWidget* view, const Transition& transition)
{
    if (!view)
        return;
    if (!animationsEnabled() || !view->isVisible()) {
        delete view;
        return;
    }
    view->setAttribute(Qt::WA_TransparentForMouseEvents);
    auto* effect = new TransitionEffect(transition.removal);
    // Starts in place, so the first frame with the effect does not jump to the far end.
    effect->setProgress(1.0);
    view->setGraphicsEffect(effect);
    QAbstractAnimation* animation = run(effect, 0.0, transition.removal);
    if (!animation) {
        delete view;
        return;
    }
    QObject::connect(animation, &QAbstractAnimation::finished, view, &QObject::deleteLater);
}

} // namespace ui

#include "moc_Transitions.cpp"
