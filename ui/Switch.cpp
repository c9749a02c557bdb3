/*
 * Draws a checkable button as a labelled track with a sliding knob. Toggling starts a spring
 * animation of the knobPosition property, whose setter stores the value and repaints. paintEvent
 * derives both the knob's place and the track colour from that position. It snaps the position to
 * the checked state whenever no animation is running.
 */
#include "ui/Switch.h"

#include "ui/Animation.h"
#include "ui/KeyboardFocus.h"
#include "ui/Scheme.h"

#include <QPainter>
#include <QPainterPath>

#include <algorithm>

namespace ui {

namespace {
constexpr int labelGap = 8;
} // namespace

Switch::Switch(const QString& label, QWidget* parent) : QAbstractButton(parent)
{
    setCheckable(true);
    setText(label);
    makeKeyboardButton(this);
    setCursor(Qt::PointingHandCursor);
    connect(this, &QAbstractButton::toggled, this, [this](bool on) {
        // The animation is kept so that paintEvent can tell whether a move is still under way.
        m_animation = animate(this, "knobPosition", on ? 1.0 : 0.0, springs::buttonActive);
    });
}

void Switch::setKnobPosition(qreal position)
{
    m_knob = position;
    update();
}

QSize Switch::sizeHint() const
{
    // The label and an 8-point gap come before the track; with no text the width is the track and
    // its ring room alone.
    const int textWidth = text().isEmpty() ? 0 : fontMetrics().horizontalAdvance(text()) + labelGap;
    return {textWidth + trackWidth + ringRoom, std::max(trackHeight + 2 * ringRoom, fontMetrics().height())};
}

QRect Switch::trackRect() const
{
    // The track sits against the right edge, leaving ringRoom for the focus ring, and is centred
    // vertically.
    return {width() - trackWidth - ringRoom, (height() - trackHeight) / 2, trackWidth, trackHeight};
}

void Switch::paintEvent(QPaintEvent*)
{
    // At rest the knob is where the state says, also after a change made with signals blocked.
    if (!m_animation || m_animation->state() != QAbstractAnimation::Running)
        m_knob = isChecked() ? 1.0 : 0.0;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const Palette colors = ui::palette(currentColorScheme());
    const QRect track = trackRect();
    if (!text().isEmpty()) {
        painter.setPen(isEnabled() ? colors.text : colors.secondaryText);
        // The text box ends labelGap before the track, so the label never runs under it.
        painter.drawText(QRect(0, 0, track.left() - labelGap, height()), Qt::AlignVCenter | Qt::AlignLeft | Qt::TextSingleLine, text());
    }
    // Off, the track still stands at 3:1 against the card, and the knob on it.
    QColor off = colors.secondaryText;
    off.setAlphaF(0.75);
    QColor fill = off;
    const QColor on = colors.accent;
    // The knob may swing past its end; the colour stops at the end's.
    const double mix = std::clamp(double(m_knob), 0.0, 1.0);
    // Each channel blends linearly: at mix 0.5 the fill lies halfway between the off colour and
    // the accent, and its alpha halfway from 0.75 to 1, that is 0.875.
    fill.setRedF(float(off.redF() + (on.redF() - off.redF()) * mix));
    fill.setGreenF(float(off.greenF() + (on.greenF() - off.greenF()) * mix));
    fill.setBlueF(float(off.blueF() + (on.blueF() - off.blueF()) * mix));
    fill.setAlphaF(float(off.alphaF() + (1.0 - off.alphaF()) * mix));
    if (!isEnabled())
        fill.setAlphaF(fill.alphaF() * 0.5);
    const qreal radius = track.height() / 2.0;
    painter.setPen(Qt::NoPen);
    painter.setBrush(fill);
    painter.drawRoundedRect(QRectF(track), radius, radius);

    const qreal knobSize = track.height() - 4;
    // The knob is inset 2 on every side; travel is how far its left edge moves from off to on,
    // scaled by m_knob, so values past 1 or below 0 swing it beyond the ends.
    const qreal travel = track.width() - 4 - knobSize;
    const QRectF knob(track.left() + 2 + travel * m_knob, track.top() + 2, knobSize, knobSize);
    // A faint dark ellipse 0.6 lower is drawn first as a shadow; the white knob then covers all of
    // it but its lower edge.
    painter.setBrush(QColor(0, 0, 0, 40));
    painter.drawEllipse(knob.translated(0, 0.6));
    painter.setBrush(Qt::white);
    painter.drawEllipse(knob);
    // The ring stands 3 outside the track, its radius grown by 3 so its corners follow the
    // track's.
    if (showsFocusRing(this))
        paintFocusRing(painter, QRectF(track).adjusted(-3, -3, 3, 3), radius + 3);
}

} // namespace ui

#include "moc_Switch.cpp"
