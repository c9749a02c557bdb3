#include "ui/ScreenFit.h"

#include <QWidget>

#include <algorithm>

namespace ui {

int screenHeightLimit(const QRect& available, int margin)
{
    return available.isEmpty() ? QWIDGETSIZE_MAX : std::max(0, available.height() - 2 * margin);
}

ScreenFit fitToScreen(QSize content, const QRect& available, int margin)
{
    const int limit = screenHeightLimit(available, margin);
    if (content.height() <= limit)
        return {content, false};
    return {QSize(content.width(), limit), true};
}

} // namespace ui
