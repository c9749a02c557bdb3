/*
 * Tests display sync, in which one leader display's brightness, contrast and volume changes are
 * carried to the other connected displays. Each test installs a DisplayStore over a simulated
 * machine described in JSON, arms sync with syncDisplays or setSyncedDisplay, then changes a level
 * and checks the results. The results checked are the leader's and followers' levels, the Set VCP
 * messages the simulated monitors logged, the software-dimming and ultra-bright calls the fixture
 * records, and the built-in panel tracker's state. Tests that loop over cases call
 * CleanDefaultsTest::SetUp and makeStore again on each pass, so stored preferences and monitor
 * logs start fresh every time. Writes are queued, so the fixture's helpers call settleWrites
 * before they read or clear what a monitor saw.
 */
#include "TestSupport.h"

#include "core/DDC.h"
#include "core/DisplayPreferences.h"
#include "core/DisplayStore.h"
#include "core/InternalDisplayTracker.h"
#include "core/SettingsKeys.h"
#include "platform/sim/SimMonitor.h"

#include <QCoreApplication>

using namespace std::chrono_literals;
using namespace testing_support;
using platform::sim::SimMachine;

namespace {

// Fixture giving each test its own DisplayStore, with the shared ultra-bright control and the
// store's software-dimming hooks redirected into members the tests can inspect.
class SyncTest : public OwnStoreTest<DisplayStore> {
protected:
    void SetUp() override
    {
        OwnStoreTest::SetUp();
        // The recorder lives in the fixture, so TearDown points the shared control back to nullptr
        // before the fixture goes away.
        UltraBrightControl::setSharedForTesting(&ultraBright);
        // Each software-dimming call is logged as "<display id> brightness <value>", the exact
        // form ALeadersControlModeChangeIsNoLevelChange compares against.
        DisplayStore::hooks().setSoftwareBrightness = [this](int v, Display& d) {
            software.append(QStringLiteral("%1 brightness %2").arg(d.id()).arg(v));
        };
        DisplayStore::hooks().setSoftwareContrast = [this](int v, Display& d) {
            software.append(QStringLiteral("%1 contrast %2").arg(d.id()).arg(v));
        };
    }
    void TearDown() override
    {
        // The tracker is a process-wide singleton; stopping it here keeps a display tracked in one
        // test from being sampled in the next.
        InternalDisplayTracker::shared().stopTracking();
        UltraBrightControl::setSharedForTesting(nullptr);
        OwnStoreTest::TearDown();
    }

    // The machine is chosen before installStore, so the store it builds sees that machine's
    // displays; the default is the four-display x86_64 machine.
    DisplayStore& makeStore(const QByteArray& machine = fourDisplayMachine("x86_64"))
    {
        useMachine(machine);
        return installStore();
    }

    // A display of the machine driven in `mode`, with its preference changed by `edit`.
    DisplayPtr display(uint32_t id, DisplayType mode, int brightness = 50, int contrast = 50, int volume = 50,
                       const std::function<void(DisplayPreference&)>& edit = {})
    {
        // Every display is constructed as external; the requested mode is applied only through
        // preferredControlMode, and edit runs after that, so an edit can still override it.
        auto d = std::make_shared<Display>(id, QStringLiteral("Display %1").arg(id), DisplayType::external,
                                           QStringLiteral("GPU"), brightness, contrast, volume);
        editPreference(*d, [&](DisplayPreference& p) {
            p.preferredControlMode = mode;
            if (edit)
                edit(p);
        });
        return d;
    }


    // The Set VCP messages a monitor saw, as "code value" pairs.
    QStringList setsSeen(uint32_t id)
    {
        // Settling first means writes still queued by earlier calls are included in the log.
        settleWrites(*store);
        QStringList out;
        // Only writes of at least 8 bytes whose opcode byte is 0x03 count; reads and other
        // messages are skipped.
        for (const auto& t : SimMachine::current().monitor(id)->transactions()) {
            // 6E 51 84 03 code high low checksum
            if (t.direction != platform::sim::SimDirection::write || t.bytes.size() < 8 || uint8_t(t.bytes[3]) != 0x03)
                continue;
            // The code is printed as two-digit lowercase hex and the value as decimal of
            // high<<8|low, so bytes 10 00 46 become "10 70".
            out.append(QStringLiteral("%1 %2")
                           .arg(uint8_t(t.bytes[4]), 2, 16, QLatin1Char('0'))
                           .arg((uint8_t(t.bytes[5]) << 8) | uint8_t(t.bytes[6])));
        }
        return out;
    }
    // Forgets what the monitors saw, once the writes queued so far have gone out.
    void clearSeen()
    {
        // Settling before clearing stops writes queued earlier from reaching the log after it is
        // emptied; only monitors 2 and 3 are cleared, the only ones whose logs these tests read.
        settleWrites(*store);
        for (uint32_t id : {2u, 3u})
            SimMachine::current().monitor(id)->clearTransactions();
    }

    // Collects the (display id, level) pairs sent to the shared ultra-bright control while it
    // points here.
    RecordingUltraBright ultraBright;
    // Lines logged by the software-dimming hooks installed in SetUp, in call order.
    QStringList software;
};

} // namespace

// Each client keeps a per-control lower and upper bound, and every case here fits one rule: the
// host value times the upper bound, rounded to nearest, raised to at least the lower bound times
// 100. For example, 80 with 0.7 and 0.6 gives an upper bound of 0.7, so 56, which is raised to 60.
TEST_F(SyncTest, AHostChangeReachesEachClientScaledIntoItsRange)
{
    struct Case {
        ControlType control;
        int hostValue;
        std::optional<double> min, max;
        int expected;
    };
    using C = ControlType;
    const std::vector<Case> cases{
        {C::brightness, 80, 0.2, 0.6, 48},
        {C::brightness, 80, 0.7, 0.6, 60}, // a reversed pair is put in order: 0.6 to 0.7
        {C::brightness, 90, 0.9, 0.3, 81},
        {C::brightness, 80, std::nullopt, 1.5, 80}, // bounds outside 0...1 are held to it
        {C::brightness, 10, -0.5, 0.5, 5},
        {C::brightness, 80, std::nullopt, std::nullopt, 80},
        {C::brightness, 33, std::nullopt, 0.5, 17}, // 16.5 rounded to nearest
        {C::brightness, 5, 0.3, std::nullopt, 30},
        {C::contrast, 50, 0.1, 0.8, 40},
        {C::volume, 100, std::nullopt, 0.25, 25},
        {C::volume, 0, 0.1, std::nullopt, 10},
    };
    // The code is printed without padding, unlike setsSeen; this still matches because the codes
    // used here, such as 10 and 62, have two hex digits.
    const auto code = [](C c) { return QString::number(vcpCode(c), 16); };
    for (const Case& c : cases) {
        // Preferences persist between passes, so each case resets defaults and installs a new
        // store before editing display 3's preference.
        CleanDefaultsTest::SetUp();
        auto& s = makeStore();
        const auto range = [&](DisplayPreference& p) {
            // std::tie yields references into the preference, so assigning lo and hi writes the
            // chosen control's pair; an unset optional leaves that bound absent.
            auto [lo, hi] = c.control == C::brightness ? std::tie(p.syncOffsetForBrightnessMin, p.syncOffsetForBrightnessMax)
                : c.control == C::contrast              ? std::tie(p.syncOffsetForContrastMin, p.syncOffsetForContrastMax)
                                                        : std::tie(p.syncOffsetForVolumeMin, p.syncOffsetForVolumeMax);
            lo = c.min;
            hi = c.max;
        };
        const DisplayPtr host = display(2, DisplayType::external);
        const DisplayPtr client = display(3, DisplayType::external, 50, 50, 50, range);
        // A built-in display is connected too; only monitors 2 and 3 are inspected.
        const DisplayPtr builtIn = display(1, DisplayType::internal);
        s.setConnectedDisplays({builtIn, host, client});
        // Turning sync on may push levels itself, so clearSeen drops those and only the host's
        // change is compared.
        s.syncDisplays(host);
        clearSeen();

        // The host must get exactly its value and the client one scaled write, and the in-progress
        // flag must be down again afterwards.
        host->changeControl(c.control, c.hostValue);
        const std::string what = std::to_string(int(c.control)) + " " + std::to_string(c.hostValue);
        EXPECT_EQ(setsSeen(2), QStringList{code(c.control) + QStringLiteral(" %1").arg(c.hostValue)}) << what;
        EXPECT_EQ(setsSeen(3), QStringList{code(c.control) + QStringLiteral(" %1").arg(c.expected)}) << what;
        EXPECT_FALSE(s.isSyncInProgress);
    }
}

// syncedControls follows the mode, and the shows*Control flags matter only for an external display
// in these cases. Software, Samsung and LG hosts share brightness and contrast whatever the flags
// say, a built-in host shares brightness alone, and a natively supported host shares nothing.
TEST_F(SyncTest, EachKindOfHostSharesItsOwnControls)
{
    struct Case {
        DisplayType mode;
        bool showBrightness, showContrast, showVolume;
        QList<ControlType> shared;
    };
    using C = ControlType;
    const std::vector<Case> cases{
        {DisplayType::external, true, true, true, {C::brightness, C::contrast, C::volume}},
        {DisplayType::external, false, true, false, {C::contrast}},
        {DisplayType::software, true, true, true, {C::brightness, C::contrast}},
        {DisplayType::samsungSmart, false, false, false, {C::brightness, C::contrast}},
        {DisplayType::lgSmart, false, false, true, {C::brightness, C::contrast}},
        {DisplayType::internal, true, true, true, {C::brightness}},
        {DisplayType::nativelySupported, false, true, true, {}},
    };
    // One store serves every case; each case builds a new display 2 whose preference carries the
    // case's mode and flags.
    auto& s = makeStore();
    for (const Case& c : cases) {
        const DisplayPtr d = display(2, c.mode, 50, 50, 50, [&](DisplayPreference& p) {
            p.showsBrightnessControl = c.showBrightness;
            p.showsContrastControl = c.showContrast;
            p.showsVolumeControl = c.showVolume;
        });
        EXPECT_EQ(s.syncedControls(*d), c.shared) << DisplayTypes::rawValue(c.mode).toStdString();
    }
}

TEST_F(SyncTest, SwitchingSyncPushesOnlyKnownLevelsAndPressingTheHostTurnsItOff)
{
    // Nothing read on Intel by default: the external monitors' levels are placeholders.
    auto& s = makeStore();
    refreshAndWait(s);
    // connected(2) is the external monitor this test calls dell; monitor 3 is the client whose log
    // is checked.
    const DisplayPtr dell = connected(2);
    ASSERT_TRUE(dell);
    EXPECT_FALSE(dell->isKnown(ControlType::brightness));
    EXPECT_FALSE(dell->isKnown(ControlType::contrast));
    EXPECT_EQ(dell->contrast(), 0) << "a placeholder, not a reading";
    EXPECT_TRUE(connected(1)->isKnown(ControlType::brightness));
    EXPECT_FALSE(connected(1)->isKnown(ControlType::volume));
    clearSeen();

    // The first syncDisplays call makes dell the synced display; because its brightness and
    // contrast are unknown, nothing is written to either monitor.
    s.syncDisplays(dell);
    EXPECT_EQ(s.syncedDisplay(), dell);
    EXPECT_EQ(setsSeen(3), QStringList{}) << "no placeholder reaches a client";
    EXPECT_EQ(setsSeen(2), QStringList{}) << "nor goes back to the host";

    // Once the user set a level it is known and goes along.
    dell->setVolume(35);
    // VCP 0x62 carries volume, so the client sees exactly the level the user set.
    EXPECT_EQ(setsSeen(3), QStringList{QStringLiteral("62 35")});
    clearSeen();
    s.syncDisplays(dell); // off again, still pushing once
    EXPECT_FALSE(s.syncedDisplay());
    EXPECT_EQ(setsSeen(3), QStringList{QStringLiteral("62 35")});
    // Turning sync off also leaves the built-in panel tracker stopped.
    EXPECT_FALSE(InternalDisplayTracker::shared().isTracking());
}

TEST_F(SyncTest, LevelsReadFromTheMonitorAreSentAndARealZeroIsOne)
{
    // Monitor 2 reports brightness 64, contrast 0 and volume 12, while monitor 3 reports no
    // values.
    auto& s = makeStore(R"({"architecture": "x86_64", "displays": [
        {"id": 2, "vendor": 4268, "model": 41350, "serial": 1, "uuid": "9E3F52B1-7A4C-4D11-8E2B-5C0D6F1A7B34",
         "ddc": {"vcp": {"0x10": {"max": 100, "current": 64}, "0x12": {"max": 100, "current": 0}, "0x62": {"max": 100, "current": 12}}}},
        {"id": 3, "vendor": 7789, "model": 30470, "serial": 2, "uuid": "C41A0E6D-93B2-4F58-A7D9-2E6B8F03C15A", "ddc": {}}]})");
    // Reading must be enabled before the refresh; without it, levels stay placeholders as in the
    // previous test.
    SettingsKeys::ddcReadValuesEnabled().write(true);
    refreshAndWait(s);
    const DisplayPtr host = connected(2);
    ASSERT_TRUE(host);
    // A contrast of 0 read from the monitor is known, so it is sent as "12 0" instead of being
    // held back like a placeholder.
    EXPECT_TRUE(host->isKnown(ControlType::contrast));
    clearSeen();
    s.syncDisplays(host);
    // sentOnceReplaced receives the expected order of sets and a key that takes the VCP code, the
    // text before the first space.
    EXPECT_TRUE(sentOnceReplaced(setsSeen(3), {QStringLiteral("10 64"), QStringLiteral("12 0"), QStringLiteral("62 12"), QStringLiteral("10 64")},
                                 [](const QString& set) { return set.section(QLatin1Char(' '), 0, 0); }))
        << "the three levels, then the host's brightness once more as it is written back";
    // The host's own monitor gets only its brightness, written back once.
    EXPECT_EQ(setsSeen(2), QStringList{QStringLiteral("10 64")});
}

TEST_F(SyncTest, ARefusedWriteLeavesAPlaceholderUnknown)
{
    auto& s = makeStore();
    // Display 4's monitor in the default machine answers no DDC, and contrast starts as a 0
    // placeholder.
    const DisplayPtr silent = display(4, DisplayType::external, 50, 0, 0);
    silent->markUnknown(ControlType::contrast);
    s.setConnectedDisplays({silent});
    silent->setContrast(40); // the monitor does not speak DDC
    settleWrites(s);
    // After the refused write, contrast falls back to the placeholder 0 and stays unknown, instead
    // of showing the 40 that was asked for.
    EXPECT_EQ(silent->contrast(), 0);
    EXPECT_FALSE(silent->isKnown(ControlType::contrast));
}

TEST_F(SyncTest, AFollowerThatRefusesItsWriteKeepsItsLevel)
{
    // The panel's brightness cannot be changed (refused at once); the LG's port and the AOC (no DDC at
    // all) take the write onto their queues and fail it there; the BenQ takes it.
    const auto machine = [](const char* architecture) {
        return QByteArray(R"({"architecture": ")") + architecture + R"(", "displays": [
            {"id": 1, "builtIn": true, "vendor": 1552, "model": 40960, "uuid": "37D8832A-2D66-02CA-B9F7-8F30A301B230",
             "nativeBrightness": {"level": 0.3, "canChange": false}},
            {"id": 2, "vendor": 4268, "model": 41350, "serial": 1, "uuid": "9E3F52B1-7A4C-4D11-8E2B-5C0D6F1A7B34", "ddc": {}},
            {"id": 3, "vendor": 7789, "model": 30470, "serial": 2, "uuid": "C41A0E6D-93B2-4F58-A7D9-2E6B8F03C15A",
             "ddc": {"faults": {"unplugged": true}}},
            {"id": 4, "vendor": 1507, "model": 9330, "serial": 3, "uuid": "5B7D2C90-1E84-4A3F-B6C2-D09E7A4F8E21"},
            {"id": 5, "vendor": 2513, "model": 32592, "serial": 4, "uuid": "0C7E6B52-4D1A-4B8E-9F3C-7A2D51E08B46", "ddc": {}}]})";
    };
    // The same expectations must hold on both architectures.
    for (const char* architecture : {"arm64", "x86_64"}) {
        CleanDefaultsTest::SetUp();
        auto& s = makeStore(machine(architecture));
        const DisplayPtr panel = display(1, DisplayType::internal, 30);
        const DisplayPtr leader = display(2, DisplayType::external, 50);
        const DisplayPtr lost = display(3, DisplayType::external, 60);
        const DisplayPtr silent = display(4, DisplayType::external, 80);
        const DisplayPtr taker = display(5, DisplayType::external, 70);
        s.setConnectedDisplays({panel, leader, lost, silent, taker});
        // setSyncedDisplay makes display 2 the leader; the other four are followers.
        s.setSyncedDisplay(leader);

        leader->setBrightness(45);
        // The panel refuses at once, so its brightness never shows 45, even before any queue runs.
        EXPECT_EQ(panel->brightness(), 30) << architecture << ": refused at once, never shown";
        settleWrites(s);
        // The lost and silent monitors show their old levels again only after settleWrites, once
        // their queues report the failure.
        EXPECT_EQ(lost->brightness(), 60) << architecture << ": back once its queue reported the failure";
        EXPECT_EQ(silent->brightness(), 80) << architecture;
        EXPECT_EQ(panel->brightness(), 30) << architecture;
        EXPECT_EQ(taker->brightness(), 45) << architecture << ": a follower that takes it shows it";
        EXPECT_EQ(leader->brightness(), 45) << architecture;
        EXPECT_EQ(SimMachine::current().monitor(5)->vcp(0x10)->current, 45) << architecture;

        // Taken later, it is shown again.
        SimMachine::current().monitor(3)->setFaults({});
        leader->setBrightness(40);
        settleWrites(s);
        EXPECT_EQ(lost->brightness(), 40) << architecture;
        EXPECT_EQ(silent->brightness(), 80) << architecture;
        EXPECT_EQ(panel->brightness(), 30) << architecture;
    }
}

// Display 3's extra brightness is 40, stored both on the display and as
// lastKnownUltrabrightBrightness. A host at 99 scales the client below full, so the extra
// brightness drops to 0 everywhere; a host at 100 leaves it untouched, with no ultra-bright call.
TEST_F(SyncTest, ClientExtraBrightnessEndsBelowAFullBrightness)
{
    for (int hostValue : {99, 100}) {
        CleanDefaultsTest::SetUp();
        auto& s = makeStore();
        const DisplayPtr host = display(2, DisplayType::external);
        const DisplayPtr client = display(3, DisplayType::external, 100, 50, 50,
                                          [](DisplayPreference& p) { p.lastKnownUltrabrightBrightness = 40; });
        client->storeXdrBrightness(40);
        s.setConnectedDisplays({host, client});
        s.setSyncedDisplay(host);
        // Levels recorded while connecting and arming sync are dropped, so only calls caused by
        // the host's change are compared.
        ultraBright.levels.clear();
        host->setBrightness(hostValue);
        settleWrites(s);
        const auto record = DisplayPreferencesStore::shared().preference(*client);
        if (hostValue == 99) {
            EXPECT_EQ(client->xdrBrightness(), 0);
            // The ultra-bright control gets exactly one call, setting display 3 to 0.
            EXPECT_EQ(ultraBright.levels, (std::vector<std::pair<uint32_t, int>>{{3, 0}}));
            EXPECT_EQ(record->lastKnownUltrabrightBrightness, 0);
        } else {
            EXPECT_EQ(client->xdrBrightness(), 40);
            EXPECT_TRUE(ultraBright.levels.empty());
            EXPECT_EQ(record->lastKnownUltrabrightBrightness, 40);
        }
    }
}

// With the host as the only connected display there is no client, and the preset flag staying true
// shows propagation returned before touching it.
TEST_F(SyncTest, PropagationWithoutClientsLeavesTheFlagAlone)
{
    auto& s = makeStore();
    const DisplayPtr host = display(2, DisplayType::external);
    s.setConnectedDisplays({host});
    s.isSyncInProgress = true; // would be cleared if propagation had started
    s.propagateSyncedChange(ControlType::brightness, 40, host);
    EXPECT_TRUE(s.isSyncInProgress);
    // Cleared by hand, since nothing in this test lowers it.
    s.isSyncInProgress = false;
}

// A refresh builds new Display objects; the synced display must move to the new object for the
// same monitor and keep leading.
TEST_F(SyncTest, RefreshRebindsTheHostByItsMonitor)
{
    auto& s = makeStore();
    refreshAndWait(s);
    const DisplayPtr oldHost = connected(2);
    s.syncDisplays(oldHost);
    refreshAndWait(s);
    const DisplayPtr newHost = connected(2);
    ASSERT_TRUE(newHost);
    EXPECT_NE(newHost, oldHost);
    EXPECT_EQ(s.syncedDisplay(), newHost);
    clearSeen();
    newHost->setBrightness(70);
    EXPECT_EQ(setsSeen(3), QStringList{QStringLiteral("10 70")}) << "the rebound host still leads";

    // The host's monitor is gone: sync stays armed for it and picks it up when it comes back.
    SimMachine::current().unplug(2);
    QCoreApplication::processEvents();
    refreshAndWait(s);
    EXPECT_EQ(s.syncedDisplay(), newHost);
    SimMachine::current().plug(2);
    QCoreApplication::processEvents();
    refreshAndWait(s);
    EXPECT_EQ(s.syncedDisplay(), connected(2));
    EXPECT_NE(s.syncedDisplay(), newHost);
}

TEST_F(SyncTest, AnotherMonitorWithTheOldIdentifierIsNotTheHost)
{
    // Differs from the machine's display 3 only in name and in the UUID it reports.
    struct OtherMonitor : Display {
        using Display::Display;
        std::optional<QString> displayUUID() const override { return QStringLiteral("0A1B2C3D-0000-4000-8000-000000000003"); }
    };
    auto& s = makeStore();
    refreshAndWait(s);
    const auto gone = std::make_shared<OtherMonitor>(3, QStringLiteral("Gone"), DisplayType::external, QStringLiteral("GPU"), 50, 50, 50);
    s.setSyncedDisplay(gone);
    refreshAndWait(s);
    // The refresh leaves sync on this object instead of moving it to the connected display 3, so
    // matching a host takes more than the numeric id.
    EXPECT_EQ(s.syncedDisplay(), gone) << "display 3 is now another monitor";
}

// The test clock stands in for time: 1900 ms leaves the panel unsampled, and reaching 2000 ms
// triggers the sample that reads 0.7 as brightness 70.
TEST_F(SyncTest, TheFollowerSamplesABuiltInHostEveryTwoSeconds)
{
    auto& s = makeStore();
    refreshAndWait(s);
    const DisplayPtr builtIn = connected(1);
    ASSERT_TRUE(builtIn);
    ASSERT_EQ(builtIn->brightness(), 50);
    testing::internal::CaptureStdout();
    s.syncDisplays(builtIn);
    EXPECT_TRUE(InternalDisplayTracker::shared().isTracking());
    clearSeen();

    SimMachine::current().setNativeBrightnessLevel(1, 0.7f);
    clock.advance(1900ms);
    QCoreApplication::processEvents();
    EXPECT_EQ(builtIn->brightness(), 50) << "not yet sampled";
    clock.advance(100ms);
    QCoreApplication::processEvents();
    EXPECT_EQ(builtIn->brightness(), 70);
    // The sampled level is written to both external monitors, while the panel's own level is left
    // as it was.
    EXPECT_EQ(setsSeen(2), QStringList{QStringLiteral("10 70")});
    EXPECT_EQ(setsSeen(3), QStringList{QStringLiteral("10 70")});
    EXPECT_FLOAT_EQ(*SimMachine::current().nativeBrightnessLevel(1), 0.7f) << "the panel is not written back";

    // An unchanged sample does nothing.
    clearSeen();
    clock.advance(2s);
    QCoreApplication::processEvents();
    EXPECT_EQ(setsSeen(2), QStringList{});
    const QString out = QString::fromStdString(testing::internal::GetCapturedStdout());
    // Two samples ran, at 2 s and at 4 s, but only the first changed the level, so only one
    // "Refreshed" line is logged.
    EXPECT_EQ(out.count(QStringLiteral("[InternalDisplayTracker] Refreshing brightness...")), 2);
    EXPECT_EQ(out.count(QStringLiteral("[InternalDisplayTracker] Refreshed brightness for Built-in Display to 70")), 1);

    // After a refresh the follower follows the new object.
    refreshAndWait(s);
    // After a refresh the tracker follows the new built-in object, and its next sample reaches
    // monitor 3.
    EXPECT_EQ(InternalDisplayTracker::shared().trackedDisplay(), connected(1));
    SimMachine::current().setNativeBrightnessLevel(1, 0.4f);
    clearSeen();
    clock.advance(2s);
    QCoreApplication::processEvents();
    EXPECT_EQ(setsSeen(3), QStringList{QStringLiteral("10 40")});

    // Calling syncDisplays with the synced display turns sync off, stops tracking and leaves no
    // timer pending on the clock.
    s.syncDisplays(connected(1));
    EXPECT_FALSE(InternalDisplayTracker::shared().isTracking());
    EXPECT_EQ(clock.pendingCount(), 0u);
}

TEST_F(SyncTest, AFailedSampleIsSkippedNotFollowedAsZero)
{
    auto& s = makeStore();
    refreshAndWait(s);
    const DisplayPtr builtIn = connected(1);
    ASSERT_TRUE(builtIn);
    s.syncDisplays(builtIn);
    clearSeen();

    using platform::nativebrightness::EntryPoint;
    using platform::sim::EntryPointState;
    // With both brightness entry points failing, the 2 s sample reads nothing; the panel keeps 50,
    // no follower is written, and tracking goes on.
    SimMachine::current().setEntryPointState(EntryPoint::displayServicesGetBrightness, EntryPointState::failing);
    SimMachine::current().setEntryPointState(EntryPoint::displayServicesCanChangeBrightness, EntryPointState::failing);
    clock.advance(2s);
    QCoreApplication::processEvents();
    EXPECT_EQ(builtIn->brightness(), 50);
    EXPECT_EQ(setsSeen(2), QStringList{}) << "the clients keep their levels";
    EXPECT_EQ(setsSeen(3), QStringList{});
    EXPECT_TRUE(InternalDisplayTracker::shared().isTracking());

    // Once the panel answers again, it is followed again.
    SimMachine::current().setEntryPointState(EntryPoint::displayServicesGetBrightness, EntryPointState::present);
    SimMachine::current().setEntryPointState(EntryPoint::displayServicesCanChangeBrightness, EntryPointState::present);
    // Once the entry points are present again, the next sample reads 0.3 and is followed as 30.
    SimMachine::current().setNativeBrightnessLevel(1, 0.3f);
    clock.advance(2s);
    QCoreApplication::processEvents();
    EXPECT_EQ(builtIn->brightness(), 30);
    EXPECT_EQ(setsSeen(2), QStringList{QStringLiteral("10 30")});
}

TEST_F(SyncTest, AnExternalHostIsNotFollowed)
{
    auto& s = makeStore();
    refreshAndWait(s);
    testing::internal::CaptureStdout();
    s.syncDisplays(connected(2));
    const QString out = QString::fromStdString(testing::internal::GetCapturedStdout());
    // Both lines must appear in this order; tracking is refused for the external host.
    EXPECT_TRUE(out.contains(QStringLiteral("[InternalDisplayTracker] Cannot track non-internal / non-Apple displays\n"
                                            "[InternalDisplayTracker] Stopping existing sync tho")));
    EXPECT_FALSE(InternalDisplayTracker::shared().isTracking());
    EXPECT_EQ(s.syncedDisplay(), connected(2)) << "sync itself stays on";
}

TEST_F(SyncTest, AFollowerTakesOnlyTheLevelsItsModeCanSet)
{
    struct Case {
        DisplayType followerMode;
        ControlType control;
        bool takes;
    };
    using C = ControlType;
    using T = DisplayType;
    // Each case gives the follower's mode, a control, and whether that mode can set it; a refused
    // level leaves the follower's own value.
    const std::vector<Case> cases{
        {T::internal, C::brightness, true},  {T::internal, C::contrast, false},    {T::internal, C::volume, false},
        {T::nativelySupported, C::contrast, false},
        {T::external, C::brightness, true},  {T::external, C::contrast, true},     {T::external, C::volume, true},
        {T::software, C::brightness, true},  {T::software, C::contrast, true},
        {T::samsungSmart, C::contrast, true}, {T::samsungSmart, C::volume, false},
        {T::lgSmart, C::contrast, true},
        {T::lgSmart, C::volume, false}, // its set could take it, but none is paired: refused
    };
    const auto level = [](const Display& d, C c) {
        return c == C::brightness ? d.brightness() : c == C::contrast ? d.contrast() : d.volume();
    };
    // The follower's monitor also has a native brightness, for the modes that use it.
    const QByteArray machine = fourDisplayMachine("x86_64").replace(
        R"("ddc": {"alternateInputs": true})", R"("ddc": {"alternateInputs": true}, "nativeBrightness": {"level": 0.5, "canChange": true})");
    for (const Case& c : cases) {
        CleanDefaultsTest::SetUp();
        auto& s = makeStore(machine);
        const DisplayPtr host = display(2, T::external, 40, 70, 30);
        const DisplayPtr follower = display(3, c.followerMode, 11, 12, 13);
        s.setConnectedDisplays({host, follower});
        const std::string what = DisplayTypes::rawValue(c.followerMode).toStdString() + " " + std::to_string(int(c.control));
        // The follower starts at 11, 12 and 13 against the host's 40, 70 and 30, so taking or
        // keeping a level shows in every case.
        const int own = level(*follower, c.control);

        s.syncDisplays(host); // turning sync on hands over the host's levels
        EXPECT_EQ(level(*follower, c.control), c.takes ? level(*host, c.control) : own) << what << ", sync on";
        // The host is external, so it takes 60 on every control; the follower must then end at 60
        // or keep its own level.
        host->changeControl(c.control, 60); // and so does every change of them, once the host took it
        settleWrites(s);
        EXPECT_EQ(level(*follower, c.control), c.takes ? 60 : own) << what << ", leader at 60";
        EXPECT_FALSE(s.isSyncInProgress);
    }
}

TEST_F(SyncTest, ALeadersControlModeChangeIsNoLevelChange)
{
    struct Case {
        DisplayType from, to;
        QStringList ddc;      // what the leader's monitor sees
        QStringList software; // what its dimming gets
        int followerAfter;    // the follower's brightness after the leader is set to 50
    };
    using T = DisplayType;
    // followerAfter is 50 when the leader takes the new brightness, and stays at the follower's 35
    // when it cannot.
    const std::vector<Case> cases{
        // Entering software dimming: the monitor is put back to full, the dimming starts from the levels shown.
        {T::external, T::software, {QStringLiteral("12 70"), QStringLiteral("10 100")},
         {QStringLiteral("2 contrast 55"), QStringLiteral("2 brightness 40")}, 50},
        // Leaving it: the dimming goes back to neutral, the monitor takes the levels shown.
        {T::software, T::external, {QStringLiteral("10 40"), QStringLiteral("12 55")},
         {QStringLiteral("2 brightness 100"), QStringLiteral("2 contrast 70")}, 50},
        // Between other modes nothing is written; this monitor has no native brightness, so the leader
        // takes no level and sync carries none.
        {T::external, T::nativelySupported, {}, {}, 35},
    };
    for (const Case& c : cases) {
        CleanDefaultsTest::SetUp();
        auto& s = makeStore();
        const DisplayPtr leader = display(2, c.from, 40, 55, 30);
        const DisplayPtr panel = display(1, T::internal, 25, 0, 0);
        const DisplayPtr follower = display(3, T::external, 35, 45, 15);
        s.setConnectedDisplays({panel, leader, follower});
        s.setSyncedDisplay(leader);
        clearSeen();
        software.clear();

        // Switching mode may write to the leader's monitor and dimming, but it changes no shown
        // level, so nothing reaches the follower or the panel.
        s.changeControlMode(leader, c.to);
        const std::string what = DisplayTypes::rawValue(c.to).toStdString();
        EXPECT_EQ(leader->effectiveControlMode(), c.to) << what;
        EXPECT_EQ(setsSeen(2), c.ddc) << what;
        EXPECT_EQ(software, c.software) << what;
        EXPECT_EQ(leader->brightness(), 40) << what;
        EXPECT_EQ(leader->contrast(), 55) << what;
        EXPECT_EQ(setsSeen(3), QStringList{}) << what << ": the follower is not written";
        EXPECT_EQ(follower->brightness(), 35) << what;
        EXPECT_EQ(follower->contrast(), 45) << what;
        EXPECT_EQ(follower->volume(), 15) << what;
        EXPECT_EQ(panel->brightness(), 25) << what;

        // The leader's next level change is one: the follower follows what it took.
        leader->setBrightness(50);
        settleWrites(s);
        EXPECT_EQ(follower->brightness(), c.followerAfter) << what;
    }
}

TEST_F(SyncTest, EveryLevelIsCopiedExactlyWithEqualRangesAndRoundedToNearestOtherwise)
{
    struct Range {
        const char* what;
        std::optional<double> min, max;
        std::function<int(int)> expected;
    };
    // With 0.2 to 0.6, integer rounding (v*6+5)/10 gives 20 for every v up to 34, then 21 at 35.
    // With 0.33, (v*33+50)/100 gives 17 at v=50, since 16.5 rounds up.
    const std::vector<Range> ranges{
        {"equal ranges", std::nullopt, std::nullopt, [](int v) { return v; }},
        {"the whole range stored", 0.0, 1.0, [](int v) { return v; }},
        {"0.2 to 0.6", 0.2, 0.6, [](int v) { return std::max(20, (v * 6 + 5) / 10); }},
        {"up to 0.33", std::nullopt, 0.33, [](int v) { return (v * 33 + 50) / 100; }},
    };
    for (const Range& r : ranges) {
        CleanDefaultsTest::SetUp();
        auto& s = makeStore();
        const DisplayPtr host = display(2, DisplayType::external);
        const DisplayPtr follower = display(3, DisplayType::external, 50, 50, 50, [&](DisplayPreference& p) {
            p.syncOffsetForBrightnessMin = r.min;
            p.syncOffsetForBrightnessMax = r.max;
        });
        s.setConnectedDisplays({host, follower});
        s.setSyncedDisplay(host);
        clearSeen();

        QStringList expected;
        std::vector<int> wrong;
        // All 101 leader levels are set in turn, and each one's result is read straight from
        // monitor 3's brightness code.
        for (int v = 0; v <= 100; ++v) {
            host->setBrightness(v);
            settleWrites(s);
            expected.append(QStringLiteral("10 %1").arg(r.expected(v)));
            if (SimMachine::current().monitor(3)->vcp(0x10)->current != r.expected(v))
                wrong.push_back(v);
        }
        EXPECT_EQ(wrong, std::vector<int>{}) << r.what << ": leader levels the follower's monitor did not get right";
        // The log must hold one write per leader level, in order, even when several leader levels
        // map to the same follower value.
        EXPECT_EQ(setsSeen(3), expected) << r.what << ": one write per leader level, read from the monitor";
    }
}

TEST_F(SyncTest, ALeaderThatDoesNotTakeALevelMovesNoFollower)
{
    const auto machine = [](const char* architecture) {
        // Display 4 has no DDC entry, the panel's native brightness can change, and displays 2 and
        // 3 both answer DDC.
        return QByteArray(R"({"architecture": ")") + architecture + R"(", "displays": [
            {"id": 1, "builtIn": true, "vendor": 1552, "model": 40960, "uuid": "37D8832A-2D66-02CA-B9F7-8F30A301B230",
             "nativeBrightness": {"level": 0.5, "canChange": true}},
            {"id": 2, "vendor": 4268, "model": 41350, "serial": 1, "uuid": "9E3F52B1-7A4C-4D11-8E2B-5C0D6F1A7B34", "ddc": {}},
            {"id": 3, "vendor": 7789, "model": 30470, "serial": 2, "uuid": "C41A0E6D-93B2-4F58-A7D9-2E6B8F03C15A", "ddc": {}},
            {"id": 4, "vendor": 1507, "model": 9330, "serial": 3, "uuid": "5B7D2C90-1E84-4A3F-B6C2-D09E7A4F8E21"}]})";
    };
    using C = ControlType;
    using T = DisplayType;
    struct Case {
        const char* what;
        uint32_t leader;
        T mode;
        C control;
        bool monitorRefuses = false; // the leader's monitor fails every write
    };
    const std::vector<Case> cases{
        // The monitor refuses.
        {"a leader whose monitor answers no DDC", 4, T::external, C::brightness},
        {"a leader whose monitor fails the write", 2, T::external, C::brightness, true},
        {"a leader whose monitor fails a volume", 2, T::external, C::volume, true},
        // The leader's control mode refuses.
        {"a panel in software mode has no volume without an audio device", 1, T::software, C::volume},
        {"a panel driven natively has no contrast", 1, T::internal, C::contrast},
        {"a monitor without native brightness driven natively", 2, T::nativelySupported, C::brightness},
    };
    const auto level = [](const Display& d, C c) {
        return c == C::brightness ? d.brightness() : c == C::contrast ? d.contrast() : d.volume();
    };
    for (const char* architecture : {"arm64", "x86_64"}) {
        for (const Case& c : cases) {
            CleanDefaultsTest::SetUp();
            auto& s = makeStore(machine(architecture));
            // Displays are listed by id, so index c.leader - 1 picks the leader.
            std::vector<DisplayPtr> displays{display(1, T::internal, 50, 50, 50), display(2, T::external, 50, 50, 50),
                                             display(3, T::external, 50, 50, 50), display(4, T::external, 50, 50, 50)};
            const DisplayPtr leader = displays[c.leader - 1];
            editPreference(*leader, [&](DisplayPreference& p) { p.preferredControlMode = c.mode; });
            s.setConnectedDisplays({displays.begin(), displays.end()});
            s.setSyncedDisplay(leader);
            if (c.monitorRefuses)
                SimMachine::current().monitor(c.leader)->setFaults({.failFirstWrites = 1000});
            clearSeen();
            const std::string what = std::string(architecture) + ", " + c.what;

            leader->changeControl(c.control, 25);
            settleWrites(s);
            // Whatever refused the level, the leader keeps 50, no follower moves, and neither DDC
            // follower's monitor sees a write.
            EXPECT_EQ(level(*leader, c.control), 50) << what << ": the leader keeps what it had";
            for (const DisplayPtr& follower : displays) {
                if (follower == leader)
                    continue;
                EXPECT_EQ(level(*follower, c.control), 50) << what << ", display " << follower->id();
                if (follower->id() == 2 || follower->id() == 3) {
                    EXPECT_EQ(setsSeen(follower->id()), QStringList{}) << what << ": nothing reaches monitor " << follower->id();
                }
            }
            // When the panel is not the leader, its native level must still read 0.5, within a
            // tolerance of 0.005.
            if (leader->id() != 1) {
                EXPECT_NEAR(SimMachine::current().nativeBrightnessLevel(1).value_or(-1), 0.5, 0.005) << what;
            }

            // Once the leader takes a level, the followers follow it.
            if (c.monitorRefuses) {
                // With the faults cleared, the leader's monitor takes 35, and display 3 at index 2
                // must follow it.
                SimMachine::current().monitor(c.leader)->setFaults({});
                leader->changeControl(c.control, 35);
                settleWrites(s);
                EXPECT_EQ(level(*displays[2], c.control), 35) << what << ": the LG follows a level taken";
            }
        }
    }
}
