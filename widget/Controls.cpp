/*
 * Gives each of the two control kinds its stored name, shown texts, configuration content and
 * press action, and turns the shared store's schedules into entities and shown values. A stored
 * name is a fixed prefix plus the kind, and controlKindNamed reverses it by comparing against
 * every kind. A press acts only by building a link and handing it to the caller's OpenLink.
 * Schedule values are read again from the shared store on each call.
 */
#include "widget/Controls.h"

#include "widget/WidgetText.h"

#include <QCoreApplication>

namespace widget {
namespace {

const QString kindPrefix = QStringLiteral("com.orvel.Lumivo.LumivoWidget.");

// True whenever a link was made, even when `openLink` is empty and nothing is opened; false only
// when there is no link.
bool openIfAny(const std::optional<QUrl>& link, const OpenLink& openLink)
{
    if (!link)
        return false;
    if (openLink)
        openLink(*link);
    return true;
}

} // namespace

QString controlKindName(ControlKind kind)
{
    switch (kind) {
    case ControlKind::activatePresetButton:
        return kindPrefix + QStringLiteral("activatePresetButton");
    case ControlKind::scheduleToggle:
        return kindPrefix + QStringLiteral("scheduleToggle");
    }
    return {};
}

std::optional<ControlKind> controlKindNamed(const QString& name)
{
    // Tries each kind in turn, so an unknown name gives nullopt. The placement record holding it
    // is then kept among the unreadable records.
    for (const ControlKind kind : {ControlKind::activatePresetButton, ControlKind::scheduleToggle})
        if (controlKindName(kind) == name)
            return kind;
    return std::nullopt;
}

QString controlDisplayName(ControlKind kind)
{
    return kind == ControlKind::activatePresetButton ? widgetText("Activate Lumivo Preset") : widgetText("Toggle Schedule");
}

QString controlDescription(ControlKind kind)
{
    return kind == ControlKind::activatePresetButton ? widgetText("Activate a Lumivo preset.")
                                                     : widgetText("Enable or disable a Lumivo schedule.");
}

QList<ControlKind> availableControls(int osMajorVersion)
{
    // Below 26 the list is empty; at 26 and above it holds both kinds in declaration order.
    if (osMajorVersion < 26)
        return {};
    return {ControlKind::activatePresetButton, ControlKind::scheduleToggle};
}

bool widgetSupported(int osMajorVersion)
{
    return osMajorVersion >= 14;
}

QStringList presetNameOptions()
{
    return loadSharedPresetNames();
}

PresetButtonContent presetButtonContent(const std::optional<QString>& configuredName)
{
    // With no configured name the title falls back to a generic text, the press name stays empty
    // and the button is disabled.
    return {configuredName ? *configuredName : widgetText("Activate Preset"), QStringLiteral("display"), configuredName.value_or(QString()),
            configuredName.has_value()};
}

bool runActivatePreset(const QString& presetName, const OpenLink& openLink)
{
    // An empty name never makes a link, and an unconfigured button takes this path.
    if (presetName.isEmpty())
        return false;
    return openIfAny(activatePresetLink(presetName), openLink);
}

WidgetScheduleEntity WidgetScheduleEntity::from(const WidgetScheduleInfo& info)
{
    return {info.id, info.presetName, info.trigger, info.isEnabled};
}

QString WidgetScheduleEntity::subtitle() const
{
    return trigger + QStringLiteral(" - ") + (isEnabled ? widgetText("Enabled") : widgetText("Disabled"));
}

namespace entityQuery {

QList<WidgetScheduleEntity> entities(const QStringList& ids)
{
    QList<WidgetScheduleEntity> found;
    // Filters in the store's order, not the order of `ids`.
    for (const WidgetScheduleInfo& info : loadSharedSchedules())
        if (ids.contains(info.id))
            found.append(WidgetScheduleEntity::from(info));
    return found;
}

QList<WidgetScheduleEntity> suggestedEntities()
{
    QList<WidgetScheduleEntity> all;
    for (const WidgetScheduleInfo& info : loadSharedSchedules())
        all.append(WidgetScheduleEntity::from(info));
    return all;
}

QList<WidgetScheduleEntity> allEntities()
{
    return suggestedEntities();
}

} // namespace entityQuery

ScheduleControlValue ScheduleControlValue::from(const WidgetScheduleEntity& schedule)
{
    return {schedule.id, schedule.presetName, schedule.trigger, schedule.isEnabled,
            schedule.isEnabled ? QStringLiteral("calendar.badge.checkmark") : QStringLiteral("calendar.badge.minus")};
}

const ScheduleControlValue& ScheduleControlValue::noSchedules()
{
    // Built once, on first use, so its texts are taken at that moment; it has no id, so it cannot
    // be pressed.
    static const ScheduleControlValue value{std::nullopt, widgetText("No Schedules"), widgetText("Create a schedule in Lumivo"), false,
                                            QStringLiteral("calendar.badge.exclamationmark")};
    return value;
}

QString ScheduleControlValue::valueLabel() const
{
    return isEnabled ? widgetText("Enabled") : widgetText("Disabled");
}

namespace scheduleValueProvider {
namespace {

ScheduleControlValue firstOrNone(const QList<WidgetScheduleInfo>& stored)
{
    // Example: with schedules A then B stored and none configured, the control shows A.
    return stored.isEmpty() ? ScheduleControlValue::noSchedules() : ScheduleControlValue::from(WidgetScheduleEntity::from(stored.first()));
}

} // namespace

ScheduleControlValue previewValue(const std::optional<WidgetScheduleEntity>& configured)
{
    // While configuring, the configured copy wins even if the store has since changed it or
    // dropped it.
    if (configured)
        return ScheduleControlValue::from(*configured);
    return firstOrNone(loadSharedSchedules());
}

ScheduleControlValue currentValue(const std::optional<WidgetScheduleEntity>& configured)
{
    const QList<WidgetScheduleInfo> stored = loadSharedSchedules();
    if (!configured)
        return firstOrNone(stored);
    for (const WidgetScheduleInfo& info : stored)
        if (info.id == configured->id)
            return ScheduleControlValue::from(WidgetScheduleEntity::from(info));
    // A configured schedule whose id is no longer stored shows the no-schedules value, which
    // cannot be pressed, rather than the configured copy.
    return ScheduleControlValue::noSchedules();
}

} // namespace scheduleValueProvider

bool runSetScheduleEnabled(const QString& scheduleID, bool value, const OpenLink& openLink)
{
    // The caller passes the new state; pressControl passes the opposite of the stored one.
    if (scheduleID.isEmpty())
        return false;
    return openIfAny(scheduleSetEnabledLink(scheduleID, value), openLink);
}

} // namespace widget
