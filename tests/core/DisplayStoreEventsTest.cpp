/*
 * Checks how DisplayStore reacts to machine events on a simulated machine: sleep and wake, display
 * reconfiguration notices, onboarding completion, the gate on looking for displays, and the order
 * of the work that follows a refresh. The fixture subclasses the store so that its two overridable
 * follow-ups, the shared UltraBrightControl and the telemetry sink all write into lists owned by
 * the fixture. One test can then compare a single ordered record of everything that ran. Log text
 * is checked by capturing stdout around an action, serving the main loop, and splitting the output
 * into lines. Every test builds its store through makeStore, which picks the simulated machine
 * from a JSON description before installing the store.
 */
#include "TestSupport.h"

#include "core/DDC.h"
#include "core/DisplayPreferences.h"
#include "core/DisplayStore.h"
#include "core/SettingsKeys.h"
#include "core/TelemetryStore.h"
#include "platform/sim/SimMonitor.h"

#include <QCoreApplication>
#include <QSignalSpy>

using namespace testing_support;
using platform::sim::SimMachine;

namespace {

// A store whose own follow-ups write into the list the hooks write into.
class FollowUpStore : public DisplayStore {
public:
    // Must point at a live list before any follow-up runs, because both overrides dereference it
    // without a check; makeStore sets it right after installing the store.
    QStringList* calls = nullptr;
    // Records the call in place of syncing volume, so the test sees where this override falls
    // among the hooks in one refresh.
    void syncDisplayVolumeFromAudioDevice() override { calls->append(QStringLiteral("volume from audio")); }
    void restoreSync() override { calls->append(QStringLiteral("restore sync")); }
};

// Replaces the shared UltraBrightControl for the length of each test and records each sync call.
class RecordingUltraBrightSync : public UltraBrightControl {
public:
    QStringList* calls = nullptr;
    void sync(const QList<std::shared_ptr<Display>>& displays) override
    {
        // Records only how many displays were passed, so "extra brightness 3" in the ordering test
        // means sync received the whole three-display list.
        calls->append(QStringLiteral("extra brightness %1").arg(displays.size()));
    }
};

class StoreEventsTest : public OwnStoreTest<FollowUpStore> {
protected:
    void SetUp() override
    {
        OwnStoreTest::SetUp();
        // The recorder is given its list before it is made shared, so a sync reached from any
        // refresh already has somewhere to write.
        ultraBright.calls = &calls;
        UltraBrightControl::setSharedForTesting(&ultraBright);
        // The sink keeps only each signal's name and drops its parameters; tests look for names
        // such as switch_software_hdmi_as.
        TelemetryStore::shared().setSink([this](const QString& s, const TelemetryStore::Parameters&) { signalsSent.append(s); });
    }
    void TearDown() override
    {
        TelemetryStore::shared().setSink(nullptr);
        OwnStoreTest::TearDown();
        // The shared control is cleared only after the base teardown, so a sync reached during
        // that teardown still lands in the recorder, which lives as long as the fixture.
        UltraBrightControl::setSharedForTesting(nullptr);
    }

    // The machine is chosen before the store is installed, and calls is wired before the test
    // starts any refresh, so no follow-up can run with a null list.
    FollowUpStore& makeStore(const QByteArray& machine)
    {
        useMachine(machine);
        FollowUpStore& s = installStore();
        s.calls = &calls;
        return s;
    }

    // The lines printed while `action` runs and the main loop is then served.
    static QStringList linesPrintedBy(const std::function<void()>& action)
    {
        // Every CaptureStdout here is paired with GetCapturedStdout; five passes of processEvents
        // let work the action posts to the main loop, and work that work posts, print inside the
        // capture.
        testing::internal::CaptureStdout();
        action();
        for (int i = 0; i < 5; ++i)
            QCoreApplication::processEvents();
        const QString out = QString::fromStdString(testing::internal::GetCapturedStdout());
        // Empty parts are skipped, so the trailing newline of the last line does not add an empty
        // entry.
        return out.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    }

    // One record shared by the store's overrides, the recorder and the hooks a test sets, in call
    // order.
    QStringList calls;
    QStringList signalsSent;
    RecordingUltraBrightSync ultraBright;
};

// Printed each time the AVService cache is emptied, which every refresh does; tests count it to
// count refreshes, or remove it when only event lines matter.
const QString invalidating = QStringLiteral("[DisplayStore] Invalidating AVService cache");

} // namespace

TEST_F(StoreEventsTest, SleepWakeAndReconfigurationLines)
{
    // Display 3 starts offline, so the reconfiguration notices below leave the screen set
    // unchanged until plug(3) really adds it.
    makeStore(R"({"architecture": "x86_64", "displays": [{"id": 2, "vendor": 4268, "model": 1, "gpu": "Intel"},
                                                            {"id": 3, "vendor": 4268, "model": 2, "gpu": "Intel", "online": false}]})");
    refreshAndWait(*store);
    SimMachine& machine = SimMachine::current();

    // Sleep prints exactly one line: nothing else is queued by it.
    EXPECT_EQ(linesPrintedBy([&] { machine.sleep(); }), QStringList{QStringLiteral("Mac going to sleep..")});

    // Both wake notices print and reset; the resets' refreshes only print their cache line.
    QStringList wake = linesPrintedBy([&] {
        // The main loop is served and the refresh awaited inside the capture, so the lines the
        // resets' refreshes print are caught here rather than leaking into the next capture.
        machine.wake();
        for (int i = 0; i < 5; ++i)
            QCoreApplication::processEvents();
        waitForRefresh(*store);
    });
    // removeAll drops every cache line, however many the resets and refreshes print, leaving only
    // the wake notices.
    wake.removeAll(invalidating);
    const QString woke = QStringLiteral("Mac woke up from sleep, resetting AVCache and Software Modes");
    EXPECT_EQ(wake, (QStringList{woke, woke}));

    // Only an added or enabled display prints, naming the display and the flags; the line comes before
    // the refresh it may cause.
    using namespace platform::screens;
    // One reconfiguration notice for display 3: its flag word and the exact lines it must print.
    struct Case {
        uint32_t flags;
        QStringList lines;
    };
    // The flags are printed in hex without a prefix after "0x", so "10" stands for added alone and
    // "118" for the three flags together.
    const QString line = QStringLiteral("[Schedules] Display configuration changed - display: 3, flags: 0x%1");
    // beginConfiguration together with added prints nothing, so a begin notice silences the line
    // even when added is set; setMode alone and removal or disabling never print.
    const std::vector<Case> cases{
        {added, {line.arg(QStringLiteral("10"))}},
        {enabled, {line.arg(QStringLiteral("100"))}},
        {added | enabled | setMode, {line.arg(QStringLiteral("118"))}},
        {beginConfiguration | added, {}},
        {setMode, {}},
        {removed | disabled, {}},
    };
    for (const Case& c : cases) {
        // Each notice is delivered directly for display 3 while it is still offline, so none of
        // them changes the screen set.
        QStringList lines = linesPrintedBy([&] { machine.deliverReconfiguration(3, c.flags); });
        lines.removeAll(invalidating); // nothing changed: no refresh anyway
        // Streaming c.flags labels a failing case with its numeric flag word.
        EXPECT_EQ(lines, c.lines) << c.flags;
    }
    const QStringList plugged = linesPrintedBy([&] {
        // Unlike the bare notices above, plugging brings display 3 online, so its notice leads to
        // a real refresh.
        machine.plug(3);
        for (int i = 0; i < 5; ++i)
            QCoreApplication::processEvents();
        waitForRefresh(*store);
    });
    // Exactly one cache line follows the notice, so the plug costs one refresh; its printed flags,
    // 110, are not those of any single-flag case above.
    EXPECT_EQ(plugged, (QStringList{line.arg(QStringLiteral("110")), invalidating}));
    // After that refresh both configured displays are connected, so the plugged one joined the
    // list.
    EXPECT_EQ(store->connectedDisplays().size(), 2);
}

TEST_F(StoreEventsTest, VirtualAndAirPlayDisplaysAskForADimmingWindowOnTheirScreenAtEachRefresh)
{
    // Display 5 is virtual and display 6 is AirPlay, each with explicit bounds; display 7 is
    // AirPlay but explicitly not virtual; display 1 is built in and display 2 has DDC. Only 5 and
    // 6 are expected to ask for a window.
    makeStore(R"({"architecture": "arm64", "displays": [
        {"id": 1, "builtIn": true, "vendor": 1552, "model": 1},
        {"id": 5, "vendor": 4268, "model": 5, "info": {"kCGDisplayIsVirtualDevice": true},
         "bounds": {"x": 1512, "y": 0, "width": 1280, "height": 800}},
        {"id": 6, "vendor": 4268, "model": 6, "info": {"kCGDisplayIsAirPlay": true},
         "bounds": {"x": 2792, "y": 0, "width": 1920, "height": 1080}},
        {"id": 7, "vendor": 4268, "model": 7, "info": {"kCGDisplayIsVirtualDevice": false, "kCGDisplayIsAirPlay": true}},
        {"id": 2, "vendor": 4268, "model": 2, "ddc": {}}]})");
    std::vector<std::pair<uint32_t, QRect>> windows;
    // The hook checks that each screen handed over belongs to the display by comparing its
    // NSScreenNumber with the display id, then records the id and the screen's frame.
    DisplayStore::hooks().showDimnessWindow = [&](Display& d, const platform::screens::Screen& screen) {
        EXPECT_EQ(screen.deviceDescription.value(QStringLiteral("NSScreenNumber")).toUInt(), d.id());
        windows.emplace_back(d.id(), screen.frame);
    };
    // Expected in list order, with frames equal to the bounds given in the machine JSON.
    const std::vector<std::pair<uint32_t, QRect>> once{{5, QRect(1512, 0, 1280, 800)}, {6, QRect(2792, 0, 1920, 1080)}};

    refreshAndWait(*store);
    EXPECT_EQ(windows, once) << "a display that says it is not virtual is not, whatever else it says";
    // Clearing the record makes the second refresh prove that it asks for the windows again rather
    // than keeping the earlier ones.
    windows.clear();
    refreshAndWait(*store);
    EXPECT_EQ(windows, once) << "every refresh makes its displays anew";
}

TEST_F(StoreEventsTest, FollowUpsRunInOrderOnTheCompleteSortedList)
{
    // The tail of the machine JSON, joined after each architecture; the displays are listed as 3,
    // 1, 4 so the expected "1 3 4" shows the store sorts them with the built-in panel first.
    const char* const displays = R"(, "displays": [
        {"id": 3, "vendor": 4268, "model": 1, "serial": 3, "gpu": "AMD Radeon", "ddc": {}},
        {"id": 1, "builtIn": true, "vendor": 1552, "model": 3, "serial": 1},
        {"id": 4, "vendor": 4268, "model": 4, "serial": 4, "gpu": "AMD Radeon", "ddc": {}}]})";
    // Intel without reads finishes at once; Apple silicon reads each monitor first.
    for (const char* architecture : {"x86_64", "arm64"}) {
        CleanDefaultsTest::SetUp();
        makeStore(QByteArray(R"({"architecture": ")") + architecture + "\"" + displays);
        // With the count already at 1, the x86_64 pass reads no monitor; arm64 starts from 0.
        SettingsKeys::DDCReadTryCountBecauseAMD().write(architecture == std::string("x86_64") ? 1 : 0);
        // Clearing drops whatever earlier setup appended, so the comparison covers only this
        // refresh.
        calls.clear();
        auto& h = DisplayStore::hooks();
        // Joins ids with spaces to match the expected strings, such as "monitors 1 3 4".
        const auto ids = [](const QList<DisplayPtr>& ds) {
            QStringList out;
            for (const DisplayPtr& d : ds)
                out.append(QString::number(d->id()));
            return out.join(QLatin1Char(' '));
        };
        // Each hook records the id order of the list it receives, so the test sees both when each
        // hook ran and what list it got.
        h.updateReferenceModes = [&](const QList<DisplayPtr>& ds) { calls.append(QStringLiteral("reference modes ") + ids(ds)); };
        h.reportMonitors = [&](const QList<DisplayPtr>& ds) { calls.append(QStringLiteral("monitors ") + ids(ds)); };
        h.reportDisplayCounts = [&](const QList<DisplayPtr>& ds) { calls.append(QStringLiteral("counts ") + ids(ds)); };
        h.registerInputSourceShortcuts = [&](const DisplayPtr& d) { calls.append(QStringLiteral("shortcuts %1").arg(d->id())); };

        testing::internal::CaptureStdout();
        store->refreshDisplaysThen([&] { calls.append(QStringLiteral("refresh done")); });
        waitForRefresh(*store);
        for (int i = 0; i < 5; ++i)
            QCoreApplication::processEvents();
        // The captured output is thrown away; this capture only keeps the refresh's log out of the
        // test output.
        testing::internal::GetCapturedStdout();
        // Resetting every hook matters: these lambdas capture this loop pass's ids by reference,
        // which is gone once the pass ends, so a later refresh must not reach them.
        h = {};

        // Everything before "refresh done" runs as one sequence on the complete sorted list,
        // identical on both architectures even though arm64 reads each monitor first.
        EXPECT_EQ(calls, (QStringList{QStringLiteral("reference modes 1 3 4"), QStringLiteral("extra brightness 3"),
                                      QStringLiteral("volume from audio"), QStringLiteral("monitors 1 3 4"),
                                      QStringLiteral("counts 1 3 4"), QStringLiteral("restore sync"),
                                      QStringLiteral("refresh done"), QStringLiteral("shortcuts 1"),
                                      QStringLiteral("shortcuts 3"), QStringLiteral("shortcuts 4")}))
            << architecture << ": the shortcuts are registered from the main loop once the refresh is over";
    }
}

TEST_F(StoreEventsTest, AMonitorOnADiscouragedPortThatIsNotReadStaysExternal)
{
    // The same monitor read is driven in software (see the store's tests); unread, nothing is known
    // about its port, so it keeps DDC.
    makeStore(R"({"architecture": "arm64", "platformModel": "Macmini9,1", "displays": [
        {"id": 7, "vendor": 4268, "model": 9, "productName": "TV", "transport": "HDMI", "ddc": {"vcp": {"0x10": {"max": 100, "current": 35}}}}]})");
    // A try count of 1 means no read this refresh, so the port is never examined.
    SettingsKeys::DDCReadTryCountBecauseAMD().write(1);
    // Clearing the transactions first leaves only this refresh's traffic to check below.
    SimMachine::current().monitor(7)->clearTransactions();
    testing::internal::CaptureStdout();
    refreshAndWait(*store);
    testing::internal::GetCapturedStdout();

    ASSERT_EQ(store->connectedDisplays().size(), 1);
    const DisplayPtr d = store->connectedDisplays().front();
    EXPECT_EQ(d->type(), DisplayType::external);
    // 50 rather than the 35 in the VCP table, which shows the value came from the default and not
    // from the monitor.
    EXPECT_EQ(d->brightness(), 50);
    EXPECT_TRUE(SimMachine::current().monitor(7)->transactions().empty()) << "nothing was asked of the monitor";
    // No switch to software is reported, and reading stays off, because nothing was read.
    EXPECT_FALSE(signalsSent.contains(QStringLiteral("switch_software_hdmi_as")));
    EXPECT_FALSE(SettingsKeys::ddcReadValuesEnabled().read());
}

TEST_F(StoreEventsTest, AnExternalDisplaysVolumeGoesToTheMachinesOutputWhenItsRecordSaysSo)
{
    struct Case {
        std::optional<DisplayVolumeControlMode> volumeMode;
        ControlType control;
        ControlWriteStatus status;
        QStringList ddc;
    };
    // Expected bytes come from DDC::setVCPFeature through hex, so the cases follow the encoder
    // rather than literal byte strings; 0x62 carries volume and 0x12 contrast.
    const auto set = [](uint8_t code, uint8_t value) { return hex(DDC::setVCPFeature(code, value, false)); };
    using C = ControlType;
    using M = DisplayVolumeControlMode;
    // In DDC mode a volume change goes to the monitor; in macOSNative mode volume finds no audio
    // device and writes nothing, while contrast still goes over DDC.
    const std::vector<Case> cases{
        {M::ddc, C::volume, ControlWriteStatus::written, {set(0x62, 30)}},
        // No audio device of the machine matches the display: said so, and nothing goes to the monitor.
        {M::macOSNative, C::volume, ControlWriteStatus::noAudioDevice, {}},
        {M::macOSNative, C::contrast, ControlWriteStatus::written, {set(0x12, 30)}},
    };
    for (const Case& c : cases) {
        CleanDefaultsTest::SetUp();
        // A fresh store and machine for each case; the UUID only gives the display an identity for
        // its saved preference.
        auto& s = makeStore(R"({"architecture": "x86_64", "displays": [{"id": 2, "vendor": 4268, "model": 1, "ddc": {},
                                                                        "uuid": "9E3F52B1-7A4C-4D11-8E2B-5C0D6F1A7B34"}]})");
        // A display built by hand with the simulated monitor's id 2, used to look up and save the
        // preference and as the target of the write.
        Display d(2, QStringLiteral("Monitor"), DisplayType::external, QStringLiteral("GPU"), 50, 50, 50);
        // Dereferenced without a check: the store is expected to hand back a preference for any
        // display.
        auto p = *DisplayPreferencesStore::shared().preference(d);
        p.volumeControlMode = c.volumeMode;
        DisplayPreferencesStore::shared().save(p);
        SimMachine::current().monitor(2)->clearTransactions();
        const std::string what = (c.volumeMode == M::ddc ? "ddc " : "macOSNative ") + std::to_string(int(c.control));

        WriteOutcomePtr queued;
        // A write may be queued; then `queued` carries its outcome, which settle waits for before
        // the final status is read.
        ControlWriteStatus status = s.setControlValue(c.control, d, 30, false, &queued);
        if (status == ControlWriteStatus::queued) {
            ASSERT_TRUE(settle(queued)) << what;
            status = *queued->status();
        }
        EXPECT_EQ(status, c.status) << what;
        // simWrites shows what actually reached monitor 2, so the noAudioDevice case must show no
        // bytes at all.
        EXPECT_EQ(simWrites(2), c.ddc) << what;
    }
}

TEST_F(StoreEventsTest, CompletingOnboardingTwiceWritesAgainAndRefreshesTwice)
{
    makeStore(fourDisplayMachine("arm64"));
    // The spy exists before either completion, so both refreshes are counted.
    QSignalSpy finished(store.get(), &DisplayStore::refreshFinished);
    testing::internal::CaptureStdout();
    OnboardingStore::shared().completeOnboarding();
    // Whatever changed the keys meanwhile, the second completion writes them again.
    SettingsKeys::onboardingCompleted().write(false);
    SettingsKeys::keyboardControlModeOverridenForExistingUser().write(false);
    OnboardingStore::shared().completeOnboarding();
    // A single wait covers both completions: the counts below show two finished refreshes and two
    // cache lines by then.
    waitForRefresh(*store);
    const QString out = QString::fromStdString(testing::internal::GetCapturedStdout());

    EXPECT_TRUE(SettingsKeys::onboardingCompleted().read());
    EXPECT_TRUE(SettingsKeys::keyboardControlModeOverridenForExistingUser().read());
    EXPECT_EQ(finished.count(), 2);
    EXPECT_EQ(out.count(invalidating), 2);
    EXPECT_EQ(store->connectedDisplays().size(), 4);
}

TEST_F(StoreEventsTest, BeforeOnboardingIsFinishedNothingLooksForDisplays)
{
    makeStore(R"({"architecture": "x86_64", "displays": [{"id": 2, "vendor": 4268, "model": 1, "gpu": "Intel"},
                                                            {"id": 3, "vendor": 4268, "model": 2, "gpu": "Intel", "online": false}]})");
    // Every discovery is gated on the onboarding key, which stays unwritten until
    // completeOnboarding at the end of the test.
    DisplayStore::hooks().mayLookForDisplays = [] { return SettingsKeys::onboardingCompleted().read(); };
    SimMachine& machine = SimMachine::current();
    int thenRan = 0;
    // The four triggers a discovery can come from; none may start one while the gate is closed.
    const std::vector<std::pair<const char*, std::function<void()>>> ways{
        {"the panel or the Refresh button", [&] { store->refreshDisplays(); }},
        {"a key", [&] { store->refreshDisplaysThen([&] { ++thenRan; }); }},
        {"a wake", [&] { machine.wake(); }},
        {"a display plugged in", [&] { machine.plug(3); }},
    };
    QSignalSpy finished(store.get(), &DisplayStore::refreshFinished);
    for (const auto& [way, act] : ways) {
        linesPrintedBy(act);
        // Past the delayed refreshes a wake or a new display asks for.
        clock.advance(std::chrono::seconds(4));
        QCoreApplication::processEvents();
        EXPECT_FALSE(store->isRefreshing()) << way;
        // The list stays empty: no trigger produced displays, not even the plug.
        EXPECT_TRUE(store->connectedDisplays().isEmpty()) << way;
    }
    EXPECT_EQ(finished.count(), 0);
    EXPECT_EQ(thenRan, 1) << "what waited for the list runs with none";

    // Completion writes the key, opening the gate; two displays are found because plug(3) in the
    // loop brought display 3 online.
    OnboardingStore::shared().completeOnboarding();
    waitForRefresh(*store);
    EXPECT_EQ(store->connectedDisplays().size(), 2);
}
