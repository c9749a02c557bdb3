/*
 * Exercises the automation service's preset, schedule and sync commands against the stores and
 * simulated displays that PresetStoresTest prepares. Each test drives `service` and then checks up
 * to three effects: the brightness levels sent to the displays, the `sent` list of reported
 * commands as source and command text, and the stores as read back. A fresh ScheduleStore stands
 * in for a restart. Delayed activations wait on the fake `clock`, so a test advances it to fire
 * them. Thrown service errors come back as message text through errorOf, and an empty string means
 * success.
 */
#include "TestSupport.h"
#include "AutomationTestSupport.h"

#include "automation/LumivoService.h"
#include "core/DDC.h"
#include "core/SettingsKeys.h"
#include "core/TelemetryStore.h"
#include "platform/Defaults.h"
#include "platform/Screens.h"
#include "platform/sim/SimMonitor.h"
#include "presets/PresetStore.h"
#include "presets/ScheduleStore.h"

#include <QJsonArray>
#include <QJsonDocument>

#include <cmath>
#include <limits>

using namespace std::chrono_literals;
using namespace testing_support;
using namespace automation_testing;
using Source = LumivoService::Source;

namespace {

// Adds one helper on top of the preset-store fixture and keeps the process-wide service at hand.
// The presets the tests activate, such as Evening and Night, come from the base fixture.
class PresetScheduleServiceTest : public PresetStoresTest {
protected:
    // Stores an enabled schedule with a lock trigger for the given UUID text and preset name.
    // EXPECT_TRUE records a failed add but lets the test go on, and the returned copy lets a
    // caller compare it.
    Schedule addSchedule(const QString& id, const QString& preset)
    {
        const Schedule s{QUuid::fromString(id), ScheduleTrigger::lock, TriggerConfiguration::of(TriggerConfiguration::Case::lock), preset, true};
        EXPECT_TRUE(schedules->addSchedule(s));
        return s;
    }

    // Bound once per fixture object, so every test talks to the same shared instance rather than a
    // private one.
    LumivoService& service = LumivoService::shared();
};

} // namespace

// A name lookup ignores case but nothing else: a leading space makes it a different name, and the
// error echoes the text exactly as given. Only the successful call adds an entry to `sent`.
TEST_F(PresetScheduleServiceTest, PresetsAreFoundIgnoringCaseAndAppliedNow)
{
    service.activatePreset(QStringLiteral("EVENING"), Source::cli);
    // With no delay the preset is applied before the call returns, so the level of 30 is already
    // sent.
    EXPECT_EQ(brightnessSent(), QList<int>{30});
    EXPECT_EQ(sent, QStringList{QStringLiteral("cli activate_preset")});

    EXPECT_EQ(errorOf([&] { service.activatePreset(QStringLiteral("Morning"), Source::cli); }), QStringLiteral("Preset not found: Morning"));
    EXPECT_EQ(errorOf([&] { service.activatePreset(QStringLiteral(" Evening"), Source::cli); }), QStringLiteral("Preset not found:  Evening"))
        << "the whole name, untrimmed";
    EXPECT_EQ(sent.size(), 1) << "a failure reports nothing";
}

// Asking for a display to power off needs the power-off warning accepted first. An automation
// request has no one to show a dialog to, so the whole preset is refused with an error. The dimmed
// display is not applied while the other is skipped.
TEST_F(PresetScheduleServiceTest, APowerOffNobodyAcceptedRefusesThePresetInsteadOfAnsweringSuccess)
{
    Preset lightsOut;
    lightsOut.name = QStringLiteral("Lights Out");
    lightsOut.isLegacyPreset = false;
    SavedDisplayState dim;
    dim.displayUuid = QStringLiteral("9E3F52B1-7A4C-4D11-8E2B-5C0D6F1A7B34");
    dim.brightness = 20;
    SavedDisplayState off;
    off.displayUuid = QStringLiteral("C41A0E6D-93B2-4F58-A7D9-2E6B8F03C15A");
    off.shouldPowerOff = true;
    lightsOut.displayState = std::vector<SavedDisplayState>{dim, off};
    ASSERT_EQ(presets.addPreset(lightsOut), PresetStoreResult::done);
    // Cleared here so that the later check of shown alerts sees only what this test causes.
    platform::alerts::clearShownAlerts();
    const QString refused = QStringLiteral("Control not supported: power of LG HDR 4K: the power-off warning has not been accepted");
    // Flushes the display store's pending writes, then counts exact matches of the power-off
    // command built here among simulated monitor 3's writes.
    const auto powerOffsSent = [&] {
        store->drainWrites();
        return simWrites(3).count(hex(DDC::setVCPFeature(0xD6, 5, false)));
    };

    // A request, now or later, cannot show the warning: refused at once, and nothing of the preset applied.
    for (const std::optional<double> delay : {std::optional<double>(), std::optional<double>(2.0)}) {
        // Runs once with no delay and once with 2 s. The 3 s advance afterwards would fire a 2 s
        // timer if one had been armed, so an empty brightness list shows nothing was scheduled.
        const QString error = errorOf([&] {
            if (delay)
                service.activatePreset(QStringLiteral("lights out"), *delay, Source::cli);
            else
                service.activatePreset(QStringLiteral("lights out"), Source::cli);
        });
        EXPECT_EQ(error, refused) << delay.value_or(0);
        clock.advance(3s);
        EXPECT_TRUE(brightnessSent().isEmpty()) << delay.value_or(0);
        EXPECT_EQ(powerOffsSent(), 0);
    }
    EXPECT_TRUE(sent.isEmpty()) << "a refusal reports no command";
    EXPECT_TRUE(platform::alerts::shownAlerts().empty()) << "nobody is there to answer a dialog";

    // Once the warning has been accepted at the screen, the same request powers the display off.
    SettingsKeys::powerOffDisclaimerAccepted().write(true);
    // The lookup is still case-insensitive here. Once the setting is true, the dim display gets 20
    // and exactly one power-off command goes out.
    EXPECT_EQ(errorOf([&] { service.activatePreset(QStringLiteral("Lights Out"), Source::cli); }), QString());
    EXPECT_EQ(brightnessSent(), QList<int>{20});
    EXPECT_EQ(powerOffsSent(), 1);
}

// A delayed activation takes its copy of the preset when asked, so a later rename and delete
// change nothing about what fires.
TEST_F(PresetScheduleServiceTest, ALaterActivationAppliesThePresetAsItWasWhenAsked)
{
    // The lowercase name finds the stored Night preset and arms a 5-second timer. The report is
    // sent at this point, not when the timer fires.
    service.activatePreset(QStringLiteral("night"), 5.0, Source::appIntent);
    EXPECT_EQ(sent, QStringList{QStringLiteral("app_intent activate_preset")}) << "reported at once";
    // Renamed and then deleted meanwhile: the copy taken now is applied all the same.
    ASSERT_EQ(presets.renamePreset(quick(QStringLiteral("Night"), 10), QStringLiteral("Late")), PresetStoreResult::done);
    ASSERT_EQ(presets.deletePreset(quick(QStringLiteral("Late"), 10)), PresetStoreResult::done);
    // 4999 ms leaves the timer 1 ms short, and the next 1 ms reaches exactly 5 s and fires it.
    // This pins the delay to the millisecond.
    clock.advance(4999ms);
    EXPECT_TRUE(brightnessSent().isEmpty());
    clock.advance(1ms);
    EXPECT_EQ(brightnessSent(), QList<int>{10});
}

// A delay is accepted only when it is finite and from 0 to 86400 inclusive, fractions included.
// NaN, both infinities, negatives and anything past a day are refused, and the message prints the
// value as given.
TEST_F(PresetScheduleServiceTest, OnlyAFiniteDelayOfAtMostADayIsAccepted)
{
    struct Case {
        double delay;
        const char* error; // empty: accepted
    };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    const Case cases[] = {
        {0, ""},
        {86400, ""},
        {0.25, ""},
        {nan, "Invalid value: delay must be between 0 and 86400 seconds, got nan"},
        {inf, "Invalid value: delay must be between 0 and 86400 seconds, got inf"},
        {-inf, "Invalid value: delay must be between 0 and 86400 seconds, got -inf"},
        {-0.5, "Invalid value: delay must be between 0 and 86400 seconds, got -0.5"},
        {86400.5, "Invalid value: delay must be between 0 and 86400 seconds, got 86400.5"},
    };
    // `sent` is cleared per case, so the count below covers only that case: 1 report when
    // accepted, 0 when refused.
    for (const Case& c : cases) {
        sent.clear();
        EXPECT_EQ(errorOf([&] { service.activatePreset(QStringLiteral("Evening"), c.delay, Source::cli); }), QString::fromUtf8(c.error))
            << c.delay;
        // `*c.error` is the first character of the expected message, so a nonzero value means this
        // case expects a refusal.
        EXPECT_EQ(sent.size(), *c.error ? 0 : 1) << c.delay;
    }
    // The refused ones armed nothing: only the three accepted ones apply.
    const size_t pending = clock.pendingCount();
    EXPECT_EQ(pending, 3u);
}

// Presets are listed in store order with their created-on time and a count of saved display
// states, 3 for Edited. Schedules are listed with the trigger's text and the preset name they
// point at.
TEST_F(PresetScheduleServiceTest, PresetsAndSchedulesAreListed)
{
    Preset edited;
    edited.name = QStringLiteral("Edited");
    edited.createdOn = 700000000;
    edited.displayState = std::vector<SavedDisplayState>(3);
    ASSERT_EQ(presets.addPreset(edited), PresetStoreResult::done);
    // Three entries: the two presets the fixture stores, then Edited, which was appended last.
    const std::vector<PresetInfo> list = service.listPresets(Source::cli);
    ASSERT_EQ(list.size(), 3u);
    EXPECT_EQ(list[0], (PresetInfo{QStringLiteral("Evening"), QStringLiteral("Evening"), 650000000.5, 1, true}));
    EXPECT_EQ(list[2], (PresetInfo{QStringLiteral("Edited"), QStringLiteral("Edited"), 700000000, 3, false}));

    EXPECT_TRUE(service.listSchedules(Source::cli).empty());
    const QString id = QStringLiteral("6F1C8E2A-4B7D-4E11-9A3C-2D5E8F0B1A47");
    // This schedule points at a preset name that is not stored. It is still listed as stored, so
    // listing does not check presets.
    addSchedule(id, QStringLiteral("Deleted"));
    addSchedule(QStringLiteral("0B9D3F5E-7A21-4C68-8E4B-1F2A3C4D5E6F"), QStringLiteral("Night"));
    // Each list call reports once under the source given, which gives three reports in call order.
    const std::vector<ScheduleInfo> schedulesListed = service.listSchedules(Source::appIntent);
    ASSERT_EQ(schedulesListed.size(), 2u);
    EXPECT_EQ(schedulesListed[0], (ScheduleInfo{id, QStringLiteral("lock"), QStringLiteral("Deleted"), true}));
    EXPECT_EQ(schedulesListed[1].presetName, QStringLiteral("Night"));
    EXPECT_EQ(sent, (QStringList{QStringLiteral("cli list_presets"), QStringLiteral("cli list_schedules"),
                                 QStringLiteral("app_intent list_schedules")}));
}

// findSchedule takes the full id in any case, with or without braces, or any leading part that
// matches exactly one stored schedule. Surrounding spaces and a lone opening brace are not
// stripped, so those texts miss.
TEST_F(PresetScheduleServiceTest, AScheduleIsNamedByItsIdOrAUniqueLeadingPartOfIt)
{
    const QString id = QStringLiteral("6F1C8E2A-4B7D-4E11-9A3C-2D5E8F0B1A47");
    const QString twin = QStringLiteral("6F1C8E2A-0000-4000-8000-000000000001"); // the same first eight digits
    addSchedule(id, QStringLiteral("Night"));
    struct Case {
        QString text;
        QString error; // empty: finds `id`
    };
    const auto notFound = [](const QString& text) { return QStringLiteral("Schedule not found: ") + text; };
    const Case onlyOne[] = {
        {id, {}},
        {id.toLower(), {}},
        {QStringLiteral("{") + id + QStringLiteral("}"), {}},
        {id.left(8), {}},
        {id.left(8).toLower(), {}},
        {id.left(35), {}},
        {QStringLiteral("6"), {}},
        {QString(), QStringLiteral("Invalid value: the schedule id is empty")}, // not even with only one schedule stored
        {QStringLiteral("0B9D3F5E-7A21-4C68-8E4B-1F2A3C4D5E6F"), notFound(QStringLiteral("0B9D3F5E-7A21-4C68-8E4B-1F2A3C4D5E6F"))},
        {id + QStringLiteral(" "), notFound(id + QStringLiteral(" "))},
        {QStringLiteral(" ") + id.left(8), notFound(QStringLiteral(" ") + id.left(8))},
        {QStringLiteral("{") + id, notFound(QStringLiteral("{") + id)},
    };
    for (const Case& c : onlyOne) {
        // When findSchedule throws, errorOf returns the message and the id check inside the lambda
        // is never reached.
        const QString error = errorOf([&] { EXPECT_EQ(service.findSchedule(c.text).id, QUuid::fromString(id)); });
        EXPECT_EQ(error, c.error) << c.text.toStdString();
    }

    // The twin differs only after the hyphen. Prefixes of up to 9 characters ("6F1C8E2A-") match
    // both, and the 10th character, 4 against 0, tells them apart. An ambiguous match is an error
    // that names the count.
    addSchedule(twin, QStringLiteral("Evening"));
    const Case two[] = {
        {id.left(10), {}},
        {id, {}},
        {id.left(9), notFound(id.left(9) + QStringLiteral(" (ambiguous, matches 2 schedules)"))},
        {id.left(8), notFound(id.left(8) + QStringLiteral(" (ambiguous, matches 2 schedules)"))},
        {QStringLiteral("6f1c"), notFound(QStringLiteral("6f1c (ambiguous, matches 2 schedules)"))},
        {QString(), QStringLiteral("Invalid value: the schedule id is empty")},
    };
    for (const Case& c : two) {
        const QString error = errorOf([&] { EXPECT_EQ(service.findSchedule(c.text).id, QUuid::fromString(id)); });
        EXPECT_EQ(error, c.error) << c.text.toStdString();
    }
    EXPECT_TRUE(sent.isEmpty()) << "finding reports nothing";

    // A lower-cased 10-character prefix selects only the first schedule. The change reaches
    // storage, as the fresh ScheduleStore shows, and it is reported as control_center
    // disable_schedule.
    service.setScheduleEnabled(id.left(10).toLower(), false, Source::controlCenter);
    EXPECT_FALSE(schedules->schedule(QUuid::fromString(id))->isEnabled);
    EXPECT_FALSE(ScheduleStore().schedule(QUuid::fromString(id))->isEnabled) << "stored";
    EXPECT_TRUE(schedules->schedule(QUuid::fromString(twin))->isEnabled);
    EXPECT_EQ(sent, QStringList{QStringLiteral("control_center disable_schedule")});
    // An ambiguous prefix and empty text both throw before anything is written.
    for (const QString& text : {id.left(8), QString()}) {
        EXPECT_FALSE(errorOf([&] { service.setScheduleEnabled(text, false, Source::cli); }).isEmpty()) << text.toStdString();
        EXPECT_TRUE(schedules->schedule(QUuid::fromString(twin))->isEnabled) << "refused: nothing changes";
    }
}

// A schedule the disk refuses to store stays as stored: the error says why, and every later answer,
// here and after a restart, is the stored schedule.
TEST_F(PresetScheduleServiceTest, AScheduleChangeThatCannotBeStoredIsAnErrorThatSaysWhy)
{
    const QString id = QStringLiteral("6F1C8E2A-4B3D-4E5F-8A9B-0C1D2E3F4A5B");
    addSchedule(id, QStringLiteral("Evening"));
    sent.clear();
    {
        // While `full` lives, writes to storage fail with no space left. Disabling is refused with
        // that reason, and listing with the untracked source still shows the schedule enabled.
        FullDisk full;
        EXPECT_EQ(errorOf([&] { service.setScheduleEnabled(id.left(8), false, Source::cli); }),
                  QStringLiteral("The schedules could not be saved: no space left on device"));
        // Enabling what is enabled stores nothing, so nothing is refused.
        EXPECT_EQ(errorOf([&] { service.setScheduleEnabled(id.left(8), true, Source::cli); }), QString());
        const std::vector<ScheduleInfo> listed = service.listSchedules(Source::untracked);
        ASSERT_EQ(listed.size(), 1u);
        EXPECT_TRUE(listed.front().isEnabled);
    }
    // After the scope ends, the shared store and a fresh one both read the schedule as enabled.
    // The one report is the no-op enable, which succeeded.
    EXPECT_TRUE(schedules->schedule(QUuid::fromString(id))->isEnabled);
    EXPECT_TRUE(ScheduleStore().schedule(QUuid::fromString(id))->isEnabled) << "after a restart too";
    EXPECT_EQ(sent, QStringList{QStringLiteral("cli enable_schedule")}) << "a refusal reports nothing";
}

// Stored preset and schedule values that are not lists make every path that reads them throw a
// "cannot be read" error. No timer is armed, nothing is reported, and the raw stored values stay
// as they were.
TEST_F(PresetScheduleServiceTest, StoredListsThatCannotBeReadAreAnErrorAndStayAsTheyAre)
{
    const QVariant unreadable = QStringLiteral("not a list");
    platform::DefaultsDomain& defaults = SettingsKeys::presets().store();
    ASSERT_TRUE(defaults.setObject(SettingsKeys::presets().name(), unreadable));
    ASSERT_TRUE(defaults.setObject(SettingsKeys::schedules().name(), unreadable));
    // A fresh ScheduleStore loads the unreadable value and is made the shared one. The Restore
    // guard puts the fixture's store back on every way out, including an early return from a
    // failed ASSERT.
    ScheduleStore fresh;
    ScheduleStore::setSharedForTesting(&fresh);
    struct Restore {
        ScheduleStore* back;
        ~Restore() { ScheduleStore::setSharedForTesting(back); }
    } restore{schedules.get()};

    const QString presetsError = QStringLiteral("The stored presets cannot be read; they are kept as they are.");
    const QString schedulesError = QStringLiteral("The stored schedules cannot be read; they are kept as they are.");
    EXPECT_EQ(errorOf([&] { service.listPresets(Source::cli); }), presetsError);
    EXPECT_EQ(errorOf([&] { service.activatePreset(QStringLiteral("Evening"), Source::cli); }), presetsError);
    EXPECT_EQ(errorOf([&] { service.activatePreset(QStringLiteral("Evening"), 5.0, Source::cli); }), presetsError);
    EXPECT_EQ(errorOf([&] { service.listSchedules(Source::cli); }), schedulesError);
    EXPECT_EQ(errorOf([&] { service.findSchedule(QStringLiteral("6F1C8E2A")); }), schedulesError);
    EXPECT_EQ(errorOf([&] { service.setScheduleEnabled(QStringLiteral("6F1C8E2A"), true, Source::cli); }), schedulesError);

    EXPECT_TRUE(brightnessSent().isEmpty());
    EXPECT_EQ(clock.pendingCount(), 0u);
    EXPECT_TRUE(sent.isEmpty()) << "a refusal reports nothing";
    // The raw stored objects still equal the bad value, so no read path overwrote it with an empty
    // list.
    EXPECT_EQ(defaults.storedObject(SettingsKeys::presets().name()), unreadable);
    EXPECT_EQ(defaults.storedObject(SettingsKeys::schedules().name()), unreadable);
}

// Sync status starts empty. Enabling by a lower-case name reports the display's stored name and
// UUID. Enabling again while sync is on moves or keeps the host without toggling it off. An
// unknown name throws and leaves the host as it was. syncStatus with the untracked source reports
// nothing.
TEST_F(PresetScheduleServiceTest, SyncIsReportedStartedAndStopped)
{
    EXPECT_EQ(service.syncStatus(Source::cli), SyncInfo{});
    service.enableSync(DisplayIdentifier::byName(QStringLiteral("dell u2720q")), Source::cli);
    const SyncInfo on{true, QStringLiteral("DELL U2720Q"), QStringLiteral("9E3F52B1-7A4C-4D11-8E2B-5C0D6F1A7B34")};
    EXPECT_EQ(service.syncStatus(Source::untracked), on);
    // Asked again for the host, sync stays on rather than toggling off, and the others take its levels
    // again, as the Shortcuts action does.
    brightnessSent(3);
    lg->setBrightness(20);
    EXPECT_EQ(brightnessSent(3), QList<int>{20});
    // Index 0 is the host already synced. Sync stays on it, and the other display is set back to
    // the host's brightness.
    service.enableSync(DisplayIdentifier::byIndex(0), Source::appIntent);
    EXPECT_EQ(store->syncedDisplay(), dell);
    EXPECT_EQ(brightnessSent(3), QList<int>{dell->brightness()});
    EXPECT_EQ(lg->brightness(), dell->brightness());
    // Index 1 moves the host to the other display rather than turning sync off.
    service.enableSync(DisplayIdentifier::byIndex(1), Source::cli);
    EXPECT_EQ(store->syncedDisplay(), lg);
    EXPECT_EQ(errorOf([&] { service.enableSync(DisplayIdentifier::byName(QStringLiteral("Nope")), Source::cli); }),
              QStringLiteral("Display not found: name 'Nope'"));
    EXPECT_EQ(store->syncedDisplay(), lg);
    service.disableSync(Source::cli);
    EXPECT_FALSE(store->syncedDisplay());
    EXPECT_EQ(service.syncStatus(Source::cli), SyncInfo{});
    EXPECT_EQ(sent, (QStringList{QStringLiteral("cli get_sync_status"), QStringLiteral("cli enable_sync"),
                                 QStringLiteral("app_intent enable_sync"), QStringLiteral("cli enable_sync"),
                                 QStringLiteral("cli disable_sync"), QStringLiteral("cli get_sync_status")}));
}

// Two presets stored before names were compared without their invisible characters: each is still found,
// and applied, by its exact name.
TEST_F(PresetScheduleServiceTest, APresetStoredWithAnInvisibleCharacterIsFoundByItsExactName)
{
    QJsonArray list;
    // Rebuilds the stored list from the current presets plus one whose name ends in a zero-width
    // space. It is written as compact JSON under the raw defaults key, so the store's own name
    // checks on adding are not involved.
    const auto stored = presets.loadPresets();
    for (const Preset& p : *stored)
        list.append(p.toJson());
    list.append(quick(QStringLiteral(u"Night\u200B"), 20).toJson());
    platform::DefaultsDomain::standard().setObject(QStringLiteral("com_quenmark_lumivo_presets"),
                                                   QJsonDocument(list).toJson(QJsonDocument::Compact));
    ASSERT_EQ(presets.loadPresets()->size(), 3u);

    // The exact name with the invisible character picks the new preset at 20, while plain Night
    // still finds the old one at 10, so an exact match comes first.
    service.activatePreset(QStringLiteral(u"Night\u200B"), Source::cli);
    EXPECT_EQ(brightnessSent(), QList<int>{20});
    service.activatePreset(QStringLiteral("Night"), Source::cli);
    EXPECT_EQ(brightnessSent(), QList<int>{10});
    // No stored name is EVENING plus a zero-width space, yet Evening at 30 is applied. Failing an
    // exact match, the lookup ignores both case and the invisible character.
    service.activatePreset(QStringLiteral(u"EVENING\u200B"), Source::cli);
    EXPECT_EQ(brightnessSent(), QList<int>{30});
}
