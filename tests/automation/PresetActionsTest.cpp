/*
 * Tests the automation actions for presets, schedules and display sync as one ActionRuntime serves
 * them. It covers the entity lists and lookups, activating a preset now or after a delay,
 * switching schedules on and off, enabling and disabling sync, and when setting actions answer.
 * The fixture registers the display and preset actions into one runtime. The tests then drive it
 * through `run` or `runtime.perform` and check each outcome's result and error, the usage signals
 * collected in `sent`, and the levels the simulated DELL and LG are sent or hold. The `dell`,
 * `lg`, `presets`, `schedules`, `clock`, `machine` and `store` the tests use come with
 * PresetStoresTest and the test-support headers.
 */
#include "TestSupport.h"
#include "AutomationTestSupport.h"

#include "automation/ActionRuntime.h"
#include "automation/DisplayActions.h"
#include "automation/DisplayEntity.h"
#include "automation/PresetActions.h"
#include "core/DisplayPreferences.h"

#include <cmath>
#include <limits>

using namespace std::chrono_literals;
using namespace testing_support;
using namespace automation_testing;

namespace {

// Identifiers are kept in upper case. SchedulesAsEntities shows the lower-cased evening identifier
// matching nothing.
const QString eveningSchedule = QStringLiteral("6F1C8E2A-4B7D-4E11-9A3C-2D5E8F0B1A47");
const QString orphanSchedule = QStringLiteral("0B9D3F5E-7A21-4C68-8E4B-1F2A3C4D5E6F");
const QString timeSchedule = QStringLiteral("A1B2C3D4-E5F6-4711-8899-AABBCCDDEEFF");

// A fresh runtime per test, with both action sets in it. The sync and level cases need the display
// actions as well as the preset ones.
class PresetActionsTest : public PresetStoresTest {
protected:
    void SetUp() override
    {
        PresetStoresTest::SetUp();
        // Display actions are registered too: SetBrightness and SetVolume run here, and the sync
        // source options list display entities.
        registerDisplayActions(runtime);
        registerPresetActions(runtime);
    }
    // Three schedules for the schedule tests: an enabled lock trigger named "Evening", an enabled
    // monitor-connected trigger with an empty monitor list named "Deleted", and a disabled 7:30
    // time trigger named "Night". A failed ASSERT here returns only from this helper, as gtest
    // does for fatal failures in void helpers, so the calling test goes on.
    void addSchedules()
    {
        using C = TriggerConfiguration::Case;
        ASSERT_TRUE(schedules->addSchedule({QUuid::fromString(eveningSchedule), ScheduleTrigger::lock, TriggerConfiguration::of(C::lock),
                                            QStringLiteral("Evening"), true}));
        ASSERT_TRUE(schedules->addSchedule({QUuid::fromString(orphanSchedule), ScheduleTrigger::monitorConnected,
                                            TriggerConfiguration::monitorConnected({}), QStringLiteral("Deleted"), true}));
        ASSERT_TRUE(schedules->addSchedule({QUuid::fromString(timeSchedule), ScheduleTrigger::time,
                                            TriggerConfiguration::at({7, 30, {}}), QStringLiteral("Night"), false}));
    }
    // Subtitles in entity order, so a whole list can be compared in one expectation.
    static QStringList subtitles(const std::vector<ActionEntity>& entities)
    {
        QStringList list;
        for (const ActionEntity& e : entities)
            list.append(e.subtitle);
        return list;
    }
    // The entity identifier DisplayEntity::make gives a display; the sync and level actions take
    // this same string as `sourceDisplay` or in `displays`.
    static QString idOf(const DisplayPtr& display) { return DisplayEntity::make(*display).id; }

    ActionRuntime runtime;
};

} // namespace

TEST_F(PresetActionsTest, PresetsAsEntities)
{
    // "Edited" carries one default saved state and "Emptied" none. This checks the subtitle count,
    // including the plural for zero.
    Preset edited;
    edited.name = QStringLiteral("Edited");
    edited.createdOn = 700000000;
    edited.displayState = std::vector<SavedDisplayState>(1);
    ASSERT_EQ(presets.addPreset(edited), PresetStoreResult::done);
    Preset emptied = edited;
    emptied.name = QStringLiteral("Emptied");
    emptied.displayState = std::vector<SavedDisplayState>{};
    ASSERT_EQ(presets.addPreset(emptied), PresetStoreResult::done);

    const QString type = QStringLiteral("PresetEntity");
    const std::vector<ActionEntity> all = runtime.suggestedEntities(type);
    // The base fixture's presets come first, then the two added here in the order they were added.
    EXPECT_EQ(ids(all), (QStringList{QStringLiteral("Evening"), QStringLiteral("Night"), QStringLiteral("Edited"), QStringLiteral("Emptied")}));
    EXPECT_EQ(titles(all), ids(all));
    EXPECT_EQ(subtitles(all), (QStringList{QStringLiteral("1 display"), QStringLiteral("1 display"), QStringLiteral("1 display"),
                                           QStringLiteral("0 displays")}));
    ASSERT_EQ(all.size(), 4u);
    // The base fixture's first preset reports isLegacy true. "Edited", built here without setting
    // the flag, reports false.
    EXPECT_TRUE(all[0].properties.value(QStringLiteral("isLegacy")).toBool()) << "older format without the flag";
    EXPECT_FALSE(all[2].properties.value(QStringLiteral("isLegacy")).toBool());

    // Looked up by name: the store's order, each once, exact names only.
    EXPECT_EQ(ids(runtime.entities(type, {QStringLiteral("Edited"), QStringLiteral("Gone"), QStringLiteral("Evening"),
                                          QStringLiteral("Edited"), QStringLiteral("night")})),
              (QStringList{QStringLiteral("Evening"), QStringLiteral("Edited")}));
    // The preset parameter of ActivatePreset offers exactly the suggested list, order included.
    EXPECT_EQ(ids(runtime.options(QStringLiteral("ActivatePreset"), QStringLiteral("preset"), {})), ids(all));

    // What the get action returns is the query's list, with its usage signal.
    const ActionOutcome got = run(runtime, QStringLiteral("GetPresets"), {});
    ASSERT_TRUE(got.succeeded());
    const auto* returned = std::get_if<std::vector<ActionEntity>>(&got.result);
    ASSERT_TRUE(returned);
    EXPECT_EQ(ids(*returned), ids(all));
    EXPECT_EQ(subtitles(*returned), subtitles(all));
    // Only the usage signal of GetPresets itself is sent. Listing presets does not signal once per
    // preset.
    EXPECT_EQ(sent, QStringList{QStringLiteral("app_intent list_presets")}) << "the query itself reports nothing";

    // Every stored preset is deleted, the base fixture's too, to check the empty case. There are
    // no suggestions, yet GetPresets still runs and sends its signal.
    const std::vector<Preset> stored = presets.loadPresets().value_or(std::vector<Preset>{});
    for (const Preset& p : stored)
        ASSERT_EQ(presets.deletePreset(p), PresetStoreResult::done);
    sent.clear();
    EXPECT_TRUE(runtime.suggestedEntities(type).empty());
    const ActionOutcome none = run(runtime, QStringLiteral("GetPresets"), {});
    EXPECT_TRUE(ids(none.result).isEmpty());
    EXPECT_EQ(sent, QStringList{QStringLiteral("app_intent list_presets")});
}

TEST_F(PresetActionsTest, SchedulesAsEntities)
{
    const QString type = QStringLiteral("ScheduleEntity");
    // Before addSchedules the store has no schedule, so there is nothing to suggest.
    EXPECT_TRUE(runtime.suggestedEntities(type).empty());
    addSchedules();

    const std::vector<ActionEntity> all = runtime.suggestedEntities(type);
    // Identifiers are the schedules' UUID strings, in the order addSchedules stored them.
    EXPECT_EQ(ids(all), (QStringList{eveningSchedule, orphanSchedule, timeSchedule}));
    EXPECT_EQ(titles(all), (QStringList{QStringLiteral("Evening"), QStringLiteral("Deleted"), QStringLiteral("Night")}))
        << "a schedule whose preset is gone keeps its name";
    // Each subtitle is the trigger's raw name, a bullet, then Enabled or Disabled from the stored
    // flag.
    EXPECT_EQ(subtitles(all), (QStringList{QString::fromUtf8("lock \u2022 Enabled"), QString::fromUtf8("monitorConnected \u2022 Enabled"),
                                           QString::fromUtf8("time \u2022 Disabled")}));

    // The lookup returns the stored order, not the request order. The duplicate collapses to one
    // entry, and the lower-case identifier finds nothing.
    EXPECT_EQ(ids(runtime.entities(type, {timeSchedule, eveningSchedule, eveningSchedule.toLower()})),
              (QStringList{eveningSchedule, timeSchedule}))
        << "stored order, upper-case identifiers";
    EXPECT_EQ(ids(runtime.options(QStringLiteral("EnableSchedule"), QStringLiteral("schedule"), {})), ids(all));

    const ActionOutcome got = run(runtime, QStringLiteral("GetSchedules"), {});
    const auto* returned = std::get_if<std::vector<ActionEntity>>(&got.result);
    ASSERT_TRUE(returned);
    EXPECT_EQ(ids(*returned), ids(all));
    EXPECT_EQ(subtitles(*returned), subtitles(all));
    ASSERT_EQ(returned->size(), 3u);
    // The get action's entity for the orphan schedule carries the same properties as the query's.
    EXPECT_EQ((*returned)[1].properties, all[1].properties);
    EXPECT_EQ(sent, QStringList{QStringLiteral("app_intent list_schedules")});
}

TEST_F(PresetActionsTest, QueriesAskedElsewhereAreAnsweredFromTheMainThread)
{
    addSchedules();
    std::vector<ActionEntity> presetList, scheduleList;
    // Both queries are asked off the main thread. The lists still come back filled, and no usage
    // signal is sent, unlike the Get actions.
    askFromAnotherThread([&] {
        presetList = runtime.entities(QStringLiteral("PresetEntity"), {QStringLiteral("Night")});
        scheduleList = runtime.suggestedEntities(QStringLiteral("ScheduleEntity"));
    });
    EXPECT_EQ(ids(presetList), QStringList{QStringLiteral("Night")});
    EXPECT_EQ(scheduleList.size(), 3u);
    EXPECT_TRUE(sent.isEmpty());
}

TEST_F(PresetActionsTest, ActivatingAPreset)
{
    // NaN and infinity go in as delays to check that they are refused like any number out of
    // range.
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    struct Case {
        const char* preset;
        std::optional<double> delay; // none: the default
        QString error;
        QList<int> now;   // DELL brightness sent at once
        QList<int> later; // and once the delay ran out
    };
    // Error text for a preset name that no stored preset matches.
    const QString notFound = QStringLiteral("The specified preset could not be found.");
    // The refusal quotes the delay as the action prints it, for example "nan", "-1" or "3600.5".
    const auto refused = [](const char* got) { return QStringLiteral("Invalid value: delay must be between 0 and 3600 seconds, got %1").arg(QString::fromLatin1(got)); };
    // Evening sends 30 to the DELL and Night sends 10. No delay or a delay of 0 applies at once. A
    // positive delay, up to and including 3600, leaves one pending task on the clock.
    const std::vector<Case> cases{
        {"Evening", std::nullopt, {}, {30}, {}},
        {"Night", 0.0, {}, {10}, {}},
        {"Evening", 2.5, {}, {}, {30}},
        {"Night", 3600.0, {}, {}, {10}},
        // Kept under another letter case, the name still finds the preset.
        {"night", 0.0, {}, {10}, {}},
        // Deleted since the shortcut was made: refused before any wait.
        {"Morning", 0.0, notFound, {}, {}},
        {"Morning", 2.5, notFound, {}, {}},
        // Numbers that are no wait the editor could offer never run the preset at once.
        {"Evening", nan, refused("nan"), {}, {}},
        {"Evening", inf, refused("inf"), {}, {}},
        {"Evening", -1.0, refused("-1"), {}, {}},
        {"Evening", 3600.5, refused("3600.5"), {}, {}},
    };
    for (const Case& c : cases) {
        // A missing delay shows as -99 in the trace.
        const std::string what = std::string(c.preset) + " " + std::to_string(c.delay.value_or(-99));
        // The dropped brightnessSent results keep earlier sends out of this case. The DELL starts
        // each case at 50, a level neither preset sets, so the preset's send always shows.
        brightnessSent();
        dell->setBrightness(50);
        brightnessSent();
        sent.clear();
        QVariantMap parameters{{QStringLiteral("preset"), QString::fromLatin1(c.preset)}};
        if (c.delay)
            parameters.insert(QStringLiteral("delay"), *c.delay);
        const ActionOutcome outcome = run(runtime, QStringLiteral("ActivatePreset"), parameters);
        EXPECT_FALSE(outcome.refused) << what;
        EXPECT_EQ(outcome.error.value_or(QString()), c.error) << what;
        // The usage signal is sent only when the action succeeds. A refused delay or an unknown
        // preset sends none.
        EXPECT_EQ(sent, c.error.isEmpty() ? QStringList{QStringLiteral("app_intent activate_preset")} : QStringList()) << what;
        EXPECT_EQ(brightnessSent(), c.now) << what;
        // Only a delayed activation leaves a task waiting on the test clock.
        EXPECT_EQ(clock.pendingCount(), c.later.isEmpty() ? 0u : 1u) << what;
        if (!c.later.isEmpty()) {
            // For 2.5 s the clock first moves 2499 ms and nothing may be sent, then 1 ms more and
            // the preset's level goes out at the exact deadline.
            clock.advance(std::chrono::duration_cast<platform::Duration>(std::chrono::duration<double>(*c.delay)) - 1ms);
            EXPECT_TRUE(brightnessSent().isEmpty()) << what;
            clock.advance(1ms);
        }
        // For the immediate and refused cases, `later` is empty, so this checks that nothing more
        // was sent.
        EXPECT_EQ(brightnessSent(), c.later) << what;
    }

    // The action is found under "ActivatePresetIntent" too, and it declares itself as
    // "ActivatePreset".
    const ActionDeclaration* activate = runtime.action(QStringLiteral("ActivatePresetIntent"));
    ASSERT_TRUE(activate);
    EXPECT_EQ(activate->name, QStringLiteral("ActivatePreset"));
    // The summary names the preset only; the delay of 5 does not appear in it.
    EXPECT_EQ(runtime.summary(*activate, runtime.parameters(*activate, {{QStringLiteral("preset"), QStringLiteral("Night")},
                                                                         {QStringLiteral("delay"), 5}})),
              QStringLiteral("Activate Night"));
}

TEST_F(PresetActionsTest, SwitchingSchedulesOnAndOff)
{
    addSchedules();
    struct Case {
        const char* action;
        QString schedule;
        QString error;
        bool storedEnabled; // what the schedule is stored as afterwards
        QString signal;
    };
    // A well-formed UUID that was never stored, for the not-found cases.
    const QString gone = QStringLiteral("11111111-2222-4333-8444-555555555555");
    // Each case's stored flag follows from the cases before it. Evening is disabled twice, then
    // enabled; Night, stored disabled, is enabled twice. Every success sends its signal even when
    // nothing changes.
    const std::vector<Case> cases{
        {"DisableSchedule", eveningSchedule, {}, false, QStringLiteral("app_intent disable_schedule")},
        {"DisableSchedule", eveningSchedule, {}, false, QStringLiteral("app_intent disable_schedule")},
        {"EnableSchedule", timeSchedule, {}, true, QStringLiteral("app_intent enable_schedule")},
        // Already on: written again all the same.
        {"EnableSchedule", timeSchedule, {}, true, QStringLiteral("app_intent enable_schedule")},
        {"EnableSchedule", eveningSchedule, {}, true, QStringLiteral("app_intent enable_schedule")},
        // Deleted since the shortcut was made.
        {"EnableSchedule", gone, QStringLiteral("Schedule not found: ") + gone, false, {}},
        {"DisableSchedule", gone, QStringLiteral("Schedule not found: ") + gone, false, {}},
    };
    for (const Case& c : cases) {
        const std::string what = std::string(c.action) + " " + c.schedule.toStdString();
        sent.clear();
        const ActionOutcome outcome = run(runtime, QString::fromLatin1(c.action), {{QStringLiteral("schedule"), c.schedule}});
        EXPECT_FALSE(outcome.refused) << what;
        EXPECT_EQ(outcome.error.value_or(QString()), c.error) << what;
        EXPECT_EQ(sent, c.signal.isEmpty() ? QStringList() : QStringList{c.signal}) << what;
        // The schedule is read through a new ScheduleStore rather than the fixture's `schedules`.
        const auto stored = ScheduleStore().schedule(QUuid::fromString(c.schedule));
        // Exactly the not-found cases have no stored schedule.
        EXPECT_EQ(stored.has_value(), c.error.isEmpty()) << what;
        if (stored) {
            EXPECT_EQ(stored->isEnabled, c.storedEnabled) << what;
        }
    }
    // The orphan schedule was never targeted and stays enabled as addSchedules stored it.
    EXPECT_TRUE(schedules->schedule(QUuid::fromString(orphanSchedule))->isEnabled) << "the others are left alone";

    // The summary uses the schedule's stored name, "Night", not its identifier.
    EXPECT_EQ(runtime.summary(*runtime.action(QStringLiteral("EnableSchedule")),
                              runtime.parameters(*runtime.action(QStringLiteral("EnableSchedule")), {{QStringLiteral("schedule"), timeSchedule}})),
              QStringLiteral("Enable Night"));
}

TEST_F(PresetActionsTest, SyncingDisplays)
{
    // The DELL's preference gets the name "Desk"; the status text below reports the sync host by
    // that name.
    auto record = *DisplayPreferencesStore::shared().preference(*dell);
    record.displayName = QStringLiteral("Desk");
    DisplayPreferencesStore::shared().save(record);
    // Returns the status text, or the error if the action gave none, or "no text" if it gave
    // neither.
    const auto status = [&] {
        const ActionOutcome outcome = run(runtime, QStringLiteral("GetDisplaySyncStatus"), {});
        const QString* text = std::get_if<QString>(&outcome.result);
        return text ? *text : outcome.error.value_or(QStringLiteral("no text"));
    };
    EXPECT_EQ(status(), QStringLiteral("Disabled"));
    // Only the DELL and the LG are offered as sync sources.
    EXPECT_EQ(ids(runtime.options(QStringLiteral("EnableDisplaySync"), QStringLiteral("sourceDisplay"), {})),
              (QStringList{idOf(dell), idOf(lg)}));

    struct Case {
        const char* action;
        QString display; // the source display chosen, if any
        QString error;
        DisplayPtr host; // the sync host afterwards
        QString signal;
    };
    // A display kept in a shortcut and no longer connected.
    const QString unplugged = QStringLiteral("7A0B1C2D-0000-4000-8000-000000000009");
    // The expected host carries over from case to case. The DELL is chosen twice, then the LG. The
    // unplugged display fails and leaves the LG as host with no signal. Disabling twice leaves no
    // host, and both succeed with a signal.
    const std::vector<Case> cases{
        {"EnableDisplaySync", idOf(dell), {}, dell, QStringLiteral("app_intent enable_sync")},
        // Asked for the display that already is the host: sync stays on.
        {"EnableDisplaySync", idOf(dell), {}, dell, QStringLiteral("app_intent enable_sync")},
        {"EnableDisplaySync", idOf(lg), {}, lg, QStringLiteral("app_intent enable_sync")},
        {"EnableDisplaySync", unplugged, QStringLiteral("Display not found: UUID '%1'").arg(unplugged), lg, {}},
        {"DisableDisplaySync", {}, {}, nullptr, QStringLiteral("app_intent disable_sync")},
        // Already off: nothing to stop, and still a success.
        {"DisableDisplaySync", {}, {}, nullptr, QStringLiteral("app_intent disable_sync")},
    };
    for (const Case& c : cases) {
        const std::string what = std::string(c.action) + " " + c.display.toStdString();
        sent.clear();
        QVariantMap parameters;
        // Disable cases pass no `sourceDisplay` at all.
        if (!c.display.isEmpty())
            parameters.insert(QStringLiteral("sourceDisplay"), c.display);
        const ActionOutcome outcome = run(runtime, QString::fromLatin1(c.action), parameters);
        EXPECT_FALSE(outcome.refused) << what;
        EXPECT_EQ(outcome.error.value_or(QString()), c.error) << what;
        EXPECT_EQ(store->syncedDisplay(), c.host) << what;
        EXPECT_EQ(sent, c.signal.isEmpty() ? QStringList() : QStringList{c.signal}) << what;
    }

    sent.clear();
    run(runtime, QStringLiteral("EnableDisplaySync"), {{QStringLiteral("sourceDisplay"), idOf(dell)}});
    EXPECT_EQ(status(), QStringLiteral("Enabled: syncing to Desk"));
    run(runtime, QStringLiteral("DisableDisplaySync"), {});
    EXPECT_EQ(status(), QStringLiteral("Disabled"));
    // Each status query sends its own signal, between the enable and disable signals.
    EXPECT_EQ(sent, (QStringList{QStringLiteral("app_intent enable_sync"), QStringLiteral("app_intent get_sync_status"),
                                 QStringLiteral("app_intent disable_sync"), QStringLiteral("app_intent get_sync_status")}));
}

TEST_F(PresetActionsTest, EnablingSyncForItsHostSendsTheHostsLevelToTheOthersAgain)
{
    run(runtime, QStringLiteral("EnableDisplaySync"), {{QStringLiteral("sourceDisplay"), idOf(dell)}});
    // Enabling sync sends the DELL's 50 to the LG at once.
    EXPECT_EQ(brightnessSent(3), QList<int>{50}) << "the host's level reaches the follower";
    dell->setBrightness(70);
    // This drains the DELL's own send so that only the LG's is checked next.
    brightnessSent(2);
    EXPECT_EQ(brightnessSent(3), QList<int>{70}) << "the follower follows";
    // Changed on its own since, the follower is brought back to the host's level.
    lg->setBrightness(20);
    EXPECT_EQ(brightnessSent(3), QList<int>{20});
    // Enabling sync again with the same host still succeeds, keeps the DELL as host and sends its
    // 70 to the LG again.
    const ActionOutcome outcome = run(runtime, QStringLiteral("EnableDisplaySync"), {{QStringLiteral("sourceDisplay"), idOf(dell)}});
    EXPECT_TRUE(outcome.succeeded());
    EXPECT_EQ(store->syncedDisplay(), dell);
    EXPECT_EQ(brightnessSent(3), QList<int>{70});
}

// A setting action answers once the monitors hold its change, also when it changes them through a preset
// or sync: with the DELL and the LG silent (their transfers held at a gate), nothing is answered, and what
// the monitors hold is read the moment the answer comes. A monitor that fails its write still lets the
// action answer, each action as it answers failures.
TEST_F(PresetActionsTest, SettingActionsAnswerOnceTheMonitorsHoldTheChange)
{
    // The DELL gets 20 from this preset, as the first case's expected {20, 60} shows. The added
    // entry gives the LG (display 3) a level of 60.
    Preset full = quick(QStringLiteral("Full Levels"), 20);
    full.data.push_back({3, QStringLiteral("LG HDR 4K"), DisplayType::external, QStringLiteral("GPU"), 60, std::nullopt, std::nullopt, 0});
    ASSERT_EQ(presets.addPreset(full), PresetStoreResult::done);

    using Levels = std::pair<int, int>; // DELL, LG
    struct Case {
        const char* action;
        QVariantMap parameters;
        uint8_t code;
        Levels before;
        Levels atAnswer;
        bool dellLeads = false; // sync led by the DELL before
        bool lgFails = false;   // the LG takes no write
        QString error = {};
    };
    const QStringList both{idOf(dell), idOf(lg)};
    const QString lgRefused = QStringLiteral("Control not supported: brightness of LG HDR 4K: the monitor did not accept the change");
    // The `before` levels differ from what each action sets, so the change is visible. 0x10 cases
    // read brightness and the 0x62 case reads volume. With the LG failing, the preset and sync
    // answer without error and the LG keeps its earlier level. SetBrightness instead reports the
    // LG by name.
    const std::vector<Case> cases{
        {"ActivatePreset", {{QStringLiteral("preset"), QStringLiteral("Full Levels")}}, 0x10, {66, 66}, {20, 60}},
        {"EnableDisplaySync", {{QStringLiteral("sourceDisplay"), idOf(dell)}}, 0x10, {44, 77}, {44, 44}},
        // Already the host, with the LG changed on its own since: the LG is brought to the host's level again.
        {"EnableDisplaySync", {{QStringLiteral("sourceDisplay"), idOf(dell)}}, 0x10, {44, 77}, {44, 44}, true},
        {"SetBrightness", {{QStringLiteral("displays"), both}, {QStringLiteral("brightness"), 35}}, 0x10, {66, 66}, {35, 35}},
        {"SetVolume", {{QStringLiteral("displays"), both}, {QStringLiteral("volume"), 15}}, 0x62, {40, 40}, {15, 15}},
        // A monitor that takes no write does not hold the answer back: a preset and sync answer as the tool's
        // commands do, a level set on the displays names the one that did not take it.
        {"ActivatePreset", {{QStringLiteral("preset"), QStringLiteral("Full Levels")}}, 0x10, {66, 66}, {20, 66}, false, true},
        {"EnableDisplaySync", {{QStringLiteral("sourceDisplay"), idOf(dell)}}, 0x10, {44, 77}, {44, 77}, false, true},
        {"SetBrightness", {{QStringLiteral("displays"), both}, {QStringLiteral("brightness"), 35}}, 0x10, {66, 66}, {35, 66}, false, true, lgRefused},
    };
    const auto kind = [](uint8_t code) { return code == 0x62 ? PropertyChange::Kind::volume : PropertyChange::Kind::brightness; };
    // The current value each simulated monitor holds for `code`, as a (DELL, LG) pair.
    const auto held = [&](uint8_t code) -> Levels { return {machine->monitor(2)->vcp(code)->current, machine->monitor(3)->vcp(code)->current}; };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.action) + (c.lgFails ? ", the LG failing" : ""));
        LumivoService& service = LumivoService::shared();
        // Sync from the previous case is stopped first. Otherwise setting the DELL's level below
        // would carry it to the LG.
        service.disableSync(LumivoService::Source::untracked);
        const auto setLevel = [&](uint32_t id, int level) {
            EXPECT_EQ(outcomeOf([&] { return service.setProperties({PropertyChange::make(kind(c.code), level)}, DisplayIdentifier::byDisplayID(id),
                                                                     LumivoService::Source::untracked); }),
                      QString());
        };
        // The order matters for the case where the DELL already leads. The DELL is set to 44, sync
        // then copies 44 to the LG, and only then is the LG set to 77 on its own, so it differs
        // from its host.
        setLevel(2, c.before.first);
        if (c.dellLeads) {
            EXPECT_EQ(outcomeOf([&] { return service.enableSync(DisplayIdentifier::byDisplayID(2), LumivoService::Source::untracked); }), QString());
        }
        setLevel(3, c.before.second);
        // Every write finishes before the monitors' levels are compared with `before`.
        settleWrites(*store);
        ASSERT_EQ(held(c.code), c.before);

        // Both monitors answer with a 777 ms latency. Reusing `silent`, the LG is also unplugged
        // only when it must fail, while the DELL keeps just the latency.
        platform::sim::SimFaults silent;
        silent.latencyMs = 777;
        machine->monitor(2)->setFaults(silent);
        silent.unplugged = c.lgFails;
        machine->monitor(3)->setFaults(silent);
        // Transfers that sleep 777 ms wait at this gate until it opens, so the monitors stay
        // silent while the action runs.
        std::optional<GatedClock> gate(std::in_place, clock, std::chrono::milliseconds(777));
        std::optional<ActionOutcome> outcome;
        std::optional<Levels> atAnswer;
        // The callback records what the monitors hold at the moment the action answers, before any
        // later write could change them.
        runtime.perform(QString::fromLatin1(c.action), c.parameters, [&](ActionOutcome o) {
            atAnswer = held(c.code);
            outcome = std::move(o);
        });
        // A transfer has reached the gate, yet no answer may have come.
        EXPECT_TRUE(gate->waitForHeldTransfer());
        EXPECT_FALSE(outcome) << "answered with the monitors still silent";
        gate->open();
        // Once the gate opens, the main loop runs until the action answers.
        EXPECT_TRUE(serveUntil([&] { return outcome.has_value(); }));
        // The gate goes once no transfer can come back to it.
        settleWrites(*store);
        gate.reset();
        // Faults are cleared so that the next case starts with both monitors answering at once.
        machine->monitor(2)->setFaults({});
        machine->monitor(3)->setFaults({});

        // What the monitors held at the answer is the action's final result.
        EXPECT_EQ(atAnswer, std::optional<Levels>(c.atAnswer));
        ASSERT_TRUE(outcome);
        EXPECT_EQ(outcome->error.value_or(QString()), c.error);
        // After every write has settled, the monitors still hold the levels seen at the answer.
        EXPECT_EQ(held(c.code), c.atAnswer) << "and nothing else came after the answer";
    }
}
