#pragma once

#include "ui/Animation.h"

#include <QGraphicsEffect>
#include <QPointF>
#include <QWidget>

#include <optional>

namespace ui {

enum class Edge { top, bottom };

// One half of a transition: how a view looks at the far end, away from its place.
struct TransitionStep {
    bool fade = true;
    std::optional<Edge> move;   // slides in from (or out to) that edge by its own height
    double scale = 1.0;         // grows from (or shrinks to) this scale, anchored at its top
    QPointF offset;             // shifted by this many points
    double delay = 0;           // seconds before it starts
    int durationMs = 350;       // with an easing in and out; 0 uses `spring`
    bool spring = false;        // follows the popover's section spring instead
    std::optional<Spring> ownSpring; // follows this spring instead
};

// How a view enters its place and how it leaves it.
struct Transition {
    TransitionStep insertion;
    TransitionStep removal;
};

// Moves in from the top edge while fading in, after `delay` seconds; leaves by fading, half again as fast.
Transition moveInFromTop(double delay);
// Moves in from the bottom edge while fading in, after `delay`; leaves to the bottom edge while fading.
Transition moveInFromBottom(double delay);
// A popover section or card: fades in while growing from 98 % at its top and settling 12 points up;
// leaves by fading.
Transition popoverSectionTransition(double delay = 0);

// Plays the insertion of a view just added to its place. Nothing to play with animations off.
void playInsertion(QWidget* view, const Transition& transition);
// Plays the removal of a view and deletes it afterwards; at once with animations off.
void removeWithTransition(QWidget* view, const Transition& transition);

// Draws a view part of the way through a transition: progress 1 is the view in its place.
class TransitionEffect : public QGraphicsEffect {
    Q_OBJECT
    Q_PROPERTY(double progress READ progress WRITE setProgress)
public:
    TransitionEffect(const TransitionStep& step, QObject* parent = nullptr);
    double progress() const { return m_progress; }
    void setProgress(double progress);

protected:
    QRectF boundingRectFor(const QRectF& rect) const override;
    void draw(QPainter* painter) override;

private:
    TransitionStep m_step;
    double m_progress = 0;
};

} // namespace ui
