/*
 * Checks DisplayStore's discovery and control on simulated machines: how each display's type, name
 * and starting levels are chosen, how DDC values are scaled into percent and written back, when
 * DDC reading turns on, and how refreshes are triggered, merged and ordered. It also covers how
 * software levels survive sleep, wake and rebuilds. The fixture replaces the store's
 * software-dimming, dimness-window, configuration-change and shortcut hooks and the telemetry sink
 * with recorders. Each test picks a machine with useMachine, makes the store, refreshes, then
 * inspects connectedDisplays, the monitor's recorded DDC transactions, settings keys and captured
 * log text. Delayed work fires only when a test advances the fixture's clock.
 */
#include "TestSupport.h"

#include "core/DisplayPreferences.h"
#include "core/DisplayStore.h"
#include "core/SettingsKeys.h"
#include "core/TelemetryStore.h"
#include "core/DDC.h"
#include "platform/sim/SimMonitor.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>

using namespace testing_support;
using platform::sim::SimMachine;

namespace {

// A store of its own for each test, installed as the shared one, with recorders on its neighbours.
class StoreTest : public OwnStoreTest<DisplayStore> {
protected:
    void SetUp() override
    {
        OwnStoreTest::SetUp();
        auto& h = DisplayStore::hooks();
        // Software levels are kept as (display id, value) pairs in call order, so tests read
        // back() for the latest value written.
        h.setSoftwareBrightness = [this](int v, Display& d) { softwareBrightness.emplace_back(d.id(), v); };
        h.setSoftwareContrast = [this](int v, Display& d) { softwareContrast.emplace_back(d.id(), v); };
        // Only which displays asked for a window is kept; the screen is ignored.
        h.showDimnessWindow = [this](Display& d, const platform::screens::Screen&) { dimnessWindows.push_back(d.id()); };
        // Counts how often the store reports a monitor configuration change, used to tell
        // additions from removals.
        h.monitorConfigurationChanged = [this] { ++monitorConfigurationChanges; };
        h.registerInputSourceShortcuts = [this](const DisplayPtr& d) { shortcutDisplays.push_back(d->id()); };
        TelemetryStore::shared().setSink([this](const QString& s, const TelemetryStore::Parameters&) { signalsSent.append(s); });
    }
    void TearDown() override
    {
        TelemetryStore::shared().setSink(nullptr);
        OwnStoreTest::TearDown();
    }

    DisplayStore& makeStore() { return installStore(); }

    // Refreshes on the machine and gives the display with `id`.
    DisplayPtr refreshedDisplay(uint32_t id)
    {
        // The id may not be listed, so callers assert the result before using it.
        refreshAndWait(*store);
        return connected(id);
    }

    // Runs what is queued on the main loop, then counts the refreshes it made.
    int refreshesWhileProcessingEvents()
    {
        // Counts cache lines, so a refresh counts once, but a cache reset that then refreshes
        // prints two lines, as the wake test's count of 4 shows.
        testing::internal::CaptureStdout();
        for (int i = 0; i < 5; ++i)
            QCoreApplication::processEvents();
        const QString out = QString::fromStdString(testing::internal::GetCapturedStdout());
        return int(out.count(QStringLiteral("[DisplayStore] Invalidating AVService cache")));
    }

    // The writes the monitor has seen, once `count` of them arrived (queued writes run on another thread).
    QStringList monitorWrites(uint32_t id, int count)
    {
        // Queued writes reach the simulated monitor from another thread, so this polls every
        // millisecond for up to five seconds until `count` writes have arrived.
        QStringList out;
        QElapsedTimer waited;
        waited.start();
        do {
            out = simWrites(id);
        } while (out.size() < count && waited.elapsed() < 5000 && (QThread::msleep(1), true));
        return out;
    }

    void setMode(const DisplayPtr& d, DisplayType mode)
    {
        // Only the saved preference changes; the display takes the new mode at the next refresh,
        // which is why callers refresh right after.
        editPreference(*d, [&](DisplayPreference& p) { p.preferredControlMode = mode; });
    }

    std::vector<std::pair<uint32_t, int>> softwareBrightness, softwareContrast;
    std::vector<uint32_t> dimnessWindows, shortcutDisplays;
    int monitorConfigurationChanges = 0;
    // Names of the telemetry signals sent, in order, across every case of a test.
    QStringList signalsSent;
};

} // namespace

TEST_F(StoreTest, HowEachDisplayIsDriven)
{
    struct Case {
        const char* what;
        const char* machine; // the display under test has id 7
        DisplayType type;
        const char* name;
        int brightness, contrast, volume;
    };
    // Worked values: a native level of 0.4 gives 40; a virtual display is driven in software at
    // 100 and 70; a DDC volume of 10 on a range of 50 gives 20, and a contrast read as 0 stays 0;
    // with a reported range of 0 the value counts as percent, so 250 becomes 100. An unanswered
    // read gives 80, 70 and 20, a display that is not read gives 50, 0 and 0, and a missing
    // product name gives "External Display".
    const std::vector<Case> cases{
        {"built-in panel", R"("arm64", "displays": [{"id": 7, "builtIn": true, "vendor": 1552, "model": 1, "nativeBrightness": {"level": 0.4}}])",
         DisplayType::internal, "Built-in Display", 40, 0, 0},
        {"Apple display", R"("arm64", "displays": [{"id": 7, "vendor": 1552, "model": 2, "productName": "Studio Display", "nativeBrightness": {"level": 0.6}}])",
         DisplayType::nativelySupported, "Studio Display", 60, 0, 0},
        {"native brightness readable", R"("x86_64", "displays": [{"id": 7, "vendor": 4268, "model": 3, "productName": "Odd", "nativeBrightness": {"level": 0.3}}])",
         DisplayType::nativelySupported, "Odd", 30, 0, 0},
        {"virtual display", R"("arm64", "displays": [{"id": 7, "vendor": 4268, "model": 4, "productName": "Sidecar", "info": {"kCGDisplayIsVirtualDevice": true}}])",
         DisplayType::software, "Sidecar", 100, 70, 0},
        {"values read over DDC, a real 0 kept", R"("arm64", "displays": [{"id": 7, "vendor": 4268, "model": 5, "productName": "DELL",
             "ddc": {"vcp": {"0x10": {"max": 100, "current": 35}, "0x12": {"max": 100, "current": 0}, "0x62": {"max": 50, "current": 10}}}}])",
         DisplayType::external, "DELL", 35, 0, 20},
        {"a monitor reporting no range counts in percent", R"("arm64", "displays": [{"id": 7, "vendor": 4268, "model": 5, "productName": "DELL",
             "ddc": {"vcp": {"0x10": {"max": 0, "current": 35}, "0x12": {"max": 0, "current": 250}}}}])",
         DisplayType::external, "DELL", 35, 100, 20},
        {"read without an answer", R"("arm64", "displays": [{"id": 7, "vendor": 4268, "model": 6, "productName": "Quiet"}])",
         DisplayType::external, "Quiet", 80, 70, 20},
        {"Intel with another GPU: no read", R"("x86_64", "displays": [{"id": 7, "vendor": 4268, "model": 7, "productName": "DELL", "gpu": "Intel UHD Graphics 630", "ddc": {}}])",
         DisplayType::external, "DELL", 50, 0, 0},
        {"Intel with an AMD GPU reads once", R"("x86_64", "displays": [{"id": 7, "vendor": 4268, "model": 8, "productName": "DELL", "gpu": "AMD Radeon Pro 5500M",
             "ddc": {"vcp": {"0x10": {"max": 100, "current": 35}}}}])",
         DisplayType::external, "DELL", 35, 70, 20},
        {"discouraged HDMI port", R"("arm64", "platformModel": "Macmini9,1", "displays": [{"id": 7, "vendor": 4268, "model": 9, "productName": "TV", "transport": "HDMI", "ddc": {}}])",
         DisplayType::software, "TV", 100, 70, 30},
        {"no product name", R"("x86_64", "displays": [{"id": 7, "vendor": 4268, "model": 10, "gpu": "Intel Iris"}])",
         DisplayType::external, "External Display", 50, 0, 0},
    };
    for (const Case& c : cases) {
        CleanDefaultsTest::SetUp();
        // Each case's machine text supplies the architecture value and the rest of the object, so
        // it is spliced in after the key and closed here.
        useMachine(QByteArray(R"({"architecture": )") + c.machine + "}");
        makeStore();
        // Settings are reset at the top of each case, so reading enabled by one case does not
        // carry into the next.
        const DisplayPtr d = refreshedDisplay(7);
        ASSERT_TRUE(d) << c.what;
        EXPECT_EQ(d->type(), c.type) << c.what;
        EXPECT_EQ(d->name(), QString::fromUtf8(c.name)) << c.what;
        EXPECT_EQ(d->brightness(), c.brightness) << c.what;
        EXPECT_EQ(d->contrast(), c.contrast) << c.what;
        EXPECT_EQ(d->volume(), c.volume) << c.what;
    }
    // The last read case: a discouraged port that was read is reported.
    EXPECT_TRUE(signalsSent.contains(QStringLiteral("switch_software_hdmi_as")));
}

TEST_F(StoreTest, ValuesReadAreKeptAsPercentOfTheMonitorsRangeAndWrittenBackOnIt)
{
    struct Case {
        int maximum;
        int current;      // what the monitor reports
        int percent;      // what the display shows
        const char* same; // writing that percentage back
        int other;        // another percentage
        const char* otherBytes;
    };
    // Percent is the reported value over the maximum: 25 of 50 is 50, 128 of 255 is 50, 300 of
    // 1000 is 30, 65535 of 65535 is 100. Each case writes its own percentage back, then a second
    // one.
    const std::vector<Case> cases{
        {50, 25, 50, "6E 51 84 03 10 00 19 B1", 51, "6E 51 84 03 10 00 1A B2"},
        {100, 35, 35, "6E 51 84 03 10 00 23 8B", 70, "6E 51 84 03 10 00 46 EE"},
        {255, 128, 50, "6E 51 84 03 10 00 80 28", 100, "6E 51 84 03 10 00 FF 57"},
        {1000, 300, 30, "6E 51 84 03 10 01 2C 85", 50, "6E 51 84 03 10 01 F4 5D"},
        {65535, 65535, 100, "6E 51 84 03 10 FF FF A8", 50, "6E 51 84 03 10 80 00 28"},
    };
    for (const char* architecture : {"arm64", "x86_64"}) {
        for (const Case& c : cases) {
            const std::string what = std::string(architecture) + " maximum " + std::to_string(c.maximum);
            CleanDefaultsTest::SetUp();
            // The GPU string is the one that, on x86_64, makes the store read once, so both
            // architectures read the brightness here.
            useMachine(QStringLiteral(R"({"architecture": "%1", "displays": [{"id": 2, "vendor": 4268, "model": 5, "gpu": "AMD Radeon Pro 5500M",
                                          "ddc": {"vcp": {"0x10": {"max": %2, "current": %3}}}}]})")
                           .arg(QLatin1String(architecture))
                           .arg(c.maximum)
                           .arg(c.current)
                           .toUtf8());
            makeStore();
            const DisplayPtr d = refreshedDisplay(2);
            ASSERT_TRUE(d) << what;
            EXPECT_EQ(d->brightness(), c.percent) << what;
            // maxBrightess keeps the monitor's raw maximum, which the write-back scales against.
            EXPECT_EQ(d->maxBrightess, c.maximum) << what;

            // Only the two writes below are compared, so the refresh's own traffic is cleared
            // first.
            SimMachine::current().monitor(2)->clearTransactions();
            d->setBrightness(c.percent);
            store->drainWrites(); // else the newer value replaces this one before it is sent
            d->setBrightness(c.other);
            EXPECT_EQ(d->brightness(), c.other) << what << ": the model stays in percent";
            // Apple silicon sends each message twice per attempt.
            const int repeats = QLatin1String(architecture) == QLatin1String("arm64") ? 2 : 1;
            // Each expected message appears once per repeat, first the one for the same
            // percentage, then the one for the other.
            QStringList expected;
            for (const char* bytes : {c.same, c.otherBytes})
                for (int i = 0; i < repeats; ++i)
                    expected.append(QString::fromLatin1(bytes));
            // Waits for exactly as many writes as expected, since the writes are sent on another
            // thread.
            EXPECT_EQ(monitorWrites(2, int(expected.size())), expected) << what;
        }
    }
}

TEST_F(StoreTest, AFirstReadSwitchesReadingOnForGood)
{
    // arm64 reads without being asked: reading a volume with a maximum of 50 moves the try count
    // to 1 and turns reading on for good.
    useMachine(R"({"architecture": "arm64", "displays": [{"id": 2, "vendor": 4268, "model": 5, "ddc": {"vcp": {"0x62": {"max": 50, "current": 10}}}}]})");
    makeStore();
    const DisplayPtr d = refreshedDisplay(2);
    EXPECT_EQ(d->maxVolume, 50);
    EXPECT_EQ(SettingsKeys::DDCReadTryCountBecauseAMD().read(), 1);
    EXPECT_FALSE(SettingsKeys::shouldTryReadingDDCValuesOnce().read());
    EXPECT_TRUE(SettingsKeys::ddcReadValuesEnabled().read());

    // Intel with another GPU reads only when asked, and a one-time request turns reading on.
    CleanDefaultsTest::SetUp();
    useMachine(R"({"architecture": "x86_64", "displays": [{"id": 2, "vendor": 4268, "model": 5, "gpu": "Intel UHD", "ddc": {"vcp": {"0x10": {"max": 100, "current": 33}}}}]})");
    makeStore();
    // 50 is the default, not the 33 on the monitor, so nothing was read before the request.
    EXPECT_EQ(refreshedDisplay(2)->brightness(), 50);
    EXPECT_FALSE(SettingsKeys::ddcReadValuesEnabled().read());
    SettingsKeys::shouldTryReadingDDCValuesOnce().write(true);
    // The request makes this refresh read 33, then turns reading on and is used up.
    EXPECT_EQ(refreshedDisplay(2)->brightness(), 33);
    EXPECT_TRUE(SettingsKeys::ddcReadValuesEnabled().read());
    EXPECT_FALSE(SettingsKeys::shouldTryReadingDDCValuesOnce().read());

    // Without a valid EDID there is no read and no key moves.
    CleanDefaultsTest::SetUp();
    // edidBytes of 0 leaves the display without an EDID, so even this GPU, which otherwise reads
    // once, is not read.
    useMachine(R"({"architecture": "x86_64", "displays": [{"id": 2, "vendor": 4268, "model": 5, "gpu": "AMD", "edidBytes": 0, "ddc": {}}]})");
    makeStore();
    EXPECT_EQ(refreshedDisplay(2)->brightness(), 50);
    // The try count stays 0, so the one read this GPU gets is still available.
    EXPECT_EQ(SettingsKeys::DDCReadTryCountBecauseAMD().read(), 0);
}

TEST_F(StoreTest, RefreshListsRealScreensBuiltInFirstAndRunsFollowUps)
{
    // Display 9 reports that it is not a screen and must be left out; the built-in panel, listed
    // third, must come first.
    useMachine(R"({"architecture": "x86_64", "displays": [
        {"id": 3, "vendor": 4268, "model": 1, "serial": 3, "gpu": "Intel"},
        {"id": 9, "vendor": 4268, "model": 2, "serial": 9, "gpu": "Intel", "screen": {"NSDeviceIsScreen": "NO"}},
        {"id": 1, "builtIn": true, "vendor": 1552, "model": 3, "serial": 1, "nativeBrightness": {"level": 0.5}},
        {"id": 4, "vendor": 4268, "model": 4, "serial": 4, "gpu": "Intel"}]})");
    makeStore();
    QList<int> order;
    // Records the size of each list the hook receives, so one entry of 3 shows a single call
    // without display 9.
    DisplayStore::hooks().updateReferenceModes = [&](const QList<DisplayPtr>& ds) { order.append(int(ds.size())); };
    refreshAndWait(*store);
    QList<uint32_t> ids;
    for (const auto& d : store->connectedDisplays())
        ids.append(d->id());
    EXPECT_EQ(ids, (QList<uint32_t>{1, 3, 4}));
    EXPECT_EQ(order, QList<int>{3});
    // Shortcuts are registered from the main loop after the refresh, so it must be served once
    // before they are checked.
    QCoreApplication::processEvents();
    EXPECT_EQ(shortcutDisplays, (std::vector<uint32_t>{1, 3, 4}));
}

TEST_F(StoreTest, ReconfigurationRefreshesOnlyWhenTheScreenSetChanged)
{
    useMachine(R"({"architecture": "x86_64", "displays": [
        {"id": 1, "builtIn": true, "vendor": 1552, "model": 3, "serial": 11, "nativeBrightness": {"level": 0.5}},
        {"id": 2, "vendor": 4268, "model": 1, "serial": 12, "gpu": "Intel"},
        {"id": 3, "vendor": 4268, "model": 2, "serial": 13, "gpu": "Intel", "online": false}]})");
    refreshAndWait(makeStore());
    auto& machine = SimMachine::current();

    machine.changeMode(2);
    // Read before the loop is served, so the comparison below shows that the mode change flipped
    // it without a refresh.
    const bool before = store->didChangeDisplayConfiguration();
    EXPECT_EQ(refreshesWhileProcessingEvents(), 0);
    EXPECT_NE(store->didChangeDisplayConfiguration(), before);

    machine.plug(3);
    // Display 3 was offline, so plugging it changes the screen set: one refresh, three displays,
    // and one configuration change reported.
    EXPECT_EQ(refreshesWhileProcessingEvents(), 1) << "the callbacks of one hot-plug cost one refresh";
    EXPECT_EQ(store->connectedDisplays().size(), 3);
    EXPECT_EQ(monitorConfigurationChanges, 1);

    // Display 3 is already listed, so the added notice changes nothing and costs no refresh, yet
    // it still reports a configuration change.
    machine.deliverReconfiguration(3, platform::screens::added);
    EXPECT_EQ(refreshesWhileProcessingEvents(), 0) << "nothing changed";
    EXPECT_EQ(monitorConfigurationChanges, 2);

    machine.unplug(2);
    EXPECT_EQ(refreshesWhileProcessingEvents(), 1);
    EXPECT_EQ(store->connectedDisplays().size(), 2);
    EXPECT_EQ(monitorConfigurationChanges, 2) << "removal does not arm monitor schedules";

    // A begin notice, even with added set, neither refreshes nor reports a change.
    machine.deliverReconfiguration(3, platform::screens::beginConfiguration | platform::screens::added);
    EXPECT_EQ(refreshesWhileProcessingEvents(), 0);
    EXPECT_EQ(monitorConfigurationChanges, 2);
}

TEST_F(StoreTest, NativeBrightnessChangedByTheSystemNeedsARefreshFromThreePoints)
{
    useMachine(R"({"architecture": "arm64", "displays": [{"id": 1, "builtIn": true, "vendor": 1552, "model": 3, "nativeBrightness": {"level": 0.5}}]})");
    refreshAndWait(makeStore());
    auto& machine = SimMachine::current();
    // 0.52 against the 0.5 seen at refresh is two points and does not mark the list stale; 0.53 is
    // three points and does.
    machine.setNativeBrightnessLevel(1, 0.52f);
    EXPECT_FALSE(store->needsRefresh());
    machine.setNativeBrightnessLevel(1, 0.53f);
    EXPECT_TRUE(store->needsRefresh());

    // Each delayed refresh checks on its own, three seconds after its call.
    store->refreshAfterDelay();
    // Both delays end together; the clock is moved 2999 ms and then 1 ms, so nothing may fire
    // before exactly three seconds.
    store->refreshAfterDelay();
    testing::internal::CaptureStdout();
    clock.advance(std::chrono::milliseconds(2999));
    clock.advance(std::chrono::milliseconds(1));
    const QString out = QString::fromStdString(testing::internal::GetCapturedStdout());
    // Only one refresh runs for the two calls: once the first has refreshed, the second finds no
    // refresh needed.
    EXPECT_EQ(out.count(QStringLiteral("Invalidating AVService cache")), 1);
    // The rebuilt built-in display shows the new level: 0.53 gives 53.
    EXPECT_EQ(store->connectedDisplays().front()->brightness(), 53);
}

TEST_F(StoreTest, ARefreshAskedForKeepsTheListUntilItRuns)
{
    useMachine(fourDisplayMachine("arm64"));
    testing::internal::CaptureStdout();
    refreshAndWait(makeStore());
    const QList<DisplayPtr> before = store->connectedDisplays();
    ASSERT_EQ(before.size(), 4);
    EXPECT_FALSE(store->needsRefresh());

    // Marking the list stale does not clear it, so whatever reads connectedDisplays meanwhile
    // still sees the old displays.
    store->setNeedsRefresh();
    EXPECT_TRUE(store->needsRefresh());
    EXPECT_EQ(store->connectedDisplays(), before) << "keys, schedules and the tool still see the displays";
    store->refreshIfNeeded();
    ASSERT_TRUE(waitForRefresh(*store));
    testing::internal::GetCapturedStdout();
    // Display pointers are compared, so a differing front means the refresh made new Display
    // objects rather than updating the old ones.
    EXPECT_NE(store->connectedDisplays().front(), before.front()) << "rebuilt";
    EXPECT_FALSE(store->needsRefresh());
}

TEST_F(StoreTest, SleepSavesSoftwareLevelsAndWakePutsThemBack)
{
    // Software Control and the smart sets (without a pairing) all dim in software.
    for (const DisplayType mode : {DisplayType::software, DisplayType::samsungSmart, DisplayType::lgSmart}) {
        // Labels every failure inside this pass with the mode being tested.
        SCOPED_TRACE(DisplayTypes::rawValue(mode).toStdString());
        softwareBrightness.clear();
        softwareContrast.clear();
        useMachine(R"({"architecture": "x86_64", "displays": [{"id": 2, "vendor": 4268, "model": 1, "gpu": "Intel"}]})");
        refreshAndWait(makeStore());
        setMode(store->connectedDisplays().front(), mode);
        // The second refresh is the one that rebuilds the display in the chosen mode.
        refreshAndWait(*store);
        const DisplayPtr d = store->connectedDisplays().front();
        EXPECT_EQ(d->brightness(), 100) << "no saved levels: 100 and 70";
        ASSERT_FALSE(softwareBrightness.empty());
        // On that refresh the software hooks received 100 and 70 for display 2.
        EXPECT_EQ(softwareBrightness.back(), std::make_pair(uint32_t(2), 100));
        EXPECT_EQ(softwareContrast.back(), std::make_pair(uint32_t(2), 70));

        d->setBrightness(40);
        SimMachine::current().sleep();
        QCoreApplication::processEvents();
        // Going to sleep writes the current brightness, 40, into the saved preference.
        EXPECT_EQ(DisplayPreferencesStore::shared().preference(*d)->lastKnownSoftwareControlBrightness, 40);

        // Cleared so only the writes caused by the wake are counted below.
        softwareBrightness.clear();
        SimMachine::current().wake();
        // Both wake notices reset; each reset empties the cache and then refreshes, which empties it again.
        EXPECT_EQ(refreshesWhileProcessingEvents(), 4);
        // Each reset restores the levels at refresh and writes them again after it.
        ASSERT_EQ(softwareBrightness.size(), 4u);
        for (const auto& write : softwareBrightness)
            EXPECT_EQ(write, std::make_pair(uint32_t(2), 40));
        // The last pass's SetUp leaves the fixture ready for the framework's own TearDown.
        TearDown(); // each mode on a fresh machine, store and settings
        SetUp();
    }
}

TEST_F(StoreTest, ARefreshBringsBackTheSoftwareLevelsNotYetSaved)
{
    useMachine(R"({"architecture": "x86_64", "displays": [{"id": 2, "vendor": 4268, "model": 1, "gpu": "Intel"}]})");
    refreshAndWait(makeStore());
    setMode(store->connectedDisplays().front(), DisplayType::samsungSmart);
    refreshAndWait(*store);
    store->connectedDisplays().front()->setBrightness(30);
    // Neither level is saved yet: saving waits for a second after the last change.
    store->connectedDisplays().front()->setContrast(55);
    // Within the second that saves them, the display is built again (a key, a new screen): it keeps them,
    // and its curve never shows another contrast meanwhile.
    clock.advance(std::chrono::milliseconds(500));
    std::vector<int> contrastUnderBrightness;
    // Replaces the fixture's brightness recorder to note the contrast each software brightness
    // write sees; one entry of 55 means a single write, made after the contrast was already
    // restored.
    DisplayStore::hooks().setSoftwareBrightness = [&](int, Display& d) { contrastUnderBrightness.push_back(d.contrast()); };
    refreshAndWait(*store);
    const DisplayPtr d = store->connectedDisplays().front();
    EXPECT_EQ(std::pair(d->brightness(), d->contrast()), std::pair(30, 55));
    EXPECT_EQ(contrastUnderBrightness, std::vector<int>{55});
    // The fixture's contrast hook is still installed and saw 55 last.
    EXPECT_EQ(softwareContrast.back(), std::make_pair(uint32_t(2), 55));
    const auto saved = DisplayPreferencesStore::shared().preference(*d);
    EXPECT_EQ(std::pair(saved->lastKnownSoftwareControlBrightness, saved->lastKnownSoftwareControlContrast),
              std::pair(std::optional(30), std::optional(55)));

    // Put back as they were saved, they are not saved again.
    int saves = 0;
    // objectWillChange serves as a sign of a save; two seconds is past the one-second wait, and
    // restoring the values already saved must not raise it.
    QObject::connect(store.get(), &DisplayStore::objectWillChange, [&] { ++saves; });
    clock.advance(std::chrono::seconds(2));
    EXPECT_EQ(saves, 0);
}

TEST_F(StoreTest, SoftwareLevelsAreSavedOneSecondAfterTheLastChange)
{
    useMachine(R"({"architecture": "x86_64", "displays": [{"id": 2, "vendor": 4268, "model": 1, "gpu": "Intel"}]})");
    refreshAndWait(makeStore());
    setMode(store->connectedDisplays().front(), DisplayType::software);
    refreshAndWait(*store);
    const DisplayPtr d = store->connectedDisplays().front();
    // Two seconds lets any save left pending from setup finish before the changes being timed.
    clock.advance(std::chrono::seconds(2));
    d->setBrightness(30);
    clock.advance(std::chrono::milliseconds(600));
    d->setContrast(55);
    clock.advance(std::chrono::milliseconds(600));
    auto p = DisplayPreferencesStore::shared().preference(*d);
    // Timeline: brightness at 0 ms, contrast at 600 ms, check at 1200 ms, only 600 ms after the
    // last change, so brightness still holds its earlier 100.
    EXPECT_EQ(p->lastKnownSoftwareControlBrightness, 100) << "not yet: the contrast change restarted the wait";
    // At 1600 ms a full second has passed since the contrast change, so both values are now saved.
    clock.advance(std::chrono::milliseconds(400));
    p = DisplayPreferencesStore::shared().preference(*d);
    EXPECT_EQ(p->lastKnownSoftwareControlBrightness, 30);
    EXPECT_EQ(p->lastKnownSoftwareControlContrast, 55);
}

TEST_F(StoreTest, OnboardingCompletionRecordsItAndDiscovers)
{
    useMachine(R"({"architecture": "x86_64", "displays": [{"id": 2, "vendor": 4268, "model": 1, "gpu": "Intel"}]})");
    makeStore();
    // Completion writes both keys and starts a discovery, which the wait below lets finish.
    OnboardingStore::shared().completeOnboarding();
    waitForRefresh(*store);
    EXPECT_TRUE(SettingsKeys::onboardingCompleted().read());
    EXPECT_TRUE(SettingsKeys::keyboardControlModeOverridenForExistingUser().read());
    EXPECT_EQ(store->connectedDisplays().size(), 1);
}

TEST_F(StoreTest, AVServiceCache)
{
    useMachine(fourDisplayMachine("arm64"));
    makeStore();
    testing::internal::CaptureStdout();
    const auto first = store->avService(2, false);
    // A second lookup returns the cached service and prints nothing, which is why the log shows
    // only three lookups for four calls.
    const auto again = store->avService(2, false);
    // Passing true bypasses the cache: it prints the ignoring line, looks again and gives a
    // different service.
    const auto fresh = store->avService(2, true);
    // Display 1 is the built-in panel, so the lookup fails with the error line.
    const auto none = store->avService(1, false);
    const QString out = QString::fromStdString(testing::internal::GetCapturedStdout());
    EXPECT_TRUE(first);
    EXPECT_EQ(first, again);
    EXPECT_NE(first, fresh);
    EXPECT_FALSE(none) << "the built-in panel's port is not external";
    EXPECT_EQ(out,
              "[Info] Looking for AVService for Display: 2\n"
              "[Info] Ignoring cached AVService for Display: 2\n"
              "[Info] Looking for AVService for Display: 2\n"
              "[Info] Looking for AVService for Display: 1\n"
              "[Error] No Valid AVService found...\n");
}

namespace {

// Display ids in list order, used to compare published lists.
QList<uint32_t> idsOf(const QList<DisplayPtr>& displays)
{
    QList<uint32_t> ids;
    for (const DisplayPtr& d : displays)
        ids.append(d->id());
    return ids;
}

// The VCP codes the monitor was asked for, in order.
QList<int> codesAskedFor(uint32_t id)
{
    QList<int> codes;
    // Keeps only six-byte writes with 0x01 at index 3 and records index 4 as the code; every other
    // transaction is skipped.
    for (const auto& t : SimMachine::current().monitor(id)->transactions())
        if (t.direction == platform::sim::SimDirection::write && t.bytes.size() == 6 && uint8_t(t.bytes[3]) == 0x01)
            codes.append(uint8_t(t.bytes[4]));
    return codes;
}

} // namespace

TEST_F(StoreTest, DiscoveryReadsOffTheMainThreadAndPublishesInScreenOrder)
{
    useMachine(fourDisplayMachine("arm64"));
    makeStore();
    QList<QList<uint32_t>> published;
    QObject::connect(store.get(), &DisplayStore::connectedDisplaysChanged,
                     [&] { published.append(idsOf(store->connectedDisplays())); });
    int finished = 0;
    QObject::connect(store.get(), &DisplayStore::refreshFinished, [&] { ++finished; });

    // The LG monitor's port is busy: its reads wait, the DELL's go on beside them.
    std::unique_lock busy(avServiceLock(store->avService(3, false)->entryID()));
    // refreshDisplays returns while discovery continues off the main thread, so the store reports
    // it is still refreshing.
    store->refreshDisplays();
    EXPECT_TRUE(store->isRefreshing());
    ASSERT_TRUE(serveUntil([&] { return store->connectedDisplays().size() == 2; }));
    // Brightness, contrast and volume each asked twice, matching the doubled messages sent on
    // arm64.
    EXPECT_EQ(codesAskedFor(2), (QList<int>{0x10, 0x10, 0x12, 0x12, 0x62, 0x62}));
    EXPECT_TRUE(codesAskedFor(3).isEmpty());
    // The monitor without DDC is read meanwhile too, but is published only after the LG one.
    QThread::msleep(50);
    QCoreApplication::processEvents();
    EXPECT_EQ(idsOf(store->connectedDisplays()), (QList<uint32_t>{1, 2}));
    EXPECT_TRUE(store->isRefreshing());
    EXPECT_EQ(finished, 0);

    busy.unlock();
    ASSERT_TRUE(waitForRefresh(*store));
    EXPECT_EQ(finished, 1);
    // Each refresh first publishes an empty list, then one more display at a time in screen order,
    // then the full list once more at the end.
    EXPECT_EQ(published, (QList<QList<uint32_t>>{{}, {1}, {1, 2}, {1, 2, 3}, {1, 2, 3, 4}, {1, 2, 3, 4}}));
    EXPECT_EQ(store->connectedDisplays()[2]->brightness(), 50) << "the LG monitor's own value";
    // Display 4 gives no answer, so its brightness falls back to 80.
    EXPECT_EQ(store->connectedDisplays()[3]->brightness(), 80) << "no answer: the default";
}

// At quit a discovery under way stops reading after the transfer in progress: what it would read reaches
// nobody, and the quit must not wait for every monitor.
TEST_F(StoreTest, AtQuitADiscoveryStopsReadingAfterTheTransferUnderWay)
{
    useMachine(fourDisplayMachine("arm64"));
    makeStore();
    {
        // The lock sits in its own scope so it is released only after stopReading; the read that
        // waited on it then completes, and nothing after it is sent.
        std::unique_lock busy(avServiceLock(store->avService(3, false)->entryID()));
        store->refreshDisplays();
        ASSERT_TRUE(serveUntil([&] { return store->connectedDisplays().size() == 2; })) << "the DELL is read, the LG waits";
        store->stopReading();
    }
    // Waits for the reading thread to end, so the transactions below are final.
    store->finishBackgroundWork();
    const QList<int> lg = codesAskedFor(3);
    EXPECT_FALSE(lg.contains(0x12) || lg.contains(0x62)) << "only the brightness read under way is finished";
    EXPECT_EQ(codesAskedFor(2), (QList<int>{0x10, 0x10, 0x12, 0x12, 0x62, 0x62})) << "the DELL was read whole before";
}

TEST_F(StoreTest, AMonitorThatSendsNothingBackIsAskedOnlyOnceARefresh)
{
    struct Case {
        const char* architecture;
        const char* monitor;
        QList<int> codes;
        int brightness, contrast, volume;
        size_t sleeps; // every sleep of the refresh, on whichever thread
    };
    // Ten requests on arm64 are five attempts of the doubled message; the third case asks
    // brightness twice, then contrast and volume once each, keeping the default 80 but reading 40
    // and 0.
    const std::vector<Case> cases{
        // Five attempts of four sleeps each, for the one read.
        {"arm64", R"("ddc": {"faults": {"noReply": true}})", {0x10, 0x10, 0x10, 0x10, 0x10, 0x10, 0x10, 0x10, 0x10, 0x10}, 80, 70, 20, 20},
        // Two tries with the pause between them, then the pause after the read.
        {"x86_64", R"("gpu": "AMD Radeon Pro 5500M", "ddc": {"faults": {"noReply": true}})", {0x10, 0x10}, 80, 70, 20, 2},
        // An answer that brightness is unsupported is still an answer.
        {"x86_64", R"("gpu": "AMD Radeon Pro 5500M", "ddc": {"vcp": {"0x12": {"max": 100, "current": 40}, "0x62": {"max": 100, "current": 0}}})",
         {0x10, 0x10, 0x12, 0x62}, 80, 40, 0, 4},
    };
    for (const Case& c : cases) {
        const std::string what = std::string(c.architecture) + " " + c.monitor;
        CleanDefaultsTest::SetUp();
        useMachine(QByteArray(R"({"architecture": ")") + c.architecture + R"(", "displays": [{"id": 2, "vendor": 4268, "model": 5, )"
                   + c.monitor + "}]}");
        makeStore();
        // Only sleeps made during this refresh are counted.
        clock.clearSleeps();
        testing::internal::CaptureStdout();
        const DisplayPtr d = refreshedDisplay(2);
        testing::internal::GetCapturedStdout();
        ASSERT_TRUE(d) << what;
        EXPECT_EQ(codesAskedFor(2), c.codes) << what;
        EXPECT_EQ(d->brightness(), c.brightness) << what;
        EXPECT_EQ(d->contrast(), c.contrast) << what;
        EXPECT_EQ(d->volume(), c.volume) << what;
        EXPECT_EQ(clock.sleeps().size(), c.sleeps) << what;
    }
}

TEST_F(StoreTest, ARefreshAskedForWhileOneRunsRunsOnceAfterIt)
{
    useMachine(fourDisplayMachine("arm64"));
    makeStore();
    int finished = 0;
    QObject::connect(store.get(), &DisplayStore::refreshFinished, [&] { ++finished; });
    QStringList order;

    testing::internal::CaptureStdout();
    {
        // While display 2's port is locked, the first refresh cannot finish, so every request
        // below arrives while it is under way.
        std::unique_lock busy(avServiceLock(store->avService(2, false)->entryID()));
        store->refreshDisplaysThen([&] { order.append(QStringLiteral("first done, %1 displays").arg(store->connectedDisplays().size())); });
        store->whenRefreshed([&] { order.append(QStringLiteral("waited for the first")); });
        store->refreshDisplays();
        store->refreshDisplaysThen([&] { order.append(QStringLiteral("second done, %1 displays").arg(store->connectedDisplays().size())); });
        // Unplugging now makes the second refresh, not the first, see three displays.
        SimMachine::current().unplug(4); // its reconfiguration notices only ask for a look afterwards
        // Nothing can finish while the DELL's port is busy.
        QElapsedTimer served;
        served.start();
        // The loop is served for 100 ms in 5 ms slices, enough for anything that could finish
        // without the port.
        while (served.elapsed() < 100)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        EXPECT_EQ(finished, 0);
    }
    ASSERT_TRUE(waitForRefresh(*store));
    const QString out = QString::fromStdString(testing::internal::GetCapturedStdout());
    EXPECT_EQ(finished, 2);
    // Two refreshes in all: the first, and one more that covers every request made while it ran.
    EXPECT_EQ(out.count(QStringLiteral("[DisplayStore] Invalidating AVService cache")), 2);
    // The first completion sees four displays; whenRefreshed runs after it; the second completion
    // runs on the list without display 4.
    EXPECT_EQ(order, (QStringList{QStringLiteral("first done, 4 displays"), QStringLiteral("waited for the first"),
                                  QStringLiteral("second done, 3 displays")}));
    EXPECT_EQ(idsOf(store->connectedDisplays()), (QList<uint32_t>{1, 2, 3}));

    // One asked for later runs on its own.
    refreshAndWait(*store);
    EXPECT_EQ(finished, 3);
}

TEST_F(StoreTest, AOneTimeReadTurnsReadingOnOnlyWhenAMonitorAnswered)
{
    struct Case {
        const char* architecture;
        const char* monitor;
        bool asked; // the one-time request of the settings
        bool readingOn;
    };
    // A reply turns reading on; no reply and a bad checksum both leave it off, while in every case
    // the request is used up and the try count reaches 1.
    const std::vector<Case> cases{
        {"x86_64", R"("gpu": "Intel UHD", "ddc": {"vcp": {"0x10": {"max": 100, "current": 33}}})", true, true},
        {"x86_64", R"("gpu": "Intel UHD", "ddc": {"faults": {"noReply": true}})", true, false},
        {"x86_64", R"("gpu": "Intel UHD", "ddc": {"faults": {"badChecksum": true}})", true, false},
        // The read made once by itself on the first start follows the same rule.
        {"arm64", R"("ddc": {"vcp": {"0x10": {"max": 100, "current": 33}}})", false, true},
        {"arm64", R"("ddc": {"faults": {"noReply": true}})", false, false},
    };
    for (const Case& c : cases) {
        const std::string what = std::string(c.architecture) + " " + c.monitor;
        CleanDefaultsTest::SetUp();
        useMachine(QByteArray(R"({"architecture": ")") + c.architecture + R"(", "displays": [{"id": 2, "vendor": 4268, "model": 5, )"
                   + c.monitor + "}]}");
        // Written before the store is made, so the first refresh sees the request.
        SettingsKeys::shouldTryReadingDDCValuesOnce().write(c.asked);
        makeStore();
        testing::internal::CaptureStdout();
        ASSERT_TRUE(refreshedDisplay(2)) << what;
        testing::internal::GetCapturedStdout();
        // Every case must reach the monitor, so a result of off comes from its answer and not from
        // skipping the read.
        EXPECT_FALSE(codesAskedFor(2).isEmpty()) << what << ": the monitor was read";
        EXPECT_EQ(SettingsKeys::ddcReadValuesEnabled().read(), c.readingOn) << what;
        EXPECT_FALSE(SettingsKeys::shouldTryReadingDDCValuesOnce().read()) << what << ": the request is used up";
        EXPECT_EQ(SettingsKeys::DDCReadTryCountBecauseAMD().read(), 1) << what;
    }
}

TEST_F(StoreTest, OneReadTurnsReadingOnForTheMonitorsAfterItInTheSameRefresh)
{
    // The first capable monitor is read once, which turns reading on for the next one; a monitor
    // without a valid EDID before them is not read and moves no key.
    useMachine(R"({"architecture": "x86_64", "displays": [
        {"id": 2, "vendor": 4268, "model": 1, "serial": 2, "gpu": "AMD Radeon", "edidBytes": 0, "ddc": {"vcp": {"0x10": {"max": 100, "current": 11}}}},
        {"id": 3, "vendor": 4268, "model": 2, "serial": 3, "gpu": "AMD Radeon", "ddc": {"vcp": {"0x10": {"max": 100, "current": 22}}}},
        {"id": 4, "vendor": 4268, "model": 3, "serial": 4, "gpu": "Intel UHD", "ddc": {"vcp": {"0x10": {"max": 100, "current": 33}}}}]})");
    makeStore();
    testing::internal::CaptureStdout();
    refreshAndWait(*store);
    testing::internal::GetCapturedStdout();
    QList<int> brightness;
    for (const DisplayPtr& d : store->connectedDisplays())
        brightness.append(d->brightness());
    // 50 for display 2, not read without an EDID; 22 read from display 3; 33 from display 4, whose
    // GPU string otherwise reads only when asked (see AFirstReadSwitchesReadingOnForGood) but is
    // read because display 3's read turned reading on.
    EXPECT_EQ(brightness, (QList<int>{50, 22, 33}));
    EXPECT_TRUE(SettingsKeys::ddcReadValuesEnabled().read());
    EXPECT_EQ(SettingsKeys::DDCReadTryCountBecauseAMD().read(), 1);
}
