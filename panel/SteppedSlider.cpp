/*
 * Draws and drives a slider-shaped control with no value and a button at each end. Mouse, keyboard
 * and direct calls all end in click, which shrinks the button, runs its action and springs it back
 * after pressedFor. stepperButtonAt maps a point to a button on both press and release, so a
 * release off the pressed button clicks nothing. The leftScale and rightScale properties are what
 * the press animations change and what paintEvent reads for each knob's radius.
 */
#include "panel/SteppedSlider.h"

#include "platform/Clock.h"
#include "ui/Animation.h"
#include "ui/Icons.h"
#include "ui/KeyboardFocus.h"
#include "panel/SliderLook.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>

#include <algorithm>
#include <cmath>

namespace {

constexpr int symbolSide = 14;

} // namespace

// Zero or negative widths, NaN or infinite coordinates, and rows outside [0, height) hit nothing.
// With width 30 and knob 22, x = 10 lies in both [0,22) and [8,30); the left test runs first, so
// the left button wins.
StepperButton stepperButtonAt(double x, double y, double width, double height, double knob)
{
    if (!(width > 0) || !std::isfinite(x) || !std::isfinite(y) || y < 0 || y >= height)
        return StepperButton::none;
    if (x >= 0 && x < knob && x < width)
        return StepperButton::left;
    if (x >= width - knob && x < width && x >= 0)
        return StepperButton::right;
    return StepperButton::none;
}

SteppedSlider::SteppedSlider(QString image, std::function<void()> leftButtonClicked,
                             std::function<void()> rightButtonClicked, QWidget* parent)
    : QWidget(parent),
      m_image(std::move(image)),
      m_leftButtonClicked(std::move(leftButtonClicked)),
      m_rightButtonClicked(std::move(rightButtonClicked))
{
    // Grows sideways but keeps a fixed height; StrongFocus lets Tab and clicks give it the focus
    // that keyPressEvent needs.
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setFocusPolicy(Qt::StrongFocus);
}

QSize SteppedSlider::sizeHint() const
{
    return QSize(200, 22);
}

QSize SteppedSlider::minimumSizeHint() const
{
    // 44 pixels wide at least, room for both knobs side by side without overlap.
    return QSize(int(2 * stepped_slider::knobDimension), 22);
}

void SteppedSlider::setLeftScale(qreal scale)
{
    m_leftScale = scale;
    update();
}

void SteppedSlider::setRightScale(qreal scale)
{
    m_rightScale = scale;
    update();
}

void SteppedSlider::setPressed(StepperButton button, bool pressed)
{
    // A press shrinks the knob to 0.9 of its size and a release restores 1.0, each with its own
    // spring. The pressed flag changes at once, while the scale animates through the Q_PROPERTY
    // setters.
    const ui::Spring spring = pressed ? ui::springs::stepperPress : ui::springs::stepperRelease;
    const qreal scale = pressed ? 0.9 : 1.0;
    if (button == StepperButton::left) {
        m_leftPressed = pressed;
        ui::animate(this, "leftScale", scale, spring);
    } else if (button == StepperButton::right) {
        m_rightPressed = pressed;
        ui::animate(this, "rightScale", scale, spring);
    }
    update();
}

void SteppedSlider::click(StepperButton button)
{
    if (button == StepperButton::none)
        return;
    // If the action destroys the slider, this guard turns null and nothing after the action
    // touches the widget.
    QPointer<SteppedSlider> self(this);
    setPressed(button, true);
    const auto& action = button == StepperButton::left ? m_leftButtonClicked : m_rightButtonClicked;
    if (action)
        action();
    if (!self)
        return;
    // The release runs later on the shared clock; the captured guard skips it if the slider is
    // gone by then.
    platform::Clock::shared().after(stepped_slider::pressedFor, [self, button] {
        if (self)
            self->setPressed(button, false);
    });
}

void SteppedSlider::mousePressEvent(QMouseEvent* event)
{
    // Only a left-button press on a knob is remembered; every other press is ignored so the parent
    // can take it.
    m_mouseDownOn = event->button() == Qt::LeftButton
                        ? stepperButtonAt(event->position().x(), event->position().y(), width(), height())
                        : StepperButton::none;
    if (m_mouseDownOn == StepperButton::none)
        event->ignore();
}

void SteppedSlider::mouseReleaseEvent(QMouseEvent* event)
{
    // The remembered knob is cleared first; a click follows only if the left button comes up over
    // the same knob it went down on.
    const StepperButton down = m_mouseDownOn;
    m_mouseDownOn = StepperButton::none;
    if (event->button() == Qt::LeftButton && down != StepperButton::none
        && stepperButtonAt(event->position().x(), event->position().y(), width(), height()) == down)
        click(down);
}

void SteppedSlider::keyPressEvent(QKeyEvent* event)
{
    StepperButton button = StepperButton::none;
    // In a right-to-left layout the Left and Right arrows trade buttons; the vertical arrows and
    // page keys never do.
    const bool reversed = isRightToLeft();
    switch (event->key()) {
    case Qt::Key_Left:
        button = reversed ? StepperButton::right : StepperButton::left;
        break;
    case Qt::Key_Right:
        button = reversed ? StepperButton::left : StepperButton::right;
        break;
    case Qt::Key_Down:
    case Qt::Key_PageDown:
        button = StepperButton::left;
        break;
    case Qt::Key_Up:
    case Qt::Key_PageUp:
        button = StepperButton::right;
        break;
    default:
        break;
    }
    // Any modifier other than the keypad flag hands the key to the base class, so Shift+Up steps
    // nothing, while keypad arrows still step.
    if (button == StepperButton::none || (event->modifiers() & ~Qt::KeypadModifier) != Qt::NoModifier) {
        QWidget::keyPressEvent(event);
        return;
    }
    event->accept();
    click(button);
}

void SteppedSlider::paintEvent(QPaintEvent*)
{
    const double W = width();
    // The height is fixed at 22 to match the size hints, whatever height the widget is given.
    const double H = 22;
    const double K = stepped_slider::knobDimension;
    const QRectF frame(0, 0, W, H);

    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // Clipping to the capsule keeps the track and the knob shadows inside its rounded ends.
    p.setClipPath(capsule(frame, 20));

    QColor track = sliderGrey;
    track.setAlphaF(0.5);
    p.fillRect(frame, track);

    struct Face {
        QRectF rect;
        qreal scale;
        double level;
    };
    // The left knob draws the symbol at level 0.01 and the right one at 1.0. The right knob's x is
    // clamped to 0, so a widget narrower than one knob draws both at the left edge.
    const Face faces[] = {
        {QRectF(0, (H - K) / 2, K, K), m_leftScale, 0.01},
        {QRectF(std::max(W - K, 0.0), (H - K) / 2, K, K), m_rightScale, 1.0},
    };
    for (const Face& face : faces) {
        const QPointF c = face.rect.center();
        // The radius follows the animated scale: a pressed 22-pixel knob has r = 11 × 0.9 = 9.9.
        // Two translucent discs 1 and 0.5 pixels wider make a shadow under the white one.
        const double r = K / 2 * face.scale;
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(0, 0, 0, 40));
        p.drawEllipse(c, r + 1, r + 1);
        p.setBrush(QColor(0, 0, 0, 50));
        p.drawEllipse(c, r + 0.5, r + 0.5);
        p.setBrush(Qt::white);
        p.drawEllipse(c, r, r);
        const QPixmap pm =
            ui::variableSymbolPixmap(m_image, face.level, symbolSide, QColor(0, 0, 0, 204), devicePixelRatioF());
        // The 14-pixel symbol is centred on the knob and keeps its size while the knob shrinks.
        p.drawPixmap(QPointF(c.x() - symbolSide / 2.0, c.y() - symbolSide / 2.0), pm);
    }

    // Clipping is lifted so the outline, inset by 0.25, and the focus ring, inset by 1, are drawn
    // over the capsule's edge.
    p.setClipping(false);
    p.setPen(QPen(sliderGrey, 0.5));
    p.setBrush(Qt::NoBrush);
    p.drawPath(capsule(frame.adjusted(0.25, 0.25, -0.25, -0.25), 20));
    if (ui::showsFocusRing(this))
        ui::paintFocusRing(p, capsule(frame.adjusted(1, 1, -1, -1), 20));
}

#include "moc_SteppedSlider.cpp"
