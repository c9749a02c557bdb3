#pragma once

#include "presets/Preset.h"

#include <QPointF>
#include <QRectF>
#include <QSizeF>
#include <QString>

#include <optional>
#include <vector>

// Where the arrangement canvas draws each display, and where a dragged display lands. The canvas keeps the
// display space's axes (y downwards); canvas points are relative to the padded drawing area.
namespace arrangementcanvas {

struct Measurements {
    double viewHeight = 200;
    double padding = 20;
    double menuBarHeight = 6;
    double menuBarPadding = 4;
};

struct ScaledDisplayItem {
    QString uuid;
    QPointF scaledOrigin;
    QSizeF scaledSize;
    bool operator==(const ScaledDisplayItem&) const = default;
};

// The display rectangles for a drawing area of width × height, scaled so the layout fills 85 % of the
// limiting dimension and centred. None when there are no items, the layout has no width or height, or
// the drawing area is empty.
std::vector<ScaledDisplayItem> scaledItems(const DisplayArrangement& arrangement, double width, double height);
// The scale of scaledItems; 1 when there is nothing to scale. Not above 0 when the drawing area is empty.
double scaleFactor(const DisplayArrangement& arrangement, double width, double height);

// The main display's menu-bar bar on a rectangle this wide.
double menuBarWidth(double scaledWidth);

// Whether the rectangle overlaps a display other than `uuid` by more than a point in both directions.
bool overlapsOtherDisplay(const DisplayArrangement& arrangement, const QString& uuid, const QRectF& rect);
// Where a display of `size` dropped at `proposed` lands: beside the nearest other display it shares an
// extent with, without overlapping any; none when it has no such place.
std::optional<QPointF> snappedOrigin(const DisplayArrangement& arrangement, const QString& uuid, const QPointF& proposed,
                                     const QSizeF& size);
// The arrangement after the display was dragged by `translation` canvas points on a canvas `canvasWidth`
// wide; none when the drop is rejected (no such display, no place to land, nothing drawn to drag).
std::optional<DisplayArrangement> committedDrag(const DisplayArrangement& arrangement, const QString& uuid,
                                                const QSizeF& translation, double canvasWidth,
                                                const Measurements& measurements = {});

// How far an arrow key moves a display, in display points; with Shift, the larger step.
inline constexpr double keyStep = 10;
inline constexpr double largeKeyStep = 100;
// The arrangement after an arrow key moved the display towards `direction` ((±1, 0) or (0, ±1)) by
// `step`, landing by the drop's rules: a step that way, or less up against a neighbour in the way; beside
// a neighbour, shifted across by no more than the step to slide past one or onto one. None when it cannot
// go that way (a neighbour blocks it, it would touch no display, or it would leave another one apart from
// the rest): the display stays.
std::optional<DisplayArrangement> movedByKey(const DisplayArrangement& arrangement, const QString& uuid, const QPointF& direction,
                                             double step);

} // namespace arrangementcanvas
