#pragma once

#include <QColor>
#include <QPainterPath>
#include <QRectF>

#include <algorithm>

// What the panel's sliders share in how they are drawn.
inline const QColor sliderGrey = QColor::fromRgbF(0.5, 0.5, 0.5);

// A rounded rectangle whose corners never exceed half its shorter side.
inline QPainterPath capsule(const QRectF& r, double radius)
{
    QPainterPath path;
    const double rr = std::min({radius, r.height() / 2, r.width() / 2});
    path.addRoundedRect(r, rr, rr);
    return path;
}
