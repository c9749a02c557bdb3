// The service's presets, schedules and sync.
#include "automation/LumivoService.h"

#include "core/DisplayPreferences.h"
#include "core/DisplayStore.h"
#include "core/InternalDisplayTracker.h"
#include "platform/Clock.h"
#include "presets/PresetApplication.h"
#include "presets/PresetStore.h"
#include "presets/ScheduleStore.h"

#include <QCoreApplication>
#include <QRegularExpression>

#include <chrono>
#include <cmath>
#include <functional>

namespace {

QString scheduleServiceText(const char* text)
{
    return QCoreApplication::translate("LumivoService", text);
}

using Error = LumivoServiceError;
using K = LumivoServiceError::Kind;

// The stored presets; a stored list that cannot be read is an error, not an empty list.
std::vector<Preset> storedPresets()
{
    auto presets = PresetStore::shared().loadPresets();
    if (!presets)
        throw Error(K::presetsUnreadable);
    return std::move(*presets);
}

// The schedules in memory; a stored list that could not be read is an error, not an empty list.
const std::vector<Schedule>& storedSchedules()
{
    ScheduleStore& store = ScheduleStore::shared();
    // A list another process stored a moment ago counts, though its notice has not come yet.
    store.followStoredList();
    if (store.isStoredListUnreadable())
        throw Error(K::schedulesUnreadable);
    return store.schedules();
}

// The stored preset of exactly that name, else the first whose name matches ignoring case (and what does
// not show, so two presets stored before that rule are still told apart by their exact names).
Preset findPreset(const QString& name)
{
    const std::vector<Preset> presets = storedPresets();
    for (const Preset& p : presets)
        if (PresetNames::same(p.name, name))
            return p;
    for (const Preset& p : presets)
        if (PresetNames::match(p.name, name))
            return p;
    throw Error(K::presetNotFound, quotedInput(name));
}

// Nobody is there to accept the power-off warning for a request: a preset that would power a display off
// before it was accepted is refused as a whole, rather than applied in part and answered as a success.
void refuseUnacceptedPowerOffs(const Preset& preset)
{
    const QList<DisplayPtr> displays = PresetApplication::powerOffsAwaitingConsent(DisplayStore::shared(), preset);
    if (displays.isEmpty())
        return;
    const auto outcome = std::make_shared<CommandOutcome>();
    for (const DisplayPtr& display : displays)
        outcome->add(ControlType::power, *display, ControlWriteStatus::declined, nullptr);
    outcome->close();
    if (const auto failure = outcome->failure())
        throw *failure;
}

// What settles once the writes `change` makes (sync copies included) have landed or failed. Which of
// them failed is not the command's failure: a preset or sync sets what each display can take.
CommandOutcomePtr outcomeOfWrites(const std::function<void()>& change)
{
    auto outcome = std::make_shared<CommandOutcome>();
    outcome->waitFor(DisplayStore::shared().watchWrites(change));
    outcome->close();
    return outcome;
}

} // namespace

std::vector<PresetInfo> LumivoService::listPresets(Source source)
{
    const std::vector<Preset> presets = storedPresets();
    trackCommand(Command::listPresets, source);
    std::vector<PresetInfo> infos;
    for (const Preset& p : presets) {
        PresetInfo info;
        info.id = p.name;
        info.name = p.name;
        info.createdOn = p.createdOn;
        info.isLegacy = p.isLegacyPreset.value_or(!p.displayState.has_value());
        // A quick preset keeps an empty list of display states beside its displays: count what it applies.
        info.displayCount = !info.isLegacy && p.displayState ? int(p.displayState->size()) : int(p.data.size());
        infos.push_back(info);
    }
    return infos;
}

CommandOutcomePtr LumivoService::activatePreset(const QString& name, Source source)
{
    const Preset preset = findPreset(name);
    refuseUnacceptedPowerOffs(preset);
    CommandOutcomePtr done = outcomeOfWrites([&] { PresetStore::shared().activatePreset(preset); });
    trackCommand(Command::activatePreset, source);
    return done;
}

void LumivoService::activatePreset(const QString& name, double delaySeconds, Source source)
{
    // Whoever calls (a link, an action, the tool), only a finite wait of at most a day is a delay.
    if (!std::isfinite(delaySeconds) || delaySeconds < 0 || delaySeconds > maxPresetDelaySeconds)
        throw Error(K::invalidValue,
                    scheduleServiceText("delay must be between 0 and 86400 seconds, got %1").arg(QString::number(delaySeconds)));
    const Preset preset = findPreset(name);
    refuseUnacceptedPowerOffs(preset);
    const auto delay = std::chrono::duration_cast<platform::Duration>(std::chrono::duration<double>(delaySeconds));
    // The preset as found now, even when it is renamed or deleted meanwhile.
    platform::Clock::shared().after(delay, [preset] { PresetStore::shared().activatePreset(preset); });
    trackCommand(Command::activatePreset, source);
}

std::vector<ScheduleInfo> LumivoService::listSchedules(Source source)
{
    const std::vector<Schedule>& schedules = storedSchedules();
    trackCommand(Command::listSchedules, source);
    // A preset list that cannot be read leaves each schedule its stored preset name.
    const std::vector<Preset> presets = PresetStore::shared().loadPresets().value_or(std::vector<Preset>{});
    std::vector<ScheduleInfo> infos;
    for (const Schedule& s : schedules) {
        QString presetName = s.presetId;
        for (const Preset& p : presets) {
            if (PresetNames::same(p.name, s.presetId)) {
                presetName = p.name;
                break;
            }
        }
        infos.push_back({uuidText(s.id), ScheduleTriggers::rawValue(s.trigger), presetName, s.isEnabled});
    }
    return infos;
}

Schedule LumivoService::findSchedule(const QString& text)
{
    // Every id begins with the empty text: it would pick whichever schedule happens to be alone.
    if (text.isEmpty())
        throw Error(K::invalidValue, scheduleServiceText("the schedule id is empty"));
    const std::vector<Schedule>& schedules = storedSchedules();
    static const QRegularExpression whole(QRegularExpression::anchoredPattern(
        QStringLiteral("[0-9A-Fa-f]{8}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{12}")));
    const bool braced = text.size() == 38 && text.startsWith(QLatin1Char('{')) && text.endsWith(QLatin1Char('}'));
    if (whole.match(braced ? text.mid(1, 36) : text).hasMatch()) {
        const QUuid id = QUuid::fromString(text);
        for (const Schedule& s : schedules)
            if (s.id == id)
                return s;
    }
    // A unique leading part of the id, in either case.
    const QString prefix = text.toLower();
    std::vector<const Schedule*> matches;
    for (const Schedule& s : schedules)
        if (uuidText(s.id).toLower().startsWith(prefix))
            matches.push_back(&s);
    if (matches.size() == 1)
        return *matches.front();
    if (matches.empty())
        throw Error(K::scheduleNotFound, quotedInput(text));
    throw Error(K::scheduleNotFound,
                scheduleServiceText("%1 (ambiguous, matches %2 schedules)").arg(quotedInput(text), QString::number(matches.size())));
}

void LumivoService::setScheduleEnabled(const QString& id, bool enabled, Source source)
{
    Schedule schedule = findSchedule(id);
    schedule.isEnabled = enabled;
    ScheduleStore& store = ScheduleStore::shared();
    if (!store.updateSchedule(schedule)) {
        if (!store.lastSaveFailure().isEmpty())
            throw notSaved(scheduleServiceText("The schedules"), store.lastSaveFailure());
        throw Error(K::scheduleNotFound, quotedInput(id)); // removed by another program meanwhile
    }
    trackCommand(enabled ? Command::enableSchedule : Command::disableSchedule, source);
}

SyncInfo LumivoService::syncStatus(Source source)
{
    trackCommand(Command::getSyncStatus, source);
    SyncInfo info;
    const DisplayPtr host = DisplayStore::shared().syncedDisplay();
    if (!host)
        return info;
    info.isEnabled = true;
    DisplayPreferencesStore::ReadOnlyScope readOnly; // asking for the state never stores anything
    info.sourceDisplayName = shownDisplayName(*host);
    info.sourceDisplayUUID = host->displayUUID().value_or(QString());
    return info;
}

CommandOutcomePtr LumivoService::enableSync(const DisplayIdentifier& identifier, Source source)
{
    const DisplayPtr display = resolveDisplays(identifier);
    if (!display)
        throw Error(K::displayNotFound, identifier.description());
    // Also when it leads already: the others are brought to its levels again.
    CommandOutcomePtr done = outcomeOfWrites([&] { DisplayStore::shared().leadSync(display); });
    trackCommand(Command::enableSync, source);
    return done;
}

void LumivoService::disableSync(Source source)
{
    DisplayStore& store = DisplayStore::shared();
    store.setSyncedDisplay(nullptr);
    Q_EMIT store.onChange();
    InternalDisplayTracker::shared().stopTracking();
    trackCommand(Command::disableSync, source);
}
