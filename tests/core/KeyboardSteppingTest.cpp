/*
 * Checks how DisplayStore answers keyboard shortcuts for brightness, contrast, volume and mute on
 * each kind of display, on a simulated machine described by JSON. The fixture installs a store on
 * that machine and hooks the store's callbacks so that modern indicator calls and software dimming
 * are recorded as text lines. It also reads back the Set VCP messages each simulated monitor
 * received and the system level indicator's requests. Fake LG and Samsung controllers record their
 * remote calls. Most tests loop over cases, rerunning the base setup and building a fresh store
 * for each, then press a shortcut with handleKeyboardShortcut and compare the recorded lines.
 */
#include "TestSupport.h"

#include "core/AudioDevice.h"
#include "core/DisplayPreferences.h"
#include "core/DisplayStore.h"
#include "core/SettingsKeys.h"
#include "platform/LevelIndicator.h"
#include "platform/sim/SimMonitor.h"

#include <QCoreApplication>

#include <functional>
#include <map>

using namespace std::chrono_literals;
using namespace testing_support;
using platform::sim::SimMachine;

namespace {

// Stands in for an LG set by recording setVolume, sendKey and setMute as text in calls. Its muted
// flag follows the last setMute, so isMuted reports it. directVolume is what supportsDirectVolume
// returns, which lets a case choose between a direct level write and the volume remote keys. It
// never reports a remote volume update being applied.
class FakeLG : public LGSmartController {
public:
    QStringList calls;
    std::optional<bool> directVolume = true;
    bool muted = false;
    void setConnectionInfo(const QString&, const QString&) override {}
    void connect() override {}
    void setVolume(int v) override { calls.append(QStringLiteral("volume %1").arg(v)); }
    void switchInput(int) override {}
    void sendKey(LGRemoteKey key) override
    {
        // Only the two volume keys get their own names; any other key is recorded as "power".
        calls.append(key == LGRemoteKey::volumeUp ? QStringLiteral("volumeUp") : key == LGRemoteKey::volumeDown ? QStringLiteral("volumeDown") : QStringLiteral("power"));
    }
    void setMute(bool m) override
    {
        muted = m;
        calls.append(QStringLiteral("mute %1").arg(m));
    }
    bool isMuted() const override { return muted; }
    std::optional<bool> supportsDirectVolume() const override { return directVolume; }
    bool isApplyingRemoteVolumeUpdate() const override { return false; }
};

// Stands in for a Samsung set that only records the remote keys it is sent, by name, in calls.
class FakeSamsung : public SamsungSmartController {
public:
    QStringList calls;
    void setConnectionInfo(const QString&, const QString&) override {}
    void connect() override {}
    void sendKey(SamsungRemoteKey key) override
    {
        using K = SamsungRemoteKey;
        // Built once and shared by every instance; a key missing from this map is recorded as
        // "other".
        static const std::map<K, const char*> names{{K::KEY_BRIGHTNESSUP, "BRIGHTNESSUP"}, {K::KEY_BRIGHTNESSDOWN, "BRIGHTNESSDOWN"},
                                                    {K::KEY_CONTRASTUP, "CONTRASTUP"},     {K::KEY_CONTRASTDOWN, "CONTRASTDOWN"},
                                                    {K::KEY_VOLUP, "VOLUP"},               {K::KEY_VOLDOWN, "VOLDOWN"},
                                                    {K::KEY_MUTE, "MUTE"}};
        const auto found = names.find(key);
        calls.append(found == names.end() ? QStringLiteral("other") : QString::fromLatin1(found->second));
    }
};

// Reports a display as eligible for extra brightness only when its id is in eligible. The levels
// it is given are recorded by the base class and read back by the tests.
class EligibleUltraBright : public RecordingUltraBright {
public:
    std::set<uint32_t> eligible;
    bool isEligible(const Display& display) override { return eligible.count(display.id()); }
};

class KeyboardTest : public OwnStoreTest<DisplayStore> {
protected:
    // The base setup runs first, then this fixture's recorder is made the shared extra-brightness
    // control, then the store hooks are set.
    void SetUp() override
    {
        OwnStoreTest::SetUp();
        UltraBrightControl::setSharedForTesting(&ultraBright);
        hookUp();
    }
    void TearDown() override
    {
        // The shared pointer refers to a member of this fixture, so it is cleared before the base
        // teardown runs.
        UltraBrightControl::setSharedForTesting(nullptr);
        OwnStoreTest::TearDown();
    }
    // Records what each indicator showed, and software dimming.
    void hookUp()
    {
        auto& h = DisplayStore::hooks();
        // Each call becomes one line such as "2 modern sun.max 55 samsung". " ultra" and "
        // samsung" are appended only when their flags are set. Tests compare these whole lines or
        // split them on spaces.
        h.showModernOSD = [this](uint32_t id, const QString& symbol, uint32_t value, bool ultra, bool samsung) {
            shown.append(QStringLiteral("%1 modern %2 %3%4%5").arg(id).arg(symbol).arg(value)
                             .arg(ultra ? QStringLiteral(" ultra") : QString())
                             .arg(samsung ? QStringLiteral(" samsung") : QString()));
        };
        // Software brightness and contrast share one list, as "id brightness v" or "id contrast
        // v", so their order of calls is kept.
        h.setSoftwareBrightness = [this](int v, Display& d) { software.append(QStringLiteral("%1 brightness %2").arg(d.id()).arg(v)); };
        h.setSoftwareContrast = [this](int v, Display& d) { software.append(QStringLiteral("%1 contrast %2").arg(d.id()).arg(v)); };
    }
    // Selects the simulated machine from its JSON description, then installs the store on it and
    // returns that store.
    DisplayStore& makeStore(const QByteArray& machine)
    {
        useMachine(machine);
        return installStore();
    }
    // Display 1 is always built as internal and every other id as external; level is passed three
    // times, and the cases read it back as the starting brightness, contrast and volume. The
    // control mode is set before edit runs, so an edit can change it too.
    DisplayPtr display(uint32_t id, DisplayType mode, int level = 50, const std::function<void(DisplayPreference&)>& edit = {})
    {
        auto d = std::make_shared<Display>(id, QStringLiteral("Display %1").arg(id), id == 1 ? DisplayType::internal : DisplayType::external,
                                           QStringLiteral("GPU"), level, level, level);
        editPreference(*d, [&](DisplayPreference& p) {
            p.preferredControlMode = mode;
            if (edit)
                edit(p);
        });
        return d;
    }
    // The Set VCP messages a monitor saw as "code value", repeats of one message collapsed: a write of
    // the same value may or may not have replaced one still queued, and an Apple-silicon attempt sends
    // its message twice.
    QStringList setsSeen(uint32_t id)
    {
        // Queued writes are drained and pending events run first, so messages still in flight are
        // counted.
        store->drainWrites();
        QCoreApplication::processEvents();
        QStringList out;
        // Only writes of at least 8 bytes whose byte 3 is the Set VCP opcode 0x03 are kept. Byte 4
        // is the VCP code, and bytes 5 and 6 are the value, high byte first.
        for (const auto& t : SimMachine::current().monitor(id)->transactions()) {
            if (t.direction != platform::sim::SimDirection::write || t.bytes.size() < 8 || uint8_t(t.bytes[3]) != 0x03)
                continue;
            // The code is printed as two hex digits and the value in decimal. For example, the
            // bytes 0x10, 0x00, 0x37 give "10 55".
            const QString set = QStringLiteral("%1 %2").arg(uint8_t(t.bytes[4]), 2, 16, QLatin1Char('0')).arg((uint8_t(t.bytes[5]) << 8) | uint8_t(t.bytes[6]));
            // Only neighbouring repeats are dropped: "10 55", "10 55", "62 0", "10 55" becomes "10
            // 55", "62 0", "10 55".
            if (out.isEmpty() || out.last() != set)
                out.append(set);
        }
        return out;
    }
    // Forgets what the monitor saw, once the writes queued so far have gone out.
    void clearSeen(uint32_t id)
    {
        // Draining first keeps writes queued before the clear from landing afterwards and showing
        // up in the next check.
        store->drainWrites();
        SimMachine::current().monitor(id)->clearTransactions();
    }
    // One line per system indicator request, as "id system image filled/total priority fadems".
    // For example, "2 system 1 55/100 500 1000ms".
    QStringList systemIndicator()
    {
        QStringList out;
        for (const auto& r : SimMachine::current().levelIndicator().requests())
            out.append(QStringLiteral("%1 system %2 %3/%4 %5 %6ms").arg(r.displayID).arg(int(r.image)).arg(r.filledChiclets)
                           .arg(r.totalChiclets).arg(r.priority).arg(r.msecUntilFade));
        return out;
    }

    EligibleUltraBright ultraBright;
    QStringList shown;
    QStringList software;
};

// Four displays side by side, so the pointer can be put on any of them.
QByteArray sideBySide(const char* architecture, const char* extra = "")
{
    // The architecture and the extra text are spliced in ahead of "displays", so any extra text
    // has to end with a comma. The displays are 1000 wide at x 0, 1000 and 2000, so a pointer x of
    // 2500 falls on display 3.
    return QByteArray(R"({"architecture": ")") + architecture + R"(", )" + extra + R"( "displays": [
    {"id": 1, "builtIn": true, "vendor": 1552, "model": 40960, "uuid": "37D8832A-2D66-02CA-B9F7-8F30A301B230", "bounds": {"x": 0, "y": 0, "width": 1000, "height": 800}},
    {"id": 2, "vendor": 4268, "model": 41350, "productName": "DELL U2720Q", "ddc": {}, "uuid": "9E3F52B1-7A4C-4D11-8E2B-5C0D6F1A7B34", "bounds": {"x": 1000, "y": 0, "width": 1000, "height": 800}},
    {"id": 3, "vendor": 7789, "model": 30470, "productName": "LG HDR 4K", "ddc": {}, "uuid": "C41A0E6D-93B2-4F58-A7D9-2E6B8F03C15A", "bounds": {"x": 2000, "y": 0, "width": 1000, "height": 800}}
]})";
}

} // namespace

TEST_F(KeyboardTest, EachKeyOnEachKindOfDisplay)
{
    // One shortcut on display 2 in one control mode. The expected results are split into three
    // lists by the path the change took.
    struct Case {
        const char* key;
        DisplayType mode;
        int start;
        std::function<void(DisplayPreference&)> edit;
        std::optional<bool> lgDirectVolume;
        QStringList ddc;       // what the monitor saw
        QStringList otherPath; // software dimming, remote keys, native level
        QStringList indicator;
    };
    using T = DisplayType;
    // With this flag on, a Samsung set is stepped by remote keys. Without it, the cases expect
    // software dimming and the modern indicator marked samsung.
    const auto realValues = [](DisplayPreference& p) { p.samsungSmartRealVisualControlEnabled = true; };
    // The default step traced here is 5: 50 becomes 55 and 45. Results clamp to 0..100: 3 goes
    // down to 0, and 97 goes up to 100. With an increment of 20, 50 becomes 70. VCP codes 10, 12
    // and 62 are brightness, contrast and volume. An LG set without direct volume gets a key and
    // its indicator stays at 50; with direct volume true or unknown it gets setVolume 45. An
    // unknown key changes nothing.
    const std::vector<Case> cases{
        {"increaseBrightness", T::external, 50, {}, {}, {"10 55"}, {}, {"2 modern sun.max 55"}},
        {"decreaseBrightness", T::external, 3, {}, {}, {"10 0"}, {}, {"2 modern sun.min 0"}},
        {"increaseContrast", T::external, 97, {}, {}, {"12 100"}, {}, {"2 modern circle.lefthalf.filled 100"}},
        {"decreaseVolume", T::external, 50, {}, {}, {"62 45"}, {}, {"2 modern speaker.wave.2 45"}},
        {"increaseBrightness", T::external, 50, [](DisplayPreference& p) { p.keyboardBrightnessChangeIncrement = 20; }, {}, {"10 70"}, {}, {"2 modern sun.max 70"}},
        {"increaseBrightness", T::software, 50, {}, {}, {}, {"2 brightness 55", "2 brightness 55"}, {"2 modern sun.max 55"}},
        {"increaseBrightness", T::samsungSmart, 50, realValues, {}, {}, {"BRIGHTNESSUP"}, {}},
        {"decreaseContrast", T::samsungSmart, 50, realValues, {}, {}, {"CONTRASTDOWN"}, {}},
        {"increaseBrightness", T::samsungSmart, 50, {}, {}, {}, {"2 brightness 55", "2 brightness 55"}, {"2 modern sun.max 55 samsung"}},
        {"increaseVolume", T::samsungSmart, 50, {}, {}, {}, {"VOLUP"}, {"2 modern speaker.wave.2 50 samsung"}},
        {"increaseVolume", T::lgSmart, 50, {}, false, {}, {"volumeUp"}, {"2 modern speaker.wave.2 50"}},
        {"decreaseVolume", T::lgSmart, 50, {}, true, {}, {"volume 45"}, {"2 modern speaker.wave.2 45"}},
        {"decreaseVolume", T::lgSmart, 50, {}, std::nullopt, {}, {"volume 45"}, {"2 modern speaker.wave.2 45"}},
        {"somethingElse", T::external, 50, {}, {}, {}, {}, {}},
    };
    for (const Case& c : cases) {
        // Reruns the base setup for every case, so nothing from one case carries into the next
        // one.
        CleanDefaultsTest::SetUp();
        shown.clear();
        software.clear();
        auto& s = makeStore(sideBySide("x86_64"));
        // Every display is stepped, so the result does not depend on where the pointer is.
        SettingsKeys::keyboardControlsOnlyActiveMousedDisplay().write(false);
        const DisplayPtr d = display(2, c.mode, c.start, c.edit);
        auto lg = std::make_shared<FakeLG>();
        lg->directVolume = c.lgDirectVolume;
        auto samsung = std::make_shared<FakeSamsung>();
        d->setLgController(lg);
        d->setSamsungController(samsung);
        s.setConnectedDisplays({d});
        // Forgets any messages sent while connecting the display, so only the shortcut's own
        // writes are compared.
        clearSeen(2);
        int changes = 0;
        QObject::connect(&s, &DisplayStore::onChange, [&] { ++changes; });

        s.handleKeyboardShortcut(QString::fromLatin1(c.key));
        const std::string what = std::string(c.key) + " " + DisplayTypes::rawValue(c.mode).toStdString();
        EXPECT_EQ(setsSeen(2), c.ddc) << what;
        // Concatenated in a fixed order: software dimming first, then Samsung keys, then LG calls.
        EXPECT_EQ(software + samsung->calls + lg->calls, c.otherPath) << what;
        EXPECT_EQ(shown, c.indicator) << what;
        // The modern indicator setting is left at its default here, and under it no case makes a
        // system indicator request.
        EXPECT_TRUE(systemIndicator().isEmpty()) << what;
        // Each recognised key fires onChange exactly once; the unknown key fires nothing.
        EXPECT_EQ(changes, QLatin1String(c.key) == QLatin1String("somethingElse") ? 0 : 1) << what;
    }
}

TEST_F(KeyboardTest, TheChosenIndicatorShows)
{
    struct Case {
        bool modern;
        DisplayType mode;
        const char* key;
        int start;
        QStringList indicator;
    };
    using T = DisplayType;
    // With the modern indicator off, the system indicator gets the new level out of 100, with
    // priority 500 and a 1000 ms fade. Brightness and contrast use the same image, while volume up
    // and volume reaching 0 each use another. An LG set still shows the modern indicator, as does
    // any display once modern is on.
    const std::vector<Case> cases{
        {false, T::external, "increaseBrightness", 50, {"2 system 1 55/100 500 1000ms"}},
        {false, T::external, "decreaseContrast", 50, {"2 system 1 45/100 500 1000ms"}},
        {false, T::external, "increaseVolume", 50, {"2 system 3 55/100 500 1000ms"}},
        {false, T::external, "decreaseVolume", 5, {"2 system 4 0/100 500 1000ms"}},
        {false, T::lgSmart, "decreaseVolume", 50, {"2 modern speaker.wave.2 45"}},
        {true, T::external, "increaseVolume", 50, {"2 modern speaker.wave.2 55"}},
    };
    for (const Case& c : cases) {
        CleanDefaultsTest::SetUp();
        shown.clear();
        auto& s = makeStore(sideBySide("x86_64"));
        SettingsKeys::keyboardControlsOnlyActiveMousedDisplay().write(false);
        SettingsKeys::enableModernOSD().write(c.modern);
        const DisplayPtr d = display(2, c.mode, c.start);
        d->setLgController(std::make_shared<FakeLG>());
        s.setConnectedDisplays({d});
        s.handleKeyboardShortcut(QString::fromLatin1(c.key));
        EXPECT_EQ(systemIndicator() + shown, c.indicator) << c.key;
    }

    // Without the system's indicator nothing shows, and nothing fails.
    CleanDefaultsTest::SetUp();
    // The simulated machine reports no system level indicator here; the level still moves from 50
    // to 55, and no request is recorded.
    auto& s = makeStore(sideBySide("x86_64", R"("levelIndicator": {"available": false},)"));
    SettingsKeys::keyboardControlsOnlyActiveMousedDisplay().write(false);
    SettingsKeys::enableModernOSD().write(false);
    const DisplayPtr d = display(2, T::external);
    s.setConnectedDisplays({d});
    s.handleKeyboardShortcut(QStringLiteral("increaseBrightness"));
    EXPECT_EQ(d->brightness(), 55);
    EXPECT_TRUE(systemIndicator().isEmpty());
}

TEST_F(KeyboardTest, WhichDisplaysMove)
{
    // The pointer at x 2500 is on display 3, so only the LG is stepped by the first key.
    auto& s = makeStore(sideBySide("x86_64", R"("pointer": {"x": 2500, "y": 400},)"));
    const DisplayPtr builtIn = display(1, DisplayType::internal);
    const DisplayPtr dell = display(2, DisplayType::external);
    const DisplayPtr lg = display(3, DisplayType::external);
    s.setConnectedDisplays({builtIn, dell, lg});

    // Only the display under the pointer.
    s.handleKeyboardShortcut(QStringLiteral("increaseBrightness"));
    EXPECT_EQ(std::tuple(builtIn->brightness(), dell->brightness(), lg->brightness()), std::tuple(50, 50, 55));
    EXPECT_EQ(s.displayUnderMouse(), 3u);
    // Moving to x 500 puts the pointer on the built-in panel, display 1.
    SimMachine::current().pointer().moveTo({500, 10});
    EXPECT_EQ(s.displayUnderMouse(), 1u);

    // Volume keys with audio targets move the targets wherever the pointer is, and only them.
    s.incrementControl(dell, ControlType::volume, {2});
    s.incrementControl(lg, ControlType::volume, {2});
    EXPECT_EQ(std::tuple(dell->volume(), lg->volume()), std::tuple(55, 50));

    // Every display, when the setting says so; one that is not keyboard-controlled stays.
    SettingsKeys::keyboardControlsOnlyActiveMousedDisplay().write(false);
    // The stored preference is copied, changed and saved back; the store reads the saved copy on
    // the next key press.
    auto p = *DisplayPreferencesStore::shared().preference(*dell);
    p.isControlledByKeyboardShortcuts = false;
    DisplayPreferencesStore::shared().save(p);
    s.handleKeyboardShortcut(QStringLiteral("decreaseContrast"));
    // The DELL, taken out of keyboard control, keeps 50; the LG goes from 50 to 45.
    EXPECT_EQ(std::tuple(dell->contrast(), lg->contrast()), std::tuple(50, 45));

    // A built-in panel not under keyboard control is still stepped when it is the only display.
    auto q = *DisplayPreferencesStore::shared().preference(*builtIn);
    q.isControlledByKeyboardShortcuts = false;
    DisplayPreferencesStore::shared().save(q);
    s.handleKeyboardShortcut(QStringLiteral("increaseBrightness"));
    EXPECT_EQ(builtIn->brightness(), 50) << "another display is connected";
    s.setConnectedDisplays({builtIn});
    s.handleKeyboardShortcut(QStringLiteral("increaseBrightness"));
    EXPECT_EQ(builtIn->brightness(), 55);
    // The native level is the panel's level over 100: 55 gives 0.55.
    EXPECT_FLOAT_EQ(*SimMachine::current().nativeBrightnessLevel(1), 0.55f);
}

TEST_F(KeyboardTest, NoDisplayUnderThePointerMovesNothing)
{
    // Two ways to have no display under the pointer: the pointer is at -50,-50, off every display,
    // or the only display is offline.
    for (const char* machine : {R"({"displays": [{"id": 2, "vendor": 4268, "model": 1, "ddc": {}}], "pointer": {"x": -50, "y": -50}})",
                                R"({"displays": [{"id": 2, "vendor": 4268, "model": 1, "ddc": {}, "online": false}]})"}) {
        CleanDefaultsTest::SetUp();
        auto& s = makeStore(machine);
        const DisplayPtr d = display(2, DisplayType::external);
        s.setConnectedDisplays({d});
        testing::internal::CaptureStdout();
        // UINT32_MAX is what displayUnderMouse returns when it finds no display.
        EXPECT_EQ(s.displayUnderMouse(), UINT32_MAX);
        s.handleKeyboardShortcut(QStringLiteral("increaseBrightness"));
        s.handleKeyboardShortcut(QStringLiteral("mute"));
        const QString out = QString::fromStdString(testing::internal::GetCapturedStdout());
        EXPECT_TRUE(out.contains(QStringLiteral("No display found under mouse"))) << machine;
        EXPECT_EQ(d->brightness(), 50) << machine;
        // Mute also does nothing here, so no volume is remembered.
        EXPECT_TRUE(s.mutedDisplayVolumes.isEmpty()) << machine;
    }
}

TEST_F(KeyboardTest, ExtraBrightnessStepsAboveAFullBrightness)
{
    auto& s = makeStore(sideBySide("x86_64"));
    SettingsKeys::keyboardControlsOnlyActiveMousedDisplay().write(false);
    SettingsKeys::enableModernOSD().write(false); // extra brightness shows on our own indicator all the same
    // The display starts at full brightness with a step of 60 and is eligible for extra
    // brightness. Steps up go to extra brightness rather than the monitor.
    const DisplayPtr d = display(2, DisplayType::external, 100, [](DisplayPreference& p) { p.keyboardBrightnessChangeIncrement = 60; });
    ultraBright.eligible = {2};
    s.setConnectedDisplays({d});
    clearSeen(2);

    for (int i = 0; i < 2; ++i)
        s.handleKeyboardShortcut(QStringLiteral("increaseBrightness"));
    // Extra brightness goes 0, 60, 100, capped at 100. The recorder saw both levels and no DDC
    // message was sent.
    EXPECT_EQ(d->xdrBrightness(), 100);
    EXPECT_EQ(shown, (QStringList{"2 modern sun.max 60 ultra", "2 modern sun.max 100 ultra"}));
    EXPECT_EQ(ultraBright.levels, (std::vector<std::pair<uint32_t, int>>{{2, 60}, {2, 100}}));
    EXPECT_TRUE(setsSeen(2).isEmpty());

    for (int i = 0; i < 3; ++i)
        s.handleKeyboardShortcut(QStringLiteral("decreaseBrightness"));
    // Three steps down: extra brightness goes 100 to 40, then 40 to 0 (clamped), and only the
    // third step moves the brightness itself, from 100 to 40.
    EXPECT_EQ(d->xdrBrightness(), 0);
    EXPECT_EQ(d->brightness(), 40) << "extra brightness first, then brightness itself";
    EXPECT_EQ(setsSeen(2), (QStringList{"10 40"}));
    // Only that last step, on brightness itself, reaches the system indicator; the two
    // extra-brightness steps went to the modern one.
    EXPECT_TRUE(systemIndicator().size() == 1 && systemIndicator().front().startsWith("2 system 1 40/100"));
}

TEST_F(KeyboardTest, MuteRemembersTheVolumeUntilAnotherVolumeWrite)
{
    auto& s = makeStore(sideBySide("x86_64"));
    SettingsKeys::keyboardControlsOnlyActiveMousedDisplay().write(false);
    SettingsKeys::enableModernOSD().write(false);
    const DisplayPtr d = display(2, DisplayType::external, 35);
    s.setConnectedDisplays({d});
    clearSeen(2);

    s.handleKeyboardShortcut(QStringLiteral("mute"));
    // The volume before muting is remembered under the display's UUID: 35 here.
    EXPECT_EQ(s.mutedDisplayVolumes.value(QStringLiteral("9E3F52B1-7A4C-4D11-8E2B-5C0D6F1A7B34")), 35.0f);
    EXPECT_EQ(setsSeen(2), (QStringList{"62 0"})) << "Intel has no DDC mute: the volume written as 0 stands in";
    EXPECT_EQ(systemIndicator(), QStringList{"2 system 4 0/100 500 1000ms"});
    clearSeen(2);
    s.handleKeyboardShortcut(QStringLiteral("mute"));
    // Unmuting writes the remembered 35 back and forgets it.
    EXPECT_EQ(setsSeen(2), (QStringList{"62 35"}));
    EXPECT_EQ(d->volume(), 35);
    EXPECT_TRUE(s.mutedDisplayVolumes.isEmpty());

    // Muted, then the volume is set another way: the next press mutes rather than going back to 35.
    s.handleKeyboardShortcut(QStringLiteral("mute"));
    // Setting the volume any other way clears the remembered value, so the next press is taken as
    // a mute and remembers 20.
    d->setVolume(20);
    EXPECT_TRUE(s.mutedDisplayVolumes.isEmpty());
    clearSeen(2);
    s.handleKeyboardShortcut(QStringLiteral("mute"));
    EXPECT_EQ(setsSeen(2), (QStringList{"62 0"}));
    EXPECT_EQ(s.mutedDisplayVolumes.value(QStringLiteral("9E3F52B1-7A4C-4D11-8E2B-5C0D6F1A7B34")), 20.0f);
}

TEST_F(KeyboardTest, MuteOnSmartSetsAndAVolumeNobodyRead)
{
    auto& s = makeStore(sideBySide("x86_64"));
    SettingsKeys::keyboardControlsOnlyActiveMousedDisplay().write(false);
    // The LG set is display 1 and the Samsung set display 3; only display 2 has DDC in use here.
    const DisplayPtr lgSet = display(1, DisplayType::lgSmart);
    auto lg = std::make_shared<FakeLG>();
    lgSet->setLgController(lg);
    const DisplayPtr samsungSet = display(3, DisplayType::samsungSmart);
    auto samsung = std::make_shared<FakeSamsung>();
    samsungSet->setSamsungController(samsung);
    const DisplayPtr unread = display(2, DisplayType::external, 0);
    // Display 2's volume is marked unknown, so muting has no known level to put back.
    unread->markUnknown(ControlType::volume);
    s.setConnectedDisplays({lgSet, unread, samsungSet});
    clearSeen(2);

    s.handleKeyboardShortcut(QStringLiteral("mute"));
    s.handleKeyboardShortcut(QStringLiteral("mute"));
    // The LG gets an explicit mute, then unmute; the Samsung gets the same MUTE key both times.
    EXPECT_EQ(lg->calls, (QStringList{"mute 1", "mute 0"}));
    EXPECT_EQ(samsung->calls, (QStringList{"MUTE", "MUTE"}));
    EXPECT_EQ(setsSeen(2), (QStringList{"62 0"})) << "muted; unmuting puts back no placeholder";
}

TEST_F(KeyboardTest, DDCMuteIsQueuedAndASilentMonitorFallsBackToVolumeZero)
{
    // On arm64, display 3's DDC port answers every message 777 ms late.
    auto& s = makeStore(R"({"architecture": "arm64", "displays": [
        {"id": 2, "vendor": 4268, "model": 41350, "uuid": "9E3F52B1-7A4C-4D11-8E2B-5C0D6F1A7B34", "ddc": {}},
        {"id": 3, "vendor": 7789, "model": 30470, "uuid": "C41A0E6D-93B2-4F58-A7D9-2E6B8F03C15A", "ddc": {"faults": {"latencyMs": 777}}}]})");
    SettingsKeys::keyboardControlsOnlyActiveMousedDisplay().write(false);
    // The volume is controlled over DDC, which makes mute use VCP code 8d alongside volume 62.
    const auto ddcVolume = [](DisplayPreference& p) { p.volumeControlMode = DisplayVolumeControlMode::ddc; };
    const DisplayPtr dell = display(2, DisplayType::external, 35, ddcVolume);
    const DisplayPtr silent = display(3, DisplayType::external, 35, ddcVolume);
    s.setConnectedDisplays({dell});
    s.handleKeyboardShortcut(QStringLiteral("mute"));
    // Mute sends 8d 1 then volume 0. Unmute sends 8d 2 then puts back 35.
    EXPECT_EQ(setsSeen(2), (QStringList{"8d 1", "62 0"})) << "muted by DDC: no extra write";
    clearSeen(2);
    s.handleKeyboardShortcut(QStringLiteral("mute"));
    EXPECT_EQ(setsSeen(2), (QStringList{"8d 2", "62 35"}));

    {
        // The gate holds the port's transfer until it is opened. Within this scope the store's
        // answer has to come without that transfer finishing.
        GatedClock gate(clock, std::chrono::milliseconds(777));
        s.setConnectedDisplays({silent});
        s.handleKeyboardShortcut(QStringLiteral("mute"));
        ASSERT_TRUE(gate.waitForHeldTransfer()) << "the mute command waits on the port's queue, not on the main thread";
        // The display's volume is already 0 while its message is still held.
        EXPECT_EQ(silent->volume(), 0);
        // Three mutes so far, each shown on the modern indicator.
        EXPECT_EQ(shown.size(), 3);
        // The port's worker is done with the gated clock before it goes.
        gate.open();
        s.drainWrites();
    }
    QCoreApplication::processEvents();
    s.drainWrites();
    EXPECT_TRUE(setsSeen(3).contains(QStringLiteral("8d 1"))) << "the mute command goes out once the port is free";
}

TEST_F(KeyboardTest, MacVolumeWhenNoDisplayTakesIt)
{
    // Only a built-in panel and one audio device at 0.6 volume, so the system volume is what the
    // keys change.
    auto& s = makeStore(R"({"displays": [{"id": 1, "builtIn": true}],
        "audio": {"devices": [{"id": 40, "name": "Speakers", "transport": "bltn", "volume": 0.6}], "defaultOutput": 40}})");
    const DisplayPtr builtIn = display(1, DisplayType::internal);
    s.setConnectedDisplays({builtIn});
    ASSERT_TRUE(s.shouldChangeMacVolume());

    testing::internal::CaptureStdout();
    s.handleKeyboardShortcut(QStringLiteral("mute"));
    // Muting sets the device's mute flag and leaves its volume at 0.6.
    EXPECT_FLOAT_EQ(*systemOutputVolume(), 0.6f) << "muted, the level kept";
    EXPECT_EQ(SimMachine::current().audio().device(40)->mute->value, 1);
    s.handleKeyboardShortcut(QStringLiteral("mute"));
    const QString out = QString::fromStdString(testing::internal::GetCapturedStdout());
    EXPECT_TRUE(out.contains(QStringLiteral("++++++++++ Unmuted Mac with 0.6")));
    EXPECT_EQ(SimMachine::current().audio().device(40)->mute->value, 0);
    // The indicator shows 0 when muted and the restored 0.6 as 60.
    EXPECT_EQ(shown, (QStringList{"1 modern speaker.wave.2 0", "1 modern speaker.wave.2 60"}));

    struct Step {
        float from;
        bool up;
        float to;
        int shown;
    };
    // Each step starts unmuted at a given volume. 0.97 up gives 1.0 and shows 100; 0.03 down mutes
    // and shows 0; 0.35 down gives 0.3 and shows 30.
    for (const Step& step : {Step{0.97f, true, 1.0f, 100}, Step{0.03f, false, 0.0f, 0}, Step{0.35f, false, 0.3f, 30}}) {
        SimMachine::current().audio().changeMute(40, false);
        SimMachine::current().audio().changeVolume(40, step.from);
        EXPECT_EQ(s.stepMacVolume(step.up), step.shown) << step.from;
        if (step.to > 0)
            EXPECT_FLOAT_EQ(*systemOutputVolume(), step.to) << step.from;
        else
            EXPECT_EQ(SimMachine::current().audio().device(40)->mute->value, 1) << "below 0.05 the output is muted";
    }
}

TEST_F(KeyboardTest, MacUnmuteWhenTheVolumeCouldNotBeRead)
{
    // Reading this device's volume fails, so no level is known to remember.
    auto& s = makeStore(R"({"displays": [{"id": 1, "builtIn": true}],
        "audio": {"devices": [{"id": 40, "name": "Speakers", "transport": "bltn", "volume": {"value": 0.6, "readFails": true}}],
                  "defaultOutput": 40}})");
    s.setConnectedDisplays({display(1, DisplayType::internal)});
    ASSERT_TRUE(s.shouldChangeMacVolume());
    ASSERT_FALSE(systemOutputVolume());

    s.handleKeyboardShortcut(QStringLiteral("mute"));
    EXPECT_EQ(SimMachine::current().audio().device(40)->mute->value, 1);
    s.handleKeyboardShortcut(QStringLiteral("mute"));
    // Unmuting only clears the mute flag; nothing under "macVolume" is remembered to restore.
    EXPECT_EQ(SimMachine::current().audio().device(40)->mute->value, 0) << "unmuted, though no level can be put back";
    EXPECT_FLOAT_EQ(SimMachine::current().audio().device(40)->mainVolume->value, 0.6f) << "the volume is left as it was";
    EXPECT_FALSE(s.mutedDisplayVolumes.contains(QStringLiteral("macVolume")));
    // The next press mutes again.
    s.handleKeyboardShortcut(QStringLiteral("mute"));
    EXPECT_EQ(SimMachine::current().audio().device(40)->mute->value, 1);
}

TEST(OSDSymbols, ByControlAndLevel)
{
    // Brightness at 50 or below shows sun.min and above 50 sun.max. A control with no symbol of
    // its own, such as power at 80, gets sun.min.
    EXPECT_EQ(DisplayStore::osdSymbolName(ControlType::brightness, 50), QStringLiteral("sun.min"));
    EXPECT_EQ(DisplayStore::osdSymbolName(ControlType::brightness, 51), QStringLiteral("sun.max"));
    EXPECT_EQ(DisplayStore::osdSymbolName(ControlType::volume, 0), QStringLiteral("speaker.wave.2"));
    EXPECT_EQ(DisplayStore::osdSymbolName(ControlType::power, 80), QStringLiteral("sun.min"));
}

TEST_F(KeyboardTest, UnderSyncOnePressStepsTheLeaderAndTakesTheFollowersWhereSyncMapsIt)
{
    // Every display is stepped. The LG's brightness range ends at 0.6; the panel's and the DELL's are whole.
    // The DELL driven as a built-in panel has no native brightness: it refuses the level, and so nobody moves.
    using V = std::vector<uint32_t>;
    // The leader is the synced display and order is the connection list order; the levels expected
    // afterwards are the built-in's, the DELL's and the LG's.
    struct Case {
        uint32_t leader;
        V order; // the connected displays, in list order
        const char* key;
        std::array<int, 3> levels; // built-in, DELL, LG afterwards
        DisplayType dellMode = DisplayType::external;
    };
    // The LG's maximum of 0.6 maps a leader at 55 to 33 and at 45 to 27. When the LG leads, every
    // display ends at the LG's own level. Repeating the same leader in different orders checks
    // that list order does not change the result.
    const std::vector<Case> cases{
        {2, V{1, 2, 3}, "increaseBrightness", {55, 55, 33}},
        {2, V{3, 2, 1}, "increaseBrightness", {55, 55, 33}},
        {2, V{2, 3, 1}, "increaseBrightness", {55, 55, 33}},
        {2, V{1, 3, 2}, "decreaseBrightness", {45, 45, 27}},
        {1, V{1, 2, 3}, "increaseBrightness", {55, 55, 33}},
        {1, V{3, 2, 1}, "decreaseBrightness", {45, 45, 27}},
        {3, V{1, 2, 3}, "increaseBrightness", {55, 55, 55}},
        {3, V{3, 1, 2}, "decreaseBrightness", {45, 45, 45}},
        {2, V{1, 2, 3}, "increaseBrightness", {50, 50, 50}, DisplayType::internal},
        {2, V{3, 2, 1}, "decreaseBrightness", {50, 50, 50}, DisplayType::internal},
    };
    for (const Case& c : cases) {
        CleanDefaultsTest::SetUp();
        auto& s = makeStore(sideBySide("x86_64"));
        SettingsKeys::keyboardControlsOnlyActiveMousedDisplay().write(false);
        std::map<uint32_t, DisplayPtr> displays{{1, display(1, DisplayType::internal)},
                                                {2, display(2, c.dellMode)},
                                                {3, display(3, DisplayType::external, 50, [](DisplayPreference& p) {
                                                     p.syncOffsetForBrightnessMax = 0.6;
                                                 })}};
        QList<DisplayPtr> list;
        for (uint32_t id : c.order)
            list.append(displays[id]);
        s.setConnectedDisplays(list);
        s.setSyncedDisplay(displays[c.leader]);
        clearSeen(2);
        clearSeen(3);
        shown.clear();
        const std::string what = std::string(c.key) + ", leader " + std::to_string(c.leader) + ", order "
            + std::to_string(c.order[0]) + std::to_string(c.order[1]) + std::to_string(c.order[2]);

        s.handleKeyboardShortcut(QString::fromLatin1(c.key));
        // Lets the synced writes finish before levels and monitors are read.
        settleWrites(s);
        EXPECT_EQ(std::tuple(displays[1]->brightness(), displays[2]->brightness(), displays[3]->brightness()),
                  std::tuple(c.levels[0], c.levels[1], c.levels[2])) << what;
        // The panel's native level matches its level over 100, to within half a step.
        EXPECT_NEAR(SimMachine::current().nativeBrightnessLevel(1).value_or(-1), c.levels[0] / 100.0, 0.005) << what;
        // A monitor that moved should have seen exactly one brightness write to its new level; one
        // that did not move should have seen none.
        const auto setTo = [](int level, bool moved) { return moved ? QStringList{QStringLiteral("10 %1").arg(level)} : QStringList(); };
        EXPECT_EQ(setsSeen(2), setTo(c.levels[1], c.dellMode == DisplayType::external)) << what << ": the DELL's monitor";
        // The LG's monitor is written only when its level left 50.
        EXPECT_EQ(setsSeen(3), setTo(c.levels[2], c.levels[2] != 50)) << what << ": the LG's monitor";
        // Each display's indicator shows where it went, or that it stayed.
        QStringList indicators;
        for (const QString& line : shown)
            indicators.append(line.section(QLatin1Char(' '), 0, 0) + QLatin1Char(' ') + line.section(QLatin1Char(' '), 3, 3));
        indicators.sort();
        EXPECT_EQ(indicators, (QStringList{QStringLiteral("1 %1").arg(c.levels[0]), QStringLiteral("2 %1").arg(c.levels[1]),
                                           QStringLiteral("3 %1").arg(c.levels[2])}))
            << what << ": " << shown.join(QStringLiteral(", ")).toStdString();
    }
}
