/*
 * Helpers behind the schedules window. They decide what the list shows, what a new or retriggered
 * schedule holds, how time edits are applied, which displays the monitor checklist lists and what
 * a location answer writes. Each function returns a new value built from its arguments and keeps
 * no state. Time edits always give a time-case configuration, starting from 9:00 Monday to Friday
 * when the current one holds another case.
 */
#include "editors/ScheduleEditing.h"

#include "presets/SunTimes.h"

#include <QUuid>

#include <algorithm>

namespace ScheduleEditing {

using Case = TriggerConfiguration::Case;

Content content(const std::optional<std::vector<Preset>>& presets, size_t scheduleCount)
{
    // An absent list and an empty one are treated alike, and both win over a zero schedule count.
    if (!presets || presets->empty())
        return Content::noPresets;
    return scheduleCount == 0 ? Content::noSchedules : Content::list;
}

std::optional<Schedule> newSchedule(const std::optional<std::vector<Preset>>& presets)
{
    if (!presets || presets->empty())
        return std::nullopt;
    Schedule schedule;
    // A fresh random id is made on each call.
    schedule.id = QUuid::createUuid();
    schedule.trigger = ScheduleTrigger::time;
    schedule.triggerConfiguration = TriggerConfiguration::at(defaultTime());
    // The preset is referenced by name: the first in stored order.
    schedule.presetId = presets->front().name;
    schedule.isEnabled = true;
    return schedule;
}

bool sameRecord(const Schedule& a, const Schedule& b)
{
    // Exactly these five fields are compared; any other member of Schedule is ignored here.
    return a.id == b.id && a.trigger == b.trigger && a.triggerConfiguration == b.triggerConfiguration
        && a.presetId == b.presetId && a.isEnabled == b.isEnabled;
}

TimeConfiguration defaultTime()
{
    // Days use 1 = Sunday, so {2, 3, 4, 5, 6} is Monday to Friday.
    return {9, 0, {2, 3, 4, 5, 6}};
}

TriggerConfiguration defaultConfiguration(ScheduleTrigger trigger)
{
    switch (trigger) {
    // Sunrise and sunset share the time payload; locationOutcome later replaces its hour and
    // minute with the sun's.
    case ScheduleTrigger::time:
    case ScheduleTrigger::sunrise:
    case ScheduleTrigger::sunset:
        return TriggerConfiguration::at(defaultTime());
    case ScheduleTrigger::monitorConnected:
        // A monitor trigger starts with no display chosen, which shows the empty-selection note in
        // the checklist.
        return TriggerConfiguration::monitorConnected({});
    case ScheduleTrigger::appLaunch:
        return TriggerConfiguration::of(Case::appLaunch);
    case ScheduleTrigger::lock:
        return TriggerConfiguration::of(Case::lock);
    case ScheduleTrigger::unlock:
        return TriggerConfiguration::of(Case::unlock);
    case ScheduleTrigger::wake:
        return TriggerConfiguration::of(Case::wake);
    case ScheduleTrigger::darkModeOn:
        return TriggerConfiguration::of(Case::darkModeOn);
    case ScheduleTrigger::darkModeOff:
        return TriggerConfiguration::of(Case::darkModeOff);
    case ScheduleTrigger::powerConnected:
        return TriggerConfiguration::of(Case::powerConnected);
    case ScheduleTrigger::powerDisconnected:
        return TriggerConfiguration::of(Case::powerDisconnected);
    }
    // Reached only for a value outside the listed triggers.
    return TriggerConfiguration::of(Case::appLaunch);
}

Schedule withTrigger(Schedule schedule, ScheduleTrigger trigger)
{
    schedule.trigger = trigger;
    // The configuration is always replaced, even for the same trigger, so switching sunrise to
    // sunset resets the time to 9:00.
    schedule.triggerConfiguration = defaultConfiguration(trigger);
    return schedule;
}

bool hasPreset(const std::vector<Preset>& presets, const QString& presetId)
{
    // Names are matched with PresetNames::same rather than ==.
    return std::any_of(presets.begin(), presets.end(), [&](const Preset& p) { return PresetNames::same(p.name, presetId); });
}

std::optional<QString> replacementPreset(const std::optional<std::vector<Preset>>& presets, const QString& presetId)
{
    if (!presets || presets->empty() || hasPreset(*presets, presetId))
        return std::nullopt;
    return presets->front().name;
}

CardLook cardLook(bool isEnabled)
{
    return isEnabled ? CardLook{1.0, false} : CardLook{0.7, true};
}

TimeConfiguration timeConfiguration(const TriggerConfiguration& configuration)
{
    return configuration.kind == Case::time ? configuration.time : defaultTime();
}

TriggerConfiguration toggleDay(const TriggerConfiguration& configuration, int day)
{
    TimeConfiguration time = timeConfiguration(configuration);
    // erase returns the count removed; 0 means the day was absent, so it is added. With {2,…,6},
    // day 2 gives {3,4,5,6} and day 1 gives {1,…,6}.
    if (!time.daysOfWeek.erase(day))
        time.daysOfWeek.insert(day);
    return TriggerConfiguration::at(time);
}

TriggerConfiguration withTime(const TriggerConfiguration& configuration, int hour, int minute)
{
    TimeConfiguration time = timeConfiguration(configuration);
    time.hour = hour;
    time.minute = minute;
    return TriggerConfiguration::at(time);
}

QString weekdayLabel(int day)
{
    static const char* const labels[] = {"S", "M", "T", "W", "T", "F", "S"};
    // Numbers outside 1 to 7 give an empty string instead of indexing the table.
    return day >= 1 && day <= 7 ? QString::fromLatin1(labels[day - 1]) : QString();
}

bool showsNoDayHint(const TriggerConfiguration& configuration)
{
    return timeConfiguration(configuration).daysOfWeek.empty();
}

Checklist checklist(const std::vector<StoredDisplay>& stored, const std::vector<ConnectedDisplay>& connected,
                    const std::set<QString>& selected)
{
    // Linear match by UUID; a connected display without a UUID matches nothing.
    const auto match = [&](const QString& uuid) -> const ConnectedDisplay* {
        for (const ConnectedDisplay& d : connected)
            if (d.uuid && *d.uuid == uuid)
                return &d;
        return nullptr;
    };
    Checklist list;
    std::set<QString> listed;
    for (const StoredDisplay& record : stored) {
        const ConnectedDisplay* display = match(record.cfuuid);
        // A connected built-in display is left out, and a UUID stored twice is listed once, under
        // its first name.
        if ((display && display->builtIn) || listed.contains(record.cfuuid))
            continue;
        listed.insert(record.cfuuid);
        list.rows.push_back({record.cfuuid, record.displayName, display != nullptr, selected.contains(record.cfuuid)});
    }
    // Chosen displays the list above does not show: nothing stored for them, or the built-in panel.
    for (const QString& key : selected) {
        // This pass walks the selection in set order, so these rows follow in UUID order, all
        // ticked; a selected built-in panel lands here.
        if (listed.contains(key))
            continue;
        const auto record = std::find_if(stored.begin(), stored.end(), [&](const StoredDisplay& r) { return r.cfuuid == key; });
        // A stored record still exists for a skipped built-in display, so its name is used;
        // otherwise the UUID is shown.
        list.rows.push_back({key, record != stored.end() ? record->displayName : key, match(key) != nullptr, true});
    }
    list.showsNoDisplays = list.rows.empty();
    // The note shows only when there are rows and none is ticked.
    list.showsAnyDisplayNote = !list.rows.empty() && selected.empty();
    return list;
}

std::set<QString> selectionOf(const TriggerConfiguration& configuration)
{
    return configuration.kind == Case::monitorConnected ? configuration.monitor.monitorUUIDs : std::set<QString>{};
}

std::set<QString> toggled(std::set<QString> selection, const QString& key)
{
    if (!selection.erase(key))
        selection.insert(key);
    return selection;
}

HourMinute hourMinute(const QDateTime& instant)
{
    const QTime time = instant.time();
    return {time.hour(), time.minute()};
}

HourMinute calculateSunTime(const platform::location::Coordinate& coordinate, bool isSunrise, const QDateTime& now,
                            const QTimeZone& zone)
{
    // The date is taken in `zone`, so near midnight it can differ from the date of `now` in its
    // own zone.
    const QDate today = now.toTimeZone(zone).date();
    const SunTimes::Day day = SunTimes::compute(today, coordinate.latitude, coordinate.longitude, zone);
    const std::optional<QDateTime>& instant = isSunrise ? day.sunrise : day.sunset;
    // Without a sunrise or sunset that day, the fixed fallbacks apply.
    if (!instant)
        return isSunrise ? HourMinute{7, 0} : HourMinute{19, 0};
    return hourMinute(instant->toTimeZone(zone));
}

LocationOutcome locationOutcome(const std::optional<platform::location::Coordinate>& location, bool isSunrise,
                                const TriggerConfiguration& current, const HourMinute& askedAt, const QDateTime& now,
                                const QTimeZone& zone)
{
    if (!location)
        return {true, std::nullopt};
    TimeConfiguration time = timeConfiguration(current);
    // Only a time-case configuration is compared; if its time no longer equals askedAt, the empty
    // outcome writes nothing and shows no note. Asked at 9:00 and since changed to 8:30, nothing
    // happens.
    if (current.kind == Case::time && HourMinute{time.hour, time.minute} != askedAt)
        return {};
    const HourMinute sun = calculateSunTime(*location, isSunrise, now, zone);
    // Only hour and minute change, and the days are kept: 9:00 Monday to Friday with a 6:42
    // sunrise becomes 6:42 Monday to Friday.
    time.hour = sun.hour;
    time.minute = sun.minute;
    return {false, TriggerConfiguration::at(time)};
}

} // namespace ScheduleEditing
