/*
 * Exercises DisplayStore::setControlValue and the write paths behind it on a simulated machine. It
 * covers DDC writes to external monitors on arm64 and x86_64, native brightness for the built-in
 * panel, software dimming through DisplayStore::hooks(), and calls to smart-set controllers.
 * Monitor writes queue per port. Tests use a virtual clock and GatedClock to hold a transfer in
 * flight, settle() to wait for a WriteOutcome, and drainWrites() to flush queues before reading
 * what a monitor received. The fixture records software calls, and SyncRecordingStore records what
 * sync would carry, so each test checks routing, status, propagation and hardware traffic
 * together.
 */
#include "TestSupport.h"

#include "core/DDC.h"
#include "core/DisplayPreferences.h"
#include "core/DisplayStore.h"
#include "core/SettingsKeys.h"
#include "platform/sim/SimMonitor.h"

#include <QCoreApplication>

#include <algorithm>
#include <climits>
#include <functional>
#include <map>
#include <set>
#include <thread>

using namespace std::chrono_literals;
using namespace testing_support;
using platform::sim::SimMachine;

namespace {

// Records every controller call as text; applyingRemoteVolume lets a test make the current volume
// change look as if it came from the set itself.
class FakeLG : public LGSmartController {
public:
    QStringList calls;
    bool applyingRemoteVolume = false;
    void setConnectionInfo(const QString& ip, const QString&) override { calls.append(QStringLiteral("info ") + ip); }
    void connect() override { calls.append(QStringLiteral("connect")); }
    void setVolume(int v) override { calls.append(QStringLiteral("volume %1").arg(v)); }
    void switchInput(int v) override { calls.append(QStringLiteral("input %1").arg(v)); }
    void sendKey(LGRemoteKey key) override { calls.append(QStringLiteral("key %1").arg(int(key))); }
    void setMute(bool m) override { calls.append(QStringLiteral("mute %1").arg(m)); }
    bool isMuted() const override { return false; }
    std::optional<bool> supportsDirectVolume() const override { return true; }
    bool isApplyingRemoteVolumeUpdate() const override { return applyingRemoteVolume; }
};

// Records pairing, connect and key calls as text; the other members keep SamsungSmartController's
// behavior.
class FakeSamsung : public SamsungSmartController {
public:
    QStringList calls;
    void setConnectionInfo(const QString& ip, const QString&) override { calls.append(QStringLiteral("info ") + ip); }
    void connect() override { calls.append(QStringLiteral("connect")); }
    void sendKey(SamsungRemoteKey) override { calls.append(QStringLiteral("key")); }
};

// A store that records what sync would carry to its clients.
class SyncRecordingStore : public DisplayStore {
public:
    std::vector<std::tuple<ControlType, int, uint32_t>> propagated;
    // Keeps the control, value and host id of each change instead of passing it on, so tests count
    // propagations by the vector's size.
    void propagateSyncedChange(ControlType control, int value, const DisplayPtr& host, const std::set<uint32_t>&) override
    {
        propagated.emplace_back(control, value, host->id());
    }
};

class ControlWriteTest : public OwnStoreTest<SyncRecordingStore> {
protected:
    void SetUp() override
    {
        OwnStoreTest::SetUp();
        // Software brightness and contrast are recorded as text, not applied to any screen.
        DisplayStore::hooks().setSoftwareBrightness = [this](int v, Display&) { software.append(QStringLiteral("brightness %1").arg(v)); };
        DisplayStore::hooks().setSoftwareContrast = [this](int v, Display&) { software.append(QStringLiteral("contrast %1").arg(v)); };
        // No presenter by default, so a dialog a test did not set up cannot be answered and counts
        // as Cancel.
        platform::alerts::setPresenter(nullptr);
    }
    void TearDown() override
    {
        platform::alerts::setPresenter(nullptr);
        OwnStoreTest::TearDown();
    }
    // Installs the machine first and then a fresh store, so the store sees that machine; returns
    // the store installStore made.
    SyncRecordingStore& makeStore(const QByteArray& machine)
    {
        useMachine(machine);
        return installStore();
    }
    // The Display is always built as external; the mode under test lives only in the saved
    // preference.
    DisplayPtr display(uint32_t id, DisplayType mode, const char* name = "Monitor")
    {
        auto d = std::make_shared<Display>(id, QString::fromLatin1(name), DisplayType::external, QStringLiteral("GPU"), 50, 50, 50);
        editPreference(*d, [&](DisplayPreference& p) { p.preferredControlMode = mode; });
        return d;
    }
    // Flushes the store's queued writes first so the list is complete; monitorWritesNow skips that
    // wait for tests that must not block on a held transfer.
    QStringList monitorWrites(uint32_t id)
    {
        store->drainWrites();
        return simWrites(id);
    }

    // What the monitor has seen so far, without waiting for queued writes.
    static QStringList monitorWritesNow(uint32_t id) { return simWrites(id); }

    QStringList software;
};

} // namespace

TEST_F(ControlWriteTest, RoutingByModeAndControl)
{
    struct Case {
        DisplayType mode;
        ControlType control;
        int value;
        ControlWriteStatus status;
        QStringList ddc;      // what the monitor saw
        QStringList softwareCalls;
        QStringList lgCalls;
        std::optional<float> nativeLevel;
        bool propagates; // sync carries only what the display took
    };
    // Renders the bytes DDC::setVCPFeature builds as hex text; alt selects the alternate form that
    // input 0xD0 uses.
    const auto set = [](uint8_t code, uint8_t value, bool alt = false) { return hex(DDC::setVCPFeature(code, value, alt)); };
    using C = ControlType;
    using S = ControlWriteStatus;
    // Traced from the rows: internal writes native brightness, so 40 becomes level 0.4; external
    // queues a DDC write at 0x10, 0x12, 0x62, 0x60 or 0xD6 by control, with input 0xD0 going to
    // 0xF4 in alternate form. software and samsungSmart dim through the hooks. lgSmart dims
    // contrast and sends volume, input (0x90 prints as 144) and power to the controller. Refusals
    // propagate nothing.
    const std::vector<Case> cases{
        {DisplayType::internal, C::brightness, 40, S::written, {}, {}, {}, 0.4f, true},
        {DisplayType::nativelySupported, C::contrast, 40, S::unsupported, {}, {}, {}, std::nullopt, false},
        {DisplayType::nativelySupported, C::power, 5, S::unsupported, {}, {}, {}, std::nullopt, false},
        {DisplayType::external, C::brightness, 40, S::queued, {set(0x10, 40)}, {}, {}, std::nullopt, true},
        {DisplayType::external, C::contrast, 75, S::queued, {set(0x12, 75)}, {}, {}, std::nullopt, true},
        {DisplayType::external, C::volume, 20, S::queued, {set(0x62, 20)}, {}, {}, std::nullopt, true},
        {DisplayType::external, C::inputSource, 0x11, S::queued, {set(0x60, 0x11)}, {}, {}, std::nullopt, true},
        {DisplayType::external, C::inputSource, 0xD0, S::queued, {set(0xF4, 0xD0, true)}, {}, {}, std::nullopt, true},
        {DisplayType::external, C::power, 5, S::queued, {set(0xD6, 5)}, {}, {}, std::nullopt, true},
        {DisplayType::software, C::brightness, 30, S::written, {}, {QStringLiteral("brightness 30")}, {}, std::nullopt, true},
        {DisplayType::software, C::contrast, 60, S::written, {}, {QStringLiteral("contrast 60")}, {}, std::nullopt, true},
        // A host that did not take its value hands nothing on.
        {DisplayType::software, C::volume, 20, S::noAudioDevice, {}, {}, {}, std::nullopt, false},
        {DisplayType::software, C::inputSource, 0x11, S::unsupported, {}, {}, {}, std::nullopt, false},
        {DisplayType::samsungSmart, C::brightness, 30, S::written, {}, {QStringLiteral("brightness 30")}, {}, std::nullopt, true},
        {DisplayType::samsungSmart, C::volume, 30, S::unsupported, {}, {}, {}, std::nullopt, false},
        {DisplayType::lgSmart, C::contrast, 30, S::written, {}, {QStringLiteral("contrast 30")}, {}, std::nullopt, true},
        {DisplayType::lgSmart, C::volume, 30, S::written, {}, {}, {QStringLiteral("volume 30")}, std::nullopt, true},
        {DisplayType::lgSmart, C::inputSource, 0x90, S::written, {}, {}, {QStringLiteral("input 144")}, std::nullopt, true},
        {DisplayType::lgSmart, C::power, 5, S::written, {}, {}, {QStringLiteral("key %1").arg(int(LGRemoteKey::power))}, std::nullopt, true},
    };
    for (const Case& c : cases) {
        // Each case resets defaults and builds a fresh store with one monitor, id 2, whose native
        // level starts at 0.9, so no case sees another's writes.
        CleanDefaultsTest::SetUp();
        auto& s = makeStore(R"({"architecture": "x86_64", "displays": [{"id": 2, "vendor": 4268, "model": 1, "ddc": {},
                                "nativeBrightness": {"level": 0.9}}]})");
        software.clear();
        const DisplayPtr d = display(2, c.mode);
        auto lg = std::make_shared<FakeLG>();
        d->setLgController(lg);
        s.setSyncedDisplay(d);
        // Transactions made while setting up the display are cleared, so only this case's writes
        // are compared.
        SimMachine::current().monitor(2)->clearTransactions();
        const std::string what = DisplayTypes::rawValue(c.mode).toStdString() + " " + std::to_string(int(c.control));

        EXPECT_EQ(s.setControlValue(c.control, *d, c.value, false), c.status) << what;
        settleWrites(s);
        EXPECT_EQ(monitorWrites(2), c.ddc) << what;
        EXPECT_EQ(software, c.softwareCalls) << what;
        EXPECT_EQ(lg->calls, c.lgCalls) << what;
        // Cases with no native level expect the starting 0.9, showing that nothing touched the
        // panel.
        EXPECT_FLOAT_EQ(*SimMachine::current().nativeBrightnessLevel(2), c.nativeLevel.value_or(0.9f)) << what;
        EXPECT_EQ(s.propagated.size(), c.propagates ? 1u : 0u) << what;
        // The display's remembered input is updated only when the write was not a refusal.
        if (c.control == C::inputSource) {
            EXPECT_EQ(d->inputSource, isRefusal(c.status) ? std::nullopt : std::optional<int>(c.value))
                << what << ": an input the display did not switch to is not its input";
        }
    }
}

TEST_F(ControlWriteTest, SyncFlagLGEchoAndMissingControllers)
{
    auto& s = makeStore(fourDisplayMachine("x86_64"));
    const DisplayPtr lgDisplay = display(3, DisplayType::lgSmart);
    auto lg = std::make_shared<FakeLG>();
    lgDisplay->setLgController(lg);
    s.setSyncedDisplay(lgDisplay);

    // A volume the set itself reported goes nowhere but to sync.
    lg->applyingRemoteVolume = true;
    // The set reported this volume itself, so nothing is sent back to it and the call returns
    // skipped; sync still gets one propagation.
    EXPECT_EQ(s.setControlValue(ControlType::volume, *lgDisplay, 12, false), ControlWriteStatus::skipped);
    EXPECT_TRUE(lg->calls.isEmpty());
    EXPECT_EQ(s.propagated.size(), 1u);
    // A write made by sync never propagates again.
    lg->applyingRemoteVolume = false;
    s.setControlValue(ControlType::volume, *lgDisplay, 13, true);
    EXPECT_EQ(s.propagated.size(), 1u);

    const DisplayPtr bare = display(4, DisplayType::lgSmart);
    // An lgSmart display with no controller attached gets noController.
    EXPECT_EQ(s.setControlValue(ControlType::volume, *bare, 10, false), ControlWriteStatus::noController);
}

TEST_F(ControlWriteTest, IntelWritesAreQueuedAndPauseOnTheirPortsQueue)
{
    auto& s = makeStore(fourDisplayMachine("x86_64"));
    const DisplayPtr dell = display(2, DisplayType::external);
    // A maximum of 200 scales 40 percent to a raw 80.
    dell->maxBrightess = 200;
    WriteOutcomePtr taken;
    EXPECT_EQ(s.setControlValue(ControlType::brightness, *dell, 40, false, &taken), ControlWriteStatus::queued);
    EXPECT_EQ(monitorWrites(2), QStringList{hex(DDC::setVCPFeature(0x10, 80, false))}) << "scaled to the monitor's maximum";
    // The x86_64 transport logs two sleeps for this write, 20 000 µs then 10 000 µs.
    EXPECT_EQ(sleepsMicros(), (std::vector<int64_t>{20'000, 10'000}));
    ASSERT_TRUE(settle(taken));
    EXPECT_EQ(taken->status(), ControlWriteStatus::written);

    // Id 4's monitor does not answer, so its write returns queued and settles later as failed.
    const DisplayPtr silent = display(4, DisplayType::external);
    WriteOutcomePtr lost;
    EXPECT_EQ(s.setControlValue(ControlType::brightness, *silent, 40, false, &lost), ControlWriteStatus::queued);
    ASSERT_TRUE(settle(lost));
    EXPECT_EQ(lost->status(), ControlWriteStatus::failed);

    // The built-in panel set to external mode is refused before any queueing, so no outcome object
    // is made.
    const DisplayPtr builtIn = display(1, DisplayType::external);
    WriteOutcomePtr none;
    EXPECT_EQ(s.setControlValue(ControlType::brightness, *builtIn, 40, false, &none), ControlWriteStatus::noAVService)
        << "no framebuffer bus reaches the built-in panel";
    EXPECT_FALSE(none);
}

// The DELL monitor answers after 777 ms of virtual time, which the gate turns into silence.
QByteArray gatedMachine(const char* faults = "", const char* architecture = "arm64")
{
    return QByteArray(R"({"architecture": ")") + architecture + R"(", "displays": [
        {"id": 1, "builtIn": true, "vendor": 1552, "model": 40960},
        {"id": 2, "vendor": 4268, "model": 41350, "productName": "DELL U2720Q", "uuid": "9E3F52B1-7A4C-4D11-8E2B-5C0D6F1A7B34",
         "ddc": {"faults": {"latencyMs": 777)" + faults + R"(}}},
        {"id": 3, "vendor": 7789, "model": 30470, "productName": "LG HDR 4K", "uuid": "C41A0E6D-93B2-4F58-A7D9-2E6B8F03C15A",
         "ddc": {"alternateInputs": true}}]})";
}
// Kept equal to the latencyMs written into gatedMachine; GatedClock is built with it.
constexpr auto gateLatency = std::chrono::milliseconds(777);

TEST_F(ControlWriteTest, AppleSiliconWritesAreQueued)
{
    auto& s = makeStore(gatedMachine());
    GatedClock gate(clock, gateLatency);
    const DisplayPtr dell = display(2, DisplayType::external);
    const DisplayPtr lg = display(3, DisplayType::external);
    WriteOutcomePtr dellOutcome;
    EXPECT_EQ(s.setControlValue(ControlType::brightness, *dell, 40, false, &dellOutcome), ControlWriteStatus::queued);
    // With the transfer held, setControlValue has already returned while the monitor has recorded
    // nothing and the outcome stays unsettled.
    ASSERT_TRUE(gate.waitForHeldTransfer());
    EXPECT_TRUE(SimMachine::current().monitor(2)->transactions().empty()) << "the caller does not wait";
    EXPECT_FALSE(dellOutcome->isSettled());
    gate.open();
    EXPECT_EQ(s.setControlValue(ControlType::inputSource, *lg, 0xD1, false), ControlWriteStatus::queued);
    // Each attempt repeats its message: twice from the normal source, three times from the alternate one.
    const QString dellWrite = hex(DDC::setVCPFeature(0x10, 40, false));
    const QString lgWrite = hex(DDC::setVCPFeature(0xF4, 0xD1, true));
    EXPECT_EQ(monitorWrites(2), (QStringList{dellWrite, dellWrite}));
    EXPECT_EQ(monitorWrites(3), (QStringList{lgWrite, lgWrite, lgWrite}));
    // The alternate-form write still lands as 0xF4's current value.
    EXPECT_EQ(SimMachine::current().monitor(3)->vcp(0xF4)->current, 0xD1);
    ASSERT_TRUE(settle(dellOutcome));
    EXPECT_EQ(dellOutcome->status(), ControlWriteStatus::written);

    const DisplayPtr builtIn = display(1, DisplayType::external);
    WriteOutcomePtr none;
    EXPECT_EQ(s.setControlValue(ControlType::brightness, *builtIn, 40, false, &none), ControlWriteStatus::noAVService);
    EXPECT_FALSE(none);
}

// Each port has a queue of its own, on both architectures.
class ControlWritePortsTest : public ControlWriteTest, public ::testing::WithParamInterface<const char*> {
protected:
    // An Apple-silicon attempt sends its message twice; the Intel transport once.
    QStringList sent(uint8_t code, uint16_t value) const
    {
        const QString message = hex(DDC::setVCPFeature(code, value, false));
        return QByteArray(GetParam()) == "arm64" ? QStringList{message, message} : QStringList{message};
    }
};

// Each test in the suite runs once for arm64 and once for x86_64.
INSTANTIATE_TEST_SUITE_P(Architectures, ControlWritePortsTest, ::testing::Values("arm64", "x86_64"));

TEST_P(ControlWritePortsTest, OneSilentMonitorDoesNotHoldTheOthers)
{
    auto& s = makeStore(gatedMachine("", GetParam()));
    GatedClock gate(clock, gateLatency);
    const DisplayPtr dell = display(2, DisplayType::external);
    const DisplayPtr lg = display(3, DisplayType::external);

    // Twenty outcomes: the first write is held in flight and the next nineteen pile up behind it
    // on id 2's port.
    std::vector<WriteOutcomePtr> dellOutcomes(20);
    s.setControlValue(ControlType::brightness, *dell, 1, false, &dellOutcomes[0]);
    ASSERT_TRUE(gate.waitForHeldTransfer()) << "the first write is on its way to the silent monitor";
    for (int i = 1; i < 20; ++i)
        s.setControlValue(ControlType::brightness, *dell, i + 1, false, &dellOutcomes[size_t(i)]);

    WriteOutcomePtr lgOutcome;
    // Id 3 is on another port, so its write settles while the transfer to id 2 is still held.
    s.setControlValue(ControlType::brightness, *lg, 35, false, &lgOutcome);
    ASSERT_TRUE(settle(lgOutcome)) << "the other monitor's write does not wait behind the silent one";
    EXPECT_EQ(monitorWritesNow(3), sent(0x10, 35));
    EXPECT_TRUE(monitorWritesNow(2).isEmpty());
    // Exactly one transfer is held, the first one to id 2.
    EXPECT_EQ(gate.held(), 1);

    // Once the monitor answers, only the newest value follows the write that was under way.
    gate.open();
    // Values 2 to 19 are replaced by 20, so the monitor sees only 1 and 20, yet all twenty
    // outcomes settle as written.
    EXPECT_EQ(monitorWrites(2), sent(0x10, 1) + sent(0x10, 20));
    for (const WriteOutcomePtr& outcome : dellOutcomes) {
        ASSERT_TRUE(settle(outcome));
        EXPECT_EQ(outcome->status(), ControlWriteStatus::written);
    }
}

TEST_F(ControlWriteTest, WritesStillQueuedAreDrainedNotDropped)
{
    auto& s = makeStore(gatedMachine());
    GatedClock gate(clock, gateLatency);
    const DisplayPtr dell = display(2, DisplayType::external);
    // Brightness 10 is held in flight; contrast 30, brightness 11, volume 5 and brightness 12
    // queue behind it.
    s.setControlValue(ControlType::brightness, *dell, 10, false);
    ASSERT_TRUE(gate.waitForHeldTransfer());
    s.setControlValue(ControlType::contrast, *dell, 30, false);
    s.setControlValue(ControlType::brightness, *dell, 11, false);
    s.setControlValue(ControlType::volume, *dell, 5, false);
    s.setControlValue(ControlType::brightness, *dell, 12, false);

    // drainWrites blocks until the held transfer answers, so the gate is opened from another
    // thread.
    std::thread answer([&] { gate.open(); });
    s.drainWrites();
    answer.join();
    const auto write = [](uint8_t code, uint8_t value) { return hex(DDC::setVCPFeature(code, value, false)); };
    // Each value is sent twice; 11 never reaches the monitor because 12 replaced it, and
    // brightness 12 is sent after volume 5.
    EXPECT_EQ(monitorWritesNow(2), (QStringList{write(0x10, 10), write(0x10, 10), write(0x12, 30), write(0x12, 30),
                                               write(0x62, 5), write(0x62, 5), write(0x10, 12), write(0x10, 12)}));
}

TEST_F(ControlWriteTest, AQueuedWriteThatFailsPutsTheValueBack)
{
    // Two sends per arm64 attempt over six attempts make twelve failed sends, enough to fail every
    // attempt of the first write while the next write gets through.
    makeStore(gatedMachine(R"(, "failFirstWrites": 12)"));
    GatedClock gate(clock, gateLatency);
    const DisplayPtr dell = display(2, DisplayType::external);

    // The first write fails all its attempts; the newer one, assigned meanwhile, goes through.
    WriteOutcomePtr failing;
    WriteOutcomePtr newer;
    // changeControl on the display queues the write and changes the shown value at once.
    EXPECT_EQ(dell->changeControl(ControlType::brightness, 70, &failing), ControlWriteStatus::queued);
    ASSERT_TRUE(gate.waitForHeldTransfer());
    dell->changeControl(ControlType::brightness, 80, &newer);
    EXPECT_EQ(dell->brightness(), 80);
    gate.open();
    ASSERT_TRUE(settle(failing));
    ASSERT_TRUE(settle(newer));
    EXPECT_EQ(failing->status(), ControlWriteStatus::failed);
    EXPECT_EQ(newer->status(), ControlWriteStatus::written);
    // The failed write does not bring back an older value because a newer one was assigned
    // meanwhile; 80 stays shown and reaches the monitor.
    EXPECT_EQ(dell->brightness(), 80);
    EXPECT_EQ(SimMachine::current().monitor(2)->vcp(0x10)->current, 80);

    // Unplugged: the value and the input go back to what the monitor last took.
    auto faults = SimMachine::current().monitor(2)->faults();
    faults.unplugged = true;
    SimMachine::current().monitor(2)->setFaults(faults);
    WriteOutcomePtr lost;
    dell->changeControl(ControlType::brightness, 30, &lost);
    // lost is overwritten, so the status checked is that of the write of 20.
    dell->changeControl(ControlType::brightness, 20, &lost);
    WriteOutcomePtr lostInput;
    dell->inputSource = 0x11;
    // The input changes to 0x0F at once and goes back to 0x11 when the write fails.
    store->setControlValue(ControlType::inputSource, *dell, 0x0F, false, &lostInput);
    EXPECT_EQ(dell->inputSource, 0x0F);
    ASSERT_TRUE(settle(lost));
    ASSERT_TRUE(settle(lostInput));
    EXPECT_EQ(lost->status(), ControlWriteStatus::failed);
    // Both brightness writes failed, so the shown value falls back to 80, the last one the monitor
    // took.
    EXPECT_EQ(dell->brightness(), 80);
    EXPECT_EQ(dell->inputSource, 0x11);

    // A value the monitor reported while the write was under way stays.
    dell->changeControl(ControlType::contrast, 10, &lost);
    // A value the monitor publishes while the contrast write is under way is kept even though that
    // write fails.
    dell->storePublished(ControlType::contrast, 65);
    ASSERT_TRUE(settle(lost));
    EXPECT_EQ(dell->contrast(), 65);
}

TEST_F(ControlWriteTest, ReadingValues)
{
    auto& s = makeStore(fourDisplayMachine("x86_64"));
    // Maximum 0x190 (400) and current 0x32 (50).
    SimMachine::current().monitor(2)->setVcp(0x10, 0x190, 0x32);
    const DDCValue intel = s.readDDCValue(ControlType::brightness, 2, QStringLiteral("Intel"));
    EXPECT_EQ(intel.current, 0x32);
    EXPECT_EQ(intel.maximum, 0x190);
    EXPECT_TRUE(intel.valid);
    // The x86_64 read ends with a 10 000 µs sleep.
    EXPECT_EQ(sleepsMicros().back(), 10'000);

    // A fresh arm64 store reads a current of 0 as a valid value.
    makeStore(fourDisplayMachine("arm64"));
    SimMachine::current().monitor(2)->setVcp(0x10, 400, 0);
    const DDCValue arm = store->readDDCValue(ControlType::brightness, 2, std::nullopt);
    EXPECT_EQ(arm.current, 0);
    EXPECT_EQ(arm.maximum, 400);
    EXPECT_TRUE(arm.valid);
    // A monitor that does not answer gives an invalid value with a maximum of 100.
    const DDCValue silent = store->readDDCValue(ControlType::brightness, 4, std::nullopt);
    EXPECT_FALSE(silent.valid);
    EXPECT_EQ(silent.maximum, 100);
}

TEST_F(ControlWriteTest, MuteOverDDCOnlyOnAppleSiliconAndOnlyForDDCVolume)
{
    auto& s = makeStore(fourDisplayMachine("arm64"));
    const DisplayPtr dell = display(2, DisplayType::external);
    // Muting writes 1 to 0x8D and unmuting writes 2.
    EXPECT_TRUE(s.setDDCMute(*dell, true));
    EXPECT_EQ(SimMachine::current().monitor(2)->vcp(0x8D)->current, 1);
    EXPECT_TRUE(s.setDDCMute(*dell, false));
    EXPECT_EQ(SimMachine::current().monitor(2)->vcp(0x8D)->current, 2);
    EXPECT_FALSE(s.setDDCMute(*display(4, DisplayType::external), true)) << "no monitor answers: all attempts fail";

    // With volume left to macOS instead of DDC, setDDCMute refuses; a software-mode display
    // refuses as well, and on x86_64 nothing is sent at all.
    auto p = *DisplayPreferencesStore::shared().preference(*dell);
    p.volumeControlMode = DisplayVolumeControlMode::macOSNative;
    DisplayPreferencesStore::shared().save(p);
    SimMachine::current().monitor(2)->clearTransactions();
    EXPECT_FALSE(s.setDDCMute(*dell, true));
    EXPECT_FALSE(s.setDDCMute(*display(3, DisplayType::software), true));
    makeStore(fourDisplayMachine("x86_64"));
    EXPECT_FALSE(store->setDDCMute(*display(3, DisplayType::external), true));
    EXPECT_TRUE(SimMachine::current().monitor(3)->transactions().empty());
}

TEST_F(ControlWriteTest, PowerOffAsksOnceAndNeverBlocksUnattended)
{
    auto& s = makeStore(fourDisplayMachine("x86_64"));
    const DisplayPtr dell = display(2, DisplayType::external);
    // The presenter returns button indexes in turn: 1 is Cancel, then 0 is I Agree, as the button
    // list checked below shows.
    std::vector<int> answers{1, 0};
    platform::alerts::clearShownAlerts();
    platform::alerts::setPresenter([&](const platform::alerts::Alert&) {
        const int a = answers.front();
        answers.erase(answers.begin());
        return a;
    });

    // Nobody at the screen: no dialog, nothing written.
    EXPECT_EQ(s.powerOff(*dell, PowerOffOrigin::unattended), ControlWriteStatus::declined);
    EXPECT_TRUE(platform::alerts::shownAlerts().empty());

    EXPECT_EQ(s.powerOff(*dell, PowerOffOrigin::person), ControlWriteStatus::declined); // Cancel
    EXPECT_FALSE(SettingsKeys::powerOffDisclaimerAccepted().read());
    EXPECT_TRUE(monitorWrites(2).isEmpty());
    EXPECT_EQ(clock.pendingCount(), 0u) << "a cancelled power-off schedules no refresh";

    EXPECT_EQ(s.powerOff(*dell, PowerOffOrigin::person), ControlWriteStatus::queued); // I Agree
    EXPECT_TRUE(SettingsKeys::powerOffDisclaimerAccepted().read());
    EXPECT_EQ(monitorWrites(2), QStringList{hex(DDC::setVCPFeature(0xD6, 5, false))});
    EXPECT_EQ(clock.pendingCount(), 2u) << "the monitor leaving the screens, and a refresh 3 seconds later";

    const auto alerts = platform::alerts::shownAlerts();
    ASSERT_EQ(alerts.size(), 2u);
    EXPECT_EQ(alerts[0].style, platform::alerts::Style::warning);
    EXPECT_EQ(alerts[0].messageText,
              QStringLiteral("Turning off your monitor is highly dependant on how well your display manufacturer implements the DDC "
                             "specification.\n\nThe feature might not work at all, or cause unintended behavior / brick your "
                             "display. Please proceed only if you're okay with the risk."));
    EXPECT_EQ(alerts[0].buttons, (QStringList{QStringLiteral("I Agree"), QStringLiteral("Cancel")}));
    EXPECT_EQ(alerts[0].defaultButton, 1) << "Return does not turn the monitor off";

    // Once accepted, later power-offs, unattended ones included, go straight through.
    EXPECT_EQ(s.powerOff(*dell, PowerOffOrigin::unattended), ControlWriteStatus::queued);
    // The unattended call after acceptance showed no new dialog.
    EXPECT_EQ(platform::alerts::shownAlerts().size(), 2u);

    // A dialog that cannot be shown counts as Cancel.
    SettingsKeys::powerOffDisclaimerAccepted().write(false);
    platform::alerts::setPresenter(nullptr);
    EXPECT_EQ(s.powerOff(*dell, PowerOffOrigin::person), ControlWriteStatus::declined);
}

TEST_F(ControlWriteTest, Rotation)
{
    // Id 2 can rotate and sits at 90 degrees, id 3 cannot, and id 4 has no rotation data.
    auto& s = makeStore(R"({"architecture": "arm64", "displays": [
        {"id": 2, "vendor": 4268, "rotation": {"canRotate": true, "degrees": 90}},
        {"id": 3, "vendor": 7789, "rotation": {"canRotate": false}},
        {"id": 4, "vendor": 1507, "rotation": null}]})");
    auto& machine = SimMachine::current();
    EXPECT_TRUE(s.setRotation(2, 90));
    EXPECT_TRUE(machine.orientationCalls().empty()) << "already there";
    EXPECT_TRUE(s.setRotation(2, 180));
    EXPECT_EQ(machine.orientation(2), 180);
    // 45, -90, 360 and 1 are all refused without any call to the machine.
    for (int bad : {45, -90, 360, 1})
        EXPECT_FALSE(s.setRotation(2, bad)) << bad;
    testing::internal::CaptureStdout();
    EXPECT_FALSE(s.setRotation(3, 90));
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "The display does not support changing orientation.\n");
    EXPECT_FALSE(s.setRotation(4, 90));
    // Only the move to 180 reached the machine.
    EXPECT_EQ(machine.orientationCalls().size(), 1u);
}

TEST_F(ControlWriteTest, TrackedBrightnessReachesSyncWithoutTouchingThePanel)
{
    auto& s = makeStore(R"({"architecture": "arm64", "displays": [{"id": 1, "builtIn": true, "vendor": 1552, "model": 3,
                            "nativeBrightness": {"level": 0.5}}]})");
    // Two separate Display objects for the same panel: the store is synced to one and fed the
    // other.
    auto panel = std::make_shared<Display>(1, QStringLiteral("Built-in Display"), DisplayType::internal, QStringLiteral("GPU"), 50, 0, 0);
    s.setSyncedDisplay(std::make_shared<Display>(1, QStringLiteral("Built-in Display"), DisplayType::internal,
                                                 QStringLiteral("GPU"), 50, 0, 0));
    s.applyTrackedBrightness(50, panel);
    EXPECT_EQ(s.syncedDisplay(), panel) << "re-bound to the object with the same UUID";
    EXPECT_TRUE(s.propagated.empty()) << "same value: nothing";

    s.applyTrackedBrightness(70, panel);
    EXPECT_EQ(panel->brightness(), 70);
    // The tracked level already matches the panel, so only the shown value and sync change, and
    // the native level stays 0.5.
    EXPECT_FLOAT_EQ(*SimMachine::current().nativeBrightnessLevel(1), 0.5f) << "the panel already shows it";
    ASSERT_EQ(s.propagated.size(), 1u);
    EXPECT_EQ(std::get<1>(s.propagated[0]), 70);
    // No display id is left in appleBrightnessWriteSuppressedDisplayID.
    EXPECT_FALSE(s.appleBrightnessWriteSuppressedDisplayID);
}

TEST_F(ControlWriteTest, StoredPairingConnectsOnlyInItsOwnMode)
{
    std::vector<std::shared_ptr<FakeSamsung>> samsungs;
    std::vector<std::shared_ptr<FakeLG>> lgs;
    // The factory hooks keep every controller made, so the test can count how many the store
    // created for each mode.
    DisplayStore::hooks().makeSamsungController = [&](Display&) {
        samsungs.push_back(std::make_shared<FakeSamsung>());
        return samsungs.back();
    };
    DisplayStore::hooks().makeLGController = [&](Display&) {
        lgs.push_back(std::make_shared<FakeLG>());
        return lgs.back();
    };
    auto& s = makeStore(R"({"architecture": "x86_64", "displays": [{"id": 2, "vendor": 4268, "model": 1, "gpu": "Intel",
                            "uuid": "9E3F52B1-7A4C-4D11-8E2B-5C0D6F1A7B34"}]})");
    const DisplayPtr probe = display(2, DisplayType::external);
    auto p = *DisplayPreferencesStore::shared().preference(*probe);
    p.samsungSmartConnectionInfo = SamsungSmartConnectionInfo{QStringLiteral("127.0.0.1"), QStringLiteral("secret"), std::nullopt};
    // The address has surrounding spaces, which are trimmed before it reaches the controller.
    p.lgSmartConnectionInfo = LGSmartConnectionInfo{QStringLiteral(" 127.0.0.2 "), QStringLiteral("key"), std::nullopt};
    DisplayPreferencesStore::shared().save(p);

    // In external mode neither stored pairing is used and the software hooks are not called.
    refreshAndWait(s);
    EXPECT_TRUE(samsungs.empty());
    EXPECT_TRUE(lgs.empty());
    EXPECT_TRUE(software.isEmpty()) << "an external display's levels are left alone";

    p.preferredControlMode = DisplayType::lgSmart;
    DisplayPreferencesStore::shared().save(p);
    refreshAndWait(s);
    EXPECT_TRUE(samsungs.empty());
    ASSERT_EQ(lgs.size(), 1u);
    EXPECT_EQ(lgs[0]->calls, (QStringList{QStringLiteral("info 127.0.0.2"), QStringLiteral("connect")}));
    EXPECT_EQ(s.connectedDisplays().front()->lgController(), lgs[0]);
    // Entering lgSmart also sets the software levels to brightness 100 and contrast 70.
    EXPECT_EQ(software, (QStringList{QStringLiteral("brightness 100"), QStringLiteral("contrast 70")}));

    p.preferredControlMode = DisplayType::samsungSmart;
    DisplayPreferencesStore::shared().save(p);
    refreshAndWait(s);
    ASSERT_EQ(samsungs.size(), 1u);
    // Switching to samsungSmart creates one controller of that kind, with its own address.
    EXPECT_EQ(samsungs[0]->calls, (QStringList{QStringLiteral("info 127.0.0.1"), QStringLiteral("connect")}));
}

// A monitor told to power off or to take another input leaves the screens at once; the refresh the write path
// asks for 3 seconds later takes it off the store's list.
TEST_F(ControlWriteTest, PowerOffAndInputSwitchLeaveTheListAtTheDelayedRefresh)
{
    struct Case {
        const char* what;
        const char* architecture;
        uint32_t id;
        std::function<void(DisplayStore&, Display&)> act;
    };
    // Unattended is used with the disclaimer already accepted, so the power-off must not be
    // declined.
    const auto powerOff = [](DisplayStore& s, Display& d) {
        EXPECT_NE(s.powerOff(d, PowerOffOrigin::unattended), ControlWriteStatus::declined);
    };
    const auto input = [](int value) {
        return [value](DisplayStore& s, Display& d) {
            s.setControlValue(ControlType::inputSource, d, value, false);
            s.refreshAfterDelay(); // as the control card does after an input change
        };
    };
    const std::vector<Case> cases{
        {"power-off, Intel", "x86_64", 2, powerOff},
        {"power-off, Apple silicon", "arm64", 2, powerOff},
        {"HDMI 1, Intel", "x86_64", 2, input(0x11)},
        {"LG HDMI 1, Apple silicon", "arm64", 3, input(0x90)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto& s = makeStore(fourDisplayMachine(c.architecture));
        // Accepted before the first refresh, so power-off needs no dialog.
        SettingsKeys::powerOffDisclaimerAccepted().write(true);
        refreshAndWait(s);
        const auto listed = [&] {
            std::set<uint32_t> ids;
            for (const DisplayPtr& d : s.connectedDisplays())
                ids.insert(d->id());
            return ids;
        };
        ASSERT_EQ(listed(), (std::set<uint32_t>{1, 2, 3, 4}));
        const DisplayPtr target = *std::find_if(s.connectedDisplays().begin(), s.connectedDisplays().end(),
                                                [&](const DisplayPtr& d) { return d->id() == c.id; });

        c.act(s, *target);
        EXPECT_FALSE(monitorWrites(c.id).isEmpty());
        const auto online = [&] {
            const auto ids = SimMachine::current().onlineDisplayIDs();
            return std::count(ids.begin(), ids.end(), c.id) == 1;
        };
        // Right after the write the monitor is still online, so every repeated send reached it
        // before it left.
        EXPECT_TRUE(online()) << "every repeat of the message reaches the monitor";

        // The write's own sleeps moved time on by a few milliseconds at most.
        clock.advance(2900ms);
        // At 2.9 s the simulated monitor is offline but the store still lists it, because the
        // delayed refresh is due at 3 s.
        EXPECT_FALSE(online()) << "the monitor dropped off the screens";
        EXPECT_TRUE(listed().count(c.id)) << "no refresh before its time";
        // Another 200 ms passes the 3 s mark, so the refresh runs and the target leaves the list.
        clock.advance(200ms);
        waitForRefresh(s);
        std::set<uint32_t> rest{1, 2, 3, 4};
        rest.erase(c.id);
        EXPECT_EQ(listed(), rest);
        QCoreApplication::processEvents(); // the unplug notices, while this store still listens
    }
}

TEST_F(ControlWriteTest, PercentagesOutOfRangeAreClampedBeforeScaling)
{
    struct Case {
        const char* architecture;
        DisplayType mode;
        ControlType control;
        int value;
        int maximum;  // the monitor's range for the control
        int expected; // what reaches the monitor (raw) or, for a native display, the level in percent
    };
    using C = ControlType;
    // Traced: -5 and INT_MIN become 0; 250 and 300 become 100 percent; contrast 101 against a
    // maximum of 200 is first clamped to 100 percent and then scaled to a raw 200; INT_MAX against
    // 80 gives 80; the internal panel gets 140 as level 1.0 and -20 as 0.0.
    const std::vector<Case> cases{
        {"arm64", DisplayType::external, C::brightness, -5, 100, 0},
        {"arm64", DisplayType::external, C::volume, 250, 100, 100},
        {"arm64", DisplayType::external, C::contrast, 101, 200, 200},
        {"x86_64", DisplayType::external, C::contrast, 300, 100, 100},
        {"x86_64", DisplayType::external, C::brightness, -1, 100, 0},
        {"x86_64", DisplayType::external, C::volume, INT_MIN, 100, 0},
        {"x86_64", DisplayType::external, C::brightness, INT_MAX, 80, 80},
        {"arm64", DisplayType::internal, C::brightness, 140, 100, 100},
        {"arm64", DisplayType::internal, C::brightness, -20, 100, 0},
    };
    const std::map<ControlType, uint8_t> codes{{C::brightness, 0x10}, {C::contrast, 0x12}, {C::volume, 0x62}};
    for (const Case& c : cases) {
        CleanDefaultsTest::SetUp();
        auto& s = makeStore(QByteArray(R"({"architecture": ")") + c.architecture + R"(", "displays": [
            {"id": 2, "vendor": 4268, "model": 1, "ddc": {}, "nativeBrightness": {"level": 0.5}}]})");
        const DisplayPtr d = display(2, c.mode);
        // All three maxima take the case's range, and the monitor gets the same maximum with a
        // current value of 7.
        d->maxBrightess = d->maxContrast = d->maxVolume = c.maximum;
        SimMachine::current().monitor(2)->setVcp(codes.at(c.control), uint16_t(c.maximum), 7);
        const std::string what = std::string(c.architecture) + " " + DisplayTypes::rawValue(c.mode).toStdString() + " "
            + std::to_string(int(c.control)) + " " + std::to_string(c.value);

        // Any status that is not a refusal passes; the real check is what reached the hardware.
        EXPECT_FALSE(isRefusal(s.setControlValue(c.control, *d, c.value, false))) << what;
        s.drainWrites();
        QCoreApplication::processEvents();
        if (c.mode == DisplayType::internal)
            EXPECT_FLOAT_EQ(*SimMachine::current().nativeBrightnessLevel(2), float(c.expected) / 100.0f) << what;
        else
            EXPECT_EQ(SimMachine::current().monitor(2)->vcp(codes.at(c.control))->current, c.expected) << what;
    }
}

TEST_F(ControlWriteTest, ADisplayShowsTheClampedLevelItWasGiven)
{
    makeStore(fourDisplayMachine("x86_64"));
    const DisplayPtr dell = display(2, DisplayType::external);
    // The display clamps the level it shows as well as the one it writes: -5 to 0, 300 to 100.
    dell->setBrightness(-5);
    EXPECT_EQ(dell->brightness(), 0);
    dell->setContrast(300);
    EXPECT_EQ(dell->contrast(), 100);
    EXPECT_EQ(monitorWrites(2), (QStringList{hex(DDC::setVCPFeature(0x10, 0, false)), hex(DDC::setVCPFeature(0x12, 100, false))}));
}

TEST_F(ControlWriteTest, AMonitorThatNeverAnsweredGetsOneTryPerWriteUntilOneGoesThrough)
{
    makeStore(R"({"architecture": "arm64", "displays": [
        {"id": 2, "vendor": 4268, "model": 41350, "productName": "DELL U2720Q", "uuid": "9E3F52B1-7A4C-4D11-8E2B-5C0D6F1A7B34",
         "ddc": {"faults": {"failFirstWrites": 1000}}}]})");
    const DisplayPtr dell = display(2, DisplayType::external);
    // Runs one brightness write to completion and returns its status with just the sleeps it
    // caused, taken as the tail of the log past its length before the call.
    const auto write = [&](int value) {
        const size_t before = sleepsMicros().size();
        WriteOutcomePtr outcome;
        store->setControlValue(ControlType::brightness, *dell, value, false, &outcome);
        EXPECT_TRUE(settle(outcome));
        store->drainWrites();
        const std::vector<int64_t> all = sleepsMicros();
        return std::make_pair(*outcome->status(), std::vector<int64_t>(all.begin() + qsizetype(before), all.end()));
    };
    // A monitor not known to be silent gets the whole schedule: six attempts of two writes and a pause.
    auto [status, sleeps] = write(10);
    EXPECT_EQ(status, ControlWriteStatus::failed);
    // Six attempts of two sends and a pause give 6 × 3 = 18 sleeps.
    EXPECT_EQ(sleeps.size(), 18u);

    // Marked as never having answered, the display gets one attempt: two 8 ms sleeps and a 16 ms
    // pause.
    dell->ddcNeverAnswered = true;
    std::tie(status, sleeps) = write(20);
    EXPECT_EQ(status, ControlWriteStatus::failed);
    EXPECT_EQ(sleeps, (std::vector<int64_t>{8'000, 8'000, 16'000})) << "one attempt";

    // Once a write goes through, it answers: the next writes have their whole schedule again.
    auto faults = SimMachine::current().monitor(2)->faults();
    faults.failFirstWrites = 0;
    SimMachine::current().monitor(2)->setFaults(faults);
    std::tie(status, sleeps) = write(30);
    EXPECT_EQ(status, ControlWriteStatus::written);
    // A write that goes through clears ddcNeverAnswered.
    EXPECT_FALSE(dell->ddcNeverAnswered);
}

TEST_F(ControlWriteTest, AModeChangeGivesTheNewPathTheLevelsShownOrShowsWhatTheDisplayHolds)
{
    // The panel cannot change its brightness but reads it (30); the DELL speaks DDC/CI and has no native
    // brightness; the AOC answers nothing.
    const QByteArray machine = R"({"architecture": "x86_64", "displays": [
        {"id": 1, "builtIn": true, "vendor": 1552, "model": 40960, "uuid": "37D8832A-2D66-02CA-B9F7-8F30A301B230",
         "nativeBrightness": {"level": 0.3, "canChange": false}},
        {"id": 2, "vendor": 4268, "model": 41350, "serial": 1, "uuid": "9E3F52B1-7A4C-4D11-8E2B-5C0D6F1A7B34", "ddc": {}},
        {"id": 4, "vendor": 1507, "model": 9330, "serial": 3, "uuid": "5B7D2C90-1E84-4A3F-B6C2-D09E7A4F8E21"}]})";
    using T = DisplayType;
    using S = ControlWriteStatus;
    struct Case {
        const char* what;
        uint32_t id;
        std::vector<T> modes; // the display's mode, then each change in turn
        int brightness, contrast; // what the display shows after the last change
        bool known;
        std::optional<S> brightnessTaken; // what the new path's brightness write came to
        QStringList monitor;              // what its monitor saw of the last change: "10 40" set, "get 10" read
        bool monitorRefuses = false;      // the DELL fails every write during the last change
    };
    // In these rows a DDC monitor's neutral levels are contrast 70 and brightness 100. A change
    // into software, into a smart set from DDC, or into software from native writes them; a change
    // into DDC writes the shown 40 and 55. A refused write falls back to what the monitor reads
    // back (64), and a monitor that never answered keeps its placeholders and stays unknown.
    const std::vector<Case> cases{
        {"into DDC: the monitor takes the levels shown", 2, {T::external, T::software, T::external}, 40, 55, true, S::written,
         {"10 40", "12 55"}},
        {"into DDC: a monitor that refuses the write shows what it reads back", 2, {T::external, T::software, T::external},
         64, 70, true, S::failed, {"get 10", "get 12"}, true},
        {"into DDC: a monitor that answers nothing shows the level it was found with", 4,
         {T::external, T::software, T::external}, 80, 70, false, S::failed, {}},
        {"into native: a monitor without it shows what lies beneath the dimming", 2,
         {T::external, T::software, T::nativelySupported}, 100, 70, true, S::failed, {}},
        {"into native: a panel that cannot change shows what it reads back", 1, {T::internal, T::software, T::internal},
         30, 0, true, S::failed, {}},
        {"into software: the monitor goes back to neutral, the dimming takes the levels shown", 2, {T::external, T::software},
         40, 55, true, S::written, {"12 70", "10 100"}},
        {"into a smart set's dimming: the same dimming goes on, nothing is written", 2, {T::external, T::software, T::lgSmart},
         40, 55, true, std::nullopt, {}},
        {"into a smart set from DDC: the monitor goes back to neutral as for Software Control", 2, {T::external, T::samsungSmart},
         40, 55, true, S::written, {"12 70", "10 100"}},
        {"out of a smart set into DDC: the monitor takes the levels shown", 2, {T::external, T::lgSmart, T::external}, 40, 55,
         true, S::written, {"10 40", "12 55"}},
        {"into software from native: the neutral levels reach the DDC monitor", 2, {T::external, T::nativelySupported, T::software},
         40, 55, true, S::written, {"12 70", "10 100"}},
        {"between other modes nothing is written", 2, {T::external, T::nativelySupported}, 40, 55, true, std::nullopt, {}},
    };
    // Turns a monitor's recorded writes into short text. A message with 0x01 in byte 3 becomes get
    // plus the code from byte 4. One with 0x03 and at least eight bytes becomes the code and a
    // value built from bytes 5 and 6, high byte first, so 0x00 and 0x28 print as 40.
    const auto seen = [](uint32_t id) {
        QStringList out;
        const auto monitor = SimMachine::current().monitor(id);
        if (!monitor)
            return out;
        for (const auto& t : monitor->transactions()) {
            if (t.direction != platform::sim::SimDirection::write || t.bytes.size() < 5)
                continue;
            const QString code = QStringLiteral("%1").arg(uint8_t(t.bytes[4]), 2, 16, QLatin1Char('0'));
            if (uint8_t(t.bytes[3]) == 0x01)
                out.append(QStringLiteral("get ") + code);
            else if (uint8_t(t.bytes[3]) == 0x03 && t.bytes.size() >= 8)
                out.append(code + QStringLiteral(" %1").arg((uint8_t(t.bytes[5]) << 8) | uint8_t(t.bytes[6])));
        }
        return out;
    };
    for (const Case& c : cases) {
        CleanDefaultsTest::SetUp();
        auto& s = makeStore(machine);
        DisplayPtr d;
        // Id 4 is built as discovery leaves a silent monitor: placeholder levels 80, 70 and 20
        // marked unknown, and a saved preference with no edits.
        if (c.id == 4) {
            // As discovery finds a monitor that never answered: placeholders.
            d = std::make_shared<Display>(4, QStringLiteral("AOC 24B2XH"), DisplayType::external, QStringLiteral("GPU"), 80, 70, 20);
            for (ControlType control : {ControlType::brightness, ControlType::contrast, ControlType::volume})
                d->markUnknown(control);
            editPreference(*d, [](DisplayPreference&) {});
        } else {
            d = display(c.id, c.modes.front());
            // The panel is replaced by an internal Display with contrast 0, whose levels the test
            // never sets.
            if (c.id == 1)
                d = std::make_shared<Display>(1, QStringLiteral("Built-in Display"), DisplayType::internal, QStringLiteral("GPU"), 50, 0, 0);
            editPreference(*d, [&](DisplayPreference& p) { p.preferredControlMode = c.modes.front(); });
        }
        s.setConnectedDisplays({d});
        if (c.id != 1) {
            d->setBrightness(40);
            d->setContrast(55);
        }
        settleWrites(s);
        // Applies every mode between the first and the last, settling after each, so the final
        // change starts from the intermediate mode.
        for (size_t i = 1; i + 1 < c.modes.size(); ++i) {
            s.changeControlMode(d, c.modes[i]);
            settleWrites(s);
        }
        // Earlier traffic is cleared, so seen() reports only the final change.
        if (const auto monitor = SimMachine::current().monitor(c.id)) {
            monitor->clearTransactions();
            if (c.monitorRefuses) {
                // Turned on the monitor itself since; it fails the two levels' writes and still answers reads.
                monitor->setVcp(0x10, 100, 64);
                // Two failures cover the final change's brightness and contrast writes, while
                // reads still answer.
                monitor->setFaults({.failFirstWrites = 2});
            }
        }

        const DisplayStore::ControlModeChange change = s.changeControlMode(d, c.modes.back());
        settleWrites(s);
        EXPECT_EQ(change.result, DisplayStore::ControlModeChange::Result::stored) << c.what;
        EXPECT_EQ(d->effectiveControlMode(), c.modes.back()) << c.what;
        EXPECT_EQ(d->brightness(), c.brightness) << c.what;
        EXPECT_EQ(d->contrast(), c.contrast) << c.what;
        EXPECT_EQ(d->isKnown(ControlType::brightness), c.known) << c.what;
        std::optional<S> taken;
        // The brightness entry's settled outcome is used when it has one, otherwise its immediate
        // status; with no brightness entry, taken stays empty, as for changes that write nothing.
        for (const auto& level : change.levels)
            if (level.control == ControlType::brightness)
                taken = level.settled ? level.settled->status() : level.status;
        EXPECT_EQ(taken, c.brightnessTaken) << c.what;
        if (const auto monitor = SimMachine::current().monitor(c.id)) {
            EXPECT_EQ(seen(c.id), c.monitor) << c.what;
            monitor->setFaults({});
        }
        if (c.id != 1) {
            // In every case the built-in panel's native level stays at 0.3.
            EXPECT_NEAR(SimMachine::current().nativeBrightnessLevel(1).value_or(-1), 0.3, 0.005) << c.what;
        }
    }
}
