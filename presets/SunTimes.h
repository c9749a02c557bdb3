#pragma once

#include <QDate>
#include <QDateTime>
#include <QTimeZone>

#include <optional>

// Sunrise and sunset of one day at one place, from the standard sunrise equation (the sun's centre
// 0.833° below the horizon: its radius plus the bending of light near the horizon). Accurate to about a
// minute between the polar circles, and close to them. A pure function: no clock, no locale.
namespace SunTimes {

struct Day {
    std::optional<QDateTime> sunrise; // none: the sun does not rise that day (polar night)
    std::optional<QDateTime> sunset;  // none: the sun does not set that day (midnight sun)
    bool operator==(const Day&) const = default;
};

// The instants, in `zone`, at which the sun rises and sets on `date` (a calendar day of `zone`) at
// the coordinate (degrees, north and east positive).
Day compute(QDate date, double latitude, double longitude, const QTimeZone& zone);

} // namespace SunTimes
