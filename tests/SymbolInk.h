#pragma once

#include <QColor>
#include <QImage>
#include <QPixmap>
#include <QRect>
#include <QRegion>

#include "ui/Scheme.h"

#include <algorithm>

namespace testing_support {

// The strongest colour of a symbol drawn in one ink, opaque.
inline QColor symbolInk(const QPixmap& pixmap)
{
    const QImage image = pixmap.toImage();
    QColor ink(Qt::transparent);
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (const QColor c = image.pixelColor(x, y); c.alpha() > ink.alpha())
                ink = c;
    ink.setAlpha(255);
    return ink;
}

// `top` laid over the opaque `bottom`.
inline QColor over(const QColor& top, const QColor& bottom)
{
    const double a = top.alphaF();
    return QColor::fromRgbF(float(top.redF() * a + bottom.redF() * (1 - a)), float(top.greenF() * a + bottom.greenF() * (1 - a)),
                            float(top.blueF() * a + bottom.blueF() * (1 - a)));
}

// How far the pixel of `area` that stands out most from `against` stands out: the contrast of a label
// or symbol drawn there (its strongest, fully covered pixel) with its backdrop.
inline double strongestContrast(const QImage& image, const QRect& area, const QColor& against)
{
    double best = 1;
    const QRect inside = area & image.rect();
    for (int y = inside.top(); y <= inside.bottom(); ++y)
        for (int x = inside.left(); x <= inside.right(); ++x)
            if (const QColor c = image.pixelColor(x, y); c.alpha() == 255) // what is drawn over nothing says nothing
                best = std::max(best, ui::contrastRatio(c, against));
    return best;
}

// How many pixels of `image` inside `mask` are less than opaque: X shows them black where no compositor
// runs.
inline int translucentPixels(const QImage& image, const QRegion& mask)
{
    int translucent = 0;
    for (const QRect& rect : mask)
        for (int y = rect.top(); y <= rect.bottom(); ++y)
            for (int x = rect.left(); x <= rect.right(); ++x)
                translucent += image.pixelColor(x, y).alpha() < 255;
    return translucent;
}

} // namespace testing_support
