#pragma once

#include <QRect>
#include <QSize>

namespace ui {

// How large a panel or window is for content of a natural size on a screen whose free area is
// `available`: as large as its content, but never taller than that area less `margin` above and below;
// past that the content scrolls inside it. An empty area sets no limit.
struct ScreenFit {
    QSize size;
    bool scrolls = false;
    bool operator==(const ScreenFit&) const = default;
};
ScreenFit fitToScreen(QSize content, const QRect& available, int margin);

// The tallest content may be on a screen with that free area; no limit without one.
int screenHeightLimit(const QRect& available, int margin);

// `frame` moved the least that puts it inside `available` (its top-left edge first where it is larger);
// unmoved without an area.
QRect keptInside(QRect frame, const QRect& available);

} // namespace ui
