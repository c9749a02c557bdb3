#pragma once

#include <QPoint>
#include <QRect>
#include <QSize>

class QScreen;
class QWidget;

namespace ui {

// How a window comes in: centred on its screen's free area, it rises this far while it fades in.
constexpr int windowEntranceMs = 700;
constexpr int windowEntranceRise = 100;

// Where a window of `size` ends its entrance on a screen whose free area is `available`: centred, or, where
// it is larger than the area, with its top-left edge at the area's.
QPoint centredOrigin(const QRect& available, const QSize& size);

// The size a window of `size` opens at on a screen whose free area is `available`, its frame adding
// `frame` to it: no larger than that area, down to its `minimum` (a fixed size stays as it is). An empty
// area sets no limit.
QSize openingSize(QSize size, QSize minimum, const QRect& available, QSize frame);

// How a window the user asked for is shown.
enum class Entrance {
    rise,    // centred on its screen, rising while it fades in
    centred, // centred on its screen at once
    inPlace, // where it is
};

// Shows, raises and activates `window` as `entrance` says, on `screen` (by default its own, the primary
// one when it has none yet). Centred, it opens no larger than the screen's free area, its frame
// included once known, also when the window manager answers late with the size the window first asked
// for; the first move or size the user gives it ends that, and from then on the window is the user's
// while it is shown. With animations off it rises into place at once. When it goes, the keys go back to
// the window that had them as it was asked for (returnKeysOnClose).
void present(QWidget* window, Entrance entrance, QScreen* screen = nullptr);
// The rise; `size` is the size to centre (a frame included when known), by default the window's own.
void presentWithEntrance(QWidget* window, QSize size = {});

} // namespace ui
