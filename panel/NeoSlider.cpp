/*
 * Implements a 0–100 percentage slider in three layers: geometry and value helpers, a
 * NeoSliderModel that holds the value and writes it through an IntBinding, and the NeoSlider
 * widget that paints it. Mouse drags reach the model through dragChanged and dragEnded, and
 * keyboard steps reach it through Qt's valueChanged and then changeTo. The model emits
 * percentageChanged, which the widget animates and mirrors into QAbstractSlider's value under
 * m_showingModel, so the mirrored value is not taken as new input. While dragging, writes may be
 * held back on a timer, the number label fades after a delay, and reaching 0, 50 or 100 bumps a
 * token that pulses the symbol.
 */
#include "panel/NeoSlider.h"

#include "core/SettingsKeys.h"
#include "panel/SymbolPulse.h"
#include "ui/Animation.h"
#include "ui/Icons.h"
#include "ui/KeyboardFocus.h"
#include "panel/SliderLook.h"

#include <QFontDatabase>
#include <QMouseEvent>
#include <QWheelEvent>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>

#include <algorithm>
#include <cmath>

// Worked example with width 200, percentage 50, knob 24 and height 24: rawFill is 100, knobOffset
// is min(max(100−12, 0), 176) = 88, and fillWidth is min(max(100, 24) + 5, 200) = 105.
NeoSliderGeometry neoSliderGeometry(double width, double percentage, double knob, double height)
{
    NeoSliderGeometry g;
    // The track is never narrower than the knob, so lastKnobOffset cannot go negative.
    g.trackWidth = std::max(width, knob);
    const double clamped = std::clamp(percentage, 0.0, 100.0);
    const double rawFill = g.trackWidth * clamped / 100.0;
    const double lastKnobOffset = std::max(g.trackWidth - knob, 0.0);
    g.knobOffset = g.trackWidth > 0 ? std::min(std::max(rawFill - knob / 2, 0.0), lastKnobOffset) : 0.0;
    // The fill is at least as wide as the height, so a low value still shows a rounded cap. Above
    // 6% the fill extends 5 past the knob's centre so it reaches under the knob.
    g.fillWidth = std::min(std::max(rawFill, height) + (percentage > 6 ? 5.0 : 0.0), g.trackWidth);
    // Above the threshold the label sits left of the knob, inside the fill; otherwise it sits to
    // the knob's right. In both cases it is clamped into the track.
    const double label = percentage > neo_slider::labelThreshold ? g.knobOffset - 30 : g.knobOffset + 26;
    g.labelOffset = std::min(std::max(label, 0.0), lastKnobOffset);
    return g;
}

std::optional<int> neoSliderValueAt(double x, double width)
{
    // A zero, negative, NaN or infinite width yields no value, so that drag step is ignored.
    if (!(width > 0) || !std::isfinite(width))
        return std::nullopt;
    const double ratio = (x / width) * 100;
    if (!std::isfinite(ratio))
        return std::nullopt;
    // The ratio is truncated and then clamped: x 99.9 on a width of 200 gives 49.95, which becomes
    // 49, and a point left of the track gives 0.
    return int(std::clamp(std::trunc(ratio), 0.0, 100.0));
}

NeoSliderLabel neoSliderLabel(int percentage, ui::ColorScheme scheme)
{
    const bool inside = percentage > neo_slider::labelThreshold;
    // White beside the fill read at 1.9:1 on the light grey track.
    return {QString::number(percentage), inside ? QColor(0, 0, 0, 179) : ui::palette(scheme).text, inside};
}

bool neoSliderPulses(int newValue, int shownValue)
{
    // The pulse fires only when arriving at 0, 50 or 100: moving from 49 to 50 pulses, but a
    // second report of 50 does not.
    return (newValue == 0 || newValue == 50 || newValue == 100) && newValue != shownValue;
}

NeoSliderModel::NeoSliderModel(IntBinding externalPercentage, bool debouncesExternalUpdates, QObject* parent)
    : QObject(parent), m_external(std::move(externalPercentage)), m_debounces(debouncesExternalUpdates)
{
    // Without a getter the slider starts at 0, and the last external value starts equal to it.
    m_percentage = m_external.get ? m_external.get() : 0;
    m_lastExternal = m_percentage;
}

NeoSliderModel::~NeoSliderModel()
{
    // Both timers are cancelled so their callbacks cannot run against a destroyed model.
    m_pendingWrite.cancel();
    m_labelFade.cancel();
}

bool NeoSliderModel::holdsBackWrites() const
{
    // The setting is read on every drag step, so toggling it takes effect on the next move.
    return m_debounces && SettingsKeys::sliderDebounceEnabledForAppleSilicon().read();
}

void NeoSliderModel::dragChanged(double x, double width)
{
    const std::optional<int> value = neoSliderValueAt(x, width);
    if (!value)
        return;
    // The first valid drag step begins the drag and announces it once.
    if (!m_isDragging) {
        m_isDragging = true;
        Q_EMIT draggingChanged(true);
    }
    m_labelFade.cancel();
    // A duration of 0 shows the label at once, undoing any fade in progress.
    if (m_labelOpacity != 1.0)
        ui::animate(this, "labelOpacity", 1.0, 0, QEasingCurve::Linear);
    if (neoSliderPulses(*value, m_percentage)) {
        ++m_highlightToken;
        Q_EMIT highlightTokenChanged(m_highlightToken);
    }
    setPercentage(*value);

    // Each step cancels and restarts the timer, so only the last value within the hold-back period
    // is written. The QPointer drops the write if the model has been deleted before the timer
    // fires.
    if (holdsBackWrites()) {
        m_pendingWrite.cancel();
        QPointer<NeoSliderModel> self(this);
        const int held = *value;
        m_pendingWrite = platform::Clock::shared().after(neo_slider::holdBack, [self, held] {
            if (self)
                self->write(held);
        });
    } else {
        write(m_percentage);
    }
}

void NeoSliderModel::dragEnded()
{
    // On release the final value is written if the external side differs from it. The held write
    // is then cancelled so it cannot write again afterwards.
    if (m_external.get && m_external.get() != m_percentage)
        write(m_percentage);
    m_pendingWrite.cancel();
    if (m_isDragging) {
        m_isDragging = false;
        Q_EMIT draggingChanged(false);
    }
    fadeLabelLater();
}

void NeoSliderModel::changeTo(int value)
{
    // Keyboard input outside 0 to 100 is clamped to that range.
    value = std::clamp(value, 0, 100);
    // A drag under way is overtaken: its pending write would undo this one.
    m_pendingWrite.cancel();
    m_labelFade.cancel();
    if (m_labelOpacity != 1.0)
        ui::animate(this, "labelOpacity", 1.0, 0, QEasingCurve::Linear);
    if (neoSliderPulses(value, m_percentage)) {
        ++m_highlightToken;
        Q_EMIT highlightTokenChanged(m_highlightToken);
    }
    setPercentage(value);
    write(value);
    // During a drag, dragEnded schedules the fade instead.
    if (!m_isDragging)
        fadeLabelLater();
}

void NeoSliderModel::fadeLabelLater()
{
    m_labelFade.cancel();
    QPointer<NeoSliderModel> self(this);
    m_labelFade = platform::Clock::shared().after(neo_slider::labelLinger, [self] {
        if (self)
            ui::animate(self, "labelOpacity", 0.0, neo_slider::labelFadeMs, QEasingCurve::OutCubic);
    });
}

void NeoSliderModel::externalValueChanged()
{
    if (!m_external.get)
        return;
    const int value = m_external.get();
    // Writes read back through here. If the binding stores something other than what was asked,
    // the slider snaps to the stored value; a repeat of the last external value is ignored.
    if (value == m_lastExternal)
        return;
    m_lastExternal = value;
    // The comparison is against the current percentage, so an echo of a value the slider itself
    // just set does not pulse a second time.
    if (neoSliderPulses(value, m_percentage)) {
        ++m_highlightToken;
        Q_EMIT highlightTokenChanged(m_highlightToken);
    }
    setPercentage(value);
}

void NeoSliderModel::setLabelOpacity(qreal opacity)
{
    // An unchanged opacity emits nothing, which saves a repaint.
    if (opacity == m_labelOpacity)
        return;
    m_labelOpacity = opacity;
    Q_EMIT labelOpacityChanged(opacity);
}

void NeoSliderModel::write(int value)
{
    if (m_external.set)
        m_external.set(value);
    // The value is re-read right after setting it, so the model and the last external value follow
    // what the binding actually holds.
    externalValueChanged();
}

void NeoSliderModel::setPercentage(int value)
{
    if (value == m_percentage)
        return;
    m_percentage = value;
    Q_EMIT percentageChanged(value);
}

// --- the widget

NeoSlider::NeoSlider(IntBinding externalPercentage, QString image, bool showsIcon, bool debouncesExternalUpdates,
                     QWidget* parent)
    : QAbstractSlider(parent),
      m_model(new NeoSliderModel(std::move(externalPercentage), debouncesExternalUpdates, this)),
      m_pulse(new SymbolPulse(this)),
      m_image(std::move(image)),
      m_showsIcon(showsIcon),
      m_shownPercentage(m_model->percentage())
{
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setAttribute(Qt::WA_OpaquePaintEvent, false);
    setOrientation(Qt::Horizontal);
    // Arrow keys step by 1 and Page keys by 10. Those steps come back through valueChanged into
    // changeTo.
    setRange(0, 100);
    setSingleStep(1);
    setPageStep(10);
    setFocusPolicy(Qt::StrongFocus);
    // The value is set before the valueChanged connection exists, so the initial value is not
    // written back.
    setValue(m_model->percentage());
    // The label starts at its resting place without animating.
    m_labelX = neoSliderGeometry(width(), m_model->percentage()).labelOffset;

    connect(m_model, &NeoSliderModel::percentageChanged, this, [this](int value) {
        // Painting follows the animated shownPercentage, while the label text and the symbol level
        // use the model's exact percentage.
        ui::animate(this, "shownPercentage", qreal(value), ui::springs::sliderValue);
        ui::animate(this, "labelX", neoSliderGeometry(width(), value).labelOffset, ui::springs::sliderLabel);
        // Qt's value shows what the slider shows; only a change of it made here is the user's.
        m_showingModel = true;
        setValue(value);
        m_showingModel = false;
        update();
    });
    // Only changes that do not come from mirroring the model, such as keyboard steps, go back to
    // the model.
    connect(this, &QAbstractSlider::valueChanged, this, [this](int value) {
        if (!m_showingModel)
            m_model->changeTo(value);
    });
    connect(m_model, &NeoSliderModel::draggingChanged, this,
            [this](bool dragging) { ui::animate(this, "glow", dragging ? 1.0 : 0.0, ui::springs::sliderDragging); });
    // Label fades are animated on the model, so each opacity step has to repaint the widget.
    connect(m_model, &NeoSliderModel::labelOpacityChanged, this, qOverload<>(&QWidget::update));
    connect(m_model, &NeoSliderModel::highlightTokenChanged, m_pulse, &SymbolPulse::trigger);
    connect(m_pulse, &SymbolPulse::opacityChanged, this, qOverload<>(&QWidget::update));
}

QSize NeoSlider::sizeHint() const
{
    return QSize(200, int(neo_slider::height));
}

QSize NeoSlider::minimumSizeHint() const
{
    return QSize(int(neo_slider::knobDimension), int(neo_slider::height));
}

void NeoSlider::setShownPercentage(qreal value)
{
    m_shownPercentage = value;
    update();
}

void NeoSlider::setGlow(qreal glow)
{
    m_glow = glow;
    update();
}

void NeoSlider::setLabelX(qreal x)
{
    m_labelX = x;
    update();
}

void NeoSlider::resizeEvent(QResizeEvent*)
{
    // labelX depends on the width, so a resize moves the label to its new place instantly.
    ui::animate(this, "labelX", neoSliderGeometry(width(), m_model->percentage()).labelOffset, 0, QEasingCurve::Linear);
}

void NeoSlider::wheelEvent(QWheelEvent* event)
{
    // The wheel event is ignored so scrolling passes to the parent rather than changing the value.
    event->ignore();
}

void NeoSlider::mousePressEvent(QMouseEvent* event)
{
    // Buttons other than the left one are passed on to the parent.
    if (event->button() != Qt::LeftButton) {
        event->ignore();
        return;
    }
    m_pressed = true;
    // A press jumps the value to the click point and counts as the first drag step.
    m_model->dragChanged(event->position().x(), width());
}

void NeoSlider::mouseMoveEvent(QMouseEvent* event)
{
    if (m_pressed)
        m_model->dragChanged(event->position().x(), width());
}

void NeoSlider::mouseReleaseEvent(QMouseEvent* event)
{
    // A release without a press, or of another button, changes nothing.
    if (!m_pressed || event->button() != Qt::LeftButton)
        return;
    m_pressed = false;
    m_model->dragEnded();
}

void NeoSlider::paintEvent(QPaintEvent*)
{
    using namespace neo_slider;
    const double W = width();
    const double H = neo_slider::height;
    const double K = knobDimension;
    // Fill and knob follow the animated percentage so they move smoothly between values.
    const NeoSliderGeometry g = neoSliderGeometry(W, m_shownPercentage);
    const QRectF frame(0, 0, W, H);

    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // Clipping to a capsule of radius 20 rounds the track, the fill and the symbol at the frame's
    // ends.
    p.setClipPath(capsule(frame, 20));

    // Track.
    QColor track = sliderGrey;
    track.setAlphaF(0.5);
    p.fillRect(frame, track);

    // Fill.
    p.fillPath(capsule(QRectF(0, 0, g.fillWidth, H), K / 2), Qt::white);

    // Number, shown while dragging.
    const qreal labelOpacity = std::clamp(m_model->labelOpacity(), 0.0, 1.0);
    if (labelOpacity > 0) {
        const NeoSliderLabel label = neoSliderLabel(m_model->percentage(), ui::currentColorScheme());
        QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
        font.setPixelSize(13);
        font.setWeight(QFont::DemiBold);
        p.save();
        p.setOpacity(labelOpacity);
        p.setFont(font);
        p.setPen(label.color);
        p.drawText(QRectF(m_labelX, 0, labelBoxWidth, H), Qt::AlignCenter, label.text);
        p.restore();
    }

    // Knob, with its shadow and, while dragging, a glow.
    const QRectF knob(g.knobOffset, (H - K) / 2, K, K);
    const qreal glow = std::clamp(m_glow, 0.0, 1.0);
    if (glow > 0) {
        // At full glow the radius is 6 larger than the knob's. The gradient starts opaque-ish at
        // the knob's edge, with alpha 153 scaled by glow, and fades to nothing at the rim.
        const double radius = K / 2 + 6 * glow;
        QRadialGradient gradient(knob.center(), radius);
        gradient.setColorAt(K / 2 / radius, QColor(255, 255, 255, int(153 * glow)));
        gradient.setColorAt(1.0, QColor(255, 255, 255, 0));
        p.setPen(Qt::NoPen);
        p.setBrush(gradient);
        p.drawEllipse(knob.center(), radius, radius);
    }
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0, 0, 0, 40));
    // Two slightly larger dark ellipses drawn under the knob form its soft shadow.
    p.drawEllipse(knob.adjusted(-1, -1, 1, 1));
    p.setBrush(QColor(0, 0, 0, 50));
    p.drawEllipse(knob.adjusted(-0.5, -0.5, 0.5, 0.5));
    p.setBrush(Qt::white);
    p.drawEllipse(knob);

    // Symbol.
    if (m_showsIcon) {
        const double side = K * 0.7;
        const int pixels = int(std::ceil(side));
        // The symbol is drawn at the fill level of the model's exact value, for example 0.75 at
        // 75%.
        const float level = float(m_model->percentage()) / 100.0f;
        const QPixmap pm =
            ui::variableSymbolPixmap(m_image, level, pixels, QColor(0, 0, 0, 204), devicePixelRatioF());
        p.save();
        // The pulse's opacity dims and restores the symbol when the slider reaches 0, 50 or 100.
        p.setOpacity(m_pulse->opacity());
        p.drawPixmap(QRectF(3, (H - side) / 2, side, side), pm, QRectF(QPointF(0, 0), QSizeF(pm.size())));
        p.restore();
    }

    // Outline.
    p.setClipping(false);
    p.setPen(QPen(sliderGrey, 0.5));
    p.setBrush(Qt::NoBrush);
    // The capsule is inset by half the 0.5 pen width so the whole stroke falls inside the frame.
    p.drawPath(capsule(frame.adjusted(0.25, 0.25, -0.25, -0.25), 20));
    if (ui::showsFocusRing(this))
        ui::paintFocusRing(p, capsule(frame.adjusted(1, 1, -1, -1), 20));
}

void NeoSlider::setImage(const QString& image)
{
    // An unchanged image skips the repaint.
    if (image == m_image)
        return;
    m_image = image;
    update();
}

#include "moc_NeoSlider.cpp"
