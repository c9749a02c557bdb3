// When schedules fire: weekly times, launch, display connections and the system's own events.
#include "presets/ScheduleStore.h"

#include "core/DisplayStore.h"
#include "core/SystemInfo.h"
#include "core/TelemetryStore.h"
#include "platform/Console.h"
#include "platform/ConsoleLine.h"
#include "platform/Notifications.h"
#include "platform/Screens.h"
#include "platform/SystemEvents.h"
#include "presets/PresetStore.h"

#include <QHash>
#include <QPointer>

#include <algorithm>
#include <optional>

namespace {

// The appearance our own preset application asked for, until its notice comes (or it is too late).
struct OwnAppearanceChange {
    // The appearance that was asked for: a dark-mode notice in the same direction within the
    // window is swallowed.
    bool dark = false;
    // Deadline on `platform::Clock`'s timeline, compared with `now()` in `handleDarkModeChange`.
    platform::Duration until{0};
};
// Function-local static shared by every store: one expectation at a time, and a later call
// replaces an earlier one.
std::optional<OwnAppearanceChange>& ownAppearanceChange()
{
    static std::optional<OwnAppearanceChange> change;
    return change;
}
constexpr std::chrono::seconds ownChangeWindow{10};

void sendActivated(const QString& trigger)
{
    TelemetryStore::shared().send(QStringLiteral("schedule_activated"), {{QStringLiteral("trigger"), trigger}});
}

// Days outside 1–7 are skipped; the set is ordered, so {7, 1} prints as "[Sunday, Saturday]".
QString weekdayNames(const std::set<int>& days)
{
    static const char* const names[] = {"Sunday", "Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday"};
    QStringList out;
    for (int d : days)
        if (d >= 1 && d <= 7)
            out.append(QString::fromLatin1(names[d - 1]));
    return QStringLiteral("[") + out.join(QStringLiteral(", ")) + QStringLiteral("]");
}

// Empty when presets cannot be loaded or no name matches under `PresetNames::same`; the first
// match in the preset list wins.
std::optional<Preset> presetNamed(const QString& name)
{
    const auto presets = PresetStore::shared().loadPresets();
    if (!presets)
        return std::nullopt;
    for (const Preset& p : *presets)
        if (PresetNames::same(p.name, name))
            return p;
    return std::nullopt;
}

} // namespace

ScheduleStore::~ScheduleStore()
{
    // Pending weekly tasks and the monitor debounce timer are cancelled, so none of them fires
    // after the store is gone.
    cancelActiveTasks();
    m_monitorChangeTimer.cancel();
    if (m_wakeObserver)
        platform::workspace::removeObserver(m_wakeObserver);
    if (m_powerObserver)
        platform::power::removeObserver(m_powerObserver);
}

void ScheduleStore::observeSystemEvents()
{
    // Baseline for `handleDarkModeChange`, which acts only when the appearance differs from it.
    m_darkMode = isSystemDarkModeEnabled();
    using Case = TriggerConfiguration::Case;
    auto& center = platform::DistributedNotificationCenter::shared();
    // Each observer goes with the store: a notice after it is gone reaches nobody.
    center.observe(QString::fromLatin1(platform::screenlock::screenIsLocked), this,
                   [this](const auto&) { handleSystemEvent(TriggerConfiguration::of(Case::lock)); });
    // The workspace and power callbacks are not tied to the store as a QObject, so they hold a
    // QPointer and do nothing once it is null.
    m_wakeObserver = platform::workspace::observe(platform::workspace::Event::didWake, [self = QPointer(this)] {
        if (self)
            self->handleSystemEvent(TriggerConfiguration::of(Case::wake));
    });
    center.observe(QString::fromLatin1(platform::screenlock::screenIsUnlocked), this,
                   [this](const auto&) { handleSystemEvent(TriggerConfiguration::of(Case::unlock)); });
    center.observe(QStringLiteral("AppleInterfaceThemeChangedNotification"), this, [this](const auto&) { handleDarkModeChange(); });
    m_powerObserver = platform::power::observe([self = QPointer(this)] {
        if (self)
            self->handlePowerSourceChange();
    });
    // Sends an event only if the power source changed since the constructor read it.
    handlePowerSourceChange();
}

std::vector<Schedule> ScheduleStore::enabledMatching(const std::function<bool(const TriggerConfiguration&)>& matches) const
{
    std::vector<Schedule> out;
    // Copies are returned, so delayed runs fire with the records as they were when matched.
    for (const Schedule& s : m_schedules)
        if (s.isEnabled && matches(s.triggerConfiguration))
            out.push_back(s);
    return out;
}

// ---- Time --------------------------------------------------------------------------------------

void ScheduleStore::cancelActiveTasks()
{
    for (const ArmedTask& armed : m_activeTasks)
        armed.task->cancel();
    m_activeTasks.clear();
}

// Tasks are reused by id and unchanged time. For example, a 7:00 schedule edited to 8:00 gets a
// new task and its 7:00 task is cancelled, while a change of preset alone keeps the task and only
// updates its record.
void ScheduleStore::setupTimedSchedules()
{
    // Tasks already armed, by schedule; a schedule whose time is unchanged keeps its task.
    QMultiHash<QUuid, size_t> armed;
    for (size_t i = 0; i < m_activeTasks.size(); ++i)
        armed.insert(m_activeTasks[i].id, i);
    // Marks tasks already reused, so one armed task serves at most one schedule even when ids
    // repeat.
    std::vector<bool> kept(m_activeTasks.size(), false);
    std::vector<ArmedTask> next;
    for (const Schedule& s : m_schedules) {
        if (!s.isEnabled || s.triggerConfiguration.kind != TriggerConfiguration::Case::time)
            continue;
        std::optional<size_t> same;
        for (auto it = armed.find(s.id); it != armed.end() && it.key() == s.id; ++it) {
            if (!kept[*it] && m_activeTasks[*it].time == s.triggerConfiguration.time) {
                same = *it;
                break;
            }
        }
        if (same) {
            kept[*same] = true;
            // The copy shares the `shared_ptr` record with the pending task, so writing through it
            // changes what that task fires with.
            ArmedTask task = m_activeTasks[*same];
            // It fires with the record as it is now (a new preset, say).
            *task.schedule = s;
            next.push_back(std::move(task));
        } else {
            next.push_back(scheduleTimedTask(s.triggerConfiguration.time, s));
        }
    }
    // Tasks of schedules deleted, disabled, no longer timed or re-timed are cancelled here.
    for (size_t i = 0; i < m_activeTasks.size(); ++i)
        if (!kept[i])
            m_activeTasks[i].task->cancel();
    m_activeTasks = std::move(next);
}

ScheduleStore::ArmedTask ScheduleStore::scheduleTimedTask(const TimeConfiguration& time, const Schedule& schedule)
{
    platform::printLine(QStringLiteral("[Schedules] setup timed schedule: %1:%2 on %3")
                            .arg(time.hour)
                            .arg(time.minute)
                            .arg(weekdayNames(time.daysOfWeek)));
    // Shared between the task's callback and `ArmedTask`, which is how `setupTimedSchedules`
    // updates a live task.
    auto record = std::make_shared<Schedule>(schedule);
    auto task = platform::WeeklyTask::schedule(time.daysOfWeek, time.hour, time.minute, [self = QPointer(this), record] {
        if (!self)
            return;
        // Copied first, so the call works on a snapshot even if the shared record is rewritten
        // while it runs.
        const Schedule armed = *record;
        self->fireTimedSchedule(armed);
    });
    return {schedule.id, time, std::move(record), std::move(task)};
}

void ScheduleStore::fireTimedSchedule(const Schedule& schedule)
{
    const auto preset = presetNamed(schedule.presetId);
    // A missing preset is skipped silently: no telemetry and no log line.
    if (!preset)
        return;
    sendActivated(QStringLiteral("time"));
    platform::printLine(platform::consoleLine(u"[Schedules] Preset activated: %1", preset->name));
    PresetStore::shared().activatePreset(*preset);
}

// ---- Launch and display connections -------------------------------------------------------------

void ScheduleStore::runAppLaunchSchedules()
{
    const auto launch = enabledMatching([](const TriggerConfiguration& c) { return c.kind == TriggerConfiguration::Case::appLaunch; });
    if (launch.empty())
        return;
    platform::printLine(QStringLiteral("[Schedules] Found %1 app launch schedule(s)").arg(launch.size()));
    // `launch` is captured by value, so a schedule edited within the 2.5 s delay still runs as it
    // was.
    platform::Clock::shared().after(appLaunchActivationDelay, [self = QPointer(this), launch] {
        if (!self)
            return;
        for (const Schedule& s : launch) {
            // One telemetry event is sent per schedule, unlike system events, which send one per
            // event.
            sendActivated(QStringLiteral("app_launch"));
            self->activatePresetForSchedule(s);
        }
    });
}

void ScheduleStore::monitorConfigurationChanged()
{
    platform::printLine(QStringLiteral("[Schedules] Monitor configuration changed"));
    // Debounce: each report restarts the 2 s wait, so reports at 0 s and 1.5 s run the schedules
    // once, at 3.5 s.
    m_monitorChangeTimer.cancel();
    m_monitorChangeTimer = platform::Clock::shared().after(debounceDelay, [self = QPointer(this)] {
        if (self)
            self->runMonitorConnectedSchedules();
    });
}

void ScheduleStore::runMonitorConnectedSchedules()
{
    std::set<QString> connected;
    for (const DisplayPtr& d : DisplayStore::shared().connectedDisplays())
        connected.insert(d->displayUUID().value_or(QStringLiteral("unknown")).toUpper());
    platform::printLine(QStringLiteral("[Schedules] Connected monitors: [") + QStringList(connected.begin(), connected.end()).join(QStringLiteral(", "))
                        + QStringLiteral("]"));
    const auto matched = enabledMatching([&](const TriggerConfiguration& c) {
        // `all_of` over an empty set is true, so a schedule listing no monitors matches every run.
        return c.kind == TriggerConfiguration::Case::monitorConnected
            && std::all_of(c.monitor.monitorUUIDs.begin(), c.monitor.monitorUUIDs.end(),
                           [&](const QString& uuid) { return connected.contains(uuid.toUpper()); });
    });
    QStringList ids;
    for (const Schedule& s : matched)
        ids.append(uuidText(s.id));
    platform::printLine(QStringLiteral("[Schedules] found connected monitor schedule: [") + ids.join(QStringLiteral(", ")) + QStringLiteral("]"));
    for (const Schedule& s : matched) {
        platform::printLine(QStringLiteral("[Schedules] activated schedule due to monitor connection: ") + uuidText(s.id));
        sendActivated(QStringLiteral("monitor_connected"));
        activatePresetForSchedule(s);
    }
}

// ---- System events ------------------------------------------------------------------------------

void ScheduleStore::expectOwnAppearanceChange(bool dark)
{
    // Opens a 10 s window from now for the notice that this appearance change will cause.
    ownAppearanceChange() = OwnAppearanceChange{dark, platform::Clock::shared().now() + ownChangeWindow};
}

void ScheduleStore::handleDarkModeChange()
{
    const bool dark = isSystemDarkModeEnabled();
    // A notice that changes nothing (another program's, a repeat) is no event.
    if (dark == m_darkMode)
        return;
    m_darkMode = dark;
    platform::printLine(QStringLiteral("[Schedules] Dark mode changed: ") + (dark ? QStringLiteral("ON") : QStringLiteral("OFF")));
    // A preset that switched the appearance does not start schedules of its own: two schedules could
    // otherwise set each other off for ever.
    auto& own = ownAppearanceChange();
    // Only a notice in the expected direction within the window is swallowed, and the expectation
    // is cleared either way, so one expectation covers at most one notice.
    if (own && own->dark == dark && platform::Clock::shared().now() <= own->until) {
        own.reset();
        return;
    }
    own.reset();
    using Case = TriggerConfiguration::Case;
    handleSystemEvent(TriggerConfiguration::of(dark ? Case::darkModeOn : Case::darkModeOff));
}

bool ScheduleStore::isOnACPower()
{
    // Any other or missing source type counts as battery.
    return platform::power::providingPowerSourceType() == QString::fromLatin1(platform::power::acPower);
}

void ScheduleStore::handlePowerSourceChange()
{
    const bool ac = isOnACPower();
    if (ac == m_isACPower)
        return;
    m_isACPower = ac;
    platform::printLine(QStringLiteral("[Schedules] Power changed: ") + (ac ? QStringLiteral("AC") : QStringLiteral("Battery")));
    using Case = TriggerConfiguration::Case;
    handleSystemEvent(TriggerConfiguration::of(ac ? Case::powerConnected : Case::powerDisconnected));
}

void ScheduleStore::handleSystemEvent(const TriggerConfiguration& event)
{
    // Uses `TriggerConfiguration::operator==`; system events carry no payload, so matching is by
    // case.
    const auto matched = enabledMatching([&](const TriggerConfiguration& c) { return c == event; });
    if (matched.empty())
        return;
    platform::printLine(QStringLiteral("[Schedules] lock/wake system event match: ") + TriggerConfiguration::caseName(event.kind));
    sendActivated(event.analyticsName());
    // The 3 s delay fires the snapshot in `matched`; schedules added or changed during the wait
    // are not included.
    platform::Clock::shared().after(systemEventDelay, [self = QPointer(this), matched] {
        if (!self)
            return;
        for (const Schedule& s : matched)
            self->activatePresetForSchedule(s);
    });
}

void ScheduleStore::activatePresetForSchedule(const Schedule& schedule)
{
    const auto preset = presetNamed(schedule.presetId);
    // A preset that cannot be found is logged with the schedule's id, and nothing is activated.
    if (!preset) {
        platform::printLine(QStringLiteral("[Schedules] Preset not found for schedule: ") + uuidText(schedule.id));
        return;
    }
    platform::printLine(platform::consoleLine(u"[Schedules] Activating preset: %1 for schedule", preset->name));
    PresetStore::shared().activatePreset(*preset);
}
