/*
 * Paints a tinted backdrop. materialColor takes the scheme's background colour, deepens it for a
 * HUD window and makes it 0.97 opaque. EffectsView fills its rounded rectangle with that colour
 * and then strokes an optional border along the same path. Each setter stores its value and
 * schedules a repaint.
 */
#include "ui/EffectsView.h"

#include "ui/Scheme.h"
#include "ui/WindowShape.h"

#include <QPainter>
#include <QPainterPath>

namespace ui {

QColor materialColor(Material material, ColorScheme scheme)
{
    QColor color = palette(scheme).background;
    if (material == Material::hudWindow) {
        // A touch deeper than the popover's own backdrop.
        color = scheme == ColorScheme::dark ? color.darker(112) : color.darker(104);
    }
    // The colour is nearly opaque in every case; paintEvent raises it to full opacity when it
    // fills a masked window.
    color.setAlphaF(0.97);
    return color;
}

EffectsView::EffectsView(Material material, QWidget* parent) : QWidget(parent), m_material(material)
{
    setAttribute(Qt::WA_TranslucentBackground);
}

void EffectsView::setMaterial(Material material)
{
    m_material = material;
    update();
}

void EffectsView::setCornerRadius(double radius)
{
    m_cornerRadius = radius;
    update();
}

void EffectsView::setBorderWidth(double width)
{
    m_borderWidth = width;
    update();
}

void EffectsView::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const ColorScheme scheme = currentColorScheme();
    // Inset by half the border width on each side, so a stroke centred on the path stays wholly
    // inside the widget; with a border of 2 on a 100-wide widget the path runs from 1 to 99.
    const QRectF r = QRectF(rect()).adjusted(m_borderWidth / 2, m_borderWidth / 2, -m_borderWidth / 2, -m_borderWidth / 2);
    QPainterPath path;
    path.addRoundedRect(r, m_cornerRadius, m_cornerRadius);
    // The whole rect is filled only when WindowShape::paintsOpaque holds and the widget covers its
    // window exactly, at the window's origin and at its size; otherwise only the rounded path gets
    // the translucent tint.
    if (WindowShape::paintsOpaque(this) && window()->rect() == QRect(mapTo(window(), QPoint(0, 0)), size())) {
        // The window's own backdrop, masked to its shape: opaque across the mask, no half-drawn edge.
        QColor opaque = materialColor(m_material, scheme);
        opaque.setAlpha(255);
        painter.fillRect(rect(), opaque);
    } else {
        painter.fillPath(path, materialColor(m_material, scheme));
    }
    if (m_borderWidth > 0) {
        // The system grey, as a hairline around the panel.
        painter.setPen(QPen(QColor(142, 142, 147, 200), m_borderWidth));
        // Stroked on the same path as the fill, so the border follows the corner radius.
        painter.drawPath(path);
    }
}

} // namespace ui

#include "moc_EffectsView.cpp"
