// Levels at a script's pace: what every display reports, once a command has answered, is what its monitor
// holds (its DDC/CI levels, its native brightness, its gamma), whatever the pace of the commands.
#include "TestSupport.h"
#include "AutomationTestSupport.h"

#include "automation/LumivoService.h"
#include "core/DisplayPreferences.h"
#include "core/DisplayStore.h"
#include "core/SoftwareControl.h"
#include "core/UltraBrightControl.h"
#include "platform/sim/SimMonitor.h"
#include "presets/PresetStore.h"

#include <QRandomGenerator>

#include <cmath>
#include <optional>

using namespace testing_support;
using namespace automation_testing;
using K = PropertyChange::Kind;
using Source = LumivoService::Source;
using platform::sim::SimMachine;

namespace {

// The embedded kind of machine: a built-in panel with extra brightness (1), the DELL (2) and the LG (3)
// speaking DDC/CI, and the AOC (4), which answers none.
const char* const machine = R"({"architecture": "arm64", "platformModel": "Mac14,10", "displays": [
    {"id": 1, "builtIn": true, "vendor": 1552, "model": 40960, "productName": "Color LCD", "uuid": "37D8832A-2D66-02CA-B9F7-8F30A301B230",
     "edr": {"headroom": 3, "potentialHeadroom": 16}, "nativeBrightness": {"level": 1.0}},
    {"id": 2, "vendor": 4268, "model": 41350, "serial": 809058892, "productName": "DELL U2720Q", "ddc": {}, "uuid": "9E3F52B1-7A4C-4D11-8E2B-5C0D6F1A7B34"},
    {"id": 3, "vendor": 7789, "model": 30470, "serial": 264001, "productName": "LG HDR 4K", "ddc": {"alternateInputs": true}, "uuid": "C41A0E6D-93B2-4F58-A7D9-2E6B8F03C15A"},
    {"id": 4, "vendor": 1507, "model": 9330, "productName": "AOC 24B2XH", "uuid": "5B7D2C90-1E84-4A3F-B6C2-D09E7A4F8E21"}]})";

const std::array<DisplayType, 6> allModes{DisplayType::internal, DisplayType::nativelySupported, DisplayType::external,
                                         DisplayType::software, DisplayType::samsungSmart, DisplayType::lgSmart};

class LevelsTest : public OwnStoreTest<DisplayStore> {
protected:
    void SetUp() override
    {
        OwnStoreTest::SetUp();
        SoftwareControlStore::setSharedForTesting(&software);
        UltraBrightControl::setSharedForTesting(&ultraBright);
        PresetStore::setSharedForTesting(&presets);
        useMachine(machine);
        DisplayStore& s = installStore();
        installSoftwareControl(s);
        refreshAndWait(s);
        ASSERT_EQ(s.connectedDisplays().size(), 4);
        aocOwn = display(4)->brightness();
    }
    void TearDown() override
    {
        releaseTransfers();
        OwnStoreTest::TearDown();
        PresetStore::setSharedForTesting(nullptr);
        UltraBrightControl::setSharedForTesting(nullptr);
        SoftwareControlStore::setSharedForTesting(nullptr);
    }
    DisplayPtr display(uint32_t id) const { return connected(id); }

    // Holds every transfer that sleeps `gated` at a gate until the test opens it.
    GatedClock& holdTransfers(platform::Duration gated)
    {
        releaseTransfers();
        gate.emplace(clock, gated);
        return *gate;
    }
    // Opens the gate and lets the writes it held finish before it goes: a transfer keeps the clock it
    // began with for its later pauses, and one left inside a gone gate (a failed assertion ends the test
    // early) would call into a destroyed object.
    void releaseTransfers()
    {
        if (!gate)
            return;
        gate->open();
        if (store)
            settleWrites(*store);
        gate.reset();
    }

    // Runs one `set` as the tool does; `wait`: serves the main loop until it answered (the next command
    // comes after the reply), else the next one comes at once, with the writes still on their way.
    QString set(const std::vector<PropertyChange>& changes, const DisplayIdentifier& target, bool wait = true)
    {
        return outcomeOf([&] { return LumivoService::shared().setProperties(changes, target, Source::untracked); }, wait);
    }
    QString setMode(DisplayType mode, const DisplayIdentifier& target, bool wait = true)
    {
        return set({PropertyChange::controlModeChange(mode)}, target, wait);
    }
    static bool answered(const CommandOutcomePtr& outcome) { return serveUntil([&] { return outcome->isSettled(); }); }

    // The level (percent) the monitor of `id` holds of a VCP code.
    int monitorHolds(uint32_t id, uint8_t code) const
    {
        const auto value = SimMachine::current().monitor(id)->vcp(code);
        return display(id)->percentFromDDC(value ? value->current : -1,
                                           code == 0x10 ? ControlType::brightness : ControlType::contrast);
    }
    static int nativeLevel() { return int(std::lround(SimMachine::current().nativeBrightnessLevel(1).value_or(-1) * 100)); }
    static platform::sim::SimGammaTable curve(uint32_t id) { return SimMachine::current().screenOutput().curve(id).table; }
    // A straight curve scaled by `factor` (1: the display's own).
    static platform::sim::SimGammaTable straight(float factor = 1.0f)
    {
        platform::sim::SimGammaTable table = platform::sim::tableFromFormula(std::array<platform::sim::SimGammaFormula, 3>{});
        for (auto* channel : {&table.red, &table.green, &table.blue})
            for (float& v : *channel)
                v *= factor;
        return table;
    }
    static platform::sim::SimGammaTable dimmed(int brightness, int contrast)
    {
        const auto f = SoftwareControlStore::formula(brightness, contrast);
        const platform::sim::SimGammaFormula g{f.min, f.max, f.exponent};
        return platform::sim::tableFromFormula({g, g, g});
    }

    // What every display reports is what its monitor holds; the first difference, or empty.
    std::string mismatch() const
    {
        std::string out;
        const auto expect = [&](bool ok, const DisplayPtr& d, const char* what, int shown, int held) {
            if (!ok && out.empty())
                out = d->name().toStdString() + " in " + DisplayTypes::rawValue(d->effectiveControlMode()).toStdString() + ": "
                    + what + " shown " + std::to_string(shown) + ", held " + std::to_string(held);
        };
        for (const DisplayPtr& d : store->connectedDisplays()) {
            const bool dims = DisplayTypes::dimsInSoftware(d->effectiveControlMode());
            const int b = d->brightness(), c = d->contrast();
            if (dims)
                expect(curve(d->id()) == dimmed(b, c), d, "dimming", b, -1);
            else if (d->id() != 1 || d->xdrBrightness() == 0)
                expect(curve(d->id()) == straight(), d, "own curve", b, -1);
            switch (d->id()) {
            case 1:
                expect(nativeLevel() == (dims ? 100 : b), d, "native brightness", b, nativeLevel());
                if (!dims && d->xdrBrightness() > 0)
                    expect(curve(1) == straight(UltraBrightControl::factor(d->xdrBrightness())), d, "extra brightness",
                           d->xdrBrightness(), -1);
                break;
            case 2:
            case 3:
                expect(monitorHolds(d->id(), 0x10) == (dims ? 100 : b), d, "DDC brightness", b, monitorHolds(d->id(), 0x10));
                expect(monitorHolds(d->id(), 0x12) == (dims ? 70 : c), d, "DDC contrast", c, monitorHolds(d->id(), 0x12));
                break;
            default:
                if (!dims)
                    expect(b == aocOwn, d, "brightness of a monitor that takes none", b, aocOwn);
                break;
            }
        }
        return out;
    }

    SoftwareControlStore software;
    UltraBrightControl ultraBright;
    PresetStore presets;
    int aocOwn = 0;
    std::optional<GatedClock> gate;
};

} // namespace

TEST_F(LevelsTest, EveryModeIntoEveryOtherBackToBackAndPacedShowsWhatTheMonitorsHold)
{
    const DisplayIdentifier all = DisplayIdentifier::allDisplays();
    int level = 20;
    for (const bool paced : {true, false}) {
        for (const DisplayType from : allModes) {
            for (const DisplayType to : allModes) {
                if (from == to)
                    continue;
                const std::string what = std::string(paced ? "paced " : "back to back ") + DisplayTypes::rawValue(from).toStdString()
                    + " -> " + DisplayTypes::rawValue(to).toStdString();
                // From DDC/CI levels the monitors took, into `from`, a level, then into `to`.
                setMode(DisplayType::external, all);
                set({PropertyChange::make(K::brightness, 40), PropertyChange::make(K::contrast, 50)}, all);
                level = level % 60 + 7;
                setMode(from, all, paced);
                set({PropertyChange::make(K::brightness, level)}, all, paced);
                // Read right after the last reply, as a script's next command does.
                setMode(to, all);
                EXPECT_EQ(mismatch(), "") << what;
                settleWrites(*store);
                EXPECT_EQ(mismatch(), "") << what << ", for good";
            }
        }
    }
}

// A level still on its way to the monitor when the mode changes (a command that came at once, its reply
// not awaited): the mode change answers once it has landed, also into a mode that leaves the levels
// alone, so what the display shows then is what its monitor holds.
TEST_F(LevelsTest, AModeChangeAnswersOnceTheLevelsQueuedBeforeItHaveLanded)
{
    const DisplayIdentifier dell = DisplayIdentifier::byDisplayID(2);
    for (const DisplayType to : {DisplayType::nativelySupported, DisplayType::internal, DisplayType::software}) {
        SCOPED_TRACE(DisplayTypes::rawValue(to).toStdString());
        setMode(DisplayType::external, dell);
        set({PropertyChange::make(K::brightness, 40)}, dell);
        platform::sim::SimFaults silent = SimMachine::current().monitor(2)->faults();
        silent.latencyMs = 777;
        SimMachine::current().monitor(2)->setFaults(silent);
        // Shared with the answer, which a test ended early still sees come.
        const auto atAnswer = std::make_shared<std::string>("not answered");
        GatedClock& held = holdTransfers(std::chrono::milliseconds(777));
        set({PropertyChange::make(K::brightness, 14)}, dell, false);
        ASSERT_TRUE(held.waitForHeldTransfer());
        const CommandOutcomePtr change =
            LumivoService::shared().setProperties({PropertyChange::controlModeChange(to)}, dell, Source::untracked);
        change->whenSettled([this, atAnswer](const std::optional<LumivoServiceError>&) { *atAnswer = mismatch(); });
        held.open();
        ASSERT_TRUE(serveUntil([&] { return change->isSettled(); }));
        releaseTransfers();
        silent.latencyMs = 0;
        SimMachine::current().monitor(2)->setFaults(silent);
        EXPECT_EQ(*atAnswer, "");
        settleWrites(*store);
    }
}

TEST_F(LevelsTest, ADDCMonitorEntersAndLeavesEveryDimmingModeWithItsOwnLevels)
{
    const DisplayIdentifier dell = DisplayIdentifier::byDisplayID(2);
    for (const DisplayType dimming : {DisplayType::software, DisplayType::lgSmart, DisplayType::samsungSmart}) {
        for (const DisplayType from : {DisplayType::external, DisplayType::internal}) {
            const std::string what = DisplayTypes::rawValue(from).toStdString() + " -> " + DisplayTypes::rawValue(dimming).toStdString();
            setMode(DisplayType::external, dell);
            EXPECT_EQ(set({PropertyChange::make(K::brightness, 60), PropertyChange::make(K::contrast, 50)}, dell), QString());
            setMode(from, dell);
            // Entering: the monitor goes to its neutral levels by the path that reaches it, the dimming takes the levels.
            EXPECT_EQ(setMode(dimming, dell), QString()) << what;
            EXPECT_EQ(monitorHolds(2, 0x10), 100) << what;
            EXPECT_EQ(monitorHolds(2, 0x12), 70) << what;
            EXPECT_EQ(curve(2), dimmed(60, 50)) << what;
            EXPECT_EQ(set({PropertyChange::make(K::brightness, 40)}, dell), QString());
            // Leaving: the dimming goes, the monitor takes the levels shown.
            EXPECT_EQ(setMode(DisplayType::external, dell), QString()) << what;
            EXPECT_EQ(monitorHolds(2, 0x10), 40) << what;
            EXPECT_EQ(monitorHolds(2, 0x12), 50) << what;
            EXPECT_EQ(curve(2), straight()) << what;
            EXPECT_EQ(mismatch(), "") << what;
        }
    }
}

TEST_F(LevelsTest, ARefusingFollowerReadRightAfterTheReplyShowsItsOwnLevel)
{
    ASSERT_TRUE(answered(LumivoService::shared().enableSync(DisplayIdentifier::byDisplayID(2), Source::untracked)));
    EXPECT_EQ(mismatch(), "");
    for (const int level : {44, 45, 12}) {
        EXPECT_EQ(set({PropertyChange::make(K::brightness, level)}, DisplayIdentifier::byDisplayID(2)), QString());
        // Read at once, as a script's next command does.
        EXPECT_EQ(display(4)->brightness(), aocOwn) << level;
        EXPECT_EQ(display(3)->brightness(), level) << level;
        EXPECT_EQ(monitorHolds(3, 0x10), level) << level;
        EXPECT_EQ(mismatch(), "") << level;
    }
    // Enabled again and switched off with its levels handed over, the same.
    ASSERT_TRUE(answered(LumivoService::shared().enableSync(DisplayIdentifier::byDisplayID(2), Source::untracked)));
    EXPECT_EQ(display(4)->brightness(), aocOwn);
    EXPECT_EQ(mismatch(), "");
}

TEST_F(LevelsTest, ExtraBrightnessThroughSoftwareControlLeavesNoBoost)
{
    const DisplayIdentifier panel = DisplayIdentifier::byDisplayID(1);
    ASSERT_EQ(display(1)->brightness(), 100);
    for (int round = 1; round <= 2; ++round) {
        EXPECT_EQ(set({PropertyChange::make(K::xdrBrightness, 40)}, panel), QString()) << round;
        EXPECT_EQ(curve(1), straight(UltraBrightControl::factor(40))) << round;
        EXPECT_EQ(setMode(DisplayType::software, panel), QString()) << round;
        EXPECT_EQ(display(1)->xdrBrightness(), 0) << round;
        EXPECT_EQ(curve(1), dimmed(100, 70)) << round;
        EXPECT_EQ(set({PropertyChange::make(K::brightness, 60)}, panel), QString()) << round;
        EXPECT_EQ(setMode(DisplayType::internal, panel), QString()) << round;
        EXPECT_EQ(display(1)->brightness(), 60) << round;
        EXPECT_EQ(display(1)->xdrBrightness(), 0) << round;
        EXPECT_EQ(curve(1), straight()) << "the panel's own curve, round " << round;
        EXPECT_EQ(mismatch(), "") << round;
        EXPECT_EQ(set({PropertyChange::make(K::brightness, 100)}, panel), QString()) << round;
    }
}

// Three hundred commands picked at random, each checked against the monitors once it has answered; a fixed
// seed, so a failing walk runs the same again.
TEST_F(LevelsTest, ARandomWalkOfCommandsAlwaysShowsWhatTheMonitorsHold)
{
    const quint32 seed = 6811;
    QRandomGenerator random(seed);
    const auto pick = [&](int n) { return int(random.bounded(n)); };
    const QString uuids[] = {QStringLiteral("37D8832A-2D66-02CA-B9F7-8F30A301B230"), QStringLiteral("9E3F52B1-7A4C-4D11-8E2B-5C0D6F1A7B34"),
                             QStringLiteral("C41A0E6D-93B2-4F58-A7D9-2E6B8F03C15A"), QStringLiteral("5B7D2C90-1E84-4A3F-B6C2-D09E7A4F8E21")};
    for (const bool source : {false, true}) {
        Preset preset;
        preset.name = source ? QStringLiteral("Led") : QStringLiteral("Own");
        preset.createdOn = 650000000;
        preset.isLegacyPreset = false;
        preset.displayState = std::vector<SavedDisplayState>{};
        for (int i = 0; i < 4; ++i) {
            SavedDisplayState state;
            state.displayName = display(uint32_t(i + 1))->name();
            state.displayUuid = uuids[i];
            state.isSyncSource = source && i == 1;
            state.brightness = 25 + 10 * i;
            state.contrast = 60 - 5 * i;
            preset.displayState->push_back(state);
        }
        ASSERT_EQ(presets.addPreset(preset), PresetStoreResult::done);
    }

    for (int step = 0; step < 300; ++step) {
        const DisplayIdentifier target = pick(5) == 0 ? DisplayIdentifier::allDisplays() : DisplayIdentifier::byDisplayID(uint32_t(1 + pick(4)));
        std::string what = "seed " + std::to_string(seed) + ", step " + std::to_string(step) + ": ";
        switch (pick(6)) {
        case 0:
        case 1: {
            std::vector<PropertyChange> changes{PropertyChange::make(K::brightness, pick(101))};
            if (pick(2))
                changes.push_back(PropertyChange::make(K::contrast, pick(101)));
            what += "levels of " + target.description().toStdString();
            set(changes, target);
            break;
        }
        case 2: {
            const DisplayType mode = allModes[size_t(pick(6))];
            what += "mode " + DisplayTypes::rawValue(mode).toStdString() + " of " + target.description().toStdString();
            setMode(mode, target);
            break;
        }
        case 3: {
            const uint32_t leader = uint32_t(1 + pick(4));
            what += "sync led by " + std::to_string(leader);
            EXPECT_TRUE(answered(LumivoService::shared().enableSync(DisplayIdentifier::byDisplayID(leader), Source::untracked)));
            break;
        }
        case 4: {
            const QString name = pick(2) ? QStringLiteral("Led") : QStringLiteral("Own");
            what += "preset " + name.toStdString();
            EXPECT_TRUE(answered(LumivoService::shared().activatePreset(name, Source::untracked)));
            break;
        }
        default:
            what += "sync off";
            LumivoService::shared().disableSync(Source::untracked);
            break;
        }
        const std::string found = mismatch();
        ASSERT_EQ(found, "") << what;
    }
}
