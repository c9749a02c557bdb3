#pragma once

#include <QPoint>
#include <QRect>
#include <QSize>

class QWidget;

namespace ui {

// How a window comes in: centred on its screen's free area, it rises this far while it fades in.
constexpr int windowEntranceMs = 700;
constexpr int windowEntranceRise = 100;

// Where a window of `size` ends its entrance on a screen whose free area is `available`: centred, or, where
// it is larger than the area, with its top-left edge at the area's.
QPoint centredOrigin(const QRect& available, const QSize& size);

// Shows, raises and activates `window` with the entrance, centred on its screen (the primary one when
// it has none yet). `size` is the size to centre (a frame included when known); by default the
// window's own. With animations off it appears in place at once.
void presentWithEntrance(QWidget* window, QSize size = {});

} // namespace ui
