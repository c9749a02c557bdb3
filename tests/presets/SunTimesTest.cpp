/*
 * Checks SunTimes::compute against reference sunrise and sunset times for several places, each
 * given in its own time zone, with two minutes of tolerance. It also expects empty results when
 * the sun does not cross the horizon and for an invalid date, latitude or zone.
 */
#include <gtest/gtest.h>

#include "presets/SunTimes.h"

#include <QTimeZone>

namespace {

// "HH:MM" of an instant in its own zone; "none" when absent.
QString clock(const std::optional<QDateTime>& instant)
{
    // Used only in failure messages, to show the computed time next to the expected one.
    return instant ? instant->time().toString(QStringLiteral("HH:mm")) : QStringLiteral("none");
}

int minutesApart(const std::optional<QDateTime>& instant, const char* expected)
{
    const QTime wanted = QTime::fromString(QString::fromLatin1(expected), QStringLiteral("HH:mm"));
    // The seconds difference is made absolute and then truncated to whole minutes, so 179 s counts
    // as 2; the instant is dereferenced, so callers must first check it is present.
    return std::abs(instant->time().secsTo(wanted)) / 60;
}

} // namespace

TEST(SunTimes, MatchesPublishedTimesInEachPlacesZone)
{
    struct Case {
        const char* place;
        double latitude;
        double longitude;
        const char* zone;
        QDate date;
        const char* sunrise;
        const char* sunset;
    };
    const Case cases[] = {
        {"Berlin, midsummer", 52.52, 13.405, "Europe/Berlin", QDate(2024, 6, 21), "04:43", "21:33"},
        {"London, midwinter", 51.507, -0.128, "Europe/London", QDate(2024, 12, 21), "08:04", "15:53"},
        {"Sydney, southern summer", -33.869, 151.209, "Australia/Sydney", QDate(2024, 12, 21), "05:40", "20:05"},
        {"Berlin, the day the clocks go forward", 52.52, 13.405, "Europe/Berlin", QDate(2024, 3, 31), "06:42", "19:39"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.place);
        const QTimeZone zone(c.zone);
        ASSERT_TRUE(zone.isValid());
        const SunTimes::Day day = SunTimes::compute(c.date, c.latitude, c.longitude, zone);
        // Both times must exist before minutesApart dereferences them.
        ASSERT_TRUE(day.sunrise && day.sunset);
        // Both instants must fall on the requested date as seen in the place's own zone.
        EXPECT_EQ(day.sunrise->date(), c.date);
        EXPECT_EQ(day.sunset->date(), c.date);
        EXPECT_LE(minutesApart(day.sunrise, c.sunrise), 2) << clock(day.sunrise).toStdString();
        EXPECT_LE(minutesApart(day.sunset, c.sunset), 2) << clock(day.sunset).toStdString();
    }
}

TEST(SunTimes, PolarNightHasNoSunriseAndMidnightSunNoSunset)
{
    const QTimeZone oslo("Europe/Oslo");
    // At this latitude the winter day has neither a sunrise nor a sunset.
    const SunTimes::Day winter = SunTimes::compute(QDate(2024, 12, 21), 69.65, 18.96, oslo);
    EXPECT_FALSE(winter.sunrise);
    EXPECT_FALSE(winter.sunset);
    const SunTimes::Day summer = SunTimes::compute(QDate(2024, 6, 21), 69.65, 18.96, oslo);
    // The summer day has no sunset, and it has no sunrise either.
    EXPECT_FALSE(summer.sunrise);
    EXPECT_FALSE(summer.sunset);
}

TEST(SunTimes, NonsenseInputGivesNothing)
{
    const QTimeZone berlin("Europe/Berlin");
    // An invalid date, a NaN latitude and an invalid zone each give a result equal to a
    // default-built Day.
    EXPECT_EQ(SunTimes::compute(QDate(), 52.5, 13.4, berlin), SunTimes::Day{});
    EXPECT_EQ(SunTimes::compute(QDate(2024, 6, 21), std::nan(""), 13.4, berlin), SunTimes::Day{});
    EXPECT_EQ(SunTimes::compute(QDate(2024, 6, 21), 52.5, 13.4, QTimeZone()), SunTimes::Day{});
}
