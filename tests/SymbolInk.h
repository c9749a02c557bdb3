#pragma once

#include <QColor>
#include <QImage>
#include <QPixmap>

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

} // namespace testing_support
