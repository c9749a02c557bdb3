#pragma once

#include "platform/Location.h"
#include "presets/Preset.h"
#include "presets/Schedule.h"

#include <QDateTime>
#include <QString>
#include <QTimeZone>

#include <optional>
#include <set>
#include <vector>

// The decisions of the schedules window, apart from its widgets: what a card, a trigger editor and the
// list show and what they write. Plain functions of their inputs.
namespace ScheduleEditing {

// --- The list --------------------------------------------------------------------------------

enum class Content { noPresets, noSchedules, list };
// No presets (none stored, unreadable, or an empty list) comes before no schedules.
Content content(const std::optional<std::vector<Preset>>& presets, size_t scheduleCount);
// What "Add Schedule" adds: 9:00, Monday to Friday, the first preset, enabled, a new id. None without presets.
std::optional<Schedule> newSchedule(const std::optional<std::vector<Preset>>& presets);

// Whether two records hold the same values, field by field.
bool sameRecord(const Schedule& a, const Schedule& b);

// --- The card --------------------------------------------------------------------------------

// The configuration a trigger starts with when it is chosen.
TriggerConfiguration defaultConfiguration(ScheduleTrigger trigger);
// 9:00, Monday to Friday.
TimeConfiguration defaultTime();
// The schedule after choosing `trigger`: the trigger and its default configuration.
Schedule withTrigger(Schedule schedule, ScheduleTrigger trigger);
// The preset a shown card must switch to after the presets changed: the first stored preset when its
// own is gone; none when it is still there or no preset is left.
std::optional<QString> replacementPreset(const std::optional<std::vector<Preset>>& presets, const QString& presetId);
// Whether `presetId` names one of the presets (the card's preset menu selects that entry).
bool hasPreset(const std::vector<Preset>& presets, const QString& presetId);

struct CardLook {
    double opacity = 1.0;       // the whole card
    bool outlineSecondary = false; // the outline in the secondary colour (0.3) rather than the primary (0.1)
    bool operator==(const CardLook&) const = default;
};
CardLook cardLook(bool isEnabled);

// --- The time editor -------------------------------------------------------------------------

// The time configuration the editor shows: the payload of the case `time`, else 9:00 Monday to Friday.
TimeConfiguration timeConfiguration(const TriggerConfiguration& configuration);
// The configuration after a click on weekday `day` (1 = Sunday): the day added or removed, nothing else.
TriggerConfiguration toggleDay(const TriggerConfiguration& configuration, int day);
// The configuration a chosen time gives: hour and minute together, in one write, so no time in between
// (the new hour with the old minute) is ever stored or armed.
TriggerConfiguration withTime(const TriggerConfiguration& configuration, int hour, int minute);
// "S", "M", "T", "W", "T", "F", "S" for weekday numbers 1 to 7.
QString weekdayLabel(int day);
// The orange hint shows while no day is chosen.
bool showsNoDayHint(const TriggerConfiguration& configuration);

// --- The display checklist -------------------------------------------------------------------

struct ConnectedDisplay {
    std::optional<QString> uuid; // none: the display has no UUID and matches nothing
    bool builtIn = false;
};

struct StoredDisplay {
    QString cfuuid;
    QString displayName;
};

struct ChecklistRow {
    QString key;      // the display UUID the row ticks
    QString name;     // the stored name, or the UUID itself when nothing is stored for it
    bool connected = false;
    bool ticked = false;
    bool operator==(const ChecklistRow&) const = default;
};

struct Checklist {
    std::vector<ChecklistRow> rows;
    bool showsNoDisplays = false;      // "No displays found", alone
    bool showsAnyDisplayNote = false;  // the note about an empty selection
    bool operator==(const Checklist&) const = default;
};

// The stored displays in stored order, leaving out the connected built-in panel, then every selected
// UUID that none of those rows stands for (so that it can be unticked), in UUID order.
Checklist checklist(const std::vector<StoredDisplay>& stored, const std::vector<ConnectedDisplay>& connected,
                    const std::set<QString>& selected);
// The selection a checklist starts from (and follows when the configuration changes elsewhere).
std::set<QString> selectionOf(const TriggerConfiguration& configuration);
std::set<QString> toggled(std::set<QString> selection, const QString& key);

// --- Sunrise and sunset ----------------------------------------------------------------------

struct HourMinute {
    int hour = 0;
    int minute = 0;
    bool operator==(const HourMinute&) const = default;
};

// The hour and minute of an instant in its zone; seconds are dropped, not rounded.
HourMinute hourMinute(const QDateTime& instant);
// The day's sunrise (or sunset) at the coordinate, `now` giving the day in `zone`; 7:00 for a sunrise and
// 19:00 for a sunset that does not happen that day.
HourMinute calculateSunTime(const platform::location::Coordinate& coordinate, bool isSunrise, const QDateTime& now,
                            const QTimeZone& zone);

struct LocationOutcome {
    bool showsDeniedNote = false;
    std::optional<TriggerConfiguration> write;
    bool operator==(const LocationOutcome&) const = default;
};
// What an answer to the editor's location request does. `askedAt` is the time the card held when it asked:
// when the card's time has changed since then (by hand, or elsewhere), the answer writes nothing.
LocationOutcome locationOutcome(const std::optional<platform::location::Coordinate>& location, bool isSunrise,
                                const TriggerConfiguration& current, const HourMinute& askedAt, const QDateTime& now,
                                const QTimeZone& zone);

} // namespace ScheduleEditing
