/*
 * Tests the keyboard manager end to end on a simulated machine. Key events posted to the sim go
 * through the manager's media-key tap or its shortcut registry, reach the display store, and land
 * as writes that the simulated monitors record. The fixture builds a fresh store, registry and
 * manager per case, installs the registry and manager as the shared instances, and tears them down
 * in reverse order. Helpers post keys, wait until the sim's taps are idle, and read back monitor
 * writes as code and value. A second fixture adds software dimming and checks that each reported
 * brightness and contrast matches what the screen shows, in fixed cases and in a seeded run of
 * random operations.
 */
#include "KeyTestSupport.h"

#include "core/DisplayStore.h"
#include "core/SoftwareControl.h"
#include "core/SettingsKeys.h"
#include "input/KeyboardManager.h"
#include "input/KeyboardShortcuts.h"
#include "platform/KeyEvents.h"
#include "platform/sim/SimMonitor.h"
#include "presets/PresetStore.h"

#include <gtest/gtest.h>

#include <random>
#include <set>

using namespace key_testing;
using namespace testing_support;
using platform::keys::Event;
using platform::sim::SimKeyEvents;
using platform::sim::SimMachine;
using Fate = SimKeyEvents::Fate;
using namespace std::chrono_literals;

namespace {

// A built-in panel, two DDC monitors (2 and 3) and, when asked, audio: the built-in speakers (40) and
// DELL's DisplayPort audio without a volume of its own (50).
QByteArray machine(const char* defaultOutput = nullptr, bool trusted = true)
{
    // The pointer at x 2000 lies within display 2's bounds (1512 to 4072), the monitor the key
    // tests watch.
    QByteArray json = R"({"architecture": "x86_64", "displays": [
        {"id": 1, "builtIn": true, "vendor": 1552, "model": 40960, "productName": "Color LCD", "uuid": "37D8832A-2D66-02CA-B9F7-8F30A301B230",
         "bounds": {"x": 0, "y": 0, "width": 1512, "height": 982}},
        {"id": 2, "vendor": 4268, "model": 41350, "serial": 809058892, "productName": "DELL U2720Q", "ddc": {}, "uuid": "9E3F52B1-7A4C-4D11-8E2B-5C0D6F1A7B34",
         "bounds": {"x": 1512, "y": 0, "width": 2560, "height": 1440}},
        {"id": 3, "vendor": 7789, "model": 30470, "serial": 264001, "productName": "LG HDR 4K", "ddc": {},
         "bounds": {"x": 4072, "y": 0, "width": 2560, "height": 1440}}],
      "pointer": {"x": 2000, "y": 500})";
    // defaultOutput is spliced in as raw JSON, so "50" selects device 50 and "0" names no device.
    // Without it, the machine has no audio at all.
    if (defaultOutput)
        json += R"(, "audio": {"devices": [{"id": 40, "name": "Speakers", "transport": "bltn", "volume": 0.5},
                                         {"id": 50, "name": "DELL U2720Q", "transport": "dprt", "volume": null, "mute": null},
                                         {"id": 60, "name": "Headset", "transport": "usb ", "volume": {"value": 0.5, "settable": false}}],
                   "defaultOutput": )" + QByteArray(defaultOutput) + "}";
    // Only an untrusted machine gets an accessibility record.
    if (!trusted)
        json += R"(, "accessibility": {"trusted": false})";
    // Closes the top-level object the raw string opened.
    return json + "}";
}

class KeyboardManagerTest : public OwnStoreTest<DisplayStore> {
protected:
    void SetUp() override
    {
        OwnStoreTest::SetUp();
        // The bundle identifier is set after the store's own setup and reset last in teardown, so
        // it outlives the manager and the registry.
        identifier = std::make_unique<OwnBundleIdentifier>();
    }
    void TearDown() override
    {
        // Each shared pointer is cleared before its object is destroyed. The manager goes before
        // the registry it was built on.
        KeyboardManager::setSharedForTesting(nullptr);
        manager.reset();
        KeyboardShortcuts::Registry::setSharedForTesting(nullptr);
        registry.reset();
        // Delivers events still queued before the identifier and the store go.
        QCoreApplication::processEvents();
        identifier.reset();
        OwnStoreTest::TearDown();
    }
    // The machine, a store that has read it, and a manager of this test's own.
    DisplayStore& start(const QByteArray& description)
    {
        useMachine(description);
        // Written before the store is installed and the manager is built, so both start with it.
        SettingsKeys::keyboardControlsOnlyActiveMousedDisplay().write(false);
        DisplayStore& s = installStore();
        refreshAndWait(s);
        // The registry is built before the manager, which takes it by reference.
        registry = std::make_unique<KeyboardShortcuts::Registry>();
        KeyboardShortcuts::Registry::setSharedForTesting(registry.get());
        manager = std::make_unique<KeyboardManager>(*registry);
        KeyboardManager::setSharedForTesting(manager.get());
        return s;
    }
    // Starts listening and waits until the tap's thread serves it.
    void listen()
    {
        manager->startListeningForMediaKeys();
        // A tap that failed, as without permission, is not waited on, and with no tap there is
        // nothing to wait for.
        if (MediaKeyTap* tap = manager->mediaKeyTap(); tap && !tap->failure()) {
            ASSERT_TRUE(serveUntil([&] { return manager->mediaKeyTap() && manager->mediaKeyTap()->internals()->runLoop(); }));
        }
    }
    SimKeyEvents& keys() { return SimMachine::current().keyEvents(); }
    Fate send(const Event& event)
    {
        // Clears earlier outcomes first so onlyFate sees just this event, and the test fails if
        // the taps do not settle.
        keys().clearOutcomes();
        keys().post(event);
        EXPECT_TRUE(settled());
        return onlyFate();
    }
    // Presses and releases a combination, as a person at the keyboard does.
    void chord(int64_t keyCode, uint64_t modifiers)
    {
        keys().keyDown(keyCode, modifiers);
        keys().keyUp(keyCode, modifiers);
        EXPECT_TRUE(settled());
    }
    // The Set VCP messages a monitor saw since the last call, as "code value".
    QStringList setsSeen(uint32_t id)
    {
        // Pending store writes are pushed out and queued events delivered before the record is
        // read, so writes from the last key are included.
        store->drainWrites();
        QCoreApplication::processEvents();
        QStringList out;
        // Keeps writes of at least 8 bytes whose fourth byte is 0x03. It formats the fifth byte as
        // two hex digits and the sixth and seventh as one big-endian number, so 0x10 followed by
        // 0x00 0x37 reads as "10 55".
        for (const auto& t : SimMachine::current().monitor(id)->transactions())
            if (t.direction == platform::sim::SimDirection::write && t.bytes.size() >= 8 && uint8_t(t.bytes[3]) == 0x03)
                out.append(QStringLiteral("%1 %2").arg(uint8_t(t.bytes[4]), 2, 16, QLatin1Char('0')).arg((uint8_t(t.bytes[5]) << 8) | uint8_t(t.bytes[6])));
        // Clearing makes each call report only the writes since the previous call, which is why
        // tests call it once just to discard earlier writes.
        SimMachine::current().monitor(id)->clearTransactions();
        return out;
    }
    // An empty list stands for no tap.
    std::vector<MediaKey> watched() { return manager->mediaKeyTap() ? manager->mediaKeyTap()->keysToWatch() : std::vector<MediaKey>{}; }

    std::unique_ptr<OwnBundleIdentifier> identifier;
    std::unique_ptr<KeyboardShortcuts::Registry> registry;
    std::unique_ptr<KeyboardManager> manager;
};

// Control and Option together, the modifiers of the combinations recorded below.
const uint64_t controlOption = platform::keys::flagControl | platform::keys::flagOption;

TEST_F(KeyboardManagerTest, EachKeyIsTakenOrPassedAndReachesTheDisplaysThroughTheStore)
{
    enum class Effect { nothing, brightnessUp, brightnessDown, volumeStep };
    struct Case {
        const char* what;
        bool brightnessSetting;
        bool volumeSetting;
        const char* defaultOutput;
        bool trusted;
        Event event;
        Fate fate;
        Effect effect;
    };
    const Event f15 = platform::keys::keyEvent(platform::keys::keyDown, 113);
    // The second case expects Shift to change nothing, so this key is taken just like plain F15.
    const Event shiftF15 = platform::keys::keyEvent(platform::keys::keyDown, 113, platform::keys::flagShift);
    const Event brightUp = platform::keys::mediaKeyEvent(2, true);
    const Event brightDownPress = platform::keys::mediaKeyEvent(3, true);
    const Event brightDownRelease = platform::keys::mediaKeyEvent(3, false);
    const Event volUp = platform::keys::mediaKeyEvent(0, true);
    const Event play = platform::keys::mediaKeyEvent(16, true);
    // Each case gives its settings, default output, permission, event, expected fate and the
    // change on display 2. Volume keys are taken with device 50 or 60 as default output but passed
    // with device 40, and the release of a brightness key is dropped yet changes nothing.
    const Case cases[] = {
        {"brightness keys taken: F15", true, false, nullptr, true, f15, Fate::dropped, Effect::brightnessUp},
        {"modifiers change nothing", true, false, nullptr, true, shiftF15, Fate::dropped, Effect::brightnessUp},
        {"brightness keys taken: media key", true, false, nullptr, true, brightUp, Fate::dropped, Effect::brightnessUp},
        {"brightness down", true, false, nullptr, true, brightDownPress, Fate::dropped, Effect::brightnessDown},
        {"its release is swallowed and does nothing", true, false, nullptr, true, brightDownRelease, Fate::dropped, Effect::nothing},
        {"brightness keys not taken", false, false, nullptr, true, brightUp, Fate::passed, Effect::nothing},
        {"no permission", true, true, "50", false, brightUp, Fate::passed, Effect::nothing},
        {"volume keys with display audio", false, true, "50", true, volUp, Fate::dropped, Effect::volumeStep},
        {"volume keys with a headset without a settable volume", false, true, "60", true, volUp, Fate::dropped, Effect::volumeStep},
        {"volume keys with the speakers: the system's", false, true, "40", true, volUp, Fate::passed, Effect::nothing},
        {"volume keys while only brightness is taken", true, false, "50", true, volUp, Fate::passed, Effect::nothing},
        {"playback keys are never taken", true, true, "50", true, play, Fate::passed, Effect::nothing},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        DisplayStore& s = start(machine(c.defaultOutput, c.trusted));
        SettingsKeys::brightnessKeyAutoMapping().write(c.brightnessSetting);
        SettingsKeys::volumeKeyAutoMapping().write(c.volumeSetting);
        ::testing::internal::CaptureStdout();
        listen();
        ::testing::internal::GetCapturedStdout();
        // Discards writes made while starting, so only the key's own writes are compared.
        setsSeen(2);
        int changes = 0;
        // Counts store change notifications caused by the key.
        QObject::connect(&s, &DisplayStore::onChange, [&] { ++changes; });
        const int before = connected(2)->brightness();
        const int volumeBefore = connected(2)->volume();

        EXPECT_EQ(send(c.event), c.fate);
        const QStringList sets = setsSeen(2);
        switch (c.effect) {
        case Effect::nothing:
            EXPECT_EQ(changes, 0);
            EXPECT_EQ(sets, QStringList());
            break;
        case Effect::brightnessUp:
        case Effect::brightnessDown: {
            const int after = connected(2)->brightness();
            // Each brightness key moves display 2 by exactly 5.
            EXPECT_EQ(after, c.effect == Effect::brightnessUp ? before + 5 : before - 5);
            // The write must carry the new level; for example, a step from 50 expects "10 55".
            EXPECT_TRUE(sets.contains(QStringLiteral("10 %1").arg(after))) << sets.join(QLatin1Char(',')).toStdString();
            EXPECT_GT(changes, 0);
            break;
        }
        case Effect::volumeStep: {
            const int after = connected(2)->volume();
            EXPECT_EQ(after, volumeBefore + 5);
            EXPECT_TRUE(sets.contains(QStringLiteral("62 %1").arg(after))) << sets.join(QLatin1Char(',')).toStdString();
            EXPECT_GT(changes, 0);
            break;
        }
        }
        // Each case gets a fresh fixture, so settings, tap and store do not leak into the next
        // case. The SetUp done after the last case is matched by the teardown the test framework
        // runs.
        TearDown(); // each case on a fresh machine, store and manager
        SetUp();
    }
}

TEST_F(KeyboardManagerTest, TheSettingsAndTheDefaultOutputDecideWhichKeysAreWatched)
{
    // Order matters: the tap's list must equal the brightness keys followed by the volume keys.
    const std::vector<MediaKey> brightness{MediaKey::brightnessDown, MediaKey::brightnessUp};
    const std::vector<MediaKey> volume{MediaKey::volumeUp, MediaKey::volumeDown, MediaKey::mute};
    std::vector<MediaKey> both = brightness;
    both.insert(both.end(), volume.begin(), volume.end());
    struct Case {
        const char* what;
        bool brightnessSetting;
        bool volumeSetting;
        const char* defaultOutput;
        std::vector<MediaKey> keys;
    };
    // Only device 40 as default output leaves the volume keys to the system. No default ("0"), no
    // audio, or a device without a settable volume all get them watched.
    const Case cases[] = {
        {"both off: no tap", false, false, "50", {}},
        {"brightness", true, false, "50", brightness},
        {"volume, built-in speakers", false, true, "40", {}},
        {"volume, display audio without a volume", false, true, "50", volume},
        {"volume, a device whose volume cannot be set", false, true, "60", volume},
        {"volume, no default output", false, true, "0", volume},
        {"volume, no audio devices at all", false, true, nullptr, volume},
        {"both, display audio", true, true, "50", both},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        start(machine(c.defaultOutput));
        SettingsKeys::brightnessKeyAutoMapping().write(c.brightnessSetting);
        SettingsKeys::volumeKeyAutoMapping().write(c.volumeSetting);
        listen();
        EXPECT_EQ(bool(manager->mediaKeyTap()), !c.keys.empty());
        EXPECT_EQ(watched(), c.keys);
        // At most one tap is created, shared by both key groups.
        EXPECT_EQ(keys().taps().size(), c.keys.empty() ? 0u : 1u);
        TearDown(); // each case on a fresh machine, store and manager
        SetUp();
    }
}

TEST_F(KeyboardManagerTest, ListeningRestartsWhenTheDefaultOutputOrAKeySettingChanges)
{
    start(machine("50"));
    SettingsKeys::volumeKeyAutoMapping().write(true);
    listen();
    ASSERT_TRUE(manager->mediaKeyTap());

    // Changing the default output restarts listening on its own once queued events are processed.
    SimMachine::current().audio().setDefaultOutput(40);
    QCoreApplication::processEvents();
    EXPECT_FALSE(manager->mediaKeyTap()) << "the speakers handle their own volume keys";
    EXPECT_TRUE(keys().taps().empty());
    SimMachine::current().audio().setDefaultOutput(50);
    QCoreApplication::processEvents();
    ASSERT_TRUE(manager->mediaKeyTap());

    SettingsKeys::brightnessKeyAutoMapping().write(true);
    QCoreApplication::processEvents();
    // With both groups on, the tap watches two brightness keys plus three volume keys.
    EXPECT_EQ(watched().size(), 5u);
    // tapsCreated counts creations, so an unchanged count shows the unrelated setting did not
    // restart the tap.
    const int created = keys().tapsCreated();
    SettingsKeys::enableModernOSD().write(false); // another setting
    QCoreApplication::processEvents();
    EXPECT_EQ(keys().tapsCreated(), created);
    SettingsKeys::volumeKeyAutoMapping().write(false);
    SettingsKeys::brightnessKeyAutoMapping().write(false);
    QCoreApplication::processEvents();
    EXPECT_FALSE(manager->mediaKeyTap());
}

TEST_F(KeyboardManagerTest, GrantingThePermissionStartsTheKeysHalfASecondLaterOnce)
{
    // With no permission, the tap fails and prints the message captured below.
    start(machine(nullptr, false));
    SettingsKeys::brightnessKeyAutoMapping().write(true);
    ::testing::internal::CaptureStdout();
    listen();
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "Event tap creation failed: is your application sandboxed?\n");
    ASSERT_TRUE(manager->mediaKeyTap()) << "the failed tap is kept until the next trigger";
    // The failed tap lets the key through.
    EXPECT_EQ(send(platform::keys::mediaKeyEvent(2, true)), Fate::passed);

    // Three trust changes in a row lead to one restart, 500 ms after the changes.
    keys().setTrusted(true);
    keys().setTrusted(false);
    keys().setTrusted(true);
    QCoreApplication::processEvents();
    const int created = keys().tapsCreated();
    // 499 ms is one short of the delay; the next millisecond creates the tap.
    clock.advance(499ms);
    EXPECT_EQ(keys().tapsCreated(), created);
    clock.advance(1ms);
    EXPECT_EQ(keys().tapsCreated(), created + 1) << "three notices, one restart";
    // The new tap must serve a run loop before it can drop a key.
    ASSERT_TRUE(serveUntil([&] { return manager->mediaKeyTap()->internals()->runLoop() != nullptr; }));
    EXPECT_EQ(send(platform::keys::mediaKeyEvent(2, true)), Fate::dropped);
}

TEST_F(KeyboardManagerTest, ShortcutNames)
{
    QStringList globals;
    // Global names come in a fixed order, none with a default shortcut.
    for (const auto& name : KeyboardManager::globalNames()) {
        globals.append(name.rawValue);
        EXPECT_FALSE(name.defaultShortcut);
    }
    EXPECT_EQ(globals, (QStringList{"decreaseBrightness", "increaseBrightness", "decreaseContrast", "increaseContrast",
                                    "decreaseVolume", "increaseVolume", "mute"}));
    EXPECT_EQ(KeyboardManager::presetShortcutName(QStringLiteral("Movie Night")).rawValue, QStringLiteral("preset_activate_Movie Night"));
    EXPECT_FALSE(KeyboardManager::presetShortcutName(QStringLiteral("x")).defaultShortcut);

    start(machine());
    // A display without a UUID falls back on its identifier.
    struct WithoutUUID : Display {
        using Display::Display;
        // Returning no UUID makes the name fall back on the display id, 7.
        std::optional<QString> displayUUID() const override { return std::nullopt; }
    };
    const auto noUUID = std::make_shared<WithoutUUID>(7, QStringLiteral("Unknown"), DisplayType::external, QStringLiteral("GPU"), 50, 50, 50);
    QStringList names;
    for (DisplayInputSource source : DisplayInputSources::allCases())
        names.append(KeyboardManager::inputSourceShortcutName(source, *noUUID));
    // Twenty-one names, one per input source, each ending in that source's number. With a UUID,
    // hdmi1 on display 2 ends in 17.
    EXPECT_EQ(names, (QStringList{"7_input_15", "7_input_16", "7_input_17", "7_input_18", "7_input_19", "7_input_20",
                                  "7_input_25", "7_input_27", "7_input_28", "7_input_208", "7_input_209", "7_input_192",
                                  "7_input_193", "7_input_144", "7_input_145", "7_input_146", "7_input_147", "7_input_210",
                                  "7_input_211", "7_input_224", "7_input_225"}));
    EXPECT_EQ(KeyboardManager::inputSourceShortcutName(DisplayInputSource::hdmi1, *connected(2)),
              QStringLiteral("9E3F52B1-7A4C-4D11-8E2B-5C0D6F1A7B34_input_17"));
}

TEST_F(KeyboardManagerTest, NamesAreBoundOnce)
{
    start(machine());
    const DisplayPtr dell = connected(2);
    // Registering twice must leave one handler per name: 21 shortcuts, not 42.
    manager->registerInputSourceShortcuts(dell);
    manager->registerInputSourceShortcuts(dell);
    EXPECT_EQ(manager->registeredShortcuts().size(), 21u);
    for (DisplayInputSource source : DisplayInputSources::allCases())
        EXPECT_EQ(registry->handlerCount(KeyboardManager::inputSourceShortcutName(source, *dell)), 1);

    ASSERT_EQ(PresetStore::shared().createPresetFromCurrentDisplays(QStringLiteral("Work"), store->connectedDisplays()),
              PresetStoreResult::done);
    QCoreApplication::processEvents(); // the change stream binds it
    // Calling this after the change stream already bound the preset must not add a second handler.
    manager->registerPresetShortcuts();
    EXPECT_EQ(manager->registeredPresetShortcuts(), std::set<QString>{QStringLiteral("preset_activate_Work")});
    EXPECT_EQ(registry->handlerCount(QStringLiteral("preset_activate_Work")), 1);

    // Binding the same global twice also keeps one handler.
    manager->bindGlobalShortcut(QStringLiteral("increaseBrightness"));
    manager->bindGlobalShortcut(QStringLiteral("increaseBrightness"));
    EXPECT_EQ(registry->handlerCount(QStringLiteral("increaseBrightness")), 1);
}

TEST_F(KeyboardManagerTest, ARecordedGlobalShortcutStepsTheDisplaysOnRelease)
{
    start(machine());
    // Mute is left unbound, and the other six are bound before a combination is recorded for
    // increaseBrightness.
    for (const auto& name : KeyboardManager::globalNames())
        if (name.rawValue != QLatin1String("mute"))
            manager->bindGlobalShortcut(name.rawValue);
    ASSERT_EQ(registry->setShortcut(KeyboardShortcuts::Shortcut{11, controlOption}, QStringLiteral("increaseBrightness")),
              KeyboardShortcuts::Registry::SetResult::done);
    // Discards earlier writes before the key.
    setsSeen(2);
    const int before = connected(2)->brightness();
    // The key press alone changes nothing; the step happens on release.
    keys().keyDown(11, controlOption);
    ASSERT_TRUE(settled());
    EXPECT_EQ(connected(2)->brightness(), before) << "nothing until the keys are let go";
    keys().keyUp(11, controlOption);
    ASSERT_TRUE(settled());
    EXPECT_EQ(connected(2)->brightness(), before + 5);
    EXPECT_TRUE(setsSeen(2).contains(QStringLiteral("10 %1").arg(before + 5)));

    keys().clearOutcomes();
    // Control without Option is a different combination, so the event passes and the level stays.
    chord(11, platform::keys::flagControl);
    EXPECT_EQ(keys().outcomes().front().fate, Fate::passed) << "another combination is the application's";
    EXPECT_EQ(connected(2)->brightness(), before + 5);
}

TEST_F(KeyboardManagerTest, APresetShortcutAppliesThePresetAsItIsNowAndFollowsItsRenameAndDelete)
{
    start(machine());
    const DisplayPtr dell = connected(2);
    // A preset with one saved state for display 2, matched by its name and UUID, at brightness 30.
    Preset preset;
    preset.name = QStringLiteral("Work");
    preset.isLegacyPreset = false;
    SavedDisplayState state;
    state.displayName = dell->name();
    state.displayUuid = *dell->displayUUID();
    state.brightness = 30;
    preset.displayState = std::vector<SavedDisplayState>{state};
    ASSERT_EQ(PresetStore::shared().addPreset(preset), PresetStoreResult::done);
    QCoreApplication::processEvents(); // bound from the change stream
    EXPECT_EQ(manager->registeredPresetShortcuts().count(QStringLiteral("preset_activate_Work")), 1u);
    ASSERT_EQ(registry->setShortcut(KeyboardShortcuts::Shortcut{13, controlOption}, QStringLiteral("preset_activate_Work")),
              KeyboardShortcuts::Registry::SetResult::done);
    setsSeen(2);

    // The chord applies the preset as stored: one write of brightness 30.
    chord(13, controlOption);
    EXPECT_EQ(setsSeen(2), QStringList{QStringLiteral("10 30")});

    (*preset.displayState)[0].brightness = 70;
    // After the edit, the same chord writes 70, so the handler reads the preset when the keys are
    // pressed, not when it was bound.
    ASSERT_EQ(PresetStore::shared().updatePreset(preset), PresetStoreResult::done);
    QCoreApplication::processEvents();
    chord(13, controlOption);
    EXPECT_EQ(setsSeen(2), QStringList{QStringLiteral("10 70")}) << "the edited preset, not the one first bound";

    // Renamed in the editor: the combination goes with the preset to its new name.
    preset.name = QStringLiteral("Focus");
    (*preset.displayState)[0].brightness = 40;
    // The second argument is the old name, and the binding moves from Work to Focus.
    ASSERT_EQ(PresetStore::shared().updatePreset(preset, QStringLiteral("Work")), PresetStoreResult::done);
    QCoreApplication::processEvents();
    EXPECT_EQ(registry->shortcut(QStringLiteral("preset_activate_Work")), std::nullopt);
    chord(13, controlOption);
    EXPECT_EQ(setsSeen(2), QStringList{QStringLiteral("10 40")});

    // Deleted: the combination is let go with it, so a later preset of the name does not inherit it.
    ASSERT_EQ(PresetStore::shared().deletePreset(preset), PresetStoreResult::done);
    QCoreApplication::processEvents();
    EXPECT_EQ(registry->shortcut(QStringLiteral("preset_activate_Focus")), std::nullopt);
    // Outcomes are cleared so front() is this chord's first event.
    keys().clearOutcomes();
    chord(13, controlOption);
    ASSERT_FALSE(keys().outcomes().empty());
    EXPECT_EQ(keys().outcomes().front().fate, Fate::passed);
    EXPECT_EQ(setsSeen(2), QStringList());

    // A binding left under a name no preset has any more (by an older version) does nothing.
    ASSERT_EQ(registry->setShortcut(KeyboardShortcuts::Shortcut{13, controlOption}, QStringLiteral("preset_activate_Focus")),
              KeyboardShortcuts::Registry::SetResult::done);
    ::testing::internal::CaptureStdout();
    // A binding under a name no preset has only logs the missing name and writes nothing.
    chord(13, controlOption);
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "[KeyboardManager] No preset named Focus\n");
    EXPECT_EQ(setsSeen(2), QStringList());
}

TEST_F(KeyboardManagerTest, AnInputShortcutSwitchesTheDisplayConnectedNowUnderTheSameKey)
{
    DisplayStore& s = start(machine());
    manager->registerInputSourceShortcuts(connected(2));
    const QString hdmi1 = KeyboardManager::inputSourceShortcutName(DisplayInputSource::hdmi1, *connected(2));
    ASSERT_EQ(registry->setShortcut(KeyboardShortcuts::Shortcut{18, controlOption}, hdmi1),
              KeyboardShortcuts::Registry::SetResult::done);

    // The raw pointer is kept only to compare identities after the refresh.
    const Display* before = connected(2).get();
    refreshAndWait(s);
    ASSERT_NE(connected(2).get(), before) << "the refresh made new display objects";
    setsSeen(2);
    // The shortcut reaches the new display 2 object through its UUID-based name and writes input
    // 17.
    chord(18, controlOption);
    EXPECT_EQ(setsSeen(2), QStringList{QStringLiteral("60 17")});

    SimMachine::current().unplug(2);
    refreshAndWait(s);
    ASSERT_FALSE(connected(2));
    chord(18, controlOption);
    // All transactions are checked, not just Set VCP writes; setsSeen cleared them before.
    EXPECT_TRUE(SimMachine::current().monitor(2)->transactions().empty()) << "a display gone is not switched";
}


// The embedded machine's displays on Apple silicon: the built-in panel (1), DELL (2) and LG (3) monitors
// that speak DDC/CI, and the AOC (4) that does not.
const char* const syncMachine = R"({"architecture": "arm64", "displays": [
    {"id": 1, "builtIn": true, "vendor": 1552, "model": 41036, "productName": "Color LCD", "uuid": "37D8832A-2D66-02CA-B9F7-8F30A301B230",
     "nativeBrightness": {"level": 0.5, "canChange": true}, "bounds": {"x": 0, "y": 0, "width": 1512, "height": 982}},
    {"id": 2, "vendor": 4268, "model": 41350, "serial": 809058892, "productName": "DELL U2720Q", "ddc": {}, "uuid": "9E3F52B1-7A4C-4D11-8E2B-5C0D6F1A7B34",
     "bounds": {"x": 1512, "y": -300, "width": 2560, "height": 1440}},
    {"id": 3, "vendor": 7789, "model": 30470, "serial": 264001, "productName": "LG HDR 4K", "ddc": {}, "uuid": "C41A0E6D-93B2-4F58-A7D9-2E6B8F03C15A",
     "bounds": {"x": -2560, "y": -300, "width": 2560, "height": 1440}},
    {"id": 4, "vendor": 1507, "model": 9330, "serial": 7114, "productName": "AOC 24B2XH", "uuid": "5B7D2C90-1E84-4A3F-B6C2-D09E7A4F8E21",
     "bounds": {"x": 0, "y": 982, "width": 1920, "height": 1080}}]})";

// Brightness and contrast as a screen shows them, from the simulated machine's record: the dimming curve
// of a display dimmed in software, else what its monitor holds over DDC/CI, else its panel's own
// brightness. None where nothing records the level (a monitor without DDC/CI keeps its own).
struct OnScreen {
    std::optional<int> brightness;
    std::optional<int> contrast;
};

// Order matters: a display dimmed in software is read from its curve even when a monitor is
// simulated for it. Otherwise the monitor's VCP values are used, then the panel's native level.
OnScreen onScreen(const Display& display)
{
    SimMachine& sim = SimMachine::current();
    if (DisplayTypes::dimsInSoftware(display.effectiveControlMode())) {
        const auto formula = sim.screenOutput().curve(display.id()).formula;
        // With no curve yet, there are no levels.
        if (!formula)
            return {};
        // The dimming curve tops out at 0.15 + 0.85 x brightness and bends by 0.7 + 0.3 x (170 - contrast).
        const auto& channel = formula->front();
        // Inverts the curve from its first channel only. A channel max of 0.575 gives (0.575 -
        // 0.15) / 0.0085 = 50 brightness, and a gamma of 1.0 gives 170 - 0.3 / 0.003 = 70
        // contrast.
        return {int(std::lround((channel.max - 0.15) / 0.0085)), int(std::lround(170.0 - (channel.gamma - 0.7) / 0.003))};
    }
    if (const auto monitor = sim.monitor(display.id())) {
        const auto percent = [&](uint8_t code) -> std::optional<int> {
            const auto value = monitor->vcp(code);
            // A missing code or a maximum of 0 gives no level, so there is never a division by
            // zero.
            if (!value || !value->maximum)
                return std::nullopt;
            // Scaled to percent and rounded: a current value of 30 out of 60 gives 50.
            return int(std::lround(value->current * 100.0 / value->maximum));
        };
        return {percent(0x10), percent(0x12)};
    }
    // A native level of 0.5 gives brightness 50, with no contrast.
    if (const auto level = sim.nativeBrightnessLevel(display.id()))
        return {int(std::lround(*level * 100.0)), std::nullopt};
    return {};
}

class KeysUnderSyncTest : public KeyboardManagerTest {
protected:
    void SetUp() override
    {
        KeyboardManagerTest::SetUp();
        // Installed after the base setup and cleared after the base teardown, so the manager and
        // store are gone before it is.
        SoftwareControlStore::setSharedForTesting(&software);
    }
    void TearDown() override
    {
        KeyboardManagerTest::TearDown();
        SoftwareControlStore::setSharedForTesting(nullptr);
    }
    // The embedded machine's displays dimmed through the machine's curves, with the brightness keys taken.
    DisplayStore& startWithKeys()
    {
        DisplayStore& s = start(syncMachine);
        installSoftwareControl(s);
        SettingsKeys::brightnessKeyAutoMapping().write(true);
        ::testing::internal::CaptureStdout();
        listen();
        ::testing::internal::GetCapturedStdout();
        return s;
    }
    // Presses and lets go of a brightness key, and waits for whatever it set going to land.
    void brightnessKey(bool up)
    {
        // Press then release as one key stroke. Both pass through the tap before the store's
        // refresh is awaited.
        keys().post(platform::keys::mediaKeyEvent(up ? 2 : 3, true));
        keys().post(platform::keys::mediaKeyEvent(up ? 2 : 3, false));
        ASSERT_TRUE(settled());
        ASSERT_TRUE(waitForRefresh(*store));
        settleWrites(*store);
    }
    // Each display's reported brightness and contrast, against what its screen shows.
    void expectReportedOnScreen(const std::string& when)
    {
        for (const DisplayPtr& d : store->connectedDisplays()) {
            const OnScreen shown = onScreen(*d);
            const std::string what = when + ": " + d->name().toStdString();
            // A display dimmed in software must have a curve, or the comparison below would skip
            // it.
            if (DisplayTypes::dimsInSoftware(d->effectiveControlMode())) {
                EXPECT_TRUE(shown.brightness) << what << " is dimmed in software without a curve of its own";
            }
            if (shown.brightness) {
                EXPECT_EQ(d->brightness(), *shown.brightness) << what << " brightness";
            }
            // Contrast is compared only where the display knows its contrast.
            if (shown.contrast && d->isKnown(ControlType::contrast)) {
                EXPECT_EQ(d->contrast(), *shown.contrast) << what << " contrast";
            }
        }
    }
    // A snapshot of each display's reported brightness and contrast, by id.
    std::map<uint32_t, std::pair<int, int>> reported() const
    {
        std::map<uint32_t, std::pair<int, int>> levels;
        for (const DisplayPtr& d : store->connectedDisplays())
            levels[d->id()] = {d->brightness(), d->contrast()};
        return levels;
    }

    SoftwareControlStore software;
};

TEST_F(KeysUnderSyncTest, ReportedLevelsAreTheLevelsOnScreenWhateverTheLeaderTakes)
{
    struct Leader {
        const char* what;
        uint32_t id;
        DisplayType mode;
        bool takes;
    };
    // Display 2 in internal mode refuses the level, display 4 has no DDC/CI, and display 2 in
    // external mode takes it. Three leaders times four follower modes make twelve fresh runs.
    const Leader leaders[] = {
        {"refusing by its mode", 2, DisplayType::internal, false},
        {"without DDC/CI", 4, DisplayType::external, false},
        {"taking the level", 2, DisplayType::external, true},
    };
    const DisplayType followerModes[] = {DisplayType::software, DisplayType::samsungSmart, DisplayType::lgSmart,
                                         DisplayType::external};
    // Each follower's own levels before the keys: brightness and contrast.
    const std::map<uint32_t, std::pair<int, int>> own{{1, {97, 70}}, {2, {58, 85}}, {3, {64, 40}}, {4, {58, 85}}};

    for (const Leader& leader : leaders) {
        for (const DisplayType followerMode : followerModes) {
            const std::string scope = std::string("leader ") + leader.what + ", followers "
                + DisplayTypes::rawValue(followerMode).toStdString();
            SCOPED_TRACE(scope);
            DisplayStore& s = startWithKeys();

            // Modes come first, then the leader leads the sync, then the followers get their own
            // levels, with writes settled between steps.
            s.changeControlMode(connected(leader.id), leader.mode);
            for (const DisplayPtr& d : s.connectedDisplays())
                if (d->id() != leader.id)
                    s.changeControlMode(d, followerMode);
            settleWrites(s);
            s.leadSync(connected(leader.id));
            settleWrites(s);
            for (const DisplayPtr& d : s.connectedDisplays()) {
                if (d->id() == leader.id)
                    continue;
                d->setBrightness(own.at(d->id()).first);
                d->setContrast(own.at(d->id()).second);
            }
            settleWrites(s);
            expectReportedOnScreen("set up");
            const auto before = reported();

            // On brightness down, a taking leader drops by 5 and a refusing one keeps its level.
            brightnessKey(false);
            expectReportedOnScreen("brightness down");
            const auto down = reported();
            const int leaderDown = down.at(leader.id).first;
            EXPECT_EQ(leaderDown, leader.takes ? before.at(leader.id).first - 5 : before.at(leader.id).first);
            for (const DisplayPtr& d : s.connectedDisplays()) {
                if (d->id() == leader.id)
                    continue;
                const std::string what = d->name().toStdString();
                // A follower follows the level its leader took, and only that.
                const bool follows = leader.takes && (DisplayTypes::dimsInSoftware(followerMode) || SimMachine::current().monitor(d->id()));
                EXPECT_EQ(down.at(d->id()).first, follows ? leaderDown : before.at(d->id()).first) << what;
                EXPECT_EQ(down.at(d->id()).second, before.at(d->id()).second) << what << " contrast";
            }

            brightnessKey(true);
            expectReportedOnScreen("brightness up");
            for (const DisplayPtr& d : s.connectedDisplays()) {
                // After brightness up, a taking leader is back at its earlier level, so each
                // follower that moved down must equal it. Every other display must be back to both
                // of its earlier levels.
                if (leader.takes && d->id() != leader.id && down.at(d->id()).first != before.at(d->id()).first)
                    EXPECT_EQ(d->brightness(), before.at(leader.id).first) << d->name().toStdString();
                else
                    EXPECT_EQ(reported().at(d->id()), before.at(d->id())) << d->name().toStdString();
            }
            TearDown(); // each case on a fresh machine, store and manager
            SetUp();
        }
    }
}

// Levels set, control modes, the sync button, brightness keys, refreshes, sleep and wake, in an order
// drawn from a fixed seed.
TEST_F(KeysUnderSyncTest, RandomOperationsWithTheKeysMixedInNeverReportALevelTheScreenDoesNotShow)
{
    const DisplayType modes[] = {DisplayType::internal, DisplayType::external, DisplayType::software, DisplayType::samsungSmart,
                                 DisplayType::lgSmart};
    DisplayStore& s = startWithKeys();
    // The fixed seed 85 makes the sequence the same on every run, and the loop stops early once
    // any expectation fails.
    std::mt19937 random(85);
    // pick(n) returns a value from 0 to n-1.
    const auto pick = [&](int n) { return int(random() % uint32_t(n)); };
    QStringList done;
    std::set<uint32_t> unplugged;
    for (int step = 0; step < 400 && !HasFailure(); ++step) {
        const QList<DisplayPtr> displays = s.connectedDisplays();
        const DisplayPtr d = displays.at(pick(int(displays.size())));
        // Nine branches, where 4 and 5 both press a brightness key, so a key press comes up twice
        // as often as each other operation.
        switch (pick(9)) {
        case 0:
            d->setBrightness(pick(101));
            // Each operation is recorded in done, so a failure message lists the whole sequence so
            // far.
            done.append(QStringLiteral("%1 brightness %2").arg(d->id()).arg(d->brightness()));
            break;
        case 1:
            d->setContrast(pick(101));
            done.append(QStringLiteral("%1 contrast %2").arg(d->id()).arg(d->contrast()));
            break;
        case 2: {
            const DisplayType mode = modes[pick(5)];
            s.changeControlMode(d, mode);
            done.append(QStringLiteral("%1 mode %2").arg(d->id()).arg(DisplayTypes::rawValue(mode)));
            break;
        }
        case 3:
            s.syncDisplays(d);
            done.append(QStringLiteral("%1 sync button").arg(d->id()));
            break;
        case 4:
        case 5: {
            const bool up = pick(2);
            brightnessKey(up);
            done.append(up ? QStringLiteral("brightness up") : QStringLiteral("brightness down"));
            break;
        }
        case 6:
            // The clock moves 400 or 1500 ms before the refresh.
            clock.advance(std::chrono::milliseconds(pick(2) ? 400 : 1500));
            refreshAndWait(s);
            done.append(QStringLiteral("refresh"));
            break;
        case 7:
            // An external monitor pulled out, or one pulled out before put back in: it comes back as it was.
            if (!unplugged.empty() && (pick(2) || displays.size() <= 2)) {
                const uint32_t id = *unplugged.begin();
                unplugged.erase(id);
                SimMachine::current().plug(id);
                done.append(QStringLiteral("%1 plugged in").arg(id));
            } else if (d->id() != 1 && displays.size() > 2) { // never the built-in panel
                unplugged.insert(d->id());
                SimMachine::current().unplug(d->id());
                done.append(QStringLiteral("%1 unplugged").arg(d->id()));
            }
            QCoreApplication::processEvents();
            break;
        default:
            // Sleep and wake back to back.
            SimMachine::current().sleep();
            SimMachine::current().wake();
            QCoreApplication::processEvents();
            done.append(QStringLiteral("sleep and wake"));
            break;
        }
        // Every step waits for the store's refresh and writes before comparing each display with
        // its screen.
        ASSERT_TRUE(waitForRefresh(s));
        settleWrites(s);
        expectReportedOnScreen("after " + done.join(QStringLiteral(", ")).toStdString());
    }
}

} // namespace
