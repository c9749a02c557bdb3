#pragma once

#include <QPointF>

#include <cstdint>
#include <optional>

// The mouse pointer and the displays under a point.
namespace platform::pointer {

// The pointer's location with the origin at the bottom-left of the first screen, y upwards.
QPointF mouseLocation();
// The display whose bounds hold a point of the global display space (y downwards); none when no
// attached display does.
std::optional<uint32_t> displayWithPoint(QPointF point);

} // namespace platform::pointer
