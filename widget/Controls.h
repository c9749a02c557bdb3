#pragma once

#include "widget/SharedData.h"
#include "widget/WidgetLinks.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

// The two controls the control centre offers: one activates a chosen preset, one switches a chosen
// schedule on or off. Their content and actions, apart from any window.
namespace widget {

enum class ControlKind { activatePresetButton, scheduleToggle };

// "com.orvel.Lumivo.LumivoWidget.activatePresetButton", "com.orvel.Lumivo.LumivoWidget.scheduleToggle".
QString controlKindName(ControlKind kind);
std::optional<ControlKind> controlKindNamed(const QString& name);
QString controlDisplayName(ControlKind kind);
QString controlDescription(ControlKind kind);
// The controls the system offers, in the order the extension declares them: none before OS 26.
QList<ControlKind> availableControls(int osMajorVersion);
// Whether the widget runs at all (OS 14 and later).
bool widgetSupported(int osMajorVersion);

// --- Preset activation ---

// The button as a configuration shows it.
struct PresetButtonContent {
    QString title;
    QString iconName;       // "display"
    QString intentPresetName; // what the press sends: the chosen name, or the empty text
    bool enabled = false;
};

// Choices of the configuration: the stored names, in stored order.
QStringList presetNameOptions();
PresetButtonContent presetButtonContent(const std::optional<QString>& configuredName);
// The press: opens the preset's link, unless the name is empty or makes no link. Whether a link went out.
bool runActivatePreset(const QString& presetName, const OpenLink& openLink);

// --- Schedule toggle ---

// A schedule as the configuration offers it, copied from the stored record.
struct WidgetScheduleEntity {
    QString id;
    QString presetName;
    QString trigger;
    bool isEnabled = false;
    bool operator==(const WidgetScheduleEntity&) const = default;

    static WidgetScheduleEntity from(const WidgetScheduleInfo& info);
    WidgetScheduleInfo info() const { return {id, presetName, trigger, isEnabled}; }
    QString title() const { return presetName; }
    // "<trigger> - Enabled" or "<trigger> - Disabled".
    QString subtitle() const;
};

namespace entityQuery {
// The stored schedules whose id is among `ids`, in stored order.
QList<WidgetScheduleEntity> entities(const QStringList& ids);
QList<WidgetScheduleEntity> suggestedEntities();
QList<WidgetScheduleEntity> allEntities();
} // namespace entityQuery

struct ScheduleControlValue {
    std::optional<QString> scheduleID;
    QString title;
    QString status;
    bool isEnabled = false;
    QString iconName;
    bool operator==(const ScheduleControlValue&) const = default;

    static ScheduleControlValue from(const WidgetScheduleEntity& schedule);
    static const ScheduleControlValue& noSchedules();
    // The toggle's value label: "Enabled" or "Disabled".
    QString valueLabel() const;
    // Pressable only with a schedule.
    bool pressable() const { return scheduleID.has_value(); }
};

namespace scheduleValueProvider {
// While adding or configuring: the configured copy, else the first stored schedule, else none.
ScheduleControlValue previewValue(const std::optional<WidgetScheduleEntity>& configured);
// What a placed control shows: the stored record of the configured id (none when it is gone), or
// without a configuration the first stored schedule.
ScheduleControlValue currentValue(const std::optional<WidgetScheduleEntity>& configured);
} // namespace scheduleValueProvider

// The toggle: opens the schedule's link with the new state, unless the id is empty or makes no link.
bool runSetScheduleEnabled(const QString& scheduleID, bool value, const OpenLink& openLink);

} // namespace widget
