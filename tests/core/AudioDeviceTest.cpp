/*
 * Drives the audio code against a simulated machine built from JSON. It checks how devices are
 * read, how the default output's volume and mute are set and read, how one device's volume is
 * written, and how change notices are delivered. Each test installs a machine with useMachine and
 * then calls the functions under test. The simulated state (volumes, mute, the write log) is read
 * back through SimMachine::current(). Tests that print compare captured stdout exactly, so message
 * text is part of what they check.
 */
#include "TestSupport.h"

#include "core/AudioDevice.h"
#include "platform/Audio.h"

#include <QCoreApplication>

#include <cmath>
#include <limits>

using namespace testing_support;
using platform::audio::Notice;
using platform::audio::Property;
using platform::sim::SimAudioWrite;
using platform::sim::SimMachine;

namespace {

// Builds the machine JSON, splicing devices in raw as the body of the devices array. The tests
// pass 0 for defaultOutput when a machine should have no default output. For example
// audioMachine(R"({"id": 40})", 40) gives an arm64 machine with one device that is also the
// default output.
QByteArray audioMachine(const QByteArray& devices, int defaultOutput, int defaultInput = 0, const char* arch = "arm64")
{
    return QByteArray(R"({"architecture": ")") + arch + R"(", "audio": {"devices": [)" + devices + R"(], "defaultOutput": )"
        + QByteArray::number(defaultOutput) + R"(, "defaultInput": )" + QByteArray::number(defaultInput) + "}}";
}

// Reads the simulator's stored main volume directly, not through the code under test; it
// dereferences both the device and its mainVolume, so callers use it only for devices that have
// one.
double volumeOf(uint32_t id)
{
    return SimMachine::current().audio().device(id)->mainVolume->value;
}

double muteOf(uint32_t id)
{
    return SimMachine::current().audio().device(id)->mute->value;
}

class AudioDeviceTest : public CleanDefaultsTest {};

} // namespace

// Each device is read as the rest of the application sees it; a monitor with a microphone still counts as
// the speaker it is.
TEST_F(AudioDeviceTest, ReadingDevices)
{
    // Two hundred characters, more than the 128 that the expected name for device 61 keeps.
    const QByteArray longName(200, 'x');
    useMachine(audioMachine(R"({"id": 40, "name": "MacBook Pro Speakers", "uid": "BuiltInSpeakerDevice", "transport": "bltn"},
        {"id": 41, "name": "MacBook Pro Microphone", "transport": "bltn", "inputChannels": 1, "outputChannels": 0},
        {"id": 60, "name": "DELL U2720Q", "uid": "10ACA186:DP:0", "transport": "dprt", "inputChannels": 2},
        {"id": 61, "name": ")" + longName + R"(", "outputChannels": 0},
        {"id": 62, "name": null, "transport": "hdmi"})",
                            60, 41));
    // The loop below compares by index, so devices must come back in the order the JSON lists
    // them.
    const auto devices = AudioDevice::allDevices();
    ASSERT_EQ(devices.size(), 5u);
    using T = AudioDevice::AudioDeviceType;
    struct Expected {
        uint32_t id;
        QString name;
        T type;
        bool isDefault;
        bool isBuiltIn;
        std::optional<QString> uid;
        QString transport;
    };
    // Traced from the JSON: 41 has only an input channel and is the default input; 60 has input
    // channels yet stays an output and is the default output; 61 has zero output channels and no
    // input, giving unknown; 62's null name becomes an empty string. isBuiltIn follows the bltn
    // transport.
    const std::vector<Expected> expected{
        {40, QStringLiteral("MacBook Pro Speakers"), T::output, false, true, QStringLiteral("BuiltInSpeakerDevice"), QStringLiteral("bltn")},
        {41, QStringLiteral("MacBook Pro Microphone"), T::input, true, true, std::nullopt, QStringLiteral("bltn")},
        {60, QStringLiteral("DELL U2720Q"), T::output, true, false, QStringLiteral("10ACA186:DP:0"), QStringLiteral("dprt")},
        {61, QString(128, QLatin1Char('x')), T::unknown, false, false, std::nullopt, QString()},
        {62, QString(), T::output, false, false, std::nullopt, QStringLiteral("hdmi")},
    };
    for (size_t i = 0; i < expected.size(); ++i) {
        SCOPED_TRACE(expected[i].id);
        const AudioDevice& d = devices[i];
        EXPECT_EQ(d.id, expected[i].id);
        EXPECT_EQ(d.name, expected[i].name);
        EXPECT_EQ(d.type, expected[i].type);
        EXPECT_EQ(d.isDefault, expected[i].isDefault);
        EXPECT_EQ(d.isBuiltIn, expected[i].isBuiltIn);
        EXPECT_EQ(d.uid, expected[i].uid);
        // A raw transport of 0 means none was given; it is compared as an empty string rather than
        // formatted as four characters.
        EXPECT_EQ(d.transportTypeRawValue == 0 ? QString() : platform::audio::fourCCText(d.transportTypeRawValue),
                  expected[i].transport);
    }
    // encode() writes the type as its text name and leaves the uid key out altogether when there
    // is none.
    EXPECT_EQ(devices[2].encode().value(QStringLiteral("type")).toString(), QStringLiteral("output"));
    EXPECT_FALSE(devices[3].encode().contains(QStringLiteral("uid")));
    EXPECT_EQ(AudioDevice::typeFromText(QStringLiteral("input")), T::input);
    // typeFromText accepts only the enum's own names, so a word such as speaker gives nullopt.
    EXPECT_EQ(AudioDevice::typeFromText(QStringLiteral("speaker")), std::nullopt);
}

TEST_F(AudioDeviceTest, DisplayAudioByTransportAndArchitecture)
{
    struct Case {
        const char* arch;
        const char* transport;
        bool displayAudio;
    };
    // On arm64 only the dprt and thun transports count as display audio, while on x86_64 hdmi
    // counts too; bltn and usb are not display audio in either case listed.
    const std::vector<Case> cases{
        {"arm64", "dprt", true}, {"arm64", "thun", true},  {"arm64", "hdmi", false}, {"x86_64", "hdmi", true},
        {"arm64", "bltn", false}, {"x86_64", "usb ", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.arch) + " " + c.transport);
        useMachine(audioMachine(QByteArray(R"({"id": 50, "name": "Out", "transport": ")") + c.transport + "\"}", 50, 0, c.arch));
        EXPECT_EQ(AudioDevice::read(50).isDisplayAudio(), c.displayAudio);
    }
}

// The Mac's own output: set, muted below 0.05 (the volume kept for the unmute), unmuted by the next level.
TEST_F(AudioDeviceTest, SettingTheMacOutputVolume)
{
    // A volume or mute of -1 means the step does not check it; an empty line means nothing may be
    // printed.
    struct Step {
        float asked;
        double volume;
        double mute;
        const char* line; // printed, when one is
    };
    struct Case {
        const char* what;
        QByteArray device;
        std::vector<Step> steps;
    };
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // First case traced: 0.5 sets; 1.5 is clamped to 1.0 with a message; 0.04 is under 0.05, so it
    // mutes and keeps 1.0 for the unmute; 0.5 unmutes and sets; 0.0 mutes and keeps 0.5; -1 is
    // reported as reset to 0.00 yet only mutes; NaN changes nothing. 0x28 in the messages is id 40
    // in hex.
    const std::vector<Case> cases{
        {"volume and mute",
         R"({"id": 40, "name": "Speakers", "volume": 0.3})",
         {{0.5f, 0.5, 0, ""},
          {1.5f, 1.0, 0, "Tentative volume ( 1.50) was out of range; reset to  1.00"},
          {0.04f, 1.0, 1, ""},
          {0.5f, 0.5, 0, ""},
          {0.0f, 0.5, 1, ""},
          {-1.0f, 0.5, 1, "Tentative volume (-1.00) was out of range; reset to  0.00"},
          {nan, 0.5, 1, "Tentative volume is not a number; the device 0x28 keeps its volume"}}},
        {"mute that cannot be set",
         R"({"id": 40, "name": "Speakers", "volume": 0.3, "mute": {"value": false, "settable": false}})",
         {{0.0f, 0.3, 0, "Should mute device 0x28 but did not succeed\nThe volume of device 0x28 cannot be set"},
          {0.6f, 0.6, 0, "Unable to set volume for device 0x28"}}},
        {"a failed volume write does not unmute",
         R"({"id": 40, "name": "Speakers", "volume": {"value": 0.3, "writeFails": true}, "mute": true})",
         {{0.6f, 0.3, 1, "The device 0x28 was unable to set volume"}}},
        {"no main volume",
         R"({"id": 40, "name": "Speakers", "volume": null, "channelVolumes": {"1": 0.2}, "mute": null})",
         {{0.6f, -1, -1, "The device 0x28 does not have a volume to set"}, {0.0f, -1, -1, "The device 0x28 does not have a volume to set"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        useMachine(audioMachine(c.device, 40));
        for (const Step& s : c.steps) {
            SCOPED_TRACE(s.asked);
            testing::internal::CaptureStdout();
            setSystemOutputVolume(s.asked);
            const std::string printed = testing::internal::GetCapturedStdout();
            // The trailing newline is added here, so a step's text may hold an embedded newline
            // when two lines are printed.
            EXPECT_EQ(printed, *s.line ? std::string(s.line) + "\n" : std::string());
            if (s.volume >= 0) {
                EXPECT_NEAR(volumeOf(40), s.volume, 1e-6);
            }
            if (s.mute >= 0) {
                EXPECT_EQ(muteOf(40), s.mute);
            }
        }
    }

    // Without a default output nothing is written anywhere.
    useMachine(audioMachine(R"({"id": 40, "name": "Speakers"})", 0));
    testing::internal::CaptureStdout();
    setSystemOutputVolume(0.5f);
    // With defaultOutput 0 the call prints one line and records no write at all.
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Audio Device unknown\n");
    EXPECT_TRUE(SimMachine::current().audio().writes().empty());
}

// A volume that cannot be read is unknown, not silence.
TEST_F(AudioDeviceTest, ReadingTheMacOutputVolume)
{
    struct Case {
        const char* what;
        QByteArray device;
        int defaultOutput;
        // A missing default, a missing main volume and a failed read all give nullopt, while a
        // stored 0 comes back as 0.
        std::optional<float> volume;
    };
    const std::vector<Case> cases{
        {"readable", R"({"id": 40, "volume": 0.25})", 40, 0.25f},
        {"a real 0", R"({"id": 40, "volume": 0})", 40, 0.0f},
        {"no default output", R"({"id": 40, "volume": 0.25})", 0, std::nullopt},
        {"no main volume", R"({"id": 40, "volume": null})", 40, std::nullopt},
        {"read fails", R"({"id": 40, "volume": {"value": 0.25, "readFails": true}})", 40, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        useMachine(audioMachine(c.device, c.defaultOutput));
        testing::internal::CaptureStdout();
        EXPECT_EQ(systemOutputVolume(), c.volume);
        // The captured output is thrown away; capturing only keeps the printed messages out of the
        // test log.
        testing::internal::GetCapturedStdout();
    }
}

// Setting a display device's volume uses the first property that can be set; both channels when only they can.
TEST_F(AudioDeviceTest, SettingADevicesVolume)
{
    struct Case {
        const char* what;
        QByteArray device;
        bool result;
        // The simulator's write log expected for the case, in order; each entry names device,
        // property, channel and value.
        std::vector<SimAudioWrite> writes;
    };
    // Traced choices: a main volume is written as virtualMainVolume on channel 0; without one,
    // channel 0 of volume; without channel 0, channels 1 and 2 both. A channel whose write fails
    // is absent from the log, yet the call returns true when another took the value. A failed
    // settable query, or no volume at all, gives false and no write.
    const std::vector<Case> cases{
        {"main volume", R"({"id": 60, "channelVolumes": {"1": 0.1}})", true, {{60, Property::virtualMainVolume, 0, 0.75}}},
        {"channel 0", R"({"id": 60, "volume": null, "channelVolumes": {"0": 0.1, "1": 0.1}})", true, {{60, Property::volume, 0, 0.75}}},
        {"left and right", R"({"id": 60, "volume": {"value": 0.1, "settable": false}, "channelVolumes": {"1": 0.1, "2": 0.1}})",
         true, {{60, Property::volume, 1, 0.75}, {60, Property::volume, 2, 0.75}}},
        {"right only", R"({"id": 60, "volume": null, "channelVolumes": {"1": {"value": 0.1, "writeFails": true}, "2": 0.1}})",
         true, {{60, Property::volume, 2, 0.75}}},
        {"settable query fails", R"({"id": 60, "volume": {"value": 0.1, "settableQueryFails": true}})", false, {}},
        {"nothing to set", R"({"id": 60, "volume": null})", false, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        useMachine(audioMachine(c.device, 60));
        EXPECT_EQ(AudioDevice::read(60).setVolume(0.75f), c.result);
        EXPECT_EQ(SimMachine::current().audio().writes(), c.writes);
    }
    useMachine(audioMachine(R"({"id": 60})", 60));
    // 7.0 is clamped to 1.0 and still counts as success; a NaN is refused and leaves the stored
    // 1.0 as it was.
    EXPECT_TRUE(AudioDevice::read(60).setVolume(7.0f));
    EXPECT_EQ(volumeOf(60), 1.0);
    EXPECT_FALSE(AudioDevice::read(60).setVolume(std::numeric_limits<float>::quiet_NaN()));
    EXPECT_EQ(volumeOf(60), 1.0);
}

// Changes of the default device and of volumes reach listeners on the main loop, in order.
TEST_F(AudioDeviceTest, ChangeNoticesArriveOnTheMainLoop)
{
    useMachine(audioMachine(R"({"id": 40}, {"id": 60})", 40));
    std::vector<std::pair<Notice, uint32_t>> heard;
    // Each notice is kept with the object id it came with: 1 for default and list changes in the
    // expected list, the device id for volume and mute.
    const int token = platform::audio::addListener([&](Notice n, uint32_t object) { heard.emplace_back(n, object); });
    auto& audio = SimMachine::current().audio();
    audio.setDefaultOutput(60);
    audio.changeVolume(60, 0.8);
    // With 60 now the default, setting 0 only mutes it, so this adds a mute notice and no volume
    // notice.
    setSystemOutputVolume(0.0f);
    // Removing the default output gives a list change and then a default-output change, and leaves
    // no default, as the check after the loop shows.
    audio.removeDevice(60);
    EXPECT_TRUE(heard.empty()) << "nothing is delivered before the main loop runs";
    QCoreApplication::processEvents();
    platform::audio::removeListener(token);
    const std::vector<std::pair<Notice, uint32_t>> expected{
        {Notice::defaultOutputDeviceChanged, 1}, {Notice::volumeChanged, 60},          {Notice::muteChanged, 60},
        {Notice::deviceListChanged, 1},          {Notice::defaultOutputDeviceChanged, 1},
    };
    EXPECT_EQ(heard, expected);
    EXPECT_EQ(defaultOutputDeviceID(), 0u);

    audio.setDefaultOutput(40);
    QCoreApplication::processEvents();
    // After removeListener the callback must not run, so heard keeps its five entries.
    EXPECT_EQ(heard.size(), expected.size()) << "a removed listener hears nothing";
}
