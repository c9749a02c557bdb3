/*
 * Drives a ScheduleStore against a simulated machine and a virtual clock, and checks which
 * brightness levels reach display 2 and which schedule_activated telemetry events are recorded.
 * SetUp installs a display store holding display 2, a preset store with Day (80), Night (20) and
 * Evening (40), and a fresh schedule store, and keeps the trigger parameter of each activation
 * through the telemetry sink. Each test arms schedules, provokes a trigger (time passing, launch,
 * display changes, system events, appearance notices), advances the clock and reads back the
 * writes the simulated monitor captured. TearDown undoes SetUp's shared overrides in roughly
 * reverse order, so no store or sink outlives its test.
 */
#include "TestSupport.h"

#include "core/DDC.h"
#include "core/SystemInfo.h"
#include "core/TelemetryStore.h"
#include "platform/Notifications.h"
#include "platform/SystemEvents.h"
#include "platform/sim/SimMonitor.h"
#include "presets/PresetApplication.h"
#include "presets/PresetStore.h"
#include "presets/ScheduleStore.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>

using namespace std::chrono_literals;
using namespace testing_support;
using platform::sim::SimMachine;
using platform::sim::SimSystemEvents;
using Case = TriggerConfiguration::Case;

namespace {

// The DELL (2) and LG (3) monitors of an Intel machine on its adapter, light.
const QByteArray desk = R"({"architecture": "x86_64", "appearance": "light", "powerSource": "ac", "displays": [
    {"id": 2, "main": true, "vendor": 4268, "model": 41350, "serial": 809058892, "productName": "DELL U2720Q", "ddc": {},
     "uuid": "9E3F52B1-7A4C-4D11-8E2B-5C0D6F1A7B34"},
    {"id": 3, "vendor": 7789, "model": 30470, "serial": 264001, "productName": "LG HDR 4K", "ddc": {},
     "uuid": "C41A0E6D-93B2-4F58-A7D9-2E6B8F03C15A"}]})";
const QString dellUUID = QStringLiteral("9E3F52B1-7A4C-4D11-8E2B-5C0D6F1A7B34");
const QString lgUUID = QStringLiteral("C41A0E6D-93B2-4F58-A7D9-2E6B8F03C15A");

// The fixture's shared overrides must be undone in TearDown, and one test calls TearDown and SetUp
// itself to get a fresh fixture per case.
class ScheduleTriggersTest : public OwnStoreTest<DisplayStore> {
protected:
    void SetUp() override
    {
        OwnStoreTest::SetUp();
        // The global defaults domain is cleared before the machine is built and again in TearDown,
        // so values left by an earlier test do not carry over.
        global().resetForTesting();
        machine = useMachine(desk);
        // Needed because the system-events test reruns SetUp on the same fixture object; without
        // it, earlier cases' entries would stay in the list.
        activated.clear();
        // Only schedule_activated events are kept, and only their trigger parameter, so tests
        // compare plain lists such as "time" or "mac_lock".
        TelemetryStore::shared().setSink([this](const QString& s, const TelemetryStore::Parameters& p) {
            if (s == QLatin1String("schedule_activated"))
                activated.append(p.value(QStringLiteral("trigger")));
        });
        DisplayStore& s = installStore();
        // Id 2 is the same id that brightnessSent asks the simulated machine for, so writes for
        // this display are the ones read back.
        dell = std::make_shared<Display>(2, QStringLiteral("DELL U2720Q"), DisplayType::external, QStringLiteral("GPU"), 50, 50, 50);
        s.setConnectedDisplays({dell});
        PresetStore::setSharedForTesting(&presets);
        // The levels 80, 20 and 40 are the values the tests expect to see sent; an ASSERT here
        // ends SetUp early if a preset is refused.
        for (auto [name, level] : {std::pair{"Day", 80}, std::pair{"Night", 20}, std::pair{"Evening", 40}})
            ASSERT_EQ(presets.addPreset(quick(QLatin1String(name), level)), PresetStoreResult::done);
        schedules = std::make_unique<ScheduleStore>();
        ScheduleStore::setSharedForTesting(schedules.get());
    }
    void TearDown() override
    {
        // The shared pointer is cleared before the unique_ptr frees the store, so the shared slot
        // never refers to a destroyed object.
        ScheduleStore::setSharedForTesting(nullptr);
        schedules.reset();
        PresetStore::setSharedForTesting(nullptr);
        TelemetryStore::shared().setSink(nullptr);
        global().resetForTesting();
        OwnStoreTest::TearDown();
    }
    static platform::DefaultsDomain& global() { return platform::DefaultsDomain::named(QStringLiteral("NSGlobalDomain")); }

    // The preset holds one entry for display 2 carrying only the given brightness, its optional
    // fields empty and its uuid map empty.
    static Preset quick(const QString& name, int brightness)
    {
        Preset p;
        p.name = name;
        p.data = {{2, QStringLiteral("DELL U2720Q"), DisplayType::external, QStringLiteral("GPU"), brightness, std::nullopt, std::nullopt, 0}};
        p.uuidMap = std::map<uint32_t, QString>{};
        return p;
    }
    // Every schedule is stored with the time trigger kind, whatever its configuration says; the
    // copy returned carries the generated id that later update and delete calls need. A refused
    // add is recorded as a failure but the test goes on.
    Schedule add(TriggerConfiguration configuration, const QString& preset, bool enabled = true)
    {
        Schedule s{QUuid::createUuid(), ScheduleTrigger::time, std::move(configuration), preset, enabled};
        EXPECT_TRUE(schedules->addSchedule(s));
        return s;
    }
    // The brightness levels the DELL monitor was sent since the last look, once per level.
    QList<int> brightnessSent()
    {
        // Queued writes are drained first so they reach the simulated monitor before its
        // transactions are read.
        store->drainWrites();
        QList<int> out;
        const auto monitor = machine->monitor(2);
        for (const auto& t : monitor->transactions()) {
            // 6E 51 84 03 10 high low checksum
            if (t.direction == platform::sim::SimDirection::write && t.bytes.size() >= 8 && uint8_t(t.bytes[3]) == 0x03
                && uint8_t(t.bytes[4]) == 0x10) {
                // Only the byte at index 6 is read as the level.
                const int level = uint8_t(t.bytes[6]);
                // Only consecutive repeats are collapsed: writes 20, 20, 80 give [20, 80], while
                // 20, 80, 20 gives [20, 80, 20].
                if (out.isEmpty() || out.back() != level)
                    out.append(level);
            }
        }
        // Clearing here is what makes each call report only writes made since the previous call.
        monitor->clearTransactions();
        return out;
    }
    // Whether the DELL monitor was sent `levels` since the last look, the presets' writes made in that
    // order; a level the next one replaced before it went out is not sent.
    ::testing::AssertionResult sentInOrder(const QList<int>& levels)
    {
        // Each level is tagged as a brightness write for the comparison, since brightness is the
        // only control these presets touch.
        return sentOnceReplaced(brightnessSent(), levels, [](int) { return ControlType::brightness; });
    }
    // Moves virtual time to the next moment the local clock shows `time` on `date`.
    void advanceTo(const QDate& date, const QTime& time)
    {
        // The gap is measured from the virtual clock's current time; from Saturday 12:00, moving
        // to 19:59:59 advances 28,799,000 ms. A target in the past fails the assertion instead of
        // moving the clock backwards.
        const qint64 ms = clock.currentDateTime().msecsTo(QDateTime(date, time, Qt::LocalTime));
        ASSERT_GE(ms, 0);
        clock.advance(std::chrono::milliseconds(ms));
    }

    // Serves the main loop until every notice this process posted so far has been handled: notices
    // from one sender arrive in order, so a marker of its own posted last comes last.
    void serveNotices()
    {
        QCoreApplication::sendPostedEvents(); // the machine posts from the main loop
        // The process id and a running counter make each marker unique, so a marker from an
        // earlier call cannot end this wait.
        const QString marker = QStringLiteral("com.orvel.test.marker.%1.%2").arg(QCoreApplication::applicationPid()).arg(++markers);
        bool seen = false;
        QObject context;
        ASSERT_TRUE(platform::DistributedNotificationCenter::shared().observe(marker, &context, [&](const auto&) { seen = true; }));
        // The bus has the match rule once a round trip returned.
        QDBusConnection::sessionBus().interface()->isServiceRegistered(QStringLiteral("org.freedesktop.DBus"));
        platform::DistributedNotificationCenter::shared().post(marker);
        ASSERT_TRUE(serveUntil([&] { return seen; }));
        // Handles the events that were queued while the marker was being delivered.
        QCoreApplication::processEvents();
    }

    std::shared_ptr<SimMachine> machine;
    // Counter that keeps the markers of successive serveNotices calls distinct.
    int markers = 0;
    DisplayPtr dell;
    PresetStore presets;
    std::unique_ptr<ScheduleStore> schedules;
    // Filled by the telemetry sink installed in SetUp, one entry per recorded activation.
    QStringList activated;
};

// Builds a weekly time configuration in which weekdays run 1 to 7, with 1 as Sunday, as the
// Sunday-only schedule below relies on.
TriggerConfiguration at(int hour, int minute, std::set<int> days)
{
    return TriggerConfiguration::at({hour, minute, std::move(days)});
}
const std::set<int> everyDay{1, 2, 3, 4, 5, 6, 7};

} // namespace

TEST_F(ScheduleTriggersTest, TimeSchedulesFireAtTheirLocalTimeAcrossTheWeekBoundary)
{
    // Saturday 3 January 2026, noon on the local clock.
    const QDate saturday(2026, 1, 3);
    advanceTo(saturday, QTime(12, 0));
    add(at(20, 0, everyDay), QStringLiteral("Night"));
    add(at(8, 0, {1}), QStringLiteral("Day")); // Sundays only
    add(at(9, 30, {}), QStringLiteral("Evening")); // no day: armed, never fires
    add(at(10, 0, {0, 8, 9}), QStringLiteral("Evening")); // only numbers that are no weekday
    // Four tasks are armed, including the schedule with no days and the one whose numbers are all
    // outside 1 to 7, although neither of those ever fires.
    schedules->setupTimedSchedules();
    EXPECT_EQ(schedules->activeTaskCount(), 4u);

    // One second before the first due time nothing has gone out yet.
    advanceTo(saturday, QTime(19, 59, 59));
    EXPECT_TRUE(brightnessSent().isEmpty());
    advanceTo(saturday, QTime(20, 0));
    EXPECT_EQ(brightnessSent(), QList<int>{20});
    advanceTo(saturday.addDays(1), QTime(8, 0)); // Sunday
    EXPECT_EQ(brightnessSent(), QList<int>{80});
    advanceTo(saturday.addDays(1), QTime(20, 0));
    EXPECT_EQ(brightnessSent(), QList<int>{20});
    // Monday's morning is no Sunday; the evenings come again (the level is already there), and next
    // Sunday's morning too.
    advanceTo(saturday.addDays(8), QTime(8, 0));
    // Only 80 shows because each of the six evenings from Monday to Saturday asks for 20, which is
    // already set, so no level is written.
    EXPECT_EQ(brightnessSent(), QList<int>{80});
    // Ten activations: Saturday 20:00, Sunday 8:00 and Sunday 20:00, six evenings from Monday to
    // Saturday, then the next Sunday's 8:00.
    EXPECT_EQ(activated, QStringList(10, QStringLiteral("time")));
}

TEST_F(ScheduleTriggersTest, EveryChangeOfTheListArmsTheTimeSchedulesAnew)
{
    const QDate saturday(2026, 1, 3);
    advanceTo(saturday, QTime(12, 0));
    // Added: armed at once, without anything else changing.
    Schedule night = add(at(20, 0, everyDay), QStringLiteral("Night"));
    const Schedule evening = add(at(18, 0, everyDay), QStringLiteral("Evening"));
    advanceTo(saturday, QTime(20, 0));
    // A single jump from 12:00 to 20:00 passes 18:00 as well, so Evening's 40 goes out before
    // Night's 20.
    EXPECT_TRUE(sentInOrder({40, 20}));

    // Disabled: its task is gone; the other stays armed.
    night.isEnabled = false;
    ASSERT_TRUE(schedules->updateSchedule(night));
    advanceTo(saturday.addDays(1), QTime(20, 0));
    // On Sunday only Evening runs, at 18:00, moving the level from 20 to 40.
    EXPECT_EQ(brightnessSent(), QList<int>{40});

    // Deleted: its armed copy fires no more.
    ASSERT_TRUE(schedules->deleteSchedule(evening.id));
    advanceTo(saturday.addDays(2), QTime(20, 0));
    EXPECT_TRUE(brightnessSent().isEmpty());
    // By now Night is disabled and Evening is deleted, so no task is left.
    EXPECT_EQ(schedules->activeTaskCount(), 0u);

    // Renamed preset: the armed copy follows the new name.
    night.isEnabled = true;
    ASSERT_TRUE(schedules->updateSchedule(night));
    Preset renamed = quick(QStringLiteral("Night"), 20);
    ASSERT_EQ(presets.renamePreset(renamed, QStringLiteral("Late")), PresetStoreResult::done);
    advanceTo(saturday.addDays(3), QTime(20, 0));
    // The level was still 40 from Sunday, so 20 here is a real write made by the renamed preset.
    EXPECT_EQ(brightnessSent(), QList<int>{20});
}

TEST_F(ScheduleTriggersTest, ATimeScheduleWhosePresetIsGoneFiresNothing)
{
    advanceTo(QDate(2026, 1, 3), QTime(12, 0));
    // No preset named "Deleted" was ever added, so the schedule refers to nothing.
    add(at(13, 0, everyDay), QStringLiteral("Deleted"));
    advanceTo(QDate(2026, 1, 3), QTime(13, 0));
    EXPECT_TRUE(brightnessSent().isEmpty());
    // Neither a write nor an activation is recorded for the missing preset.
    EXPECT_TRUE(activated.isEmpty());
}

TEST_F(ScheduleTriggersTest, LaunchSchedulesRunTwoAndAHalfSecondsLaterInListOrder)
{
    add(TriggerConfiguration::of(Case::appLaunch), QStringLiteral("Night"));
    // This schedule is disabled, so it is neither counted nor run.
    add(TriggerConfiguration::of(Case::appLaunch), QStringLiteral("Day"), false);
    add(TriggerConfiguration::of(Case::appLaunch), QStringLiteral("Missing"));
    add(TriggerConfiguration::of(Case::appLaunch), QStringLiteral("Evening"));
    // Capture starts before the run and ends only after the clock reaches 2500 ms, so log lines
    // printed when the schedules run are caught too.
    testing::internal::CaptureStdout();
    schedules->runAppLaunchSchedules();
    clock.advance(2499ms);
    EXPECT_TRUE(brightnessSent().isEmpty());
    clock.advance(1ms);
    const QString out = QString::fromStdString(testing::internal::GetCapturedStdout());
    EXPECT_TRUE(sentInOrder({20, 40}));
    // Three activations, matching the three enabled schedules, although only Night and Evening
    // have a preset to apply.
    EXPECT_EQ(activated, QStringList(3, QStringLiteral("app_launch")));
    EXPECT_TRUE(out.contains(QStringLiteral("[Schedules] Found 3 app launch schedule(s)")));
    EXPECT_TRUE(out.contains(QStringLiteral("[Schedules] Preset not found for schedule: "))) << out.toStdString();
}

TEST_F(ScheduleTriggersTest, DisplayConnectionsAreDebouncedAndNeedEveryListedDisplay)
{
    add(TriggerConfiguration::monitorConnected({}), QStringLiteral("Day"));
    add(TriggerConfiguration::monitorConnected({{dellUUID}}), QStringLiteral("Evening"));
    add(TriggerConfiguration::monitorConnected({{dellUUID, lgUUID}}), QStringLiteral("Night"));

    schedules->monitorConfigurationChanged();
    clock.advance(1500ms);
    schedules->monitorConfigurationChanged(); // the same burst
    // The delay counts from the last change of a burst: changes at 0 and 1500 ms mean nothing has
    // run at 3499 ms, and the schedules run at 3500 ms, 2000 ms after the second change.
    clock.advance(1999ms);
    EXPECT_TRUE(brightnessSent().isEmpty());
    clock.advance(1ms);
    // The schedule with no listed display and the one listing only display 2 run; the one also
    // needing display 3 waits, since display 3 is not connected yet.
    EXPECT_TRUE(sentInOrder({80, 40}));
    EXPECT_EQ(activated, QStringList(2, QStringLiteral("monitor_connected")));

    // The LG joins: every schedule whose displays are all there fires again.
    auto lg = std::make_shared<Display>(3, QStringLiteral("LG HDR 4K"), DisplayType::external, QStringLiteral("GPU"), 50, 50, 50);
    store->setConnectedDisplays({dell, lg});
    schedules->monitorConfigurationChanged();
    clock.advance(2s);
    // With display 3 connected all three qualify; the level was 40 before, so 80 is a real write.
    EXPECT_TRUE(sentInOrder({80, 40, 20}));
}

TEST_F(ScheduleTriggersTest, SystemEventsFireTheirSchedulesThreeSecondsLater)
{
    struct EventCase {
        const char* what;
        Case trigger;
        std::function<void(SimMachine&)> happen;
        const char* signal;
    };
    const EventCase cases[] = {
        {"screen locked", Case::lock, [](SimMachine& m) { m.systemEvents().lockScreen(); }, "mac_lock"},
        {"screen unlocked", Case::unlock, [](SimMachine& m) { m.systemEvents().unlockScreen(); }, "mac_unlock"},
        {"woken", Case::wake, [](SimMachine& m) { m.wake(); }, "mac_wake"},
        {"dark", Case::darkModeOn, [](SimMachine& m) { m.appearance().changeAppearance(true); }, "darkModeOn"},
        {"on battery", Case::powerDisconnected,
         [](SimMachine& m) { m.systemEvents().setPowerSource(SimSystemEvents::PowerSource::battery); }, "powerDisconnected"},
    };
    for (const EventCase& c : cases) {
        SCOPED_TRACE(c.what);
        // TearDown and SetUp give every case a fresh fixture, machine and stores inside this one
        // test.
        TearDown();
        SetUp();
        add(TriggerConfiguration::of(c.trigger), QStringLiteral("Night"));
        add(TriggerConfiguration::of(c.trigger), QStringLiteral("Day"));
        // A disabled lock schedule: in the lock case it must stay silent, so 40 never appears.
        add(TriggerConfiguration::of(Case::lock), QStringLiteral("Evening"), false);
        c.happen(*machine);
        ASSERT_TRUE(serveUntil([&] { return !activated.isEmpty(); }));
        // Two schedules share the trigger, yet one activation is recorded for the event.
        EXPECT_EQ(activated, QStringList{QString::fromLatin1(c.signal)}) << "one signal, at once";
        // The presets wait three seconds: nothing at 2999 ms, both at 3000 ms.
        clock.advance(2999ms);
        EXPECT_TRUE(brightnessSent().isEmpty());
        clock.advance(1ms);
        EXPECT_TRUE(sentInOrder({20, 80})) << "both presets, in list order";
    }
}

TEST_F(ScheduleTriggersTest, PowerFiresOnlyWhenTheSourceChanges)
{
    add(TriggerConfiguration::of(Case::powerDisconnected), QStringLiteral("Night"));
    add(TriggerConfiguration::of(Case::powerConnected), QStringLiteral("Day"));
    auto& events = machine->systemEvents();
    // Runs each change in turn and then delivers the posted events, so the store sees every change
    // before the next step.
    const auto served = [](auto&&... change) {
        (change(), ...);
        QCoreApplication::sendPostedEvents();
    };
    using Source = SimSystemEvents::PowerSource;
    // The sequence is ac, battery, battery, battery, none (treated as battery), ac, so only two
    // real changes happen: to battery and back to the adapter.
    served([&] { events.notePowerInformationChanged(); }); // still on the adapter
    served([&] { events.setPowerSource(Source::battery); });
    served([&] { events.notePowerInformationChanged(); });
    served([&] { events.setPowerSource(Source::battery); });
    served([&] { events.setPowerSource(Source::none); }); // no information counts as battery
    served([&] { events.setPowerSource(Source::ac); });
    EXPECT_EQ(activated, (QStringList{QStringLiteral("powerDisconnected"), QStringLiteral("powerConnected")}));
    clock.advance(3s);
    EXPECT_TRUE(sentInOrder({20, 80}));
}

TEST_F(ScheduleTriggersTest, APowerSourceChangedBeforeTheStoreWasMadeFiresNothing)
{
    add(TriggerConfiguration::of(Case::powerDisconnected), QStringLiteral("Night"));
    machine->systemEvents().setPowerSource(SimSystemEvents::PowerSource::battery);
    QCoreApplication::sendPostedEvents();
    // The first store saw the switch to battery and recorded one activation.
    ASSERT_EQ(activated.size(), 1);
    // A store made now starts from battery: only a change from there counts.
    ScheduleStore::setSharedForTesting(nullptr);
    schedules = std::make_unique<ScheduleStore>();
    ScheduleStore::setSharedForTesting(schedules.get());
    machine->systemEvents().notePowerInformationChanged();
    QCoreApplication::sendPostedEvents();
    // The new store's first reading already reports battery, so the notice brings no change and no
    // activation.
    EXPECT_EQ(activated.size(), 1);
}

TEST_F(ScheduleTriggersTest, AppearanceNoticesFireOnlyOnARealChangeNotMadeByAPreset)
{
    add(TriggerConfiguration::of(Case::darkModeOn), QStringLiteral("Night"));
    add(TriggerConfiguration::of(Case::darkModeOff), QStringLiteral("Day"));
    auto& center = platform::DistributedNotificationCenter::shared();
    const QString notice = QStringLiteral("AppleInterfaceThemeChangedNotification");

    // A notice while the appearance stays light (another program's, a repeat) is no event.
    center.post(notice);
    // A bare notice while the appearance stays light must not be taken as an event.
    serveNotices();
    EXPECT_TRUE(activated.isEmpty());
    machine->appearance().changeAppearance(true);
    serveNotices();
    EXPECT_EQ(activated, QStringList{QStringLiteral("darkModeOn")});
    center.post(notice); // still dark
    serveNotices();
    machine->appearance().changeAppearance(false);
    serveNotices();
    EXPECT_EQ(activated, (QStringList{QStringLiteral("darkModeOn"), QStringLiteral("darkModeOff")}));
    clock.advance(3s);
    EXPECT_TRUE(sentInOrder({20, 80}));
    // Cleared so the next part counts only activations caused after this point.
    activated.clear();

    // A preset that turns Dark Mode on fires no dark-mode schedule; a change by the user afterwards does.
    Preset darkPreset;
    darkPreset.name = QStringLiteral("Dark");
    darkPreset.isLegacyPreset = false;
    SavedDisplayState state;
    state.displayName = QStringLiteral("DELL U2720Q");
    state.displayUuid = dellUUID;
    darkPreset.displayState = std::vector{state};
    darkPreset.allDisplaySettings = AllDisplaySettingsState{PresetToggleBehavior::turnOn, std::nullopt, std::nullopt};
    // The preset turns dark mode on; that change must not fire the dark-mode schedule.
    PresetApplication::applyPreset(*store, darkPreset);
    ASSERT_TRUE(machine->appearance().dark());
    serveNotices();
    EXPECT_TRUE(activated.isEmpty()) << "the preset's own change fired nothing";
    machine->appearance().changeAppearance(false);
    serveNotices();
    // A change made by the user after the preset's change still fires.
    EXPECT_EQ(activated, QStringList{QStringLiteral("darkModeOff")});
}

TEST_F(ScheduleTriggersTest, SchedulesThatSwitchTheAppearanceDoNotSetEachOtherOff)
{
    // Dark Mode on runs "Light", which turns it off; off runs "Dark", which turns it on.
    const auto switching = [](const QString& name, PresetToggleBehavior dark) {
        Preset p;
        p.name = name;
        p.isLegacyPreset = false;
        SavedDisplayState state;
        state.displayName = QStringLiteral("DELL U2720Q");
        state.displayUuid = dellUUID;
        p.displayState = std::vector{state};
        p.allDisplaySettings = AllDisplaySettingsState{dark, std::nullopt, std::nullopt};
        return p;
    };
    ASSERT_EQ(presets.addPreset(switching(QStringLiteral("Light"), PresetToggleBehavior::turnOff)), PresetStoreResult::done);
    ASSERT_EQ(presets.addPreset(switching(QStringLiteral("Dark"), PresetToggleBehavior::turnOn)), PresetStoreResult::done);
    add(TriggerConfiguration::of(Case::darkModeOn), QStringLiteral("Light"));
    add(TriggerConfiguration::of(Case::darkModeOff), QStringLiteral("Dark"));

    machine->appearance().changeAppearance(true); // the user
    serveNotices();
    EXPECT_EQ(activated, QStringList{QStringLiteral("darkModeOn")});
    clock.advance(3s); // "Light" turns it off again
    // Running "Light" switched the appearance back to light, which could have started "Dark" and
    // begun a loop.
    EXPECT_FALSE(machine->appearance().dark());
    serveNotices();
    clock.advance(3s);
    EXPECT_EQ(activated, QStringList{QStringLiteral("darkModeOn")}) << "turning it off fired nothing";
    // One recorded switch, to light, made by "Light"; "Dark" never ran.
    EXPECT_EQ(machine->appearance().appearanceSwitches(), std::vector<bool>{false});
}

// Over 500 time schedules, a change arms (and logs) only the schedule whose time changed: a new one, one
// switched on, one given another time. Others keep their tasks, which fire with the record as it is now.
TEST_F(ScheduleTriggersTest, AChangeArmsAndLogsOnlyTheScheduleWhoseTimeChanged)
{
    const QDate saturday(2026, 1, 3);
    advanceTo(saturday, QTime(12, 0));
    const QString armedLine = QStringLiteral("[Schedules] setup timed schedule: ");
    const auto linesArmed = [&](const std::function<void()>& change) {
        testing::internal::CaptureStdout();
        change();
        return QString::fromStdString(testing::internal::GetCapturedStdout()).count(armedLine);
    };
    // 500 stored schedules, early on Sundays only: none of them is due while the test runs.
    std::vector<Schedule> bulk;
    QJsonArray stored;
    for (int i = 0; i < 500; ++i) {
        // Hours 0 to 5 and minutes 0 to 59 on Sundays only, so none is due between Saturday 12:00
        // and 14:00.
        bulk.push_back({QUuid::createUuid(), ScheduleTrigger::time, at(i % 6, i % 60, {1}), QStringLiteral("Evening"), true});
        stored.append(bulk.back().toJson());
    }
    ScheduleStore::setSharedForTesting(nullptr);
    schedules.reset();
    // The list is written to the defaults before the new store is made, so the store loads all 500
    // at creation.
    platform::DefaultsDomain::standard().setObject(QStringLiteral("com_lumivo_schedules"), QJsonDocument(stored).toJson(QJsonDocument::Compact));
    schedules = std::make_unique<ScheduleStore>();
    ScheduleStore::setSharedForTesting(schedules.get());
    EXPECT_EQ(linesArmed([&] { schedules->setupTimedSchedules(); }), 500) << "armed at launch";
    // Each schedule added is armed once, when it is added.
    EXPECT_EQ(linesArmed([&] {
                  for (int i = 0; i < 5; ++i)
                      add(at(i, 0, {1}), QStringLiteral("Evening"));
              }),
              5);
    ASSERT_EQ(schedules->activeTaskCount(), 505u);
    for (int i = 0; i < 5; ++i)
        ASSERT_TRUE(schedules->deleteSchedule(schedules->schedules().back().id));
    ASSERT_EQ(schedules->activeTaskCount(), 500u);
    Schedule one = add(at(13, 0, everyDay), QStringLiteral("Day"));

    // Each returned change keeps its own copy of the schedule, so later edits to the locals do not
    // alter it.
    const auto update = [&](const Schedule& s) { return [&, s] { ASSERT_TRUE(schedules->updateSchedule(s)); }; };
    Schedule off = one;
    off.isEnabled = false;
    Schedule otherPreset = one;
    otherPreset.presetId = QStringLiteral("Night");
    Schedule later = otherPreset;
    later.triggerConfiguration = at(14, 0, everyDay);
    // Schedule 7 of the bulk turned into a lock schedule, so its timed task must be dropped.
    Schedule locked = bulk[7];
    locked.trigger = ScheduleTrigger::lock;
    locked.triggerConfiguration = TriggerConfiguration::of(Case::lock);
    const struct {
        const char* what;
        std::function<void()> change;
        int armed;
        size_t tasks;
    } cases[] = {
        {"switched off", update(off), 0, 500},
        {"switched on", update(one), 1, 501},
        {"another preset", update(otherPreset), 0, 501},
        {"another time", update(later), 1, 501},
        {"no longer timed", update(locked), 0, 500},
        {"a lock schedule added", [&] { add(TriggerConfiguration::of(Case::lock), QStringLiteral("Day")); }, 0, 500},
        {"one deleted", [&] { ASSERT_TRUE(schedules->deleteSchedule(bulk[8].id)); }, 0, 499},
        {"the list saved again", [&] { ASSERT_TRUE(schedules->saveSchedules()); }, 0, 499},
        {"armed at launch", [&] { schedules->setupTimedSchedules(); }, 0, 499},
    };
    // Worked through in order: disabling drops to 500 tasks, enabling rearms to 501, changing only
    // the preset arms nothing, changing the time rearms once, making a schedule non-timed leaves
    // 500, a lock schedule adds no task, a deletion leaves 499, and neither saving again nor
    // setting up again arms anything.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(linesArmed(c.change), c.armed);
        EXPECT_EQ(schedules->activeTaskCount(), c.tasks);
    }
    // The schedule kept its task through the change of preset and fires with the new one, at its new time.
    brightnessSent();
    advanceTo(saturday, QTime(13, 0));
    // Nothing at the old time of 13:00, since the task moved to 14:00.
    EXPECT_TRUE(brightnessSent().isEmpty());
    advanceTo(saturday, QTime(14, 0));
    // 20 is Night's level, the preset the schedule was switched to.
    EXPECT_EQ(brightnessSent(), QList<int>{20});
}
