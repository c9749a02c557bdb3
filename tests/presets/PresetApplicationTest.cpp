#include "TestSupport.h"

#include "core/ColorProfileStore.h"
#include "core/DDC.h"
#include "core/ReferenceModeStore.h"
#include "core/SettingsKeys.h"
#include "core/TelemetryStore.h"
#include "platform/sim/SimMonitor.h"
#include "presets/PresetApplication.h"
#include "presets/PresetStore.h"

#include <QSignalSpy>

using namespace testing_support;
using platform::sim::SimMachine;

namespace {

const QString dellUUID = QStringLiteral("9E3F52B1-7A4C-4D11-8E2B-5C0D6F1A7B34");
const QString lgUUID = QStringLiteral("C41A0E6D-93B2-4F58-A7D9-2E6B8F03C15A");

// Extra brightness has no simulated facility of its own yet: this one is eligible everywhere and
// records the levels it is given.
class EligibleUltraBright : public UltraBrightControl {
public:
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
        TelemetryStore::shared().setSink([this](const QString& s, const TelemetryStore::Parameters&) {
            if (s.startsWith(QLatin1String("preset_")))
                sent.append(s);
        });
    }
    void TearDown() override
    {
        TelemetryStore::shared().setSink(nullptr);
        UltraBrightControl::setSharedForTesting(nullptr);
        OwnStoreTest::TearDown();
    }

    // The DELL (2) and LG (3) monitors of an Intel machine, at 50 each, and nothing written yet.
    DisplayStore& connect()
    {
        useMachine(fourDisplayMachine("x86_64"));
        DisplayStore& s = installStore();
        dell = std::make_shared<Display>(2, QStringLiteral("DELL U2720Q"), DisplayType::external, QStringLiteral("GPU"), 50, 50, 50);
        lg = std::make_shared<Display>(3, QStringLiteral("LG HDR 4K"), DisplayType::external, QStringLiteral("GPU"), 50, 50, 50);
        s.setConnectedDisplays({dell, lg});
        return s;
    }
    QStringList writes(uint32_t id)
    {
        store->drainWrites();
        return simWrites(id);
    }
    static QString set(uint8_t code, uint8_t value) { return hex(DDC::setVCPFeature(code, value, false)); }

    static PresetDisplayRecord record(uint32_t id, std::optional<int> b, std::optional<int> c, std::optional<int> v)
    {
        return {id, QStringLiteral("Monitor"), DisplayType::external, QStringLiteral("GPU"), b, c, v, 0};
    }
    static Preset quick(std::vector<PresetDisplayRecord> data, std::optional<std::map<uint32_t, QString>> map = std::nullopt)
    {
        Preset p;
        p.name = QStringLiteral("Quick");
        p.data = std::move(data);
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

TEST_F(PresetApplicationTest, WhatEachPresetWritesToTheMonitors)
{
    const auto with = [](SavedDisplayState s, auto change) {
        change(s);
        return s;
    };
    struct Case {
        const char* what;
        Preset preset;
        QStringList dell;
        QStringList lg;
        QStringList signals;
    };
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
    };
    for (const Case& c : cases) {
        CleanDefaultsTest::SetUp();
        sent.clear();
        DisplayStore& s = connect();
        PresetApplication::applyPreset(s, c.preset);
        EXPECT_EQ(writes(2), c.dell) << c.what;
        EXPECT_EQ(writes(3), c.lg) << c.what;
        EXPECT_EQ(sent, c.signals) << c.what;
    }
}

TEST_F(PresetApplicationTest, PowerOffOnceAcceptedSetsNothingElse)
{
    DisplayStore& s = connect();
    SettingsKeys::powerOffDisclaimerAccepted().write(true);
    SavedDisplayState off = state(dellUUID);
    off.shouldPowerOff = true;
    off.brightness = 10;
    off.rotationDegrees = 90;
    PresetApplication::applyPreset(s, edited({off}));
    EXPECT_EQ(writes(2), QStringList{set(0xD6, 5)});
    EXPECT_EQ(SimMachine::current().orientation(2), 0);
}

TEST_F(PresetApplicationTest, RotationExtraBrightnessAndEvents)
{
    DisplayStore& s = connect();
    dell->storePublished(ControlType::brightness, 100);
    QSignalSpy events(&s, &DisplayStore::onChange);
    SavedDisplayState st = state(dellUUID);
    st.brightness = 100; // already there: nothing written, but the rotation still is
    st.xdrBrightness = 40;
    st.rotationDegrees = 180;
    PresetApplication::applyPreset(s, edited({st}));
    EXPECT_TRUE(writes(2).isEmpty());
    EXPECT_EQ(SimMachine::current().orientation(2), 180);
    EXPECT_EQ(ultraBright.levels, (std::vector<std::pair<uint32_t, int>>{{2, 40}}));
    EXPECT_EQ(events.size(), 1);
}

TEST_F(PresetApplicationTest, ActivatingThroughTheStoreAnnouncesIt)
{
    connect();
    QSignalSpy changes(&PresetStore::shared(), &PresetStore::onChange);
    PresetStore::shared().activatePreset(quick({record(2, 30, std::nullopt, std::nullopt)}));
    ASSERT_EQ(changes.size(), 1);
    EXPECT_EQ(changes.at(0).at(0).value<PresetChangeType>(), PresetChangeType::presetActivated);
    EXPECT_EQ(writes(2), (QStringList{set(0x10, 30), set(0x10, 30)}));
}

TEST_F(PresetApplicationTest, AReferenceModeWinsOverAColourProfile)
{
    const QString srgb = QStringLiteral("/System/Library/ColorSync/Profiles/sRGB Profile.icc");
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

    const SavedColorProfile profile{QStringLiteral("sRGB IEC61966-2.1"), QUrl::fromLocalFile(srgb).toString(QUrl::FullyEncoded)};
    SavedDisplayState both = state(QStringLiteral("37D8832A-2D66-02CA-B9F7-8F30A301B230"));
    both.referenceMode = SavedDisplayReferenceMode{QStringLiteral("Photography (P3-D65)"), QByteArray("\x02\x02"), 1};
    both.colorProfile = profile;
    SavedDisplayState onlyProfile = state(dellUUID);
    onlyProfile.colorProfile = profile;
    PresetApplication::applyPreset(s, edited({both, onlyProfile}));
    modes.waitForWork();
    QCoreApplication::processEvents();

    EXPECT_EQ(machine->referenceModes().activePreset(1), 1u);
    EXPECT_EQ(machine->colorProfiles().customProfileCalls(), (std::vector<std::pair<uint32_t, QUrl>>{{2, QUrl::fromLocalFile(srgb)}}));
    ColorProfileStore::setSharedForTesting(nullptr);
    ReferenceModeStore::setSharedForTesting(nullptr);
}
