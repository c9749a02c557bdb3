/*
 * Builds schedules-window snapshots. Each one starts from a scene that stores its own presets and
 * sets the simulated machine's location service. Schedules are then added through add, and open
 * shows a SchedulesWindowController over the scene's ScheduleStore and the shared PresetStore.
 * open hands the scene to snapshots::keep, so the store and window live until the snapshot is
 * taken. The scene's destructor then deletes the window, drops the store, removes the stored
 * schedules and presets, restores remembered displays if they were changed, and resets the
 * location service. The five snapshots differ only in presets, triggers, authorization and window
 * height.
 */
#include "Snapshots.h"

#include "core/DisplayPreferences.h"
#include "core/DisplayStore.h"
#include "core/SettingsKeys.h"
#include "editors/ScheduleEditing.h"
#include "editors/SchedulesView.h"
#include "platform/Defaults.h"
#include "platform/sim/SimLocation.h"
#include "platform/sim/SimMachine.h"
#include "presets/PresetStore.h"
#include "presets/StoredPresets.h"
#include "presets/ScheduleStore.h"

#include <QCoreApplication>
#include <QPointer>

namespace {

using platform::location::Authorization;

// A schedules window over presets and schedules of its own, with the machine's location service as
// given; all of it undone when the snapshot has been taken.
struct SchedulesScene {
    // Each name becomes a preset with only its name set. Location gets the given authorization and
    // one coordinate when knowsPlace, else none. The ScheduleStore is created last, after the
    // presets are stored.
    SchedulesScene(const QStringList& presetNames, Authorization authorization, bool knowsPlace)
    {
        for (const QString& name : presetNames) {
            Preset p;
            p.name = name;
            testing_support::appendStoredBefore(p); // names a new preset could not have
        }
        auto& location = platform::sim::SimMachine::current().location();
        location.setAuthorization(authorization);
        location.setLocations(knowsPlace ? std::vector<platform::location::Coordinate>{{52.52, 13.405}}
                                         : std::vector<platform::location::Coordinate>{});
        store = std::make_unique<ScheduleStore>();
    }
    ~SchedulesScene()
    {
        // The window is held by a QPointer, so a window already destroyed yields null here, and
        // deleting null does nothing.
        delete window.data();
        // Objects queued with deleteLater are destroyed now, before the store is reset, rather
        // than at some later event-loop turn.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        store.reset();
        auto& defaults = platform::DefaultsDomain::standard();
        // Clears the schedules and presets this scene stored in the standard defaults, so the next
        // snapshot starts without them.
        defaults.removeObject(QStringLiteral("com_lumivo_schedules"));
        defaults.removeObject(QStringLiteral("com_quenmark_lumivo_presets"));
        // Set only by longNames. It puts back the displays value read before that snapshot saved a
        // display of its own.
        if (keptDisplays)
            defaults.setObject(SettingsKeys::displayPreferences().name(), *keptDisplays);
        auto& location = platform::sim::SimMachine::current().location();
        // Back to the same state withoutPresets and withoutSchedules ask for: not determined, with
        // no locations.
        location.setAuthorization(Authorization::notDetermined);
        location.setLocations({});
    }
    void add(ScheduleTrigger trigger, const QString& preset, bool enabled = true,
             std::optional<TriggerConfiguration> configuration = std::nullopt)
    {
        // The schedule takes whatever configuration withTrigger gives the trigger; a passed
        // configuration replaces it only when present.
        Schedule s = ScheduleEditing::withTrigger(Schedule{}, trigger);
        if (configuration)
            s.triggerConfiguration = *configuration;
        // The preset is referred to by the string passed in, here the preset's name, since the
        // scene's presets carry nothing else.
        s.presetId = preset;
        s.isEnabled = enabled;
        store->addSchedule(s);
    }
    // self must own this scene. The window is sized 800 wide by height, shown, and returned as the
    // view, while the scene moves into the snapshot's kept resources.
    snapshots::Snapshot open(std::unique_ptr<SchedulesScene> self, int height = 600)
    {
        auto* controller = new SchedulesWindowController(*store, PresetStore::shared());
        window = controller->window();
        window->resize(800, height);
        controller->showAnimated();
        QWidget* view = window;
        return {view, snapshots::keep(std::move(self))};
    }

    std::unique_ptr<ScheduleStore> store;
    QPointer<QWidget> window;
    // The remembered displays as they were, when the scene changed them.
    std::optional<QVariant> keptDisplays;
};

// Two presets and five schedules: time, sunset, monitor connected, lock, and a disabled dark-mode
// one. Height 940 gives room for five cards.
snapshots::Snapshot everyKindOfCard()
{
    auto scene = std::make_unique<SchedulesScene>(QStringList{QStringLiteral("Work"), QStringLiteral("Evening & Films")},
                                                  Authorization::authorizedWhenInUse, true);
    // A time trigger at 8:30 with the day list {2, 3, 4, 5, 6}.
    scene->add(ScheduleTrigger::time, QStringLiteral("Work"), true, TriggerConfiguration::at({8, 30, {2, 3, 4, 5, 6}}));
    scene->add(ScheduleTrigger::sunset, QStringLiteral("Evening & Films"));
    std::set<QString> chosen;
    const QList<DisplayPtr>& displays = DisplayStore::shared().connectedDisplays();
    // The monitor trigger names the second connected display only when at least two are connected
    // and that one has a UUID; otherwise its set is empty.
    if (displays.size() > 1 && displays[1]->displayUUID())
        chosen.insert(*displays[1]->displayUUID());
    scene->add(ScheduleTrigger::monitorConnected, QStringLiteral("Work"), true, TriggerConfiguration::monitorConnected({chosen}));
    scene->add(ScheduleTrigger::lock, QStringLiteral("Evening & Films"));
    scene->add(ScheduleTrigger::darkModeOn, QStringLiteral("Work"), false);
    // open is called through a reference, so the scene stays reachable while its owning pointer
    // moves into open's parameter.
    SchedulesScene& s = *scene;
    return s.open(std::move(scene), 940);
}

snapshots::Snapshot withoutLocation()
{
    // Location is denied although a place is known, under a sunrise schedule.
    auto scene = std::make_unique<SchedulesScene>(QStringList{QStringLiteral("Morning")}, Authorization::denied, true);
    scene->add(ScheduleTrigger::sunrise, QStringLiteral("Morning"));
    SchedulesScene& s = *scene;
    return s.open(std::move(scene));
}

snapshots::Snapshot withoutPresets()
{
    // No presets, no schedules, and location neither granted nor known.
    auto scene = std::make_unique<SchedulesScene>(QStringList{}, Authorization::notDetermined, false);
    SchedulesScene& s = *scene;
    return s.open(std::move(scene));
}

snapshots::Snapshot withoutSchedules()
{
    // One preset but no schedule.
    auto scene = std::make_unique<SchedulesScene>(QStringList{QStringLiteral("Work")}, Authorization::notDetermined, false);
    SchedulesScene& s = *scene;
    return s.open(std::move(scene));
}

// Names of 200 letters, with a line break and of invisible characters: every card keeps the window's width.
snapshots::Snapshot longNames()
{
    const QString longName = QStringLiteral("Evening reading ") + QString(178, QLatin1Char('m')) + QStringLiteral(" lamp");
    const QString broken = QStringLiteral("Late\nNight");
    const QString invisible = QStringLiteral("\u200B\u200B\u200B");
    const QString overriding = QStringLiteral("\u202EgnidaeR late");
    auto scene = std::make_unique<SchedulesScene>(QStringList{longName, broken, invisible, overriding}, Authorization::notDetermined, false);
    // A display remembered under a long name, not connected now.
    const QString displaysKey = SettingsKeys::displayPreferences().name();
    // The current displays value is kept before saving the absent display, so the destructor can
    // write it back.
    scene->keptDisplays = platform::DefaultsDomain::standard().storedObject(displaysKey);
    DisplayPreference away;
    // A fixed identifier that matches no connected display; the monitor trigger below refers to
    // it.
    away.cfuuid = QStringLiteral("0A0B0C0D-1111-2222-3333-444455556666");
    away.displayName = QStringLiteral("Projector in the meeting room ") + QString(170, QLatin1Char('n'));
    DisplayPreferencesStore::shared().save(away);
    // Each odd name gets its own trigger; the wake schedule is disabled, and the long name carries
    // both a time and a monitor card.
    scene->add(ScheduleTrigger::lock, broken);
    scene->add(ScheduleTrigger::unlock, overriding);
    scene->add(ScheduleTrigger::wake, invisible, false);
    scene->add(ScheduleTrigger::time, longName);
    scene->add(ScheduleTrigger::monitorConnected, longName, true, TriggerConfiguration::monitorConnected({{away.cfuuid}}));
    SchedulesScene& s = *scene;
    return s.open(std::move(scene), 900);
}

} // namespace

LUMIVO_SNAPSHOT("schedules-window", everyKindOfCard);
LUMIVO_SNAPSHOT("schedules-window-long-names", longNames);
LUMIVO_SNAPSHOT("schedules-window-no-location", withoutLocation);
LUMIVO_SNAPSHOT("schedules-window-no-presets", withoutPresets);
LUMIVO_SNAPSHOT("schedules-window-no-schedules", withoutSchedules);
