#include "TestSupport.h"

#include "core/AudioDevice.h"
#include "core/DDC.h"
#include "core/DisplayPreferences.h"
#include "core/DisplayStore.h"
#include "core/SettingsKeys.h"
#include "platform/sim/SimMonitor.h"

#include <QCoreApplication>

using namespace testing_support;
using platform::audio::Property;
using platform::sim::SimAudioWrite;
using platform::sim::SimMachine;

namespace {

// The built-in panel (1), a DELL DDC monitor (2) and a TV on HDMI without DDC (5), with the audio devices given.
QByteArray machine(const QByteArray& devices, int defaultOutput, int defaultInput = 0, const char* arch = "arm64")
{
    return QByteArray(R"({"architecture": ")") + arch + R"(", "displays": [
    {"id": 1, "builtIn": true, "vendor": 1552, "model": 40960, "productName": "Color LCD", "uuid": "37D8832A-2D66-02CA-B9F7-8F30A301B230"},
    {"id": 2, "vendor": 4268, "model": 41350, "serial": 809058892, "productName": "DELL U2720Q", "ddc": {}, "uuid": "9E3F52B1-7A4C-4D11-8E2B-5C0D6F1A7B34"},
    {"id": 5, "vendor": 19728, "model": 2, "productName": "SONY TV", "transport": "HDMI", "uuid": "5B7D2C90-1E84-4A3F-B6C2-D09E7A4F8E21"}
  ], "audio": {"devices": [)" + devices + R"(], "defaultOutput": )" + QByteArray::number(defaultOutput)
        + R"(, "defaultInput": )" + QByteArray::number(defaultInput) + "}}";
}

const QByteArray speakers = R"({"id": 40, "name": "MacBook Pro Speakers", "transport": "bltn", "volume": 0.5})";
const QByteArray dellSpeakers = R"({"id": 60, "name": "DELL U2720Q", "uid": "10ACA186:DP:0", "transport": "dprt", "volume": 0.3})";
const QByteArray dellWithMicrophone =
    R"({"id": 60, "name": "DELL U2720Q", "uid": "10ACA186:DP:0", "transport": "dprt", "inputChannels": 2, "volume": 0.3})";
const QByteArray tvSpeakers = R"({"id": 70, "name": "SONY TV", "transport": "hdmi", "volume": 0.3})";
const QByteArray dockAudio = R"({"id": 80, "name": "Thunderbolt Dock Audio", "transport": "dprt", "volume": 0.3})";

class VolumeRoutingTest : public OwnStoreTest<DisplayStore> {
protected:
    DisplayStore& makeStore(const QByteArray& json)
    {
        useMachine(json);
        return installStore();
    }
    DisplayPtr display(uint32_t id, const char* name, DisplayType type,
                       std::optional<DisplayVolumeControlMode> volumeMode = std::nullopt)
    {
        auto d = std::make_shared<Display>(id, QString::fromLatin1(name), type, QStringLiteral("GPU"), 50, 50, 50);
        editPreference(*d, [&](DisplayPreference& p) {
            p.preferredControlMode = type;
            p.volumeControlMode = volumeMode;
        });
        return d;
    }
    QStringList monitorWrites(uint32_t id)
    {
        store->drainWrites();
        return simWrites(id);
    }
    static std::vector<SimAudioWrite> audioWrites() { return SimMachine::current().audio().writes(); }
};

SimAudioWrite volumeWrite(uint32_t device, double value)
{
    return SimAudioWrite{device, Property::virtualMainVolume, 0, double(float(value))};
}

} // namespace

// Which of the Mac and the displays a volume key reaches, and where a display's volume write lands, on the
// usual desks.
TEST_F(VolumeRoutingTest, RoutingOverAudioSetUps)
{
    using M = DisplayVolumeControlMode;
    struct Case {
        const char* what;
        QByteArray devices;
        int defaultOutput;
        int defaultInput;
        std::vector<uint32_t> displays; // 1 built-in, 2 DELL, 5 TV
        std::optional<M> dellVolume;
        bool onlyActiveDevice;          // the setting that limits keys to the display playing the sound
        bool macVolume;
        bool outputIsDisplayAudio;
        std::set<uint32_t> targets;
        uint32_t writeTo;               // a volume of 40 assigned to this display
        std::vector<SimAudioWrite> deviceWrites;
        QStringList ddc;                // what the DELL saw
    };
    const QString ddcVolume40 = hex(DDC::setVCPFeature(0x62, 40, false));
    const QByteArray both = speakers + "," + dellSpeakers;
    const std::vector<Case> cases{
        {"built-in only", speakers, 40, 0, {1}, {}, false, true, false, {}, 1, {}, {}},
        {"built-in only, setting on", speakers, 40, 0, {1}, {}, true, true, false, {}, 1, {}, {}},
        {"monitor speakers default, DDC volume", both, 60, 0, {1, 2}, M::ddc, false, false, true, {}, 2, {}, {ddcVolume40}},
        {"monitor speakers default, DDC volume, setting on", both, 60, 0, {1, 2}, M::ddc, true, false, true, {2}, 2, {},
         {ddcVolume40}},
        {"monitor speakers default, Mac volume, setting on", both, 60, 0, {1, 2}, M::macOSNative, true, false, true, {2}, 2,
         {volumeWrite(60, 0.4)}, {}},
        {"Mac speakers default, setting on", both, 40, 0, {1, 2}, M::ddc, true, true, false, {}, 2, {}, {ddcVolume40}},
        {"monitor with microphone, Mac volume", speakers + "," + dellWithMicrophone, 60, 60, {1, 2}, M::macOSNative, false,
         false, true, {}, 2, {volumeWrite(60, 0.4)}, {}},
        {"monitor with microphone, Mac volume, setting on", speakers + "," + dellWithMicrophone, 60, 60, {1, 2},
         M::macOSNative, true, false, true, {2}, 2, {volumeWrite(60, 0.4)}, {}},
        {"monitor with microphone, other input default", speakers + "," + dellWithMicrophone, 60, 0, {1, 2}, M::ddc, true,
         false, true, {2}, 2, {}, {ddcVolume40}},
        {"HDMI TV", speakers + "," + tvSpeakers, 70, 0, {1, 5}, {}, false, false, true, {}, 5, {volumeWrite(70, 0.4)}, {}},
        {"HDMI TV, setting on", speakers + "," + tvSpeakers, 70, 0, {1, 5}, {}, true, false, true, {5}, 5,
         {volumeWrite(70, 0.4)}, {}},
        {"dock audio no display claims, setting on", speakers + "," + dockAudio, 80, 0, {1, 2}, M::ddc, true, false, true, {},
         2, {}, {ddcVolume40}},
        {"no audio devices, Mac volume", "", 0, 0, {1, 2}, M::macOSNative, false, true, false, {}, 2, {}, {}},
        {"no audio devices, DDC volume, setting on", "", 0, 0, {1, 2}, M::ddc, true, true, false, {}, 2, {}, {ddcVolume40}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto& s = makeStore(machine(c.devices, c.defaultOutput, c.defaultInput));
        SettingsKeys::keyboardVolumeControlEnabledOnlyForActiveDDCDevice().write(c.onlyActiveDevice);
        QList<DisplayPtr> displays;
        for (uint32_t id : c.displays) {
            if (id == 1)
                displays.append(display(1, "Built-in Display", DisplayType::internal));
            else if (id == 2)
                displays.append(display(2, "DELL U2720Q", DisplayType::external, c.dellVolume));
            else
                displays.append(display(5, "SONY TV", DisplayType::software));
        }
        s.setConnectedDisplays(displays);

        EXPECT_EQ(s.shouldChangeMacVolume(), c.macVolume);
        EXPECT_EQ(s.defaultOutputIsDisplayAudio(), c.outputIsDisplayAudio);
        EXPECT_EQ(s.audioTargetDisplayIDs(), c.targets);

        s.setControlValue(ControlType::volume, *connected(c.writeTo), 40, false);
        EXPECT_EQ(audioWrites(), c.deviceWrites);
        QStringList ddc = monitorWrites(2);
        ddc.removeDuplicates(); // a transfer sends its message twice
        EXPECT_EQ(ddc, c.ddc);
    }
}

// A smart TV takes the volume keys whatever plays the sound.
TEST_F(VolumeRoutingTest, SmartTVsKeepVolumeKeysFromTheMac)
{
    for (DisplayType tv : {DisplayType::samsungSmart, DisplayType::lgSmart}) {
        for (bool setting : {false, true}) {
            auto& s = makeStore(machine(speakers, 40));
            SettingsKeys::keyboardVolumeControlEnabledOnlyForActiveDDCDevice().write(setting);
            s.setConnectedDisplays({display(1, "Built-in Display", DisplayType::internal), display(5, "SONY TV", tv)});
            EXPECT_FALSE(s.shouldChangeMacVolume());
        }
    }
}

// Only displays that show a volume slider and follow the keyboard are targets; two of the same monitor on
// the device they share are both targets.
TEST_F(VolumeRoutingTest, AudioTargetsHonourPreferencesAndTies)
{
    struct Case {
        const char* what;
        bool showsVolume;
        std::optional<bool> keyboard;
        std::set<uint32_t> targets;
    };
    const std::vector<Case> cases{
        {"slider shown, keyboard unset", true, std::nullopt, {2}},
        {"slider shown, keyboard on", true, true, {2}},
        {"slider hidden", false, std::nullopt, {}},
        {"keyboard off", true, false, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto& s = makeStore(machine(speakers + "," + dellSpeakers, 60));
        SettingsKeys::keyboardVolumeControlEnabledOnlyForActiveDDCDevice().write(true);
        auto dell = display(2, "DELL U2720Q", DisplayType::external);
        auto p = *DisplayPreferencesStore::shared().preference(*dell);
        p.showsVolumeControl = c.showsVolume;
        p.isControlledByKeyboardShortcuts = c.keyboard;
        DisplayPreferencesStore::shared().save(p);
        s.setConnectedDisplays({display(1, "Built-in Display", DisplayType::internal), dell});
        EXPECT_EQ(s.audioTargetDisplayIDs(), c.targets);
    }
}

// The same monitor twice (the DELL and a second with its name): both play the one device.
TEST_F(VolumeRoutingTest, TwoMonitorsOnTheOneDeviceAreBothTargets)
{
    auto& s = makeStore(machine(speakers + "," + dellSpeakers, 60));
    SettingsKeys::keyboardVolumeControlEnabledOnlyForActiveDDCDevice().write(true);
    s.setConnectedDisplays({display(2, "DELL U2720Q", DisplayType::external), display(5, "DELL U2720Q", DisplayType::external)});
    EXPECT_EQ(s.audioTargetDisplayIDs(), (std::set<uint32_t>{2, 5}));
}

// When no display's own device is the output, the output's name alone may still pick a display, if it fits well.
TEST_F(VolumeRoutingTest, AudioTargetsByNameWhenNoDisplayOwnsTheOutput)
{
    struct Case {
        const char* what;
        const char* outputName;
        std::set<uint32_t> targets;
    };
    // The DELL's own device (keyed by its vendor and model) always wins its matching, so the output below is
    // never its direct match.
    const std::vector<Case> cases{
        {"same name", "DELL U2720Q", {2}},
        {"one shared word only", "Desk DELL", {}},
        {"nothing shared", "USB Headset", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const QByteArray output = QByteArray(R"({"id": 90, "name": ")") + c.outputName + R"(", "transport": "usb "})";
        auto& s = makeStore(machine(dellSpeakers + "," + output, 90));
        SettingsKeys::keyboardVolumeControlEnabledOnlyForActiveDDCDevice().write(true);
        s.setConnectedDisplays({display(2, "DELL U2720Q", DisplayType::external)});
        ASSERT_EQ(s.connectedDisplays().front()->matchingAudioDevice(false)->id, 60u);
        EXPECT_EQ(s.audioTargetDisplayIDs(), c.targets);
    }
}

// After a refresh, displays whose sound goes through the Mac show their device's volume; nothing is written
// back, and a device that cannot be read leaves the display's volume alone.
TEST_F(VolumeRoutingTest, RefreshReadsVolumeBackFromTheAudioDevice)
{
    struct Case {
        const char* what;
        QByteArray volumeFields;
        std::optional<int> volume; // none: left as the refresh made it
    };
    const std::vector<Case> cases{
        {"main volume", R"("volume": 0.455)", 46},
        {"channel volume of element 0", R"("volume": null, "channelVolumes": {"0": 0.25})", 25},
        {"left and right channels", R"("volume": null, "channelVolumes": {"1": 0.4, "2": 0.6})", 50},
        {"one channel readable", R"("volume": null, "channelVolumes": {"1": {"value": 0.4, "readFails": true}, "2": 0.6})", 60},
        {"nothing readable", R"("volume": {"value": 0.7, "readFails": true}, "channelVolumes": {"1": {"value": 0.7, "readFails": true}})", std::nullopt},
    };
    // What the refresh gives the display when there is no device to read.
    auto& quiet = makeStore(machine(speakers, 40));
    display(5, "SONY TV", DisplayType::software); // dimmed in software, its sound through the Mac
    refreshAndWait(quiet);
    ASSERT_TRUE(connected(5));
    const int unread = connected(5)->volume();

    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const QByteArray tv = R"({"id": 70, "name": "SONY TV", "transport": "hdmi", )" + c.volumeFields + "}";
        auto& s = makeStore(machine(speakers + "," + tv, 40));
        refreshAndWait(s);
        const DisplayPtr sony = connected(5);
        ASSERT_TRUE(sony);
        ASSERT_EQ(sony->effectiveControlMode(), DisplayType::software);
        if (c.volume) {
            EXPECT_EQ(sony->volume(), *c.volume);
            EXPECT_EQ(sony->maxVolume, 100);
        } else {
            EXPECT_EQ(sony->volume(), unread) << "the refresh's starting value stays";
        }
        EXPECT_TRUE(audioWrites().empty()) << "what was read is not written back";
    }
}

// A display's device is found by its name, by its vendor and model in the device's identifier, and by its
// cable; only devices that play sound count, microphones on the same cable included.
TEST_F(VolumeRoutingTest, MatchingADisplaysAudioDevice)
{
    struct Case {
        const char* what;
        QByteArray devices;
        bool requireSettable;
        std::optional<uint32_t> device;
    };
    const std::vector<Case> cases{
        {"by name", R"({"id": 61, "name": "DELL U2720Q", "transport": "usb "})", true, 61},
        {"by vendor and model alone", R"({"id": 61, "name": "Display Audio", "uid": "10aca186-77", "transport": "usb "})", true, 61},
        {"a cable alone is not enough", R"({"id": 61, "name": "Display Audio", "transport": "dprt"})", true, std::nullopt},
        {"microphone only", R"({"id": 61, "name": "DELL U2720Q", "inputChannels": 1, "outputChannels": 0})", false, std::nullopt},
        {"speakers with a microphone", R"({"id": 61, "name": "DELL U2720Q", "inputChannels": 1})", false, 61},
        {"volume that cannot be set", R"({"id": 61, "name": "DELL U2720Q", "settableVolume": false})", true, std::nullopt},
        {"volume that cannot be set, not required", R"({"id": 61, "name": "DELL U2720Q", "settableVolume": false})", false, 61},
        {"only a right channel settable",
         R"({"id": 61, "name": "DELL U2720Q", "volume": null, "channelVolumes": {"2": 0.5}})", true, 61},
        {"equal scores: the name sorting first",
         R"({"id": 62, "name": "DELL U2720Q B", "transport": "dprt"}, {"id": 61, "name": "DELL U2720Q A", "transport": "dprt"})",
         true, 61},
        {"the cable decides between equal names",
         R"({"id": 61, "name": "DELL U2720Q"}, {"id": 62, "name": "DELL U2720Q", "transport": "dprt"})", true, 62},
        {"HDMI counts as a display cable on Apple silicon too",
         R"({"id": 61, "name": "DELL U2720Q"}, {"id": 62, "name": "DELL U2720Q", "transport": "hdmi"})", true, 62},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        makeStore(machine(c.devices, 0));
        const auto dell = display(2, "DELL U2720Q", DisplayType::external);
        const auto device = dell->matchingAudioDevice(c.requireSettable);
        EXPECT_EQ(device ? std::optional(device->id) : std::nullopt, c.device);
    }
}

TEST_F(VolumeRoutingTest, NameScores)
{
    makeStore(machine("", 0));
    const auto dell = display(2, "DELL U2720Q", DisplayType::external);
    auto p = *DisplayPreferencesStore::shared().preference(*dell);
    p.displayName = QStringLiteral("Dell U2720Q Studio");
    DisplayPreferencesStore::shared().save(p);

    EXPECT_EQ(normalizedAudioName(QStringLiteral("DELL U2723QE (DisplayPort)")), QStringLiteral("dell u2723qe displayport"));
    EXPECT_EQ(normalizedAudioName(QStringLiteral("  Écran—Bureau  ")), QStringLiteral("ecran bureau"));
    struct Case {
        const char* device;
        int score;
    };
    const std::vector<Case> cases{
        {"Dell U2720Q Studio", 195},    // the name the user gave, all three words
        {"dell-u2720q", 175},           // the display's own name: equal, two words, same first two
        {"DELL U2720Q Speakers", 135},  // contains the display's name
        {"Studio", 100},                // inside the user's name, one word
        {"Speakers", 0},
        {"", 0},
        {"   ", 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(audioNameMatchScore(QString::fromUtf8(c.device), *dell), c.score) << c.device;
    EXPECT_EQ(displayVendorModelKey(*dell), QStringLiteral("10ACA186"));
}
