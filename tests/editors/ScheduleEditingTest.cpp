/*
 * Checks the pure editing rules behind the schedules editor. These cover which page the list
 * shows, how a new schedule and each trigger's starting configuration look, and how a missing
 * preset is replaced. They also cover how a card is dimmed, how the time and display editors
 * rewrite configurations, and how sun times and location answers become a time configuration. Most
 * tests are tables of rows, each row fed through one free function and compared with an expected
 * value, so a new case is one more row. The helpers in the anonymous namespace build preset lists
 * and time configurations so the rows stay short.
 */
#include <gtest/gtest.h>

#include "editors/ScheduleEditing.h"

#include <QTimeZone>

using namespace ScheduleEditing;
using Case = TriggerConfiguration::Case;
using platform::location::Coordinate;

namespace {

// Builds one preset per name, in the order given, with every other field left at its default; an
// empty list gives an empty vector, which the rows use for "no presets", while std::nullopt stands
// for a preset list that could not be read.
std::vector<Preset> presets(std::initializer_list<const char*> names)
{
    std::vector<Preset> list;
    for (const char* name : names) {
        Preset p;
        p.name = QString::fromUtf8(name);
        list.push_back(p);
    }
    return list;
}

// Shorthand for a time-of-day configuration; days run from 1 (Sunday) to 7 (Saturday), as the
// weekday labels below show: 1 gives the first "S" and 2 gives "M".
TriggerConfiguration at(int hour, int minute, std::set<int> days)
{
    return TriggerConfiguration::at({hour, minute, std::move(days)});
}

// Monday to Friday under that numbering, the days every new or reset time configuration starts
// with.
const std::set<int> weekdays{2, 3, 4, 5, 6};

} // namespace

// Missing presets outrank missing schedules: with no presets the page is noPresets even though
// three schedules exist, and an unreadable preset list counts the same as an empty one. Only once
// a preset exists does the schedule count choose between noSchedules (0) and list (2).
TEST(ScheduleEditing, ContentPutsMissingPresetsBeforeMissingSchedules)
{
    struct Row {
        std::optional<std::vector<Preset>> presets;
        size_t schedules;
        Content content;
    };
    const Row rows[] = {
        {std::nullopt, 3, Content::noPresets},
        {presets({}), 3, Content::noPresets},
        {presets({"Work"}), 0, Content::noSchedules},
        {presets({"Work"}), 2, Content::list},
    };
    for (const Row& r : rows)
        EXPECT_EQ(content(r.presets, r.schedules), r.content) << r.schedules;
}

// newSchedule gives nothing without a preset to point at; otherwise it makes an enabled time
// schedule at 9:00 on weekdays that runs the first preset, "A" here. Two calls on the same list
// must give distinct, non-null ids.
TEST(ScheduleEditing, NewScheduleRunsTheFirstPresetAtNineOnWeekdays)
{
    EXPECT_FALSE(newSchedule(std::nullopt));
    EXPECT_FALSE(newSchedule(presets({})));
    const std::optional<Schedule> first = newSchedule(presets({"A", "B"}));
    const std::optional<Schedule> second = newSchedule(presets({"A", "B"}));
    ASSERT_TRUE(first && second);
    EXPECT_EQ(first->trigger, ScheduleTrigger::time);
    EXPECT_EQ(first->triggerConfiguration, at(9, 0, weekdays));
    EXPECT_EQ(first->presetId, QStringLiteral("A"));
    EXPECT_TRUE(first->isEnabled);
    EXPECT_FALSE(first->id.isNull());
    EXPECT_NE(first->id, second->id);
}

// Time, sunrise and sunset all start from 9:00 on weekdays, monitorConnected starts with no
// displays chosen, and every other trigger carries just its case.
TEST(ScheduleEditing, EveryTriggerStartsWithItsOwnConfiguration)
{
    const std::pair<ScheduleTrigger, TriggerConfiguration> rows[] = {
        {ScheduleTrigger::time, at(9, 0, weekdays)},
        {ScheduleTrigger::appLaunch, TriggerConfiguration::of(Case::appLaunch)},
        {ScheduleTrigger::monitorConnected, TriggerConfiguration::monitorConnected({})},
        {ScheduleTrigger::lock, TriggerConfiguration::of(Case::lock)},
        {ScheduleTrigger::unlock, TriggerConfiguration::of(Case::unlock)},
        {ScheduleTrigger::wake, TriggerConfiguration::of(Case::wake)},
        {ScheduleTrigger::sunrise, at(9, 0, weekdays)},
        {ScheduleTrigger::sunset, at(9, 0, weekdays)},
        {ScheduleTrigger::darkModeOn, TriggerConfiguration::of(Case::darkModeOn)},
        {ScheduleTrigger::darkModeOff, TriggerConfiguration::of(Case::darkModeOff)},
        {ScheduleTrigger::powerConnected, TriggerConfiguration::of(Case::powerConnected)},
        {ScheduleTrigger::powerDisconnected, TriggerConfiguration::of(Case::powerDisconnected)},
    };
    // Keeps the table complete: a trigger added to allCases() without a row here fails this count.
    ASSERT_EQ(std::size(rows), ScheduleTriggers::allCases().size());
    for (const auto& [trigger, configuration] : rows) {
        // Names the failing trigger by its raw value.
        SCOPED_TRACE(ScheduleTriggers::rawValue(trigger).toStdString());
        EXPECT_EQ(defaultConfiguration(trigger), configuration);
    }

    // A round trip through another trigger forgets the chosen displays.
    Schedule s{QUuid::createUuid(), ScheduleTrigger::monitorConnected,
               TriggerConfiguration::monitorConnected({{QStringLiteral("A"), QStringLiteral("B")}}), QStringLiteral("P"), true};
    // withTrigger swaps the configuration for the new trigger's default but keeps the preset id,
    // so the schedule still runs P afterwards.
    s = withTrigger(withTrigger(s, ScheduleTrigger::lock), ScheduleTrigger::monitorConnected);
    EXPECT_EQ(s.triggerConfiguration, TriggerConfiguration::monitorConnected({}));
    EXPECT_EQ(s.presetId, QStringLiteral("P"));
    // A timed schedule becoming a sunrise one starts from 9:00 on weekdays, not its old time.
    Schedule timed{QUuid::createUuid(), ScheduleTrigger::time, at(7, 30, {1, 7}), QStringLiteral("P"), true};
    EXPECT_EQ(withTrigger(timed, ScheduleTrigger::sunrise).triggerConfiguration, at(9, 0, weekdays));
}

// A replacement is offered only when the stored preset id is gone and some preset remains, and it
// is then the first preset's name. Matching is exact and case-sensitive, so "work" does not keep
// "Work" alive. An empty or unreadable list gives nothing to switch to.
TEST(ScheduleEditing, AMissingPresetIsReplacedByTheFirstWhileAnyIsLeft)
{
    struct Row {
        const char* what;
        std::optional<std::vector<Preset>> presets;
        const char* presetId;
        std::optional<QString> replacement;
    };
    const Row rows[] = {
        {"still there", presets({"A", "Work"}), "Work", std::nullopt},
        {"gone", presets({"A", "B"}), "Work", QStringLiteral("A")},
        {"case matters", presets({"A", "work"}), "Work", QStringLiteral("A")},
        {"no preset left", presets({}), "Work", std::nullopt},
        {"unreadable presets", std::nullopt, "Work", std::nullopt},
    };
    for (const Row& r : rows)
        EXPECT_EQ(replacementPreset(r.presets, QString::fromUtf8(r.presetId)), r.replacement) << r.what;
}

// Enabled cards are fully opaque with the normal outline; disabled ones drop to 0.7 opacity and
// take the secondary outline.
TEST(ScheduleEditing, ADisabledCardIsDimmedWithASecondaryOutline)
{
    EXPECT_EQ(cardLook(true), (CardLook{1.0, false}));
    EXPECT_EQ(cardLook(false), (CardLook{0.7, true}));
}

TEST(ScheduleEditing, TheTimeEditorWritesWholeTimeConfigurations)
{
    // Another case shows, and is edited from, 9:00 on weekdays.
    EXPECT_EQ(timeConfiguration(TriggerConfiguration::of(Case::lock)), (TimeConfiguration{9, 0, weekdays}));
    // Toggling a day on a non-time configuration starts from 9:00 on weekdays, so adding 7 gives
    // weekdays plus Saturday.
    EXPECT_EQ(toggleDay(TriggerConfiguration::of(Case::lock), 7), at(9, 0, {2, 3, 4, 5, 6, 7}));

    // Each row toggles one day and keeps hour and minute. Removing 7 from {1, 7} leaves Sunday.
    // Removing the last day leaves an empty set, the only row where the no-day hint shows. Adding
    // 4 to an empty set turns the hint off again.
    struct Row {
        TriggerConfiguration before;
        int day;
        TriggerConfiguration after;
        bool hint;
    };
    const Row rows[] = {
        {at(7, 30, {1, 7}), 7, at(7, 30, {1}), false},
        {at(7, 30, {1}), 1, at(7, 30, {}), true},
        {at(7, 30, {}), 4, at(7, 30, {4}), false},
    };
    for (const Row& r : rows) {
        EXPECT_EQ(toggleDay(r.before, r.day), r.after);
        EXPECT_EQ(showsNoDayHint(r.after), r.hint);
    }

    // Hour and minute in one write; the days stay.
    EXPECT_EQ(withTime(at(9, 0, weekdays), 18, 30), at(18, 30, weekdays));
    // withTime on another case also takes the weekday days, giving 6:05 Monday to Friday.
    EXPECT_EQ(withTime(TriggerConfiguration::of(Case::lock), 6, 5), at(6, 5, weekdays));

    // One letter per day from Sunday (1) to Saturday (7), so two days share "T" and two share "S".
    QStringList labels;
    for (int day = 1; day <= 7; ++day)
        labels.append(weekdayLabel(day));
    EXPECT_EQ(labels.join(QLatin1Char(' ')), QStringLiteral("S M T W T F S"));
}

// Stored displays are listed in stored order, except one that is connected and flagged built-in.
// Each row is marked with whether it is connected and ticked. Chosen keys that no listed row
// covers are appended after the stored ones, in the set's sorted order ("PANEL" before "STRAY"). A
// key with a stored record keeps its stored name; one without is named by the key itself.
TEST(ScheduleEditing, TheChecklistListsStoredDisplaysButTheConnectedBuiltInPanel)
{
    const QString panel = QStringLiteral("PANEL"), dell = QStringLiteral("DELL"), lg = QStringLiteral("LG"),
                  oldPanel = QStringLiteral("OLD-PANEL"), stray = QStringLiteral("STRAY");
    const std::vector<StoredDisplay> stored{
        {panel, QStringLiteral("Built-in")}, {dell, QStringLiteral("Desk & Co")}, {lg, QStringLiteral("LG")},
        {oldPanel, QStringLiteral("Old Built-in")}};
    // The panel is the connected built-in display and the second one is connected but not
    // built-in. The third has no key and so never appears in any expected row.
    const std::vector<ConnectedDisplay> connected{{panel, true}, {dell, false}, {std::nullopt, false}};

    struct Row {
        const char* what;
        std::vector<StoredDisplay> stored;
        std::set<QString> selected;
        Checklist expected;
    };
    // Of the two trailing flags, the first is true only when no row is listed, and the second only
    // when rows are listed but none is ticked.
    const Row rows[] = {
        {"nothing chosen", stored, {},
         {{{dell, QStringLiteral("Desk & Co"), true, false}, {lg, QStringLiteral("LG"), false, false},
           {oldPanel, QStringLiteral("Old Built-in"), false, false}},
          false, true}},
        {"a disconnected display chosen", stored, {lg},
         {{{dell, QStringLiteral("Desk & Co"), true, false}, {lg, QStringLiteral("LG"), false, true},
           {oldPanel, QStringLiteral("Old Built-in"), false, false}},
          false, false}},
        {"a UUID with nothing stored and the connected panel stay untickable rows", stored, {stray, panel},
         {{{dell, QStringLiteral("Desk & Co"), true, false}, {lg, QStringLiteral("LG"), false, false},
           {oldPanel, QStringLiteral("Old Built-in"), false, false}, {panel, QStringLiteral("Built-in"), true, true},
           {stray, stray, false, true}},
          false, false}},
        {"only the connected panel stored", {{panel, QStringLiteral("Built-in")}}, {}, {{}, true, false}},
        {"nothing stored", {}, {}, {{}, true, false}},
        {"nothing stored but a chosen UUID", {}, {stray}, {{{stray, stray, false, true}}, false, false}},
    };
    for (const Row& r : rows)
        EXPECT_EQ(checklist(r.stored, connected, r.selected), r.expected) << r.what;

    // selectionOf reads the chosen keys of a monitorConnected configuration and gives an empty set
    // for any other case; toggled adds a missing key and removes a present one, so the same key
    // toggled twice leaves the set as it was.
    EXPECT_EQ(selectionOf(TriggerConfiguration::monitorConnected({{dell}})), std::set<QString>{dell});
    EXPECT_EQ(selectionOf(at(9, 0, weekdays)), std::set<QString>{});
    EXPECT_EQ(toggled(toggled({lg}, dell), dell), std::set<QString>{lg});
}

// hourMinute truncates rather than rounds: 5:43:59 gives 5:43. Where the sun does not rise (Tromsø
// at midwinter) or set (at midsummer), the calculation falls back to 7:00 for sunrise and 19:00
// for sunset.
TEST(ScheduleEditing, SunTimesDropSecondsAndFallBackWhenTheSunStays)
{
    const QTimeZone berlin("Europe/Berlin");
    EXPECT_EQ(hourMinute(QDateTime(QDate(2024, 6, 21), QTime(5, 43, 59), berlin)), (HourMinute{5, 43}));

    const QDateTime midsummer(QDate(2024, 6, 21), QTime(12, 0), berlin);
    const QDateTime midwinter(QDate(2024, 12, 21), QTime(12, 0), berlin);
    const Coordinate tromso{69.65, 18.96};
    EXPECT_EQ(calculateSunTime(tromso, true, midwinter, QTimeZone("Europe/Oslo")), (HourMinute{7, 0}));
    EXPECT_EQ(calculateSunTime(tromso, false, midsummer, QTimeZone("Europe/Oslo")), (HourMinute{19, 0}));

    const Coordinate berlinCentre{52.52, 13.405};
    // Berlin's midsummer sunrise is near 4:43 local time; two minutes of slack leave room for the
    // calculation's approximation.
    const HourMinute sunrise = calculateSunTime(berlinCentre, true, midsummer, berlin);
    EXPECT_EQ(sunrise.hour, 4);
    EXPECT_NEAR(sunrise.minute, 43, 2);
    // "Today" is the day in the machine's zone: 23:30 UTC on the 20th is already the 21st in Berlin.
    const QDateTime lateUTC(QDate(2024, 6, 20), QTime(23, 30), Qt::UTC);
    EXPECT_EQ(calculateSunTime(berlinCentre, true, lateUTC, berlin), sunrise);
}

// The sun time is written only while the card still shows the time it showed when the location was
// asked for (askedAt 9:00). The days come from the current configuration, or from the weekdays for
// another case. A card whose time has moved to 10:15 gets no write and no note. A missing location
// gives the denied note, the first field, and no write.
TEST(ScheduleEditing, ALocationWritesTheSunTimeUnlessTheCardsTimeChangedMeanwhile)
{
    const QTimeZone berlin("Europe/Berlin");
    const QDateTime now(QDate(2024, 6, 21), QTime(12, 0), berlin);
    const Coordinate place{52.52, 13.405};
    const HourMinute sunset = calculateSunTime(place, false, now, berlin);
    struct Row {
        const char* what;
        std::optional<Coordinate> location;
        TriggerConfiguration current;
        HourMinute askedAt;
        LocationOutcome outcome;
    };
    const Row rows[] = {
        {"granted: the days stay", place, at(9, 0, {1, 7}), {9, 0},
         {false, at(sunset.hour, sunset.minute, {1, 7})}},
        {"another case: weekdays", place, TriggerConfiguration::of(Case::lock), {9, 0},
         {false, at(sunset.hour, sunset.minute, weekdays)}},
        {"days changed meanwhile stay", place, at(9, 0, {2}), {9, 0}, {false, at(sunset.hour, sunset.minute, {2})}},
        {"time changed meanwhile", place, at(10, 15, weekdays), {9, 0}, {false, std::nullopt}},
        {"no location", std::nullopt, at(9, 0, weekdays), {9, 0}, {true, std::nullopt}},
    };
    for (const Row& r : rows)
        EXPECT_EQ(locationOutcome(r.location, false, r.current, r.askedAt, now, berlin), r.outcome) << r.what;
}
