/*
 * Draws and drives a compact button that lights up for a moment when clicked. actionButtonLook
 * turns the options and the active flag into an ActionButtonLook (text, symbol, colours, insets,
 * outline), and both sizeHint and paintEvent read that look, so size and drawing agree. A click
 * calls setActive(true), runs the option's action, then schedules setActive(false) on the shared
 * clock. setActive animates the "lit" property between 0 and 1. The active flag switches text,
 * symbol and foreground at once, while lit only fades the background and glow in paintEvent.
 */
#include "panel/ActionButton.h"

#include "platform/Clock.h"
#include "ui/Icons.h"
#include "ui/KeyboardFocus.h"

#include <QFontMetrics>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>

#include <algorithm>
#include <chrono>

namespace {

// Gap in pixels between symbol and text; sizeHint counts it and paintEvent advances past it, so
// the two must stay equal.
constexpr int symbolSpacing = 4;
// Room around the button for its glow.
constexpr int glowMargin = 1;
// Corner radius of the outlined pill; paintEvent caps it at half the box height, so a 20 px button
// (18 px box) gets radius 9 and fully round ends.
constexpr double outlineRadius = 10;

// Keeps the widget font's family and other attributes and only fixes the pixel size at 12.
QFont calloutFont(QFont font)
{
    font.setPixelSize(12);
    return font;
}

// Interpolates each RGBA channel linearly; t is clamped to [0, 1] so an overshooting spring cannot
// push a colour past either end. Example: opaque black to opaque white at t = 0.5 gives mid grey
// with alpha 1.
QColor blend(const QColor& a, const QColor& b, qreal t)
{
    t = std::clamp(t, 0.0, 1.0);
    return QColor::fromRgbF(a.redF() + (b.redF() - a.redF()) * t, a.greenF() + (b.greenF() - a.greenF()) * t,
                            a.blueF() + (b.blueF() - a.blueF()) * t, a.alphaF() + (b.alphaF() - a.alphaF()) * t);
}

} // namespace

// No action is set, so a click only lights the label, for litWithoutActionMs. A background alpha
// of 0.001 is nearly invisible but not zero.
ActionButtonOptions ActionButtonOptions::menuLabel(const QString& title, const std::optional<QString>& image)
{
    ActionButtonOptions options;
    options.title = title;
    options.image = image;
    options.backgroundColor = QColor::fromRgbF(0, 0, 0, 0.001f);
    options.activeTextColor = QColor(Qt::white);
    options.activeBackgroundColor = QColor(46, 204, 113);
    return options;
}

// Depends only on its arguments. While active, the optional active title, image and text colour
// replace the plain ones where set; while inactive the text uses secondaryForeground and there is
// no glow. activeImage is consulted only when image is set, because symbol otherwise stays empty.
ActionButtonLook actionButtonLook(const ActionButtonOptions& options, bool active, const QColor& inheritedForeground,
                                  const QColor& secondaryForeground)
{
    ActionButtonLook look;
    look.text = active && options.activeTitle ? *options.activeTitle : options.title;
    if (options.image)
        look.symbol = active && options.activeImage ? *options.activeImage : *options.image;
    look.foreground = active ? options.activeTextColor.value_or(inheritedForeground) : secondaryForeground;
    look.background = active ? options.activeBackgroundColor : options.backgroundColor;
    // Styled border: 8 px left and right, 4 px top and bottom; plain: 4 px left and right only.
    look.insets = options.includeStyledBorder ? QMargins(8, 4, 8, 4) : QMargins(4, 0, 4, 0);
    look.outline = options.includeStyledBorder;
    look.glowColor = active ? options.activeBackgroundColor : QColor(Qt::transparent);
    look.glowRadius = active ? 2.0 / 3.0 : 0.0;
    return look;
}

// A fixed size policy makes layouts use sizeHint, which follows the current look and so changes
// with the active state.
ActionButton::ActionButton(ActionButtonOptions options, QWidget* parent) : QAbstractButton(parent), m_options(std::move(options))
{
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setFont(calloutFont(font()));
    // Not QAbstractButton's text: an "&" there would make a shortcut.
    setAccessibleName(m_options.title);
    setCursor(Qt::ArrowCursor);
    ui::makeKeyboardButton(this);
    connect(this, &QAbstractButton::clicked, this, &ActionButton::handleClick);
}

// Colours come from the palette at call time, so a palette change shows on the next paint or size
// query.
ActionButtonLook ActionButton::look() const
{
    return actionButtonLook(m_options, m_active, palette().color(QPalette::WindowText),
                            palette().color(QPalette::PlaceholderText));
}

int ActionButton::symbolSide() const
{
    return 15;
}

// Example: text 40 px wide, font height 15, a symbol, plain insets: width 40 + 15 + 4 + 8 + 2 =
// 69, height max(15, 15) + 0 + 2 = 17.
QSize ActionButton::sizeHint() const
{
    const ActionButtonLook l = look();
    const QFontMetrics fm(font());
    int width = fm.horizontalAdvance(l.text);
    int height = fm.height();
    if (!l.symbol.isEmpty()) {
        width += symbolSide() + symbolSpacing;
        height = std::max(height, symbolSide());
    }
    return QSize(width + l.insets.left() + l.insets.right() + 2 * glowMargin,
                 height + l.insets.top() + l.insets.bottom() + 2 * glowMargin);
}

// Setter behind the animated "lit" property; it repaints but leaves geometry alone.
void ActionButton::setLit(qreal lit)
{
    m_lit = lit;
    update();
}

// The accessible name, geometry and signal update only on a real change, but the lit animation
// restarts on every call, so a repeated setActive(true) still animates toward 1.
void ActionButton::setActive(bool active, ui::Spring spring)
{
    if (m_active != active) {
        m_active = active;
        setAccessibleName(look().text);
        updateGeometry();
        Q_EMIT activeChanged(active);
    }
    ui::animate(this, "lit", active ? 1.0 : 0.0, spring);
    update();
}

// The button lights before the action runs. The action may destroy this button, so a QPointer is
// checked afterwards and the method stops if it is gone. The dimming callback holds only a
// QPointer too, so a button destroyed during the wait is skipped.
void ActionButton::handleClick()
{
    setActive(true, ui::springs::buttonLight);
    int litMs = litWithoutActionMs;
    if (m_options.action) {
        QPointer<ActionButton> self(this);
        m_options.action();
        if (!self)
            return;
        litMs = litWithActionMs;
    }
    QPointer<ActionButton> self(this);
    platform::Clock::shared().after(std::chrono::milliseconds(litMs), [self] {
        if (self)
            self->setActive(false, ui::springs::buttonDim);
    });
}

void ActionButton::paintEvent(QPaintEvent*)
{
    const ActionButtonLook l = look();
    // Built with empty colours; only its inactive background is used, as the start of the lit
    // blend.
    const ActionButtonLook dark = actionButtonLook(m_options, false, QColor(), QColor());
    // Inset by glowMargin on every side to leave room for the glow stroke around the shape.
    const QRectF box = QRectF(rect()).adjusted(glowMargin, glowMargin, -glowMargin, -glowMargin);
    const qreal lit = std::clamp(m_lit, 0.0, 1.0);

    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);

    // The fill and the glow keep to the button's shape: the outlined pill, or the plain rectangle.
    const double radius = l.outline ? std::min(outlineRadius, box.height() / 2) : 0.0;
    const auto shape = [radius](const QRectF& r) {
        QPainterPath path;
        path.addRoundedRect(r, radius, radius);
        return path;
    };
    // Drawn only while lit and with a valid active colour: a 2 px stroke half a pixel outside the
    // box, at 30% of the colour's alpha times lit. Example: opaque green at lit 0.5 gives alpha
    // 0.15.
    if (lit > 0 && m_options.activeBackgroundColor.isValid()) {
        QColor glow = m_options.activeBackgroundColor;
        glow.setAlphaF(glow.alphaF() * 0.3 * lit);
        p.setPen(QPen(glow, 2 * glowMargin));
        p.setBrush(Qt::NoBrush);
        p.drawPath(shape(box.adjusted(-0.5, -0.5, 0.5, 0.5)));
    }
    p.fillPath(shape(box), blend(dark.background, m_options.activeBackgroundColor, lit));

    // WindowText at 40% of its alpha, 0.6 px wide, inset 0.3 px so the stroke stays inside the
    // box.
    if (l.outline) {
        QColor stroke = palette().color(QPalette::WindowText);
        stroke.setAlphaF(stroke.alphaF() * 0.4);
        p.setPen(QPen(stroke, 0.6));
        p.setBrush(Qt::NoBrush);
        p.drawPath(shape(box.adjusted(0.3, 0.3, -0.3, -0.3)));
    }
    if (ui::showsFocusRing(this))
        ui::paintFocusRing(p, QRectF(box), l.outline ? radius : 4.0);

    // The symbol is centred vertically on the content, and the text is centred in the space left
    // after it.
    const QRectF content = box.marginsRemoved(QMarginsF(l.insets));
    qreal x = content.left();
    if (!l.symbol.isEmpty()) {
        const int side = symbolSide();
        const QPixmap pm = ui::symbolPixmap(l.symbol, side, l.foreground, devicePixelRatioF());
        p.drawPixmap(QPointF(x, content.center().y() - side / 2.0), pm);
        x += side + symbolSpacing;
    }
    p.setFont(font());
    p.setPen(l.foreground);
    p.drawText(QRectF(x, content.top(), content.right() - x, content.height()), Qt::AlignCenter, l.text);
}

#include "moc_ActionButton.cpp"
