/*
 * Declares the automation actions and entity types for presets, schedules and display sync, and
 * registers them with an ActionRuntime. Preset and schedule entities are built from the service's
 * list calls. Pickers and entity lookups go through `offered`, which lists under the untracked
 * source and turns a read failure into an empty list. The get actions list under the appIntent
 * source and let the error through. Change actions call LumivoService and answer through
 * answerWhenSettled when the service hands back an outcome, or call `done` at once when it does
 * not.
 */
#include "automation/PresetActions.h"

#include "automation/ActionBuilders.h"
#include "automation/ActionRuntime.h"
#include "automation/DisplayEntity.h"
#include "automation/LumivoIntentError.h"
#include "automation/LumivoService.h"
#include "core/DisplayStore.h"

#include <QCoreApplication>

#include <cmath>

namespace {

using Kind = ActionParameter::Kind;
using Result = ActionDeclaration::ResultKind;
using Completion = ActionDeclaration::Completion;
using Source = LumivoService::Source;
using action_builders::action;
using action_builders::answerWhenSettled;
using action_builders::parameter;

// Translates under the "PresetActions" context; `n` is the plural count passed to Qt, and -1 means
// none.
QString presetActionText(const char* text, int n = -1)
{
    return QCoreApplication::translate("PresetActions", text, nullptr, n);
}

// These type names link the entity parameters made by entityParameter to the entity types
// registered in registerPresetActions, so both sides use the same strings.
constexpr const char* presetType = "PresetEntity";
constexpr const char* scheduleType = "ScheduleEntity";
// The longest wait the action offers, in seconds.
constexpr double maxDelaySeconds = 3600;

// A preset's id and title are both its name, so the activate action passes the entity id to the
// service as the preset name. For the subtitle, a displayCount of 1 gives "1 display" and 3 gives
// "3 displays". The whole info is kept as the entity's value.
ActionEntity presetEntity(const PresetInfo& info)
{
    ActionEntity e;
    e.type = QString::fromLatin1(presetType);
    e.id = info.name;
    e.title = info.name;
    e.subtitle = info.displayCount == 1 ? presetActionText("1 display") : presetActionText("%1 displays").arg(info.displayCount);
    e.properties = {{QStringLiteral("name"), info.name},
                    {QStringLiteral("displayCount"), info.displayCount},
                    {QStringLiteral("isLegacy"), info.isLegacy}};
    e.value = info;
    return e;
}

// The id is the schedule's id and the title is the preset it runs; the subtitle joins the trigger
// and the state with a bullet, for example the trigger followed by " • Enabled".
ActionEntity scheduleEntity(const ScheduleInfo& info)
{
    ActionEntity e;
    e.type = QString::fromLatin1(scheduleType);
    e.id = info.id;
    e.title = info.presetName;
    e.subtitle = info.trigger + QStringLiteral(" \u2022 ") + (info.isEnabled ? presetActionText("Enabled") : presetActionText("Disabled"));
    e.properties = {{QStringLiteral("trigger"), info.trigger},
                    {QStringLiteral("presetName"), info.presetName},
                    {QStringLiteral("isEnabled"), info.isEnabled}};
    e.value = info;
    return e;
}

// The lists the queries offer are the ones the get actions return, without their usage signal.
std::vector<ActionEntity> allPresets(Source source)
{
    std::vector<ActionEntity> list;
    for (const PresetInfo& info : LumivoService::shared().listPresets(source))
        list.push_back(presetEntity(info));
    return list;
}

std::vector<ActionEntity> allSchedules(Source source)
{
    std::vector<ActionEntity> list;
    for (const ScheduleInfo& info : LumivoService::shared().listSchedules(source))
        list.push_back(scheduleEntity(info));
    return list;
}

// What the queries offer: nothing while the stored list cannot be read (the actions say why).
std::vector<ActionEntity> offered(std::vector<ActionEntity> (*list)(Source))
{
    // Only LumivoServiceError is caught, and any other exception reaches the caller. The untracked
    // source means that filling a picker sends no usage signal.
    try {
        return list(Source::untracked);
    } catch (const LumivoServiceError&) {
        return {};
    }
}

// Keeps the entities whose id appears in `ids`, in the order of `all` rather than of `ids`. Ids
// with no match are dropped, and an id given twice still yields one entity. `all` is taken by
// value so the kept entries can be moved out.
std::vector<ActionEntity> keep(std::vector<ActionEntity> all, const QStringList& ids)
{
    std::vector<ActionEntity> kept;
    for (ActionEntity& e : all)
        if (ids.contains(e.id))
            kept.push_back(std::move(e));
    return kept;
}

// Builds an entity parameter whose options are fetched anew through `offered` on each request,
// ignoring the other parameters' values; `provider` names the query that supplies them.
ActionParameter entityParameter(const QString& name, const QString& title, const char* type, const QString& provider,
                                std::vector<ActionEntity> (*list)(Source))
{
    ActionParameter p = parameter(name, title, Kind::entity, QString::fromLatin1(type));
    p.optionsProviderName = provider;
    p.options = [list](const ActionParameters&) { return offered(list); };
    return p;
}

// One builder serves both directions: `enabled` picks the identifier, the titles and the value
// passed to setScheduleEnabled.
ActionDeclaration switchSchedule(bool enabled)
{
    ActionDeclaration a = enabled ? action(QStringLiteral("EnableSchedule"), presetActionText("Enable Display Schedule"), presetActionText("Enable ${schedule}"))
                                  : action(QStringLiteral("DisableSchedule"), presetActionText("Disable Display Schedule"), presetActionText("Disable ${schedule}"));
    a.parameters = {entityParameter(QStringLiteral("schedule"), presetActionText("Schedule"), scheduleType, QStringLiteral("ScheduleEntityQuery"),
                                    allSchedules)};
    a.perform = [enabled](const ActionParameters& p, const Completion& done) {
        // An error thrown by setScheduleEnabled leaves perform before `done`, so `done` runs only
        // after the change succeeded.
        const QString id = p.entity(QStringLiteral("schedule"))->id;
        LumivoService::shared().setScheduleEnabled(id, enabled, Source::appIntent);
        done({});
    };
    return a;
}

std::vector<ActionDeclaration> presetActions()
{
    std::vector<ActionDeclaration> actions;

    ActionDeclaration getPresets = action(QStringLiteral("GetPresets"), presetActionText("Get Display Presets"), presetActionText("Get Lumivo presets"));
    getPresets.result = Result::entityList;
    // Lists under the appIntent source, unlike the queries, so a list that cannot be read throws
    // here instead of giving an empty result.
    getPresets.perform = [](const ActionParameters&, const Completion& done) { done({allPresets(Source::appIntent), std::nullopt}); };
    actions.push_back(std::move(getPresets));

    ActionDeclaration activate = action(QStringLiteral("ActivatePreset"), presetActionText("Activate Display Preset"), presetActionText("Activate ${preset}"));
    ActionParameter delay = parameter(QStringLiteral("delay"), presetActionText("Delay"), Kind::number);
    delay.description = presetActionText("Seconds to wait before activating the preset.");
    // The default of 0 means activation at once; the range offered matches the bounds that perform
    // checks below.
    delay.defaultValue = 0.0;
    delay.range = std::make_pair(0.0, maxDelaySeconds);
    activate.parameters = {entityParameter(QStringLiteral("preset"), presetActionText("Preset"), presetType, QStringLiteral("PresetEntityQuery"),
                                           allPresets),
                           delay};
    activate.migratedFrom = QStringLiteral("ActivatePresetIntent");
    activate.perform = [](const ActionParameters& p, const Completion& done) {
        const QString name = p.entity(QStringLiteral("preset"))->id;
        const double seconds = p.number(QStringLiteral("delay"));
        // A wait the editor could not have offered is refused, rather than running the preset at once.
        if (!std::isfinite(seconds) || seconds < 0 || seconds > maxDelaySeconds)
            throw LumivoServiceError(LumivoServiceError::Kind::invalidValue,
                                     presetActionText("delay must be between 0 and %1 seconds, got %2").arg(maxDelaySeconds).arg(QString::number(seconds)));
        auto& service = LumivoService::shared();
        // Put off, the preset is applied later and the action answers at once; else once the monitors took it.
        CommandOutcomePtr applied;
        // A positive delay uses the overload that returns nothing, which leaves `applied` null so
        // answerWhenSettled answers at once. A delay of 0 keeps the outcome, so the answer waits
        // until the preset's writes have landed or failed. For example, 30 seconds answers now and
        // applies later, while 0 answers after the monitors respond.
        try {
            if (seconds > 0)
                service.activatePreset(name, seconds, Source::appIntent);
            else
                applied = service.activatePreset(name, Source::appIntent);
        } catch (const LumivoServiceError& error) {
            // Only presetNotFound is turned into the intent's own error kind; every other service
            // error is rethrown as it is.
            if (error.kind() != LumivoServiceError::Kind::presetNotFound)
                throw;
            throw LumivoIntentError(LumivoIntentError::Kind::presetNotFound);
        }
        answerWhenSettled(applied, done);
    };
    actions.push_back(std::move(activate));

    ActionDeclaration getSchedules = action(QStringLiteral("GetSchedules"), presetActionText("Get Display Schedules"), presetActionText("Get Lumivo schedules"));
    getSchedules.result = Result::entityList;
    getSchedules.perform = [](const ActionParameters&, const Completion& done) { done({allSchedules(Source::appIntent), std::nullopt}); };
    actions.push_back(std::move(getSchedules));

    actions.push_back(switchSchedule(true));
    actions.push_back(switchSchedule(false));

    ActionDeclaration enableSync = action(QStringLiteral("EnableDisplaySync"), presetActionText("Enable Display Sync"), presetActionText("Sync displays to ${sourceDisplay}"));
    ActionParameter source = parameter(QStringLiteral("sourceDisplay"), presetActionText("Source Display"), Kind::entity,
                                       QString::fromLatin1(DisplayEntity::typeName));
    // Both the provider name and the options use DisplayOptions::any, so the picker and the query
    // offer the same displays.
    source.optionsProviderName = DisplayEntityQuery::providerName(DisplayOptions::any);
    source.options = [](const ActionParameters&) { return toActionEntities(DisplayEntityQuery::options(DisplayOptions::any)); };
    enableSync.parameters = {source};
    enableSync.perform = [](const ActionParameters& p, const Completion& done) {
        // The chosen entity is turned back into a DisplayIdentifier. The outcome of enableSync
        // covers the followers' copies and the host's own level, so the answer waits for all of
        // them.
        const DisplayIdentifier identifier = DisplayEntity::from(*p.entity(QStringLiteral("sourceDisplay"))).displayIdentifier();
        answerWhenSettled(LumivoService::shared().enableSync(identifier, Source::appIntent), done);
    };
    actions.push_back(std::move(enableSync));

    ActionDeclaration disableSync = action(QStringLiteral("DisableDisplaySync"), presetActionText("Disable Display Sync"), presetActionText("Disable display sync"));
    disableSync.perform = [](const ActionParameters&, const Completion& done) {
        // There is no outcome to wait for, so `done` is called as soon as disableSync returns; if
        // disableSync throws, `done` is not called.
        LumivoService::shared().disableSync(Source::appIntent);
        done({});
    };
    actions.push_back(std::move(disableSync));

    ActionDeclaration status = action(QStringLiteral("GetDisplaySyncStatus"), presetActionText("Get Display Sync Status"), presetActionText("Get display sync status"));
    status.result = Result::text;
    status.perform = [](const ActionParameters&, const Completion& done) {
        const SyncInfo info = LumivoService::shared().syncStatus(Source::appIntent);
        // Reports "Enabled" only when sync is on and a source name is known; sync that is on
        // without a name is reported as "Disabled".
        const QString text = info.isEnabled && info.sourceDisplayName ? presetActionText("Enabled: syncing to %1").arg(*info.sourceDisplayName)
                                                                      : presetActionText("Disabled");
        done({text, std::nullopt});
    };
    actions.push_back(std::move(status));

    return actions;
}

} // namespace

void registerPresetActions(ActionRuntime& runtime)
{
    ActionEntityType preset;
    preset.name = QString::fromLatin1(presetType);
    preset.displayName = presetActionText("Preset");
    // Both lookups go through `offered`, so while the stored presets cannot be read, no id
    // resolves and nothing is suggested.
    preset.entitiesFor = [](const QStringList& ids) { return keep(offered(allPresets), ids); };
    preset.suggested = [] { return offered(allPresets); };
    // A preset renamed or deleted since the automation was made: the action says it is gone.
    preset.describe = [](const QString& id) -> std::optional<ActionEntity> {
        // Only the id and the name are set from the stored id; every other field keeps
        // PresetInfo's default.
        PresetInfo info;
        info.id = id;
        info.name = id;
        return presetEntity(info);
    };
    runtime.registerEntityType(std::move(preset));

    ActionEntityType schedule;
    schedule.name = QString::fromLatin1(scheduleType);
    schedule.displayName = presetActionText("Schedule");
    schedule.entitiesFor = [](const QStringList& ids) { return keep(offered(allSchedules), ids); };
    schedule.suggested = [] { return offered(allSchedules); };
    schedule.describe = [](const QString& id) -> std::optional<ActionEntity> {
        // Only the id is set, so the title and the trigger are those of a default ScheduleInfo.
        ScheduleInfo info;
        info.id = id;
        return scheduleEntity(info);
    };
    runtime.registerEntityType(std::move(schedule));

    // The actions are registered after both entity types, so the entity types their parameters
    // name have already been given to the runtime.
    for (ActionDeclaration& action : presetActions())
        runtime.registerAction(std::move(action));
}
