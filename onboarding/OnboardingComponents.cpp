/*
 * Provides the shared drawing pieces of the onboarding screens: named and link colours, fonts per
 * text style, the NiceButton with its blended look, a ring-based soft shadow, a slowly shifting
 * gradient background, a pulsing app-icon hero, SVG images read from resources, and helpers that
 * animate and paint a symbol swap with a bounce. Widgets expose qreal properties (hoverAmount,
 * pressAmount, phase, symbolSwap, symbolBounce) that ui::animate or startBreathing drive. Each
 * setter only stores the value and schedules a repaint. paintEvent then rebuilds the whole look
 * from those values and ui::currentColorScheme(), so no colour is cached between frames.
 */
#include "onboarding/OnboardingComponents.h"

#include "platform/DisplayFacts.h"
#include "ui/Animation.h"
#include "ui/KeyboardFocus.h"
#include "ui/PopoverLayout.h"
#include "ui/Scheme.h"

#include <QEnterEvent>
#include <QFile>
#include <QPainterPath>
#include <QPropertyAnimation>
#include <QRadialGradient>
#include <QSequentialAnimationGroup>
#include <QSvgRenderer>

#include <algorithm>
#include <cmath>
#include <limits>

namespace onboarding {

namespace {

// Interpolates each channel, alpha included, in floating point. Because t is clamped to 0..1 the
// result never overshoots either colour: t = 0.5 between opaque black and transparent white gives
// mid grey at half alpha.
QColor mix(const QColor& a, const QColor& b, qreal t)
{
    t = std::clamp(t, 0.0, 1.0);
    return QColor::fromRgbF(a.redF() + (b.redF() - a.redF()) * t, a.greenF() + (b.greenF() - a.greenF()) * t,
                            a.blueF() + (b.blueF() - a.blueF()) * t, a.alphaF() + (b.alphaF() - a.alphaF()) * t);
}

// Same clamped interpolation for numbers: mix(0.85, 1.0, 0.5) gives 0.925, and any t above 1 gives
// exactly b.
double mix(double a, double b, qreal t)
{
    return a + (b - a) * std::clamp(t, 0.0, 1.0);
}

// Each coordinate is blended on its own, so a point moves in a straight line from a to b as t
// grows.
QPointF mix(const QPointF& a, const QPointF& b, qreal t)
{
    return {mix(a.x(), b.x(), t), mix(a.y(), b.y(), t)};
}

// Blends every field of a button look. The values are passed by position, so their order has to
// follow the order of NiceButtonLook's fields.
NiceButtonLook mix(const NiceButtonLook& a, const NiceButtonLook& b, qreal t)
{
    return {mix(a.label, b.label, t),         mix(a.fillTop, b.fillTop, t), mix(a.fillBottom, b.fillBottom, t),
            mix(a.border, b.border, t),       mix(a.shadow, b.shadow, t),   mix(a.hoverShadow, b.hoverShadow, t),
            mix(a.scale, b.scale, t),         mix(a.offsetY, b.offsetY, t)};
}

// Alpha is left at its default, so the colour is opaque.
QColor rgbF(double r, double g, double b)
{
    return QColor::fromRgbF(float(r), float(g), float(b));
}

QColor primary(ui::ColorScheme scheme)
{
    return ui::palette(scheme).text;
}

// Corner radius shared by the button body, both of its shadows and, grown by 3, its focus ring.
constexpr double buttonCorner = 12;
// Spring for pressAmount; hoverSpring below drives hoverAmount.
constexpr ui::Spring pressSpring{0.24, 0.78};
constexpr ui::Spring hoverSpring{0.24, 0.84};

// The dark fill is made once, as the first dark button is drawn.
const QColor& niceButtonDarkFill()
{
    static const QColor fill = ui::colorFromHex(QStringLiteral("#303030"));
    return fill;
}

} // namespace

// Dark-scheme variants are lighter so they stand out on dark fills.
QColor namedColor(NamedColor color, ui::ColorScheme scheme)
{
    const bool dark = scheme == ui::ColorScheme::dark;
    switch (color) {
    case NamedColor::blue:
        return dark ? QColor(10, 132, 255) : QColor(0, 122, 255);
    case NamedColor::cyan:
        return dark ? QColor(100, 210, 255) : QColor(50, 173, 230);
    case NamedColor::purple:
        return dark ? QColor(191, 90, 242) : QColor(175, 82, 222);
    case NamedColor::orange:
        return dark ? QColor(255, 159, 10) : QColor(255, 149, 0);
    }
    // Reached only for a value outside the four enumerators; the default QColor is invalid.
    return {};
}

QColor linkColor(ui::ColorScheme scheme)
{
    return scheme == ui::ColorScheme::dark ? QColor(0x4d, 0xa3, 0xff) : QColor(0x0a, 0x5c, 0xc4);
}

// Sizes are in pixels, and any style not handled in the switch keeps the default 13.
QFont textStyleFont(TextStyle style, QFont::Weight weight)
{
    QFont font;
    int pixels = 13;
    switch (style) {
    case TextStyle::largeTitle: pixels = 26; break;
    case TextStyle::title: pixels = 22; break;
    case TextStyle::title2: pixels = 17; break;
    case TextStyle::title3: pixels = 15; break;
    case TextStyle::headline:
        pixels = 13;
        // Only a Normal request is raised to DemiBold, so a headline asked for in Bold stays Bold.
        if (weight == QFont::Normal)
            weight = QFont::DemiBold;
        break;
    case TextStyle::body: pixels = 13; break;
    case TextStyle::subheadline: pixels = 11; break;
    case TextStyle::caption: pixels = 10; break;
    }
    font.setPixelSize(pixels);
    font.setWeight(weight);
    return font;
}

// Gives one of four fixed states (hovering and pressed, each on or off); NiceButton::look blends
// them by its animated amounts. In the dark scheme the label turns to the text colour on hover,
// while in the light scheme it stays the accent.
NiceButtonLook niceButtonLook(ui::ColorScheme scheme, bool hovering, bool pressed)
{
    NiceButtonLook look;
    // The program's one accent, which reads at 4.5:1 on either fill (the system blue read at 4.1:1 in dark).
    const QColor accent = ui::palette(scheme).accent;
    if (scheme == ui::ColorScheme::dark) {
        const QColor base = withOpacity(niceButtonDarkFill(), 0.5);
        look.label = hovering ? primary(scheme) : accent;
        // When pressed the top fill drops to the bottom's 0.92, so the vertical gradient goes
        // flat.
        look.fillTop = withOpacity(base, pressed ? 0.92 : 1.0);
        look.fillBottom = withOpacity(base, 0.92);
        look.border = withOpacity(Qt::white, 0.1);
        // The dark scheme has no resting drop shadow; only the hover shadow can show.
        look.shadow = QColor(Qt::transparent);
    } else {
        const QColor base = rgbF(0.97, 0.98, 1.0);
        look.label = accent;
        look.fillTop = withOpacity(base, pressed ? 0.92 : 1.0);
        look.fillBottom = withOpacity(base, 0.92);
        look.border = withOpacity(accent, 0.16);
        look.shadow = withOpacity(primary(scheme), 0.1);
    }
    look.hoverShadow = hovering ? withOpacity(accent, 0.1) : QColor(Qt::transparent);
    // Press wins over hover: a pressed button shrinks to 0.95 even while hovered.
    look.scale = pressed ? 0.95 : hovering ? 1.02 : 1.0;
    look.offsetY = pressed ? 1 : 0;
    return look;
}

void paintSoftShadow(QPainter& painter, const QRectF& rect, double cornerRadius, const QColor& color, double blur,
                     const QPointF& offset)
{
    // A fully transparent colour or a blur of zero or less draws nothing.
    if (color.alpha() == 0 || blur <= 0)
        return;
    painter.save();
    painter.setPen(Qt::NoPen);
    // Rings growing outwards, each fainter: close enough to a blur for a soft shadow.
    const int steps = std::max(4, int(blur));
    const QRectF base = rect.translated(offset);
    // The widest, faintest ring is painted first, so the narrower, stronger rings land on top of
    // it.
    for (int i = steps; i >= 1; --i) {
        const double grow = blur * (double(i) / steps) - blur / 2;
        const double fall = 1.0 - double(i) / (steps + 1);
        QColor ring = color;
        // Alpha per ring is alpha × fall² × 2.2 / steps. With blur 8 and alpha 0.1 the innermost
        // ring gets 0.1 × 0.79 × 2.2 / 8 ≈ 0.022, and the outermost about 0.0003.
        ring.setAlphaF(float(color.alphaF() * fall * fall * 2.2 / steps));
        QPainterPath path;
        // A ring drawn inside the rect can push the corner radius below zero, so it is clamped.
        const double radius = std::max(0.0, cornerRadius + grow);
        path.addRoundedRect(base.adjusted(-grow, -grow, grow, grow), radius, radius);
        painter.fillPath(path, ring);
    }
    painter.restore();
}

// --- NiceButton ---

NiceButton::NiceButton(const QString& title, QWidget* parent) : QAbstractButton(parent), m_title(title)
{
    // A fixed policy makes layouts take sizeHint exactly, shadow margins included.
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setFont(textStyleFont(TextStyle::body, QFont::Bold));
    setAccessibleName(title);
    setAttribute(Qt::WA_Hover);
    setCursor(Qt::PointingHandCursor);
    ui::makeKeyboardButton(this);
    // Press and release only animate pressAmount; look() turns that amount into colours, scale and
    // offset.
    connect(this, &QAbstractButton::pressed, this, [this] { ui::animate(this, "pressAmount", 1.0, pressSpring); });
    connect(this, &QAbstractButton::released, this, [this] { ui::animate(this, "pressAmount", 0.0, pressSpring); });
}

void NiceButton::setTitle(const QString& title)
{
    m_title = title;
    setAccessibleName(title);
    // The size hint depends on the title's width, so the layout must be told to ask again.
    updateGeometry();
    update();
}

// A floor for the body's width, not counting the shadow margins.
void NiceButton::setMinimumContentWidth(int width)
{
    m_minimumContentWidth = width;
    updateGeometry();
}

QMargins NiceButton::shadowMargins()
{
    // Room left around the body for the shadows painted outside it. The bottom gets more because
    // both shadows are pushed down, by 4 and 8 px.
    return {14, 4, 14, 14};
}

QSize NiceButton::sizeHint() const
{
    const QFontMetrics metrics(font());
    // Body width is the text's advance plus 24, but at least the minimum content width. A 60 px
    // title gives 84, and the widget adds 28 more for the side margins.
    const int width = std::max(metrics.horizontalAdvance(m_title) + 24, m_minimumContentWidth);
    const int height = metrics.height() + 16;
    const QMargins m = shadowMargins();
    return {width + m.left() + m.right(), height + m.top() + m.bottom()};
}

QRectF NiceButton::buttonRect() const
{
    return QRectF(rect()).marginsRemoved(shadowMargins());
}

bool NiceButton::hitButton(const QPoint& pos) const
{
    // Clicks that land in the shadow margins do not press the button.
    return buttonRect().contains(pos);
}

NiceButtonLook NiceButton::look() const
{
    const ui::ColorScheme scheme = ui::currentColorScheme();
    // Blends hover first, once for the unpressed states and once for the pressed ones, then blends
    // the two by press. With hover 0.5 and press 0 the scale comes out at 1.01.
    const NiceButtonLook rest = mix(niceButtonLook(scheme, false, false), niceButtonLook(scheme, true, false), m_hoverAmount);
    const NiceButtonLook down = mix(niceButtonLook(scheme, false, true), niceButtonLook(scheme, true, true), m_hoverAmount);
    return mix(rest, down, m_pressAmount);
}

void NiceButton::setHoverAmount(qreal amount)
{
    m_hoverAmount = amount;
    update();
}

void NiceButton::setPressAmount(qreal amount)
{
    m_pressAmount = amount;
    update();
}

void NiceButton::setExtraScale(qreal scale)
{
    m_extraScale = scale;
    update();
}

void NiceButton::setHovering(bool hovering)
{
    // Repeated enter or leave events would otherwise restart the hover animation.
    if (m_hovering == hovering)
        return;
    m_hovering = hovering;
    ui::animate(this, "hoverAmount", hovering ? 1.0 : 0.0, hoverSpring);
}

void NiceButton::enterEvent(QEnterEvent* event)
{
    setHovering(true);
    QAbstractButton::enterEvent(event);
}

void NiceButton::leaveEvent(QEvent* event)
{
    setHovering(false);
    QAbstractButton::leaveEvent(event);
}

void NiceButton::paintEvent(QPaintEvent*)
{
    const NiceButtonLook l = look();
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // A disabled button is drawn at 0.45 opacity, with everything below inheriting it.
    if (!isEnabled())
        painter.setOpacity(0.45);

    const QRectF r = buttonRect();
    const QPointF centre = r.center();
    // Moves to the centre, scales, then moves back, so scaling happens around the centre. The
    // look's offsetY nudges the whole button down by 1 px while pressed.
    painter.translate(centre.x(), centre.y() + l.offsetY);
    painter.scale(l.scale * m_extraScale, l.scale * m_extraScale);
    painter.translate(-centre);

    // Shadows come before the fill so the body covers their inner part.
    paintSoftShadow(painter, r, buttonCorner, l.shadow, 8, {0, 4});
    paintSoftShadow(painter, r, buttonCorner, l.hoverShadow, 12, {0, 8});

    QPainterPath path;
    path.addRoundedRect(r, buttonCorner, buttonCorner);
    QLinearGradient fill(r.topLeft(), r.bottomLeft());
    fill.setColorAt(0, l.fillTop);
    fill.setColorAt(1, l.fillBottom);
    painter.fillPath(path, fill);
    painter.setPen(QPen(l.border, 1));
    painter.drawPath(path);
    if (ui::showsFocusRing(this))
        ui::paintFocusRing(painter, r.adjusted(-3, -3, 3, 3), buttonCorner + 3);

    painter.setPen(l.label);
    painter.setFont(font());
    painter.drawText(r, Qt::AlignCenter, m_title);
}

// --- AmbientBackground ---

AmbientBackground::AmbientBackground(QWidget* parent) : QWidget(parent)
{
    // Mouse events pass through to whatever lies beneath the background.
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void AmbientBackground::setPhase(qreal phase)
{
    m_phase = phase;
    update();
}

AmbientBackground::Look AmbientBackground::look(ui::ColorScheme scheme, qreal phase)
{
    const bool dark = scheme == ui::ColorScheme::dark;
    Look l;
    if (dark) {
        l.stops[0] = rgbF(0.08, 0.09, 0.12);
        l.stops[1] = rgbF(0.1, 0.12, 0.16);
        l.stops[2] = rgbF(0.12, 0.1, 0.14);
    } else {
        l.stops[0] = rgbF(0.965, 0.975, 0.995);
        l.stops[1] = rgbF(0.955, 0.97, 0.99);
        l.stops[2] = rgbF(0.985, 0.975, 0.96);
    }
    // Gradient ends are fractions of the widget's rect. At phase 0 the gradient runs straight down
    // from top centre to bottom centre; at phase 1 it runs diagonally from the top-left corner to
    // the bottom-right one.
    l.gradientStart = mix(QPointF(0.5, 0), QPointF(0, 0), phase);
    l.gradientEnd = mix(QPointF(0.5, 1), QPointF(1, 1), phase);
    const auto c = [&](NamedColor color, double opacity) { return withOpacity(namedColor(color, scheme), opacity); };
    l.circles[0] = {dark ? c(NamedColor::blue, 0.14) : c(NamedColor::blue, 0.08), 280, 40,
                    mix(QPointF(-170, -120), QPointF(-220, -170), phase)};
    l.circles[1] = {dark ? c(NamedColor::cyan, 0.1) : c(NamedColor::cyan, 0.06), 240, 44,
                    mix(QPointF(150, -170), QPointF(220, -120), phase)};
    // The third glow is purple in the dark scheme and orange in the light one.
    l.circles[2] = {dark ? c(NamedColor::purple, 0.08) : c(NamedColor::orange, 0.05), 260, 50,
                    mix(QPointF(170, 160), QPointF(110, 210), phase)};
    return l;
}

void AmbientBackground::paintEvent(QPaintEvent*)
{
    const Look l = look(ui::currentColorScheme(), m_phase);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF r = rect();
    // Turns a fractional point into widget pixels; for example (0.5, 1) on a 400×300 widget gives
    // (200, 300).
    const auto at = [&](const QPointF& f) { return QPointF(r.left() + f.x() * r.width(), r.top() + f.y() * r.height()); };
    QLinearGradient gradient(at(l.gradientStart), at(l.gradientEnd));
    gradient.setColorAt(0, l.stops[0]);
    gradient.setColorAt(0.5, l.stops[1]);
    gradient.setColorAt(1, l.stops[2]);
    painter.fillRect(r, gradient);

    painter.setPen(Qt::NoPen);
    for (const Circle& circle : l.circles) {
        const QPointF centre = r.center() + circle.offset;
        const double radius = circle.diameter / 2;
        const double outer = radius + circle.blur;
        QRadialGradient glow(centre, outer);
        QColor clear = circle.color;
        clear.setAlpha(0);
        glow.setColorAt(0, circle.color);
        // The glow is solid out to radius − blur, half-strength at the radius, and clear at radius
        // + blur. For diameter 280 and blur 40 the stops fall at 100/180 ≈ 0.56, 140/180 ≈ 0.78
        // and 1. The max keeps the first stop at or above 0 when the blur is larger than the
        // radius.
        glow.setColorAt(std::max(0.0, (radius - circle.blur) / outer), circle.color);
        glow.setColorAt(radius / outer, withOpacity(circle.color, 0.5));
        glow.setColorAt(1, clear);
        painter.setBrush(glow);
        painter.drawEllipse(centre, outer, outer);
    }
}

void AmbientBackground::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // Breathing starts on the first show only, so hiding and showing again does not stack a second
    // looping animation.
    if (!m_started) {
        m_started = true;
        // Eight seconds each way, sixteen for a full cycle.
        startBreathing(this, "phase", 8.0);
    }
}

// --- AppIconHero ---

AppIconHero::AppIconHero(double size, QWidget* parent) : QWidget(parent), m_size(size)
{
    // The widget is the icon plus 54 px, leaving room for the glow and the shadow.
    setFixedSize(sizeHint());
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

QSize AppIconHero::sizeHint() const
{
    const int side = int(std::lround(m_size + 54));
    return {side, side};
}

void AppIconHero::setPhase(qreal phase)
{
    m_phase = phase;
    update();
}

void AppIconHero::paintEvent(QPaintEvent*)
{
    const ui::ColorScheme scheme = ui::currentColorScheme();
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    const QPointF centre = QRectF(rect()).center();

    // The glow: its gradient's radii stay the same whatever the icon's size.
    {
        painter.save();
        painter.setOpacity(mix(0.85, 1.0, m_phase));
        const double scale = mix(0.98, 1.04, m_phase);
        painter.translate(centre);
        painter.scale(scale, scale);
        // The gradient has fixed radii, 92 from the centre and a focal radius of 10. The ellipse
        // drawn is (size + 54) / 2, so with a 64 px icon only the inner 59 px of the 92 px
        // gradient is painted.
        QRadialGradient glow(QPointF(0, 0), 92, QPointF(0, 0), 10);
        glow.setColorAt(0, withOpacity(namedColor(NamedColor::blue, scheme), 0.12));
        glow.setColorAt(0.5, withOpacity(namedColor(NamedColor::cyan, scheme), 0.04));
        glow.setColorAt(1, QColor(0, 0, 0, 0));
        painter.setPen(Qt::NoPen);
        painter.setBrush(glow);
        const double radius = (m_size + 54) / 2;
        painter.drawEllipse(QPointF(0, 0), radius, radius);
        painter.restore();
    }

    // The icon bobs from 2 px below centre at phase 0 to 2 px above it at phase 1.
    const QRectF icon(centre.x() - m_size / 2, centre.y() - m_size / 2 + mix(2, -2, m_phase), m_size, m_size);
    // The shadow is inset 6 % on each side, with a corner of 20 % of the icon's size.
    paintSoftShadow(painter, icon.adjusted(m_size * 0.06, m_size * 0.06, -m_size * 0.06, -m_size * 0.06),
                    m_size * 0.2, QColor::fromRgbF(0, 0, 0, 0.12f), 12, {0, 8});
    const qreal dpr = devicePixelRatioF();
    // The source rect is given in device pixels, so the whole high-resolution pixmap maps onto the
    // icon's rect. A missing image yields a null pixmap and leaves only the glow and shadow.
    painter.drawPixmap(icon, bundledImage(QStringLiteral("smallAppIcon"), icon.size().toSize(), dpr),
                       QRectF(0, 0, icon.width() * dpr, icon.height() * dpr));
}

void AppIconHero::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    if (!m_started) {
        m_started = true;
        startBreathing(this, "phase", 2.4);
    }
}

// --- Helpers ---

namespace {

QString imagePath(const QString& name)
{
    return QStringLiteral(":/lumivo/onboarding/%1.svg").arg(name);
}

} // namespace

bool hasBundledImage(const QString& name)
{
    // Empty names and names containing '/' are refused, so a lookup cannot leave the onboarding
    // image folder.
    return !name.isEmpty() && !name.contains(u'/') && QFile::exists(imagePath(name));
}

QPixmap bundledImage(const QString& name, const QSize& size, qreal devicePixelRatio)
{
    // A null pixmap comes back for an unknown name, an empty size or an SVG that fails to load.
    if (!hasBundledImage(name) || size.isEmpty())
        return {};
    QSvgRenderer renderer(imagePath(name));
    if (!renderer.isValid())
        return {};
    // The pixmap is sized in device pixels, and its ratio is set afterwards so its logical size
    // matches the request. For 64×64 at ratio 2 a 100×50 picture fits as 128×64, centred 32 px
    // down.
    QPixmap pixmap(size * devicePixelRatio);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    // Fitted into the size keeping the picture's aspect ratio.
    const QSizeF natural = renderer.defaultSize();
    QSizeF fitted = natural.scaled(QSizeF(pixmap.size()), Qt::KeepAspectRatio);
    const QRectF target((pixmap.width() - fitted.width()) / 2, (pixmap.height() - fitted.height()) / 2, fitted.width(),
                        fitted.height());
    renderer.render(&painter, target);
    painter.end();
    pixmap.setDevicePixelRatio(devicePixelRatio);
    return pixmap;
}

void startBreathing(QObject* target, const QByteArray& property, double seconds)
{
    // With animations off nothing runs, and the property keeps whatever value it already has.
    if (!ui::animationsEnabled())
        return;
    // Parented to the target, so the group and its two steps are deleted along with it.
    auto* group = new QSequentialAnimationGroup(target);
    for (const auto& [from, to] : {std::pair{0.0, 1.0}, std::pair{1.0, 0.0}}) {
        auto* step = new QPropertyAnimation(target, property, group);
        step->setStartValue(from);
        step->setEndValue(to);
        step->setDuration(int(seconds * 1000));
        step->setEasingCurve(QEasingCurve::InOutSine);
        group->addAnimation(step);
    }
    // Goes 0 → 1 → 0, each leg taking `seconds` with sine easing, and repeats without end.
    group->setLoopCount(-1);
    group->start();
}

bool symbolEffectsAvailable()
{
    // Depends only on the operating system's major version.
    return platform::process::osMajorVersion() >= 14;
}

void playSymbolEffects(QObject* target)
{
    if (!symbolEffectsAvailable() || !ui::animationsEnabled()) {
        // Jumping both to 1 shows the new symbol at once at normal size, and symbolEffectRunning
        // reads false.
        target->setProperty("symbolSwap", 1.0);
        target->setProperty("symbolBounce", 1.0);
        return;
    }
    // Resetting to 0 first restarts the effect from the beginning even if an earlier one is still
    // running. The swap takes 300 ms and the bounce 500 ms.
    target->setProperty("symbolSwap", 0.0);
    target->setProperty("symbolBounce", 0.0);
    ui::animate(target, "symbolSwap", 1.0, 300, QEasingCurve::InOutQuad);
    ui::animate(target, "symbolBounce", 1.0, 500, QEasingCurve::Linear);
}

double symbolBounceScale(double bounce)
{
    // Equal to 1 at bounce 0 and 1 and peaking at 1.2 at 0.5; bounce 0.25 gives about 1.14.
    return 1.0 + 0.2 * std::sin(M_PI * std::clamp(bounce, 0.0, 1.0));
}

void paintSymbolSwap(QPainter& painter, const QRectF& rect, double swap, double scale,
                     const std::function<void(QPainter&, const QRectF&)>& paintOld,
                     const std::function<void(QPainter&, const QRectF&)>& paintNew)
{
    swap = std::clamp(swap, 0.0, 1.0);
    auto paintAt = [&](const std::function<void(QPainter&, const QRectF&)>& paint, double opacity, double s) {
        // A drawing with zero opacity is skipped, so at swap 0 only the old one is painted.
        if (opacity <= 0)
            return;
        painter.save();
        // The painter's existing opacity is multiplied in, so dimming set by the caller carries
        // over into both drawings.
        painter.setOpacity(painter.opacity() * opacity);
        painter.translate(rect.center());
        painter.scale(s, s);
        painter.translate(-rect.center());
        paint(painter, rect);
        painter.restore();
    };
    if (swap < 1)
        paintAt(paintOld, 1 - swap, scale * (1 - 0.5 * swap));
    paintAt(paintNew, swap, scale * (0.5 + 0.5 * swap));
}

} // namespace onboarding

#include "moc_OnboardingComponents.cpp"
