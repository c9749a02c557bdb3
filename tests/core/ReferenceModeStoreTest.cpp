/*
 * Tests ReferenceModeStore against a simulated machine with three displays. Each test drives it
 * through updateConnectedDisplays, refreshReferenceModes or applyReferenceMode, then checks the
 * modes it lists, the current mode, what it caches in display preferences, the
 * DisplayReferenceModeDidChange notices it posts and the telemetry signals it sends. Probes and
 * switches run on the store's work queue and hand their results back to the main thread, so a test
 * calls settle before it checks. HeldQueue blocks that queue so a test can look at the state after
 * an update but before its probe.
 */
#include "TestSupport.h"

#include "core/DisplayPreferences.h"
#include "core/ReferenceModeStore.h"
#include "core/SettingsKeys.h"
#include "core/TelemetryStore.h"
#include "platform/Notifications.h"

#include <QCoreApplication>

#include <future>
#include <limits>

using namespace testing_support;
using platform::sim::SimMachine;
using namespace std::chrono_literals;

namespace {

// The built-in panel (1) and a studio display (2) offer reference modes; a DELL (3) offers none.
const QByteArray machineJson = R"json({"displays": [
    {"id": 1, "builtIn": true, "productName": "Color LCD", "uuid": "37D8832A-2D66-02CA-B9F7-8F30A301B230"},
    {"id": 2, "vendor": 1552, "productName": "Studio Display", "uuid": "0A1B2C3D-4E5F-4A6B-8C7D-9E0F1A2B3C4D"},
    {"id": 3, "vendor": 4268, "productName": "DELL U2720Q", "uuid": "9E3F52B1-7A4C-4D11-8E2B-5C0D6F1A7B34"}],
  "referenceModes": [
    {"display": 1, "active": 0, "presets": [
      {"index": 2, "name": "Internet & Web (sRGB)", "uniqueID": "AwM="},
      {"index": 0, "name": "Built-in (P3-500 nits)", "description": "Everyday", "uniqueID": "AQE="},
      {"index": 1, "name": "Photography (P3-D65)", "description": "", "uniqueID": "AgI="},
      {"index": 3, "name": "Retired", "valid": false}]},
    {"display": 2, "active": 1, "presets": [{"index": 0}, {"index": 1, "name": "Design & Print (P3-D50)", "dictionary": false}]}]})json";

// QByteArray(const char*) stops at the first zero byte, so the identifiers built with this helper
// must not contain one.
QByteArray bytes(const char* text)
{
    return QByteArray(text);
}

// Expected-value shorthand whose arguments follow the aggregate order of DisplayReferenceMode:
// name, optional description, optional unique identifier, preset index.
DisplayReferenceMode mode(const char* name, std::optional<QString> description, std::optional<QByteArray> id, quint64 index)
{
    return DisplayReferenceMode{QString::fromUtf8(name), std::move(description), std::move(id), index};
}

// The saved form that applyReferenceMode takes: name, optional identifier and index, with no
// description.
SavedDisplayReferenceMode saved(const char* name, std::optional<QByteArray> id, quint64 index)
{
    return SavedDisplayReferenceMode{QString::fromUtf8(name), std::move(id), index};
}

// Holds the store's work queue from its making until `open` (or its end), so a test sees the state before a probe.
class HeldQueue {
public:
    // The queued task waits on a shared future of m_gate, so every task queued after it runs only
    // once open sets the promise.
    explicit HeldQueue(ReferenceModeStore& store)
    {
        store.runOnWorkQueue([opened = m_gate.get_future().share()] { opened.wait(); });
    }
    // Opening here means a test that stops early on a failed ASSERT never leaves the queue
    // blocked, which would otherwise hang waitForWork in TearDown.
    ~HeldQueue() { open(); }
    // A promise's value may be set only once and a second set_value throws, so m_opened lets open
    // be called explicitly and again by the destructor.
    void open()
    {
        if (!m_opened)
            m_gate.set_value();
        m_opened = true;
    }

private:
    std::promise<void> m_gate;
    bool m_opened = false;
};

class ReferenceModeStoreTest : public OwnStoreTest<DisplayStore> {
protected:
    // The ReferenceModeStore is made and installed as the shared one before the observer and
    // connectDisplays. Analytics is switched on so that signals reach the sink at all.
    void SetUp() override
    {
        OwnStoreTest::SetUp();
        machine = useMachine(machineJson);
        installStore();
        modes = std::make_unique<ReferenceModeStore>();
        ReferenceModeStore::setSharedForTesting(modes.get());
        // Each notice is recorded as the display's id, or 0 when the notification's object is not
        // a DisplayPtr.
        platform::NotificationCenter::shared().observe(DisplayReferenceModeDidChange, &context, [this](const QVariant& object) {
            const auto display = object.value<DisplayPtr>();
            notices.push_back(display ? display->id() : 0);
        });
        SettingsKeys::analyticsEnabledPreference().write(true);
        TelemetryStore::shared().setSink([this](const QString& s, const TelemetryStore::Parameters&) { signalsSent.append(s); });
        connectDisplays();
    }
    // Steps run in reverse of SetUp. The sink is cleared first, then queued work is drained and
    // its main-thread hand-offs are run before the shared store is unset and destroyed, so no late
    // result reaches a store that is gone.
    void TearDown() override
    {
        TelemetryStore::shared().setSink(nullptr);
        modes->waitForWork();
        QCoreApplication::processEvents();
        ReferenceModeStore::setSharedForTesting(nullptr);
        modes.reset();
        OwnStoreTest::TearDown();
    }

    // New Display objects for the three displays, published by the display store.
    void connectDisplays()
    {
        // Every call makes new shared_ptrs. A second call therefore gives the stores different
        // objects with the same ids, which is what
        // RebuiltDisplaysLoseTheirCurrentModeUntilProbedAgain relies on.
        displays = {std::make_shared<Display>(1, QStringLiteral("Built-in"), DisplayType::internal, QString(), 50, 50, 50),
                    std::make_shared<Display>(2, QStringLiteral("Studio Display"), DisplayType::nativelySupported, QString(), 50, 50, 50),
                    std::make_shared<Display>(3, QStringLiteral("DELL U2720Q"), DisplayType::external, QString(), 50, 50, 50)};
        store->setConnectedDisplays(displays);
    }
    // Lets the queued probes and switches run, then what they handed to the main thread.
    void settle()
    {
        // waitForWork only drains the queue. Results handed to the main thread run when events are
        // processed, so the loop is pumped a few times.
        modes->waitForWork();
        for (int i = 0; i < 3; ++i)
            QCoreApplication::processEvents();
    }
    // Tests dereference the result, so they rely on a record existing for each connected display.
    std::optional<DisplayPreference> preference(int i) { return DisplayPreferencesStore::shared().preference(*displays[i]); }
    std::optional<QString> currentName(int i)
    {
        const auto current = modes->currentReferenceMode(*displays[i]);
        return current ? std::optional<QString>(current->name) : std::nullopt;
    }

    std::shared_ptr<SimMachine> machine;
    std::unique_ptr<ReferenceModeStore> modes;
    QList<DisplayPtr> displays;
    QObject context;
    std::vector<uint32_t> notices;
    QStringList signalsSent;
};

// Expected list for display 1. Presets come out sorted by index 0, 1, 2 even though the machine
// lists index 2 first. The empty description of index 1 becomes nullopt, "Everyday" is kept, and
// the invalid index 3 is dropped.
const std::vector<DisplayReferenceMode> builtInModes{
    mode("Built-in (P3-500 nits)", QStringLiteral("Everyday"), bytes("\x01\x01"), 0),
    mode("Photography (P3-D65)", std::nullopt, bytes("\x02\x02"), 1),
    mode("Internet & Web (sRGB)", std::nullopt, bytes("\x03\x03"), 2)};

TEST_F(ReferenceModeStoreTest, FirstUpdateProbesEveryDisplayAndCachesWhatItFound)
{
    modes->updateConnectedDisplays(displays);
    settle();

    // Valid presets only, by index; an empty description counts as none; a nameless preset is numbered from 1.
    EXPECT_EQ(modes->referenceModes(*displays[0]), builtInModes);
    // Display 2's index-0 preset has no name, so it is named from its index plus one, "…Preset 1".
    // Neither of its presets has an identifier.
    EXPECT_EQ(modes->referenceModes(*displays[1]),
              (std::vector<DisplayReferenceMode>{mode("macOS Display Preset 1", std::nullopt, std::nullopt, 0),
                                                 mode("Design & Print (P3-D50)", std::nullopt, std::nullopt, 1)}));
    EXPECT_TRUE(modes->referenceModes(*displays[2]).empty());
    EXPECT_EQ(modes->supportsReferenceModes(*displays[0]), true);
    EXPECT_EQ(modes->supportsReferenceModes(*displays[2]), false);

    // The current mode carries no description.
    EXPECT_EQ(modes->currentReferenceMode(*displays[0]), mode("Built-in (P3-500 nits)", std::nullopt, bytes("\x01\x01"), 0));
    // Display 2 reports active index 1.
    EXPECT_EQ(currentName(1), QStringLiteral("Design & Print (P3-D50)"));

    EXPECT_EQ(preference(0)->supportsReferenceModes, true);
    EXPECT_EQ(preference(0)->cachedReferenceModes, builtInModes);
    EXPECT_EQ(preference(2)->supportsReferenceModes, false);
    // One notice per display in id order, including display 3, which offers no modes.
    EXPECT_EQ(notices, (std::vector<uint32_t>{1, 2, 3}));

    // Nothing changed: a second update with the same objects probes nothing and announces nothing.
    notices.clear();
    // The objects are the same ones already probed, so nothing is probed again.
    modes->updateConnectedDisplays(displays);
    settle();
    EXPECT_TRUE(notices.empty());
}

// Cached modes for display 1 are stored first. With the queue held, the update lists them at once,
// but the current mode stays empty until the probe runs after open.
TEST_F(ReferenceModeStoreTest, CachedModesAreListedBeforeTheProbeFillsTheCurrentMode)
{
    DisplayPreferencesStore::shared().cacheReferenceModes(preference(0)->cfuuid, true, builtInModes);
    HeldQueue held(*modes);
    modes->updateConnectedDisplays(displays);
    EXPECT_EQ(modes->referenceModes(*displays[0]), builtInModes);
    EXPECT_FALSE(modes->currentReferenceMode(*displays[0]));

    held.open();
    settle();
    EXPECT_EQ(currentName(0), QStringLiteral("Built-in (P3-500 nits)"));
    EXPECT_EQ(notices.front(), 1u);
}

TEST_F(ReferenceModeStoreTest, ADisplayCachedAsUnsupportedIsProbedOnlyWhenForced)
{
    // Display 2 is cached as offering no modes, so the plain update leaves it unprobed even though
    // the machine does offer two.
    DisplayPreferencesStore::shared().cacheReferenceModes(preference(1)->cfuuid, false, {});
    modes->updateConnectedDisplays(displays);
    settle();
    EXPECT_FALSE(modes->supportsReferenceModes(*displays[1]));
    EXPECT_TRUE(modes->referenceModes(*displays[1]).empty());

    // refreshReferenceModes probes anyway and writes the new support flag back to the preference
    // record.
    modes->refreshReferenceModes(store->connectedDisplays());
    settle();
    EXPECT_TRUE(modes->supportsReferenceModes(*displays[1]));
    EXPECT_EQ(modes->referenceModes(*displays[1]).size(), 2u);
    EXPECT_EQ(preference(1)->supportsReferenceModes, true);
}

TEST_F(ReferenceModeStoreTest, RebuiltDisplaysLoseTheirCurrentModeUntilProbedAgain)
{
    modes->updateConnectedDisplays(displays);
    settle();
    ASSERT_TRUE(modes->currentReferenceMode(*displays[0]));

    // New Display objects for the same ids. On update, the current mode is dropped at once, while
    // the mode list is still known before any probe.
    connectDisplays();
    HeldQueue held(*modes);
    modes->updateConnectedDisplays(displays);
    EXPECT_FALSE(modes->currentReferenceMode(*displays[0]));
    EXPECT_EQ(modes->referenceModes(*displays[0]), builtInModes);

    held.open();
    settle();
    EXPECT_EQ(currentName(0), QStringLiteral("Built-in (P3-500 nits)"));
}

TEST_F(ReferenceModeStoreTest, WithoutTheManagerOnlyCachedModesAreKnown)
{
    // The extra flag is spliced into the start of the machine JSON. With it set, the store falls
    // back to cached modes only and can neither learn a current mode nor list anything for
    // uncached display 2.
    useMachine(QByteArray(machineJson).replace(R"({"displays")", R"({"monitorPanelUnavailable": true, "displays")"));
    DisplayPreferencesStore::shared().cacheReferenceModes(preference(0)->cfuuid, true, builtInModes);
    modes->updateConnectedDisplays(displays);
    settle();
    EXPECT_EQ(modes->referenceModes(*displays[0]), builtInModes);
    EXPECT_FALSE(modes->currentReferenceMode(*displays[0]));
    EXPECT_TRUE(modes->referenceModes(*displays[1]).empty());
    // An unknown identifier with index 7 matches no cached mode, so it is refused. A matching
    // entry is accepted, yet no set call reaches the machine.
    EXPECT_FALSE(modes->applyReferenceMode(saved("Photography (P3-D65)", bytes("\x09"), 7), displays[0]));
    EXPECT_TRUE(modes->applyReferenceMode(saved("Photography (P3-D65)", bytes("\x02\x02"), 1), displays[0]));
    settle();
    EXPECT_TRUE(machine->referenceModes().setCalls().empty());
}

TEST_F(ReferenceModeStoreTest, ApplyingAModeSwitchesTheDisplayAndRecordsIt)
{
    modes->updateConnectedDisplays(displays);
    settle();
    notices.clear();

    // Each case applies one saved mode to display 1 and gives the preset that must be active
    // afterwards and the name then reported as current.
    const struct {
        const char* what;
        SavedDisplayReferenceMode mode;
        quint64 activeAfter;
        const char* currentAfter;
    } cases[] = {
        {"by unique identifier", saved("Photography (P3-D65)", bytes("\x02\x02"), 1), 1, "Photography (P3-D65)"},
        // The identifier was renamed away; index and name still find the mode. The stored name is what is recorded.
        {"by index and name", saved("Internet & Web (sRGB)", bytes("\x7F"), 2), 2, "Internet & Web (sRGB)"},
        {"renamed, same identifier", saved("Old name", bytes("\x01\x01"), 0), 0, "Old name"},
    };
    size_t calls = 0;
    for (const auto& c : cases) {
        notices.clear();
        EXPECT_TRUE(modes->applyReferenceMode(c.mode, displays[0])) << c.what;
        settle();
        EXPECT_EQ(machine->referenceModes().activePreset(1), c.activeAfter) << c.what;
        // Each case adds exactly one set call; `calls` counts them across cases.
        EXPECT_EQ(machine->referenceModes().setCalls().size(), ++calls) << c.what;
        // The reported current name is the saved one. In the third case that is "Old name",
        // although the matched preset is index 0.
        EXPECT_EQ(currentName(0), QString::fromUtf8(c.currentAfter)) << c.what;
        EXPECT_EQ(notices, std::vector<uint32_t>{1}) << c.what;
    }
    // One change_reference_mode signal per apply, three in all.
    EXPECT_EQ(signalsSent.count(QStringLiteral("change_reference_mode")), 3);
}

TEST_F(ReferenceModeStoreTest, ApplyingTheActiveModeSwitchesNothing)
{
    modes->updateConnectedDisplays(displays);
    settle();
    notices.clear();
    // Display 1 is already on index 0, so nothing is sent to the display and no notice is posted.
    EXPECT_TRUE(modes->applyReferenceMode(saved("Built-in (P3-500 nits)", bytes("\x01\x01"), 0), displays[0]));
    settle();
    EXPECT_TRUE(machine->referenceModes().setCalls().empty());
    EXPECT_TRUE(notices.empty()); // already the current one

    // Still suppresses nothing: a reconfiguration broadcast clears the current mode as usual.
    machine->referenceModes().changeActivePresetExternally(1, 1);
    settle();
    EXPECT_FALSE(modes->currentReferenceMode(*displays[0]));
}

TEST_F(ReferenceModeStoreTest, RefusedAndFailedSwitchesLeaveTheDisplayAsItWas)
{
    modes->updateConnectedDisplays(displays);
    settle();
    notices.clear();

    // Not among the known modes: refused at once.
    EXPECT_FALSE(modes->applyReferenceMode(saved("Cinema (P3-ST 428)", std::nullopt, 5), displays[0]));
    // A display known to offer none.
    EXPECT_FALSE(modes->applyReferenceMode(saved("Photography (P3-D65)", bytes("\x02\x02"), 1), displays[2]));
    settle();
    EXPECT_TRUE(machine->referenceModes().setCalls().empty());
    // Both refused applies still send a telemetry signal.
    EXPECT_EQ(signalsSent.count(QStringLiteral("change_reference_mode")), 2);

    // The display refuses the switch: nothing recorded, nothing announced, and no suppression left behind.
    machine->referenceModes().setSetFails(1, true);
    EXPECT_TRUE(modes->applyReferenceMode(saved("Photography (P3-D65)", bytes("\x02\x02"), 1), displays[0]));
    settle();
    EXPECT_EQ(machine->referenceModes().setCalls().size(), 1u);
    EXPECT_EQ(machine->referenceModes().activePreset(1), 0u);
    EXPECT_EQ(currentName(0), QStringLiteral("Built-in (P3-500 nits)"));
    EXPECT_TRUE(notices.empty());
    // A broadcast right after the failed switch clears the current mode, so the failure left no
    // window behind.
    platform::sim::postDisplayPresetsReconfigured();
    settle();
    EXPECT_FALSE(modes->currentReferenceMode(*displays[0]));
}

// No update has run, so nothing is probed. The switch still reaches the machine, but no current
// mode is recorded and no notice is posted.
TEST_F(ReferenceModeStoreTest, ADisplayNeverProbedIsSwitchedWithoutRecordingAMode)
{
    EXPECT_TRUE(modes->applyReferenceMode(saved("Photography (P3-D65)", bytes("\x02\x02"), 1), displays[0]));
    settle();
    EXPECT_EQ(machine->referenceModes().activePreset(1), 1u);
    EXPECT_FALSE(modes->currentReferenceMode(*displays[0]));
    EXPECT_TRUE(notices.empty());
}

TEST_F(ReferenceModeStoreTest, ReconfigurationBroadcastsClearCurrentModesOutsideTheWindowAfterASwitch)
{
    modes->updateConnectedDisplays(displays);
    settle();
    ASSERT_TRUE(modes->applyReferenceMode(saved("Photography (P3-D65)", bytes("\x02\x02"), 1), displays[0]));
    settle(); // the switch's own broadcast arrives inside the window
    EXPECT_EQ(currentName(0), QStringLiteral("Photography (P3-D65)"));

    notices.clear();
    // At 1900 ms after the switch the window is still open, so this broadcast changes nothing.
    clock.advance(1900ms);
    platform::sim::postDisplayPresetsReconfigured();
    settle();
    EXPECT_EQ(currentName(0), QStringLiteral("Photography (P3-D65)"));
    EXPECT_TRUE(notices.empty());

    // At 2000 ms in all, the broadcast clears the current modes of displays 1 and 2 and announces
    // both. Display 3, which offers none, gets no notice, and the mode lists stay.
    clock.advance(100ms);
    platform::sim::postDisplayPresetsReconfigured();
    settle();
    EXPECT_FALSE(modes->currentReferenceMode(*displays[0]));
    EXPECT_FALSE(modes->currentReferenceMode(*displays[1]));
    EXPECT_EQ(modes->referenceModes(*displays[0]), builtInModes); // support and modes stay
    EXPECT_EQ(notices, (std::vector<uint32_t>{1, 2}));
}

TEST_F(ReferenceModeStoreTest, AFailedSwitchKeepsTheWindowOfTheSwitchBeforeIt)
{
    // A preset switches several displays in a row; the second one refuses.
    modes->updateConnectedDisplays(displays);
    settle();
    // Display 2 refuses. Display 1's switch succeeds first, and its broadcast arrives only after
    // display 2's failure.
    machine->referenceModes().setSetFails(2, true);
    ASSERT_TRUE(modes->applyReferenceMode(saved("Photography (P3-D65)", bytes("\x02\x02"), 1), displays[0]));
    ASSERT_TRUE(modes->applyReferenceMode(saved("macOS Display Preset 1", std::nullopt, 0), displays[1]));
    settle(); // the first switch's broadcast arrives after the second switch failed

    // The window opened by display 1's switch still holds. Display 1 keeps its new current mode,
    // and display 2 keeps preset 1 and its old name.
    EXPECT_EQ(machine->referenceModes().activePreset(1), 1u);
    EXPECT_EQ(machine->referenceModes().activePreset(2), 1u);
    EXPECT_EQ(currentName(0), QStringLiteral("Photography (P3-D65)"));
    EXPECT_EQ(currentName(1), QStringLiteral("Design & Print (P3-D50)"));
}

TEST(ReferenceModeTypesTest, ANamelessPresetIsNumberedFromOneWithoutWrapping)
{
    platform::displaypresets::Preset preset;
    // The name is the index plus one, computed without wrapping. At the largest quint64 it reads
    // 18446744073709551616 rather than 0.
    for (const auto& [index, name] : std::vector<std::pair<quint64, QString>>{
             {0, QStringLiteral("macOS Display Preset 1")},
             {41, QStringLiteral("macOS Display Preset 42")},
             {std::numeric_limits<quint64>::max(), QStringLiteral("macOS Display Preset 18446744073709551616")}}) {
        preset.presetIndex = index;
        EXPECT_EQ(DisplayReferenceMode::fromPreset(preset).name, name);
    }
}

} // namespace
