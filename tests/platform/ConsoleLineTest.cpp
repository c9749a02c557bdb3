#include "platform/ConsoleLine.h"

#include <gtest/gtest.h>

namespace {

using platform::consoleLine;

// A console line keeps its own words and quotes every text given to it: controls and direction controls
// spelled, a long text cut with its length, a joiner inside a word as typed, and a "%2" in a name left
// as it is.
TEST(ConsoleLineTest, OutsideTextsAreQuotedOnceAndInPlace)
{
    const QString dell = QStringLiteral(u"DELL\x1B]0;pwned\x07\u202EQ0272U");
    const QString dellSpelled = QStringLiteral("DELL\\u001B]0;pwned\\u0007\\u202EQ0272U");
    const QString persian = QStringLiteral(u"\u0646\u0645\u06CC\u200C\u062F\u0627\u0646\u0645");
    const struct {
        const char* what;
        QString line;
        QString expected;
    } cases[] = {
        {"words alone", consoleLine(u"[InternalDisplayTracker] Stopped tracking"), QStringLiteral("[InternalDisplayTracker] Stopped tracking")},
        {"a display name with ESC, BEL and U+202E", consoleLine(u"Failed to configure display origin for %1: %2", dell, QStringLiteral("failure (1000)")),
         QStringLiteral("Failed to configure display origin for ") + dellSpelled + QStringLiteral(": failure (1000)")},
        {"texts in the order of their numbers", consoleLine(u"[ColorProfileStore] Failed to apply %2 to %1", dell, QStringLiteral("Display P3")),
         QStringLiteral("[ColorProfileStore] Failed to apply Display P3 to ") + dellSpelled},
        {"a number", consoleLine(u"Refreshed brightness for %1 to %2", dell, 70), QStringLiteral("Refreshed brightness for ") + dellSpelled + QStringLiteral(" to 70")},
        {"a place holder inside a name stays", consoleLine(u"[Schedules] %1 then %2", QStringLiteral("50%2 off"), QStringLiteral("Night")),
         QStringLiteral("[Schedules] 50%2 off then Night")},
        {"a word written with a joiner", consoleLine(u"[Schedules] Preset activated: %1", persian),
         QStringLiteral("[Schedules] Preset activated: ") + persian},
        {"a long text cut", consoleLine(u"Lumivo: not a lumivo: link: %1", QString(400, QLatin1Char('x'))),
         QStringLiteral(u"Lumivo: not a lumivo: link: ") + QString(300, QLatin1Char('x')) + QStringLiteral(u"\u2026 (400 characters)")},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.line.toStdString(), c.expected.toStdString()) << c.what;
}

} // namespace
