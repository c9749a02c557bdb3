/*
 * Tests PresetApplication::applyPreset on simulated machines. Each test checks the DDC writes
 * reaching each monitor, the preset telemetry sent, and what the machine and DisplayStore show
 * afterwards: appearance, Night Shift, True Tone, display modes, arrangement and sync. Quick
 * presets name displays by identifier, with an optional map to UUIDs. Edited presets carry a state
 * per display UUID. Several tests apply the same preset twice and run on both arm64 and x86_64
 * descriptions, so results must not change between activations or architectures. Extra brightness
 * goes through an UltraBrightControl that accepts every display, and telemetry is caught through
 * the TelemetryStore sink.
 */
#include "TestSupport.h"

#include "core/ColorProfileStore.h"
#include "core/DDC.h"
#include "core/InternalDisplayTracker.h"
#include "core/ReferenceModeStore.h"
#include "core/SettingsKeys.h"
#include "core/TelemetryStore.h"
#include "platform/sim/SimConfiguration.h"
#include "platform/sim/SimMonitor.h"
#include "presets/PresetApplication.h"
#include "presets/PresetStore.h"

#include <QSignalSpy>

using namespace testing_support;
using platform::sim::SimMachine;

namespace {

// Same UUIDs as the DELL and LG in connect()'s description, so states and maps keyed by them find
// those two monitors.
const QString dellUUID = QStringLiteral("9E3F52B1-7A4C-4D11-8E2B-5C0D6F1A7B34");
const QString lgUUID = QStringLiteral("C41A0E6D-93B2-4F58-A7D9-2E6B8F03C15A");

// Extra brightness has no simulated facility of its own yet: this one is eligible everywhere and
// records the levels it is given.
class EligibleUltraBright : public UltraBrightControl {
public:
    // Each setLevel call appends display ID and level in call order, so tests can compare the
    // whole sequence.
    std::vector<std::pair<uint32_t, int>> levels;
    bool isEligible(const Display&) override { return true; }
    void setLevel(uint32_t displayID, int level) override { levels.emplace_back(displayID, level); }
};

class PresetApplicationTest : public OwnStoreTest<DisplayStore> {
protected:
    void SetUp() override
    {
        OwnStoreTest::SetUp();
        UltraBrightControl::setSharedForTesting(&ultraBright);
        // Only names starting with preset_ or ending with _toggled are kept, so other telemetry
        // cannot upset the expected lists.
        TelemetryStore::shared().setSink([this](const QString& s, const TelemetryStore::Parameters&) {
            if (s.startsWith(QLatin1String("preset_")) || s.endsWith(QLatin1String("_toggled")))
                sent.append(s);
        });
    }
    void TearDown() override
    {
        // The global domain is reset before the sink and control are cleared, so a dark appearance
        // set by one test does not reach the next.
        global().resetForTesting();
        TelemetryStore::shared().setSink(nullptr);
        UltraBrightControl::setSharedForTesting(nullptr);
        OwnStoreTest::TearDown();
    }

    // The global domain, where the appearance is kept.
    static platform::DefaultsDomain& global() { return platform::DefaultsDomain::named(QStringLiteral("NSGlobalDomain")); }

    // The DELL (2, main) and LG (3, right of it) monitors of an Intel machine, at 50 each, and nothing
    // written yet. The system is light, Night Shift is off and True Tone on.
    DisplayStore& connect()
    {
        useMachine(R"json({"architecture": "x86_64", "appearance": "light", "nightShift": {"enabled": false},
          "trueTone": {"supported": true, "available": true, "enabled": true}, "displays": [
            {"id": 2, "main": true, "vendor": 4268, "model": 41350, "serial": 809058892, "productName": "DELL U2720Q", "ddc": {},
             "uuid": "9E3F52B1-7A4C-4D11-8E2B-5C0D6F1A7B34", "bounds": {"x": 0, "y": 0, "width": 2560, "height": 1440}},
            {"id": 3, "vendor": 7789, "model": 30470, "serial": 264001, "productName": "LG HDR 4K", "ddc": {"alternateInputs": true},
             "uuid": "C41A0E6D-93B2-4F58-A7D9-2E6B8F03C15A", "bounds": {"x": 2560, "y": 0, "width": 1920, "height": 1080}}],
          "displayModes": {
            "2": {"modes": [{"number": 0, "width": 2560, "height": 1440}, {"number": 1, "width": 1920, "height": 1080}]},
            "3": {"modes": [{"number": 0, "width": 1920, "height": 1080}, {"number": 1, "width": 1280, "height": 720}]}}})json");
        // All three Display objects start at 50 brightness, contrast and volume. A preset level
        // equal to that is not written, as the first case shows for contrast.
        DisplayStore& s = installStore();
        dell = std::make_shared<Display>(2, QStringLiteral("DELL U2720Q"), DisplayType::external, QStringLiteral("GPU"), 50, 50, 50);
        lg = std::make_shared<Display>(3, QStringLiteral("LG HDR 4K"), DisplayType::external, QStringLiteral("GPU"), 50, 50, 50);
        s.setConnectedDisplays({dell, lg});
        return s;
    }
    QStringList writes(uint32_t id)
    {
        // The store's pending writes are settled before the monitor's record is read, so none is
        // missed.
        settleWrites(*store);
        return simWrites(id);
    }
    // What the machine and the store show of everything a preset may change besides the monitors' levels.
    QMap<QString, QString> shows()
    {
        const SimMachine& m = SimMachine::current();
        QMap<QString, QString> out;
        out[QStringLiteral("appearance")] = m.appearance().dark() ? QStringLiteral("dark") : QStringLiteral("light");
        out[QStringLiteral("night shift")] = m.appearance().nightShift().enabled ? QStringLiteral("on") : QStringLiteral("off");
        out[QStringLiteral("true tone")] = m.appearance().trueTone().enabled ? QStringLiteral("on") : QStringLiteral("off");
        for (const auto& d : m.displays()) {
            const QRect b = d.bounds;
            // 999 marks a display that reports no current mode.
            out[QStringLiteral("mode %1").arg(d.id)] = QString::number(m.configuration().currentMode(d.id).value_or(999));
            out[QStringLiteral("bounds %1").arg(d.id)] =
                QStringLiteral("%1,%2 %3x%4").arg(b.x()).arg(b.y()).arg(b.width()).arg(b.height());
            if (d.main)
                out[QStringLiteral("main")] = QString::number(d.id);
        }
        // The sync entry is the ID of the display hosting sync, or off when none does.
        const DisplayPtr host = store->syncedDisplay();
        out[QStringLiteral("sync")] = host ? QString::number(host->id()) : QStringLiteral("off");
        return out;
    }
    static QString set(uint8_t code, uint8_t value) { return hex(DDC::setVCPFeature(code, value, false)); }

    static PresetDisplayRecord record(uint32_t id, std::optional<int> b, std::optional<int> c, std::optional<int> v)
    {
        // Name, type and GPU are fixed, and the last field is 0. Only the ID and the three
        // optional levels vary.
        return {id, QStringLiteral("Monitor"), DisplayType::external, QStringLiteral("GPU"), b, c, v, 0};
    }
    static Preset quick(std::vector<PresetDisplayRecord> data, std::optional<std::map<uint32_t, QString>> map = std::nullopt)
    {
        Preset p;
        p.name = QStringLiteral("Quick");
        p.data = std::move(data);
        // The optional map goes from display ID to UUID. The second case uses it to send ID 2's
        // levels to the LG instead of the DELL.
        p.uuidMap = std::move(map);
        return p;
    }
    static SavedDisplayState state(const QString& uuid)
    {
        SavedDisplayState s;
        s.displayName = QStringLiteral("Monitor");
        s.displayUuid = uuid;
        return s;
    }
    static Preset edited(std::vector<SavedDisplayState> states)
    {
        Preset p;
        p.name = QStringLiteral("Edited");
        // A non-legacy preset is applied from its per-display states and sends preset_v2_activated
        // rather than preset_activated, as the cases show.
        p.isLegacyPreset = false;
        p.displayState = std::move(states);
        return p;
    }

    EligibleUltraBright ultraBright;
    DisplayPtr dell;
    DisplayPtr lg;
    QStringList sent;
};

} // namespace

TEST_F(PresetApplicationTest, WhatEachPresetLeavesOnTheMachine)
{
    const auto with = [](SavedDisplayState s, auto change) {
        change(s);
        return s;
    };
    const auto plus = [](Preset p, auto change) {
        change(p);
        return p;
    };
    // Builds a change that sets the dark mode, Night Shift and True Tone behaviours. The cases
    // show that nullopt and dontChange both leave a switch as it is.
    const auto switches = [](std::optional<PresetToggleBehavior> dark, std::optional<PresetToggleBehavior> nightShift,
                             std::optional<PresetToggleBehavior> trueTone) {
        return [=](Preset& p) { p.allDisplaySettings = AllDisplaySettingsState{dark, nightShift, trueTone}; };
    };
    // Sets each display's position, size and whether it is main. In the LG-main case the LG moves
    // to 0,0 and the DELL to -2560,0, left of it.
    const auto arranged = [](std::vector<DisplayArrangementItem> items) {
        return [=](Preset& p) { p.displayArrangement = DisplayArrangement{items}; };
    };
    // Marks a state as the preset's sync source. With the DELL as source, the DELL ends hosting
    // sync (sync 2) whether or not it hosted before.
    const auto source = [](SavedDisplayState& s) { s.isSyncSource = true; };
    // Done before the preset is applied; what it writes to the monitors is not counted.
    using Before = std::function<void()>;
    // The writes of this setup are settled and cleared before the preset runs, so only the
    // preset's own writes are compared.
    const Before dellHosts = [this] { store->syncDisplays(dell); };
    // Also drops the LG, leaving one connected display, for the case where sync stays as it is.
    const Before onlyDellHosts = [this] {
        store->syncDisplays(dell);
        store->setConnectedDisplays({dell});
    };
    using enum PresetToggleBehavior;
    // Each case gives the writes expected on the DELL (ID 2) and on the LG (ID 3), the telemetry
    // names in order, and the snapshot entries that should differ afterwards.
    struct Case {
        const char* what;
        Preset preset;
        QStringList dell;
        QStringList lg;
        // An empty list means the preset did nothing, as for presets whose displays are all away
        // or that hold no states.
        QStringList signals;
        QMap<QString, QString> changed = {}; // what the machine or the store shows differently afterwards
        Before before = {};
    };
    // First case, traced: the DELL is at 50/50/50, so brightness 30 and volume 20 are written and
    // contrast 50 is not. Each level written by a quick preset appears twice in the expected list.
    // In the left-out case the DELL's brightness 10 is skipped while the LG's contrast 5 is
    // written. A power-off that is not yet accepted writes nothing.
    const std::vector<Case> cases{
        {"quick preset by identifier; equal levels are not written",
         quick({record(2, 30, 50, 20)}), {set(0x10, 30), set(0x10, 30), set(0x62, 20), set(0x62, 20)}, {}, {"preset_activated"}},
        {"quick preset whose map names the other monitor",
         quick({record(2, 30, std::nullopt, std::nullopt)}, std::map<uint32_t, QString>{{2, lgUUID}}),
         {}, {set(0x10, 30), set(0x10, 30)}, {"preset_activated"}},
        {"quick preset with levels that were never read",
         quick({record(3, std::nullopt, 40, std::nullopt)}), {}, {set(0x12, 40), set(0x12, 40)}, {"preset_activated"}},
        {"quick preset of a display not connected", quick({record(9, 10, 10, 10)}), {}, {}, {}},
        {"levels of an edited preset",
         edited({with(state(dellUUID), [](auto& s) { s.brightness = 70; s.contrast = 50; s.volume = 10; })}),
         {set(0x10, 70), set(0x62, 10)}, {}, {"preset_v2_activated"}},
        {"an input source leaves the levels alone",
         edited({with(state(lgUUID), [](auto& s) { s.inputSource = DisplayInputSource::hdmi1; s.brightness = 10; })}),
         {}, {set(0x60, 0x11)}, {"preset_v2_activated"}},
        {"power-off that nobody accepted yet",
         edited({with(state(dellUUID), [](auto& s) { s.shouldPowerOff = true; s.brightness = 10; })}), {}, {}, {"preset_v2_activated"}},
        {"a display left out of the preset",
         edited({with(state(dellUUID), [](auto& s) { s.includedInPreset = false; s.brightness = 10; }),
                 with(state(lgUUID), [](auto& s) { s.contrast = 5; })}),
         {}, {set(0x12, 5)}, {"preset_v2_activated"}},
        {"only disconnected displays", edited({with(state(QStringLiteral("GONE")), [](auto& s) { s.brightness = 10; })}), {}, {}, {}},
        {"no states", edited({}), {}, {}, {}},

        {"a display mode",
         edited({with(state(dellUUID), [](auto& s) { s.resolution = 1; })}), {}, {},
         {"preset_v2_activated", "preset_resolutions_applied"}, {{"mode 2", "1"}, {"bounds 2", "0,0 1920x1080"}}},
        {"the later of two states of one display gives the mode",
         edited({with(state(lgUUID), [](auto& s) { s.resolution = 0; }), with(state(lgUUID), [](auto& s) { s.resolution = 1; })}),
         {}, {}, {"preset_v2_activated", "preset_resolutions_applied"}, {{"mode 3", "1"}, {"bounds 3", "2560,0 1280x720"}}},
        {"an input source leaves the display mode alone",
         edited({with(state(lgUUID), [](auto& s) { s.inputSource = DisplayInputSource::hdmi1; s.resolution = 1; })}),
         {}, {set(0x60, 0x11)}, {"preset_v2_activated"}},
        {"an arrangement with the LG as main display",
         plus(edited({state(dellUUID)}), arranged({{dellUUID, {-2560, 0}, {2560, 1440}, false}, {lgUUID, {0, 0}, {1920, 1080}, true}})),
         {}, {}, {"preset_v2_activated", "preset_arrangement_applied"},
         {{"main", "3"}, {"bounds 2", "-2560,0 2560x1440"}, {"bounds 3", "0,0 1920x1080"}}},
        {"an arrangement of displays that are all away",
         plus(edited({with(state(QStringLiteral("GONE")), [](auto& s) { s.resolution = 1; })}),
              arranged({{lgUUID, {0, 0}, {1920, 1080}, true}})),
         {}, {}, {}},

        {"switches turned over",
         plus(edited({state(dellUUID)}), switches(turnOn, turnOn, turnOff)), {}, {},
         {"preset_v2_activated", "dark_mode_toggled", "night_shift_toggled", "true_tone_toggled"},
         {{"appearance", "dark"}, {"night shift", "on"}, {"true tone", "off"}}},
        {"switches already as the preset wants them",
         plus(edited({state(dellUUID)}), switches(turnOff, turnOff, turnOn)), {}, {}, {"preset_v2_activated"}},
        {"switches the preset does not change",
         plus(edited({state(dellUUID)}), switches(dontChange, std::nullopt, dontChange)), {}, {}, {"preset_v2_activated"}},
        {"switches of a preset whose displays are all away",
         plus(edited({state(QStringLiteral("GONE"))}), switches(turnOn, turnOn, turnOff)), {}, {}, {}},
        {"switches of a quick preset are not its business",
         plus(quick({record(2, 50, std::nullopt, std::nullopt)}), switches(turnOn, turnOn, turnOff)), {}, {}, {"preset_activated"}},

        // The host's levels go to the other, then its brightness once more to itself and so on to the other.
        {"the DELL as sync source while sync is off",
         edited({with(state(dellUUID), source), state(lgUUID)}), {set(0x10, 50)},
         {set(0x10, 50), set(0x12, 50), set(0x62, 50), set(0x10, 50)}, {"preset_v2_activated"}, {{"sync", "2"}}},
        {"the DELL as sync source while it already hosts sync", edited({with(state(dellUUID), source)}), {set(0x10, 50)},
         {set(0x10, 50), set(0x12, 50), set(0x62, 50), set(0x10, 50)}, {"preset_v2_activated"}, {{"sync", "2"}}, dellHosts},
        {"the LG as sync source while the DELL hosts sync", edited({state(dellUUID), with(state(lgUUID), source)}),
         {set(0x10, 50), set(0x12, 50), set(0x62, 50), set(0x10, 50)}, {set(0x10, 50)}, {"preset_v2_activated"}, {{"sync", "3"}},
         dellHosts},
        {"no sync source turns sync off", edited({state(dellUUID), state(lgUUID)}), {}, {}, {"preset_v2_activated"}, {}, dellHosts},
        {"a sync source that is away leaves sync on",
         edited({state(dellUUID), with(state(QStringLiteral("GONE")), source)}), {}, {}, {"preset_v2_activated"}, {{"sync", "2"}},
         dellHosts},
        {"one connected display leaves sync as it is", edited({state(dellUUID)}), {}, {}, {"preset_v2_activated"}, {{"sync", "2"}},
         onlyDellHosts},
        {"a quick preset leaves sync as it is", quick({record(2, 50, 50, 50)}), {}, {}, {"preset_activated"}, {{"sync", "2"}},
         dellHosts},
    };
    // The fixture's SetUp ran only once for the whole test. Each case therefore restores clean
    // defaults, resets the global domain, empties the telemetry list and reconnects fresh
    // displays.
    for (const Case& c : cases) {
        CleanDefaultsTest::SetUp();
        global().resetForTesting();
        sent.clear();
        DisplayStore& s = connect();
        // A snapshot taken before applying, to which each case's listed differences are added.
        QMap<QString, QString> expected = shows();
        // Setup writes are settled and each monitor's transaction log is cleared, so the setup is
        // not counted against the case.
        if (c.before) {
            c.before();
            settleWrites(*store);
            for (uint32_t id : {2u, 3u})
                SimMachine::current().monitor(id)->clearTransactions();
        }
        PresetApplication::applyPreset(s, c.preset);
        EXPECT_TRUE(sentOnceReplaced(writes(2), c.dell)) << c.what;
        EXPECT_TRUE(sentOnceReplaced(writes(3), c.lg)) << c.what;
        EXPECT_EQ(sent, c.signals) << c.what;
        // Only listed entries may differ. In the DELL mode case, mode 2 becomes 1 and bounds 2
        // becomes 0,0 1920x1080, since mode 1 of display 2 in connect() is 1920x1080.
        for (auto it = c.changed.begin(); it != c.changed.end(); ++it)
            expected[it.key()] = it.value();
        EXPECT_EQ(shows(), expected) << c.what;
        // Tracking of the internal display stops after each case, so it does not carry into the
        // next one.
        InternalDisplayTracker::shared().stopTracking();
    }
}

TEST_F(PresetApplicationTest, APresetUnderSyncEndsWithTheLevelsItHoldsOrItsSourcesLevels)
{
    // Matches display 1, the built-in panel, in the machine description below.
    const QString panelUUID = QStringLiteral("37D8832A-2D66-02CA-B9F7-8F30A301B230");
    const QString aocUUID = QStringLiteral("5B7D2C90-1E84-4A3F-B6C2-D09E7A4F8E21");
    // Built-in 73, DELL 20, LG 73, AOC 73; the AOC answers no DDC write, so it keeps its own 80.
    const std::map<QString, int> held{{panelUUID, 73}, {dellUUID, 20}, {lgUUID, 73}, {aocUUID, 73}};
    // The order in which states are stored when a case does not vary it.
    const std::vector<QString> stored{panelUUID, dellUUID, lgUUID, aocUUID};
    struct Case {
        const char* what;
        std::optional<uint32_t> leader; // sync's host before the preset
        std::vector<QString> order;     // the states as stored, each with its level of `held`
        std::optional<QString> source;  // the preset's sync source
        std::array<int, 4> levels;      // built-in, DELL, LG, AOC afterwards, after each of two activations
        std::optional<uint32_t> syncAfter;
    };
    // Storing the DELL first, second or last checks that the result does not depend on where the
    // former leader or the source sits among the states.
    const std::vector<Case> cases{
        // Without a source the preset's levels are its own, and sync ends.
        {"sync off", std::nullopt, stored, std::nullopt, {73, 20, 73, 80}, std::nullopt},
        {"the DELL leads, stored second", 2, stored, std::nullopt, {73, 20, 73, 80}, std::nullopt},
        {"the DELL leads, stored first", 2, {dellUUID, panelUUID, lgUUID, aocUUID}, std::nullopt, {73, 20, 73, 80}, std::nullopt},
        {"the DELL leads, stored last", 2, {panelUUID, lgUUID, aocUUID, dellUUID}, std::nullopt, {73, 20, 73, 80}, std::nullopt},
        {"the built-in panel leads", 1, stored, std::nullopt, {73, 20, 73, 80}, std::nullopt},
        {"the preset's source is away", 2, stored, QStringLiteral("GONE"), {73, 20, 73, 80}, 2},
        // With one, its source leads and the others take its levels, whoever led before; the AOC refuses.
        {"sync off, the DELL is the source", std::nullopt, stored, dellUUID, {20, 20, 20, 80}, 2},
        {"the DELL leads and is the source", 2, stored, dellUUID, {20, 20, 20, 80}, 2},
        {"the LG leads, the DELL is the source", 3, stored, dellUUID, {20, 20, 20, 80}, 2},
        {"the DELL leads, only the DELL is stored as source", 2, {dellUUID}, dellUUID, {20, 20, 20, 80}, 2},
        {"sync off, only the DELL is stored as source", std::nullopt, {dellUUID}, dellUUID, {20, 20, 20, 80}, 2},
        {"the built-in leads, only the DELL is stored as source", 1, {dellUUID}, dellUUID, {20, 20, 20, 80}, 2},
        {"sync off, the LG is the source", std::nullopt, stored, lgUUID, {73, 73, 73, 80}, 3},
        {"the DELL leads, the LG is the source", 2, {panelUUID, dellUUID, aocUUID, lgUUID}, lgUUID, {73, 73, 73, 80}, 3},
    };
    // Every case runs on an arm64 and an x86_64 description, and both must give identical levels
    // and hosts.
    for (const char* architecture : {"arm64", "x86_64"}) {
        for (const Case& c : cases) {
            CleanDefaultsTest::SetUp();
            // Display 4 has no ddc entry. Display 1 is built in, with a changeable native
            // brightness starting at 0.4.
            useMachine(QByteArray(R"({"architecture": ")") + architecture + R"(", "displays": [
                {"id": 1, "builtIn": true, "vendor": 1552, "model": 40960, "uuid": "37D8832A-2D66-02CA-B9F7-8F30A301B230",
                 "nativeBrightness": {"level": 0.4, "canChange": true}},
                {"id": 2, "vendor": 4268, "model": 41350, "serial": 809058892, "uuid": "9E3F52B1-7A4C-4D11-8E2B-5C0D6F1A7B34", "ddc": {}},
                {"id": 3, "vendor": 7789, "model": 30470, "serial": 264001, "uuid": "C41A0E6D-93B2-4F58-A7D9-2E6B8F03C15A", "ddc": {}},
                {"id": 4, "vendor": 1507, "model": 9330, "serial": 7114, "uuid": "5B7D2C90-1E84-4A3F-B6C2-D09E7A4F8E21"}]})");
            DisplayStore& s = installStore();
            // The displays start at 40, 50, 60 and 80 brightness, none equal to its held level, so
            // a level left unwritten would show in the results.
            const std::array<DisplayPtr, 4> displays{
                std::make_shared<Display>(1, QStringLiteral("Built-in Display"), DisplayType::internal, QStringLiteral("GPU"), 40, 0, 0),
                std::make_shared<Display>(2, QStringLiteral("DELL U2720Q"), DisplayType::external, QStringLiteral("GPU"), 50, 50, 50),
                std::make_shared<Display>(3, QStringLiteral("LG HDR 4K"), DisplayType::external, QStringLiteral("GPU"), 60, 50, 50),
                std::make_shared<Display>(4, QStringLiteral("AOC 24B2XH"), DisplayType::external, QStringLiteral("GPU"), 80, 50, 50)};
            s.setConnectedDisplays({displays.begin(), displays.end()});
            // A leader is a display ID, so it indexes displays from 1.
            if (c.leader)
                s.syncDisplays(displays[*c.leader - 1]);
            // Writes made by starting sync are settled first, so they cannot overlap the preset's.
            settleWrites(s);

            std::vector<SavedDisplayState> states;
            for (const QString& uuid : c.order) {
                SavedDisplayState st = state(uuid);
                st.brightness = held.at(uuid);
                // Only the state whose UUID equals the source is marked; a nullopt source marks
                // none.
                st.isSyncSource = c.source == uuid;
                states.push_back(st);
            }
            // A source not among the held UUIDs, here GONE, is appended as an extra state without
            // a level. Sync then stays with the DELL and the levels are the preset's own.
            if (c.source && !held.count(*c.source)) {
                SavedDisplayState away = state(*c.source);
                away.isSyncSource = true;
                states.push_back(away);
            }
            // Applied twice, and the second activation must leave the same levels and the same
            // host as the first.
            for (int activation : {1, 2}) {
                PresetApplication::applyPreset(s, edited(states));
                settleWrites(s);

                const std::string what = std::string(architecture) + ", " + c.what + ", activation " + std::to_string(activation);
                const SimMachine& m = SimMachine::current();
                for (size_t i = 0; i < 4; ++i)
                    EXPECT_EQ(displays[i]->brightness(), c.levels[i]) << what << ", display " << i + 1;
                // The built-in's native level is a fraction: a level of 73 must read about 0.73,
                // within 0.005.
                EXPECT_NEAR(m.nativeBrightnessLevel(1).value_or(-1), c.levels[0] / 100.0, 0.005) << what;
                // VCP 0x10, the brightness code here, must hold the expected level on each
                // monitor, not just in the Display objects.
                EXPECT_EQ(m.monitor(2)->vcp(0x10)->current, c.levels[1]) << what << ": the DELL's monitor";
                EXPECT_EQ(m.monitor(3)->vcp(0x10)->current, c.levels[2]) << what << ": the LG's monitor";
                const DisplayPtr host = s.syncedDisplay();
                EXPECT_EQ(host ? std::optional<uint32_t>(host->id()) : std::nullopt, c.syncAfter) << what;
            }
            InternalDisplayTracker::shared().stopTracking();
        }
    }
}

TEST_F(PresetApplicationTest, ASyncSourceHandsEveryLevelItSharesOnAsSyncMapsIt)
{
    // "Src DELL": brightness 20, contrast 40 and volume 10 on the DELL only; the LG's brightness range
    // ends at half, the built-in panel takes brightness alone.
    const QString panelUUID = QStringLiteral("37D8832A-2D66-02CA-B9F7-8F30A301B230");
    // One run starts with sync off and one with the DELL already leading, and both must end the
    // same.
    for (const bool dellLeads : {false, true}) {
        CleanDefaultsTest::SetUp();
        useMachine(R"({"architecture": "arm64", "displays": [
            {"id": 1, "builtIn": true, "vendor": 1552, "model": 40960, "uuid": "37D8832A-2D66-02CA-B9F7-8F30A301B230",
             "nativeBrightness": {"level": 0.5, "canChange": true}},
            {"id": 2, "vendor": 4268, "model": 41350, "serial": 809058892, "uuid": "9E3F52B1-7A4C-4D11-8E2B-5C0D6F1A7B34", "ddc": {}},
            {"id": 3, "vendor": 7789, "model": 30470, "serial": 264001, "uuid": "C41A0E6D-93B2-4F58-A7D9-2E6B8F03C15A", "ddc": {}}]})");
        DisplayStore& s = installStore();
        // The panel starts at 50 with native level 0.5, and must end at 20 and 0.2 from the
        // source's brightness.
        const auto panel = std::make_shared<Display>(1, QStringLiteral("Built-in Display"), DisplayType::internal, QStringLiteral("GPU"), 50, 0, 0);
        dell = std::make_shared<Display>(2, QStringLiteral("DELL U2720Q"), DisplayType::external, QStringLiteral("GPU"), 50, 50, 50);
        lg = std::make_shared<Display>(3, QStringLiteral("LG HDR 4K"), DisplayType::external, QStringLiteral("GPU"), 50, 50, 50);
        // With a maximum sync offset of 0.5, the source's brightness 20 becomes 10 on the LG.
        // Contrast 40 and volume 10 pass through unscaled.
        editPreference(*lg, [](DisplayPreference& p) { p.syncOffsetForBrightnessMax = 0.5; });
        s.setConnectedDisplays({panel, dell, lg});
        if (dellLeads)
            s.syncDisplays(dell);
        settleWrites(s);

        SavedDisplayState source = state(dellUUID);
        source.isSyncSource = true;
        source.brightness = 20;
        source.contrast = 40;
        source.volume = 10;
        for (int activation : {1, 2}) {
            PresetApplication::applyPreset(s, edited({source}));
            settleWrites(s);
            const std::string what = std::string(dellLeads ? "the DELL led" : "sync was off") + ", activation " + std::to_string(activation);
            const SimMachine& m = SimMachine::current();
            EXPECT_EQ(panel->brightness(), 20) << what;
            EXPECT_NEAR(m.nativeBrightnessLevel(1).value_or(-1), 0.2, 0.005) << what;
            // For each code, the DELL's and LG's monitors are checked: 0x10 brightness 20 and 10,
            // 0x12 contrast 40 on both, 0x62 volume 10 on both.
            for (const auto& [code, dellLevel, lgLevel] : {std::tuple{0x10, 20, 10}, {0x12, 40, 40}, {0x62, 10, 10}}) {
                EXPECT_EQ(m.monitor(2)->vcp(uint8_t(code))->current, dellLevel) << what << ", code " << code;
                EXPECT_EQ(m.monitor(3)->vcp(uint8_t(code))->current, lgLevel) << what << ", code " << code;
            }
            EXPECT_EQ(lg->brightness(), 10) << what;
            EXPECT_EQ(lg->contrast(), 40) << what;
            EXPECT_EQ(lg->volume(), 10) << what;
            // The DELL, as the preset's source, hosts sync after both activations.
            EXPECT_EQ(s.syncedDisplay(), dell) << what;
        }
        InternalDisplayTracker::shared().stopTracking();
    }
}

TEST_F(PresetApplicationTest, PowerOffOnceAcceptedSetsNothingElse)
{
    DisplayStore& s = connect();
    // Accepting the disclaimer lets the power-off go through, unlike the earlier case where it was
    // not accepted and nothing was written.
    SettingsKeys::powerOffDisclaimerAccepted().write(true);
    SavedDisplayState off = state(dellUUID);
    off.shouldPowerOff = true;
    off.brightness = 10;
    off.rotationDegrees = 90;
    PresetApplication::applyPreset(s, edited({off}));
    // Exactly one write reaches the DELL, 0xD6 with 5. The brightness 10 is not written and the 90
    // degree rotation is not applied.
    EXPECT_EQ(writes(2), QStringList{set(0xD6, 5)});
    EXPECT_EQ(SimMachine::current().orientation(2), 0);
}

TEST_F(PresetApplicationTest, RotationExtraBrightnessAndEvents)
{
    DisplayStore& s = connect();
    // Publishing 100 as the DELL's brightness makes the state's brightness 100 equal to it, so no
    // DDC write is expected.
    dell->storePublished(ControlType::brightness, 100);
    QSignalSpy events(&s, &DisplayStore::onChange);
    SavedDisplayState st = state(dellUUID);
    st.brightness = 100; // already there: nothing written, but the rotation still is
    st.xdrBrightness = 40;
    st.rotationDegrees = 180;
    PresetApplication::applyPreset(s, edited({st}));
    EXPECT_TRUE(writes(2).isEmpty());
    EXPECT_EQ(SimMachine::current().orientation(2), 180);
    // xdrBrightness reaches the extra-brightness control as level 40 for display 2, exactly once.
    EXPECT_EQ(ultraBright.levels, (std::vector<std::pair<uint32_t, int>>{{2, 40}}));
    EXPECT_EQ(events.size(), 2) << "one for extra brightness, one for sync, which no state hosts";
}

TEST_F(PresetApplicationTest, ActivatingThroughTheStoreAnnouncesIt)
{
    connect();
    QSignalSpy changes(&PresetStore::shared(), &PresetStore::onChange);
    // Activating through the store applies the preset and emits onChange once with
    // presetActivated. Brightness 30 reaches the DELL as in the quick-preset case.
    PresetStore::shared().activatePreset(quick({record(2, 30, std::nullopt, std::nullopt)}));
    ASSERT_EQ(changes.size(), 1);
    EXPECT_EQ(changes.at(0).at(0).value<PresetChangeType>(), PresetChangeType::presetActivated);
    EXPECT_TRUE(sentOnceReplaced(writes(2), {set(0x10, 30), set(0x10, 30)}));
}

TEST_F(PresetApplicationTest, AReferenceModeWinsOverAColourProfile)
{
    const QString srgb = QStringLiteral("/System/Library/ColorSync/Profiles/sRGB Profile.icc");
    // The built-in panel has two reference mode presets, with index 0 active, and both displays
    // start with the sRGB profile current.
    auto machine = useMachine(R"json({"displays": [
        {"id": 1, "builtIn": true, "productName": "Color LCD", "uuid": "37D8832A-2D66-02CA-B9F7-8F30A301B230"},
        {"id": 2, "vendor": 4268, "productName": "DELL U2720Q", "uuid": "9E3F52B1-7A4C-4D11-8E2B-5C0D6F1A7B34"}],
      "colorProfiles": {
        "profiles": [{"path": "/System/Library/ColorSync/Profiles/sRGB Profile.icc", "description": "sRGB IEC61966-2.1"}],
        "displays": [{"display": 1, "current": "/System/Library/ColorSync/Profiles/sRGB Profile.icc"},
                     {"display": 2, "current": "/System/Library/ColorSync/Profiles/sRGB Profile.icc"}]},
      "referenceModes": [{"display": 1, "active": 0, "presets": [
        {"index": 0, "name": "Built-in (P3-500 nits)", "uniqueID": "AQE="},
        {"index": 1, "name": "Photography (P3-D65)", "uniqueID": "AgI="}]}]})json");
    DisplayStore& s = installStore();
    ReferenceModeStore modes;
    ColorProfileStore profiles;
    ReferenceModeStore::setSharedForTesting(&modes);
    ColorProfileStore::setSharedForTesting(&profiles);
    const auto panel = std::make_shared<Display>(1, QStringLiteral("Built-in Display"), DisplayType::internal, QStringLiteral("GPU"), 50, 50, 50);
    const auto monitor = std::make_shared<Display>(2, QStringLiteral("DELL U2720Q"), DisplayType::external, QStringLiteral("GPU"), 50, 50, 50);
    s.setConnectedDisplays({panel, monitor});

    // The saved profile names its file as a fully encoded file URL.
    const SavedColorProfile profile{QStringLiteral("sRGB IEC61966-2.1"), QUrl::fromLocalFile(srgb).toString(QUrl::FullyEncoded)};
    SavedDisplayState both = state(QStringLiteral("37D8832A-2D66-02CA-B9F7-8F30A301B230"));
    // The panel's state holds both a reference mode with index 1 and a colour profile. The DELL's
    // state holds only the profile.
    both.referenceMode = SavedDisplayReferenceMode{QStringLiteral("Photography (P3-D65)"), QByteArray("\x02\x02"), 1};
    both.colorProfile = profile;
    SavedDisplayState onlyProfile = state(dellUUID);
    onlyProfile.colorProfile = profile;
    PresetApplication::applyPreset(s, edited({both, onlyProfile}));
    // Reference mode work is waited for and events are then processed, so both stores have acted
    // before the results are read.
    modes.waitForWork();
    QCoreApplication::processEvents();

    // Index 1 becomes active on display 1. The only custom profile call is for display 2, so the
    // panel's profile is not applied alongside its reference mode.
    EXPECT_EQ(machine->referenceModes().activePreset(1), 1u);
    EXPECT_EQ(machine->colorProfiles().customProfileCalls(), (std::vector<std::pair<uint32_t, QUrl>>{{2, QUrl::fromLocalFile(srgb)}}));
    // The shared pointers are cleared because the local stores go out of scope at the end of the
    // test.
    ColorProfileStore::setSharedForTesting(nullptr);
    ReferenceModeStore::setSharedForTesting(nullptr);
}
