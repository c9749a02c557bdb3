/*
 * Checks how a Schedule and its TriggerConfiguration are read from and written back to JSON.
 * Records come either from the schedules.json fixture or from inline JSON that the fixture helper
 * object() parses. Each test decodes them with fromJson, then compares the result field by field,
 * compares it with the source JSON, or compares the error text left in the why argument. The
 * assigned flag reports whether fromJson had to give the record a new id. The last tests pin
 * configuration equality, analytics names and the exact trigger texts.
 */
#include "Fixtures.h"

#include "presets/Schedule.h"

#include <QJsonDocument>

using preset_fixtures::object;

TEST(ScheduleRecords, EveryFixtureRecordReadsAndWritesBackTheSameJson)
{
    const QJsonArray records = preset_fixtures::array("schedules.json");
    // The fixture holds 12 records, and the set check at the end expects 12 distinct triggers, so
    // each record exercises a different trigger.
    ASSERT_EQ(records.size(), 12);
    std::set<ScheduleTrigger> triggers;
    for (const QJsonValue& record : records) {
        QString why;
        // Starting at true makes the EXPECT_FALSE below prove that fromJson cleared the flag for
        // records that carry their own id.
        bool assigned = true;
        const auto schedule = Schedule::fromJson(record, &why, &assigned);
        ASSERT_TRUE(schedule) << why.toStdString();
        EXPECT_FALSE(assigned);
        // A full round trip: toJson must give back exactly the object read, with no field dropped,
        // added or rewritten.
        EXPECT_EQ(schedule->toJson(), record.toObject()) << schedule->presetId.toStdString();
        triggers.insert(schedule->trigger);
    }
    EXPECT_EQ(triggers.size(), 12u);
}

TEST(ScheduleRecords, FieldsReadFromTheOriginalFormat)
{
    const QJsonArray records = preset_fixtures::array("schedules.json");
    const auto sunset = Schedule::fromJson(records.at(1));
    ASSERT_TRUE(sunset);
    EXPECT_EQ(sunset->id, QUuid::fromString(QStringLiteral("0B9D3F5E-7A21-4C68-8E4B-1F2A3C4D5E6F")));
    EXPECT_EQ(sunset->trigger, ScheduleTrigger::sunset);
    EXPECT_EQ(sunset->triggerConfiguration, TriggerConfiguration::at({17, 42, {1, 7}}));
    EXPECT_FALSE(sunset->isEnabled);
    // uuidText gives back the same upper-case text the record stored, which the byte-exact round
    // trip above relies on.
    EXPECT_EQ(uuidText(sunset->id), QStringLiteral("0B9D3F5E-7A21-4C68-8E4B-1F2A3C4D5E6F"));
    EXPECT_EQ(ScheduleTriggers::displayName(sunset->trigger), QStringLiteral("at sunset"));

    const auto monitor = Schedule::fromJson(records.at(2));
    ASSERT_TRUE(monitor);
    EXPECT_EQ(monitor->triggerConfiguration.monitor.monitorUUIDs,
              std::set<QString>{QStringLiteral("9E3F52B1-7A4C-4D11-8E2B-5C0D6F1A7B34")});
}

TEST(ScheduleRecords, ARecordWithoutIdIsGivenOne)
{
    // Starting at false makes the EXPECT_TRUE below prove that fromJson set the flag.
    bool assigned = false;
    const auto s = Schedule::fromJson(object(R"({"trigger": "wake", "triggerConfiguration": {"wake": {}},
        "presetId": "A", "isEnabled": true})"), nullptr, &assigned);
    ASSERT_TRUE(s);
    EXPECT_TRUE(assigned);
    EXPECT_FALSE(s->id.isNull());
}

TEST(ScheduleRecords, ConfigurationsNeedExactlyOneCaseKey)
{
    const struct {
        const char* json;
        std::optional<TriggerConfiguration> expected;
        const char* error;
    } cases[] = {
        {R"({"appLaunch": {}, "lock": {}})", std::nullopt, "Invalid number of keys found, expected one."},
        {R"({"sunrise": {}})", std::nullopt, "Invalid number of keys found, expected one."},
        {R"({})", std::nullopt, "Invalid number of keys found, expected one."},
        {R"({"lock": {"extra": 1}, "comment": "not a case"})", TriggerConfiguration::of(TriggerConfiguration::Case::lock), ""},
        {R"({"lock": true})", std::nullopt, "\"lock\" is not an object"},
        {R"({"time": {}})", std::nullopt, "\"_0\" of \"time\" is missing or not an object"},
        {R"({"time": {"_0": {"hour": 9, "minute": 0}}})", std::nullopt, "\"daysOfWeek\" is missing"},
        {R"({"time": {"_0": {"hour": "9", "minute": 0, "daysOfWeek": []}}})", std::nullopt, "\"hour\" is not a whole number"},
        {R"({"monitorConnected": {"_0": {"monitorUUIDs": []}}})",
         TriggerConfiguration::monitorConnected({}), ""},
        {R"({"monitorConnected": {"_0": {"monitorUUIDs": [1]}}})", std::nullopt,
         "\"monitorUUIDs\" holds something that is not a text"},
    };
    for (const auto& c : cases) {
        QString why;
        const auto config = TriggerConfiguration::fromJson(object(c.json), &why);
        EXPECT_EQ(config, c.expected) << c.json;
        EXPECT_EQ(why, QLatin1String(c.error)) << c.json;
    }
}

TEST(ScheduleRecords, SchedulesThatCannotBeRead)
{
    // Each record breaks one rule: an unknown trigger, a missing presetId, a missing isEnabled, a
    // missing triggerConfiguration, an id that is no uuid, or an isEnabled that is a number
    // instead of a bool. A missing id alone is accepted, as the test above shows.
    const char* cases[] = {
        R"({"id": "6F1C8E2A-4B7D-4E11-9A3C-2D5E8F0B1A47", "trigger": "calendarEvent", "triggerConfiguration": {"lock": {}}, "presetId": "A", "isEnabled": true})",
        R"({"id": "6F1C8E2A-4B7D-4E11-9A3C-2D5E8F0B1A47", "trigger": "lock", "triggerConfiguration": {"lock": {}}, "isEnabled": true})",
        R"({"id": "6F1C8E2A-4B7D-4E11-9A3C-2D5E8F0B1A47", "trigger": "lock", "triggerConfiguration": {"lock": {}}, "presetId": "A"})",
        R"({"id": "6F1C8E2A-4B7D-4E11-9A3C-2D5E8F0B1A47", "trigger": "lock", "presetId": "A", "isEnabled": true})",
        R"({"id": "not a uuid", "trigger": "lock", "triggerConfiguration": {"lock": {}}, "presetId": "A", "isEnabled": true})",
        R"({"id": "6F1C8E2A-4B7D-4E11-9A3C-2D5E8F0B1A47", "trigger": "lock", "triggerConfiguration": {"lock": {}}, "presetId": "A", "isEnabled": 1})",
    };
    for (const char* json : cases)
        EXPECT_FALSE(Schedule::fromJson(object(json))) << json;
}

TEST(ScheduleRecords, ConfigurationEquality)
{
    using C = TriggerConfiguration;
    // Days of week compare as a set, so {2, 3} equals {3, 2}, but adding day 4 or changing the
    // minute makes them differ.
    EXPECT_EQ(C::at({9, 0, {2, 3}}), C::at({9, 0, {3, 2}}));
    EXPECT_NE(C::at({9, 0, {2, 3}}), C::at({9, 0, {2, 3, 4}}));
    EXPECT_NE(C::at({9, 0, {2, 3}}), C::at({9, 1, {2, 3}}));
    EXPECT_EQ(C::monitorConnected({{QStringLiteral("A"), QStringLiteral("B")}}),
              C::monitorConnected({{QStringLiteral("B"), QStringLiteral("A")}}));
    EXPECT_EQ(C::of(C::Case::lock), C::of(C::Case::lock));
    EXPECT_NE(C::of(C::Case::lock), C::of(C::Case::unlock));
}

TEST(ScheduleRecords, AnalyticsNames)
{
    using C = TriggerConfiguration;
    // Analytics names differ from the case names for appLaunch, lock, wake and unlock.
    const std::map<C::Case, const char*> names{
        {C::Case::time, "time"},       {C::Case::monitorConnected, "monitorConnected"}, {C::Case::appLaunch, "app_launch"},
        {C::Case::lock, "mac_lock"},   {C::Case::wake, "mac_wake"},                     {C::Case::unlock, "mac_unlock"},
        {C::Case::darkModeOn, "darkModeOn"}, {C::Case::darkModeOff, "darkModeOff"},
        {C::Case::powerConnected, "powerConnected"}, {C::Case::powerDisconnected, "powerDisconnected"},
    };
    // Ties the table to allCases(), so a new case fails here until it has an expected name.
    ASSERT_EQ(names.size(), C::allCases().size());
    for (const auto& [kind, name] : names)
        EXPECT_EQ(C::of(kind).analyticsName(), QLatin1String(name));
}

TEST(ScheduleRecords, TriggerTextsAreExactCaseNames)
{
    EXPECT_EQ(ScheduleTriggers::fromRawValue(QStringLiteral("darkModeOn")), ScheduleTrigger::darkModeOn);
    // Raw values match case-sensitively.
    EXPECT_FALSE(ScheduleTriggers::fromRawValue(QStringLiteral("DarkModeOn")));
    EXPECT_EQ(ScheduleTriggers::displayName(ScheduleTrigger::powerDisconnected),
              QStringLiteral("when charger is disconnected (on battery)"));
}
