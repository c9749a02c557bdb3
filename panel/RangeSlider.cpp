/*
 * Implements the two-thumb slider. Free functions map pointer positions and keys to values in
 * 0...1, rounded to thousandths, and the widget feeds its mouse and key events through them. A
 * press picks a thumb with rangeThumbAt and keeps it in m_dragging. Each move turns the pointer x
 * into a value and lets dragRangeThumb push the other thumb along, and the release clears the
 * drag. Keys move m_focusedThumb, which Tab and Shift+Tab step between before focus leaves the
 * widget. All positions are measured inside track(), which leaves ringRoom on every side for the
 * focus ring.
 */
#include "panel/RangeSlider.h"

#include "ui/KeyboardFocus.h"
#include "ui/Scheme.h"

#include <QFocusEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>

namespace {

double roundedToStep(double value)
{
    return std::clamp(std::round(value * 1000.0) / 1000.0, 0.0, 1.0);
}

// The span the thumb centres can cover: half a thumb is kept at each end, so a thumb at 0 or 1
// stays whole inside the track. A track narrower than one thumb gives 0 rather than a negative
// span.
double usableWidth(double width)
{
    return std::max(width - range_slider::thumbWidth, 0.0);
}

} // namespace

std::optional<double> rangeSliderValueAt(double x, double width)
{
    // std::max passes a NaN width through, and `!(span > 0)` catches it along with zero, so a NaN
    // never becomes a value.
    const double span = usableWidth(width);
    if (!(span > 0) || !std::isfinite(span) || !std::isfinite(x))
        return std::nullopt;
    // On a 308-wide track the span is 300, so x = 154 is 150 past the first centre and gives 0.5.
    // x = 2 lies before the first centre and is clamped to 0.
    return roundedToStep((x - range_slider::thumbWidth / 2) / span);
}

double rangeSliderThumbCentre(double value, double width)
{
    // The inverse of rangeSliderValueAt: 0.25 on a 308-wide track gives 4 + 0.25 × 300 = 79.
    // Out-of-range values are clamped, so a thumb never leaves the track.
    return range_slider::thumbWidth / 2 + std::clamp(value, 0.0, 1.0) * usableWidth(width);
}

ClosedRange dragRangeThumb(ClosedRange range, RangeThumb thumb, double value)
{
    // A non-finite value leaves the moved thumb where it was, so the range never takes a NaN.
    const double v = std::isfinite(value) ? roundedToStep(value) : (thumb == RangeThumb::lower ? range.lower : range.upper);
    if (thumb == RangeThumb::lower) {
        range.lower = v;
        // Passing the other thumb drags it along: {0.2, 0.4} with lower moved to 0.6 becomes {0.6,
        // 0.6}.
        range.upper = std::max(range.upper, v);
    } else {
        range.upper = v;
        // The mirror case: {0.3, 0.5} with upper moved to 0.1 becomes {0.1, 0.1}.
        range.lower = std::min(range.lower, v);
    }
    return range;
}

std::optional<RangeThumb> rangeThumbAt(ClosedRange range, double x, double y, double width, double height)
{
    // Each thumb's hit area is a 44-point square around its centre, wider than the 8-point thumb.
    // The pointer must first lie within 22 of the track's vertical middle.
    const double half = range_slider::hitSide / 2;
    if (std::abs(y - height / 2) > half)
        return std::nullopt;
    const double dl = std::abs(x - rangeSliderThumbCentre(range.lower, width));
    const double du = std::abs(x - rangeSliderThumbCentre(range.upper, width));
    if (dl > half && du > half)
        return std::nullopt;
    // An exact tie, as when both thumbs share a value or the press falls exactly midway between
    // two close thumbs, goes to the rule below. Both at 0.2 gives the upper thumb; both at 0.8
    // gives the lower one.
    if (dl < du)
        return RangeThumb::lower;
    if (du < dl)
        return RangeThumb::upper;
    // Together: the thumb that has room to move away from the other.
    return range.upper < 0.5 ? RangeThumb::upper : RangeThumb::lower;
}

std::optional<double> rangeThumbValueForKey(double value, int key, bool rightToLeft)
{
    // Results go through roundedToStep, so repeated presses build up no floating error and stay
    // within 0...1.
    constexpr double unit = 0.01;
    constexpr double page = 0.1;
    switch (key) {
    case Qt::Key_Left:
        // Left and Right follow the reading direction: in a right-to-left layout Left raises the
        // value.
        return roundedToStep(value + (rightToLeft ? unit : -unit));
    case Qt::Key_Right:
        return roundedToStep(value + (rightToLeft ? -unit : unit));
    case Qt::Key_Down:
        // Up and Down always follow the value, whatever the layout direction.
        return roundedToStep(value - unit);
    case Qt::Key_Up:
        return roundedToStep(value + unit);
    case Qt::Key_PageDown:
        return roundedToStep(value - page);
    case Qt::Key_PageUp:
        return roundedToStep(value + page);
    case Qt::Key_Home:
        return 0.0;
    case Qt::Key_End:
        return 1.0;
    default:
        // keyPressEvent passes keys that give none back to QWidget.
        return std::nullopt;
    }
}

// The thumb height is a fraction of the slider height: 36 × 0.7 = 25.2 by default.
RangeSlider::RangeSlider(ClosedRange range, double sliderHeight, double thumbSizeMultiplier, QWidget* parent)
    : QWidget(parent), m_range(range), m_sliderHeight(sliderHeight), m_thumbHeight(sliderHeight * thumbSizeMultiplier)
{
    setMinimumSize(minimumSizeHint());
    // The height is capped at the slider height rounded up plus ringRoom above and below, 36 + 6 =
    // 42 by default. The width grows from the 306 minimum.
    setMaximumHeight(int(std::ceil(sliderHeight)) + 2 * range_slider::ringRoom);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // StrongFocus takes focus by Tab and by click, so the keys reach keyPressEvent.
    setFocusPolicy(Qt::StrongFocus);
}

void RangeSlider::setRange(ClosedRange range)
{
    range.lower = std::clamp(range.lower, 0.0, 1.0);
    // Clamping comes before the comparison: an inverted input such as {0.7, 0.3} becomes {0.7,
    // 0.7}. An unchanged range emits nothing, and setRange never emits edited.
    range.upper = std::clamp(range.upper, range.lower, 1.0);
    if (range == m_range)
        return;
    m_range = range;
    update();
    Q_EMIT rangeChanged(m_range);
}

QSize RangeSlider::sizeHint() const
{
    // sizeHint and minimumSizeHint both add ringRoom on each side, which track() takes back off.
    return QSize(range_slider::minimumWidth, int(std::ceil(m_sliderHeight))) + QSize(2, 2) * range_slider::ringRoom;
}

QSize RangeSlider::minimumSizeHint() const
{
    return QSize(range_slider::minimumWidth, range_slider::minimumHeight) + QSize(2, 2) * range_slider::ringRoom;
}

QRectF RangeSlider::track() const
{
    constexpr double room = range_slider::ringRoom;
    return QRectF(rect()).adjusted(room, room, -room, -room);
}

void RangeSlider::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton)
        return;
    const QRectF t = track();
    // The pointer is shifted into the track's frame, the same frame that rangeThumbAt and
    // paintEvent use.
    m_dragging = rangeThumbAt(m_range, event->position().x() - t.left(), event->position().y() - t.top(), t.width(), t.height());
    // A press on a thumb also gives that thumb the keys. The move handler runs at once, so the
    // thumb jumps to the pointer and edited(true) is reported on the press itself. A press on the
    // bare track does nothing.
    if (m_dragging) {
        m_focusedThumb = *m_dragging;
        update();
        mouseMoveEvent(event);
    }
}

void RangeSlider::mouseMoveEvent(QMouseEvent* event)
{
    if (!m_dragging)
        return;
    const QRectF t = track();
    // A pointer beyond the track still gives a clamped value, so dragging past an end pins the
    // thumb at 0 or 1.
    if (const auto value = rangeSliderValueAt(event->position().x() - t.left(), t.width())) {
        const ClosedRange moved = dragRangeThumb(m_range, *m_dragging, *value);
        if (moved != m_range) {
            m_range = moved;
            update();
            Q_EMIT rangeChanged(m_range);
        }
    }
    // edited(true) follows every move, even one that leaves the range unchanged.
    Q_EMIT edited(true);
}

void RangeSlider::mouseReleaseEvent(QMouseEvent* event)
{
    // Only the left button's release ends the drag. Any other release leaves it running.
    if (!m_dragging || event->button() != Qt::LeftButton)
        return;
    m_dragging.reset();
    Q_EMIT edited(false);
}

void RangeSlider::moveThumb(RangeThumb thumb, double value)
{
    // Does what one drag step does, but reports edited(false) at once, since a key press is a
    // whole edit. edited is sent even when the thumb is already at an end.
    const ClosedRange moved = dragRangeThumb(m_range, thumb, value);
    if (moved != m_range) {
        m_range = moved;
        update();
        Q_EMIT rangeChanged(m_range);
    }
    Q_EMIT edited(false);
}

void RangeSlider::keyPressEvent(QKeyEvent* event)
{
    const double from = m_focusedThumb == RangeThumb::lower ? m_range.lower : m_range.upper;
    // Only keys without modifiers move a thumb; the keypad flag is ignored so the keypad's arrows
    // work too. Ctrl+Arrow and the like go to QWidget.
    const std::optional<double> to = (event->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier
                                         ? rangeThumbValueForKey(from, event->key(), isRightToLeft())
                                         : std::nullopt;
    if (!to) {
        QWidget::keyPressEvent(event);
        return;
    }
    event->accept();
    moveThumb(m_focusedThumb, *to);
}

void RangeSlider::focusInEvent(QFocusEvent* event)
{
    // Tab comes to the lower thumb first, Shift+Tab to the upper one.
    if (event->reason() == Qt::TabFocusReason)
        m_focusedThumb = RangeThumb::lower;
    else if (event->reason() == Qt::BacktabFocusReason)
        m_focusedThumb = RangeThumb::upper;
    // Any other reason, such as a click, keeps the thumb that had the keys last.
    QWidget::focusInEvent(event);
}

bool RangeSlider::focusNextPrevChild(bool next)
{
    // The second thumb is the next stop.
    if (hasFocus() && next && m_focusedThumb == RangeThumb::lower) {
        m_focusedThumb = RangeThumb::upper;
        update();
        return true;
    }
    // Shift+Tab from the upper thumb stops at the lower one before leaving the widget.
    if (hasFocus() && !next && m_focusedThumb == RangeThumb::upper) {
        m_focusedThumb = RangeThumb::lower;
        update();
        return true;
    }
    // Forward from the upper thumb, or backward from the lower one, focus leaves the widget as
    // usual.
    return QWidget::focusNextPrevChild(next);
}

void RangeSlider::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const ui::Palette colors = ui::palette(ui::currentColorScheme());
    const QRectF frame = track();
    // Everything is drawn in the track's coordinates inside a rounded clip, so the span and the
    // thumbs at the ends follow the track's 16-radius corners.
    p.translate(frame.topLeft());
    const QRectF local(QPointF(0, 0), frame.size());
    QPainterPath clip;
    clip.addRoundedRect(local, 16, 16);
    p.setClipPath(clip);

    // The track is the secondary text colour at a quarter opacity, so it follows the colour
    // scheme.
    QColor track = colors.secondaryText;
    track.setAlphaF(0.25f);
    p.fillRect(local, track);

    const double w = local.width();
    const double lowerX = rangeSliderThumbCentre(m_range.lower, w);
    const double upperX = rangeSliderThumbCentre(m_range.upper, w);
    const double radius = std::min(10.0, local.height() / 2);
    QPainterPath span;
    // The white span runs from the lower thumb's left edge to the upper thumb's right edge. With
    // equal values it is one thumb wide.
    span.addRoundedRect(QRectF(lowerX - range_slider::thumbWidth / 2, 0,
                               upperX - lowerX + range_slider::thumbWidth, local.height()),
                        radius, radius);
    p.fillPath(span, Qt::white);

    // The thumb is kept no taller than the track, so a short track does not cut it off.
    const double thumbHeight = std::min(m_thumbHeight, local.height());
    for (const double x : {lowerX, upperX}) {
        const QRectF thumb(x - range_slider::thumbWidth / 2, (local.height() - thumbHeight) / 2,
                           range_slider::thumbWidth, thumbHeight);
        QPainterPath shape;
        shape.addRoundedRect(thumb, range_slider::thumbWidth / 2, range_slider::thumbWidth / 2);
        p.fillPath(shape, Qt::white);
        // An outline keeps the thumb visible on the white span.
        p.setPen(QPen(QColor(0, 0, 0, 60), 0.75));
        p.drawPath(shape);
    }
    if (ui::showsFocusRing(this)) {
        const double x = m_focusedThumb == RangeThumb::lower ? lowerX : upperX;
        const QRectF thumb(x - range_slider::thumbWidth / 2, (local.height() - thumbHeight) / 2, range_slider::thumbWidth,
                           thumbHeight);
        // Outside the track's clip, in the room kept around it: whole at either end.
        p.setClipping(false);
        ui::paintFocusRing(p, thumb.adjusted(-2, -2, 2, 2), range_slider::thumbWidth / 2 + 2);
    }
}

#include "moc_RangeSlider.cpp"
