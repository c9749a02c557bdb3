/*
 * Sunrise and sunset times from date, latitude and longitude, computed without any clock or
 * locale. compute checks its inputs, then runs event once for rising and once for setting. event
 * gets the event's UTC hour for the date's day of year from universalHours. onLocalDay then turns
 * that hour into an instant whose calendar date in the zone is the requested date.
 */
#include "presets/SunTimes.h"

#include <cmath>
#include <numbers>

namespace SunTimes {
namespace {

constexpr double zenith = 90.833;

double radians(double degrees)
{
    return degrees * std::numbers::pi / 180.0;
}

double degrees(double radians)
{
    return radians * 180.0 / std::numbers::pi;
}

// Brings any value into [0, range); for example wrapped(-30, 360) gives fmod -30, then 330.
double wrapped(double value, double range)
{
    value = std::fmod(value, range);
    return value < 0 ? value + range : value;
}

// Universal time of the event in hours (0 to 24) on day `dayOfYear`; none when the sun stays above
// or below the horizon all day.
std::optional<double> universalHours(int dayOfYear, double latitude, double longitude, bool rising)
{
    const double longitudeHours = longitude / 15.0;
    // The day of year plus a fraction of a day: 6 h for rising or 18 h for setting, less the
    // longitude in hours at 15° an hour; for example 15° east and rising gives day + 5/24.
    const double t = dayOfYear + ((rising ? 6.0 : 18.0) - longitudeHours) / 24.0;
    const double meanAnomaly = 0.9856 * t - 3.289;
    const double trueLongitude = wrapped(meanAnomaly + 1.916 * std::sin(radians(meanAnomaly))
                                             + 0.020 * std::sin(radians(2 * meanAnomaly)) + 282.634,
                                         360.0);
    double rightAscension = wrapped(degrees(std::atan(0.91764 * std::tan(radians(trueLongitude)))), 360.0);
    // Same quadrant as the true longitude.
    rightAscension += std::floor(trueLongitude / 90.0) * 90.0 - std::floor(rightAscension / 90.0) * 90.0;
    rightAscension /= 15.0;

    const double sinDeclination = 0.39782 * std::sin(radians(trueLongitude));
    const double cosDeclination = std::cos(std::asin(sinDeclination));
    const double cosHourAngle = (std::cos(radians(zenith)) - sinDeclination * std::sin(radians(latitude)))
        / (cosDeclination * std::cos(radians(latitude)));
    // Outside [-1, 1] the sun never reaches the zenith angle that day, so there is no event; a
    // non-finite ratio from the division is refused the same way.
    if (!std::isfinite(cosHourAngle) || cosHourAngle > 1.0 || cosHourAngle < -1.0)
        return std::nullopt;
    const double hourAngle = (rising ? 360.0 - degrees(std::acos(cosHourAngle)) : degrees(std::acos(cosHourAngle))) / 15.0;
    const double localMean = hourAngle + rightAscension - 0.06571 * t - 6.622;
    return wrapped(localMean - longitudeHours, 24.0);
}

// The instant `hours` after a UTC midnight that falls on `date` in `zone`.
std::optional<QDateTime> onLocalDay(QDate date, double hours, const QTimeZone& zone)
{
    const qint64 ms = qint64(std::llround(hours * 3600.0 * 1000.0));
    // The UTC hour belongs to no particular day, so it is tried on the date's UTC midnight, then
    // the day before, then the day after. For example, 22:00 UTC in a UTC+10 zone falls on the
    // next local day from the date itself, but on the date from the day before.
    for (const int shift : {0, -1, 1}) {
        const QDateTime instant = QDateTime(date.addDays(shift), QTime(0, 0), Qt::UTC).addMSecs(ms).toTimeZone(zone);
        if (instant.date() == date)
            return instant;
    }
    return std::nullopt;
}

std::optional<QDateTime> event(QDate date, double latitude, double longitude, const QTimeZone& zone, bool rising)
{
    const std::optional<double> hours = universalHours(date.dayOfYear(), latitude, longitude, rising);
    if (!hours)
        return std::nullopt;
    return onLocalDay(date, *hours, zone);
}

} // namespace

Day compute(QDate date, double latitude, double longitude, const QTimeZone& zone)
{
    if (!date.isValid() || !zone.isValid() || !std::isfinite(latitude) || !std::isfinite(longitude))
        return {};
    return {event(date, latitude, longitude, zone, true), event(date, latitude, longitude, zone, false)};
}

} // namespace SunTimes
