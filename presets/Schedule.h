#pragma once

#include <QJsonObject>
#include <QString>
#include <QStringList>
#include <QUuid>

#include <array>
#include <optional>
#include <set>

// The kind of trigger the user chose for a schedule. Stored as its case name.
enum class ScheduleTrigger {
    time,
    appLaunch,
    monitorConnected,
    lock,
    unlock,
    wake,
    sunrise,
    sunset,
    darkModeOn,
    darkModeOff,
    powerConnected,
    powerDisconnected,
};

namespace ScheduleTriggers {
const std::array<ScheduleTrigger, 12>& allCases();
QString rawValue(ScheduleTrigger trigger);
std::optional<ScheduleTrigger> fromRawValue(const QString& text);
// The text shown for the trigger, translated.
QString displayName(ScheduleTrigger trigger);
} // namespace ScheduleTriggers

// A time of day on chosen weekdays (1 = Sunday ... 7 = Saturday).
struct TimeConfiguration {
    int hour = 0;
    int minute = 0;
    std::set<int> daysOfWeek;
    bool operator==(const TimeConfiguration&) const = default;
};

// The displays that must all be connected; none listed stands for any display.
struct MonitorConfiguration {
    std::set<QString> monitorUUIDs;
    bool operator==(const MonitorConfiguration&) const = default;
};

// What the schedule store arms and matches.
struct TriggerConfiguration {
    enum class Case { time, monitorConnected, appLaunch, lock, wake, unlock, darkModeOn, darkModeOff, powerConnected, powerDisconnected };

    Case kind = Case::appLaunch;
    TimeConfiguration time;          // for Case::time only
    MonitorConfiguration monitor;    // for Case::monitorConnected only

    static TriggerConfiguration at(TimeConfiguration time) { return {Case::time, std::move(time), {}}; }
    static TriggerConfiguration monitorConnected(MonitorConfiguration monitor) { return {Case::monitorConnected, {}, std::move(monitor)}; }
    static TriggerConfiguration of(Case kind) { return {kind, {}, {}}; }

    // Same case, and for time and monitorConnected the same payload.
    bool operator==(const TriggerConfiguration& other) const;

    static QString caseName(Case kind);
    static const std::array<Case, 10>& allCases();
    // The trigger parameter of usage signals.
    QString analyticsName() const;

    QJsonObject toJson() const;
    static std::optional<TriggerConfiguration> fromJson(const QJsonValue& value, QString* error = nullptr);
};

// A preset run when a trigger occurs. Identified by `id`, made once and kept for good.
struct Schedule {
    QUuid id;
    ScheduleTrigger trigger = ScheduleTrigger::appLaunch;
    TriggerConfiguration triggerConfiguration;
    QString presetId; // the preset's name
    bool isEnabled = true;

    QJsonObject toJson() const;
    // `idAssigned` is set when the record had no id and was given a new one.
    static std::optional<Schedule> fromJson(const QJsonValue& value, QString* error = nullptr, bool* idAssigned = nullptr);
};

// The upper-case 8-4-4-4-12 text of a UUID.
QString uuidText(const QUuid& id);

// The summary of one schedule that the widget reads.
struct WidgetScheduleInfo {
    QString id;
    QString presetName;
    QString trigger;
    bool isEnabled = false;

    bool operator==(const WidgetScheduleInfo&) const = default;

    QJsonObject toJson() const;
    static std::optional<WidgetScheduleInfo> fromJson(const QJsonValue& value, QString* error = nullptr);
};
