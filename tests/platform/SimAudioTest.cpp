/*
 * Tests the audio part of a simulated machine description. Each malformed audio block must be
 * refused with an error that begins with the JSON path of the faulty field. The embedded default
 * machine must have built-in speakers as its default output and exactly one cable-connected
 * monitor that plays sound. A description without audio must yield no devices.
 */
#include "platform/sim/SimMachine.h"

#include <gtest/gtest.h>

#include <algorithm>

using platform::sim::SimMachine;

// Audio descriptions that cannot be used are refused, naming the field at fault.
TEST(SimAudioTest, BadDescriptionsNameTheField)
{
    struct Case {
        const char* json;
        const char* errorStart;
    };
    // The cases show that ids 0 and 1 are reserved, ids must be unique, volume lies from 0 to 1,
    // mute is a boolean and defaultOutput must name a listed device. Only the start of each error
    // is compared.
    const std::vector<Case> cases{
        {R"({"audio": []})", "machine.audio: must be an object"},
        {R"({"audio": {"device": []}})", "machine.audio.device: is not a known field"},
        {R"({"audio": {"devices": [{"name": "x"}]}})", "machine.audio.devices[0].id: is required"},
        {R"({"audio": {"devices": [{"id": 1}]}})", "machine.audio.devices[0].id: 0 and 1 are taken"},
        {R"({"audio": {"devices": [{"id": 40}, {"id": 40}]}})", "machine.audio.devices[1].id: 40 is used"},
        {R"({"audio": {"devices": [{"id": 40, "transport": "dp"}]}})", "machine.audio.devices[0].transport"},
        {R"({"audio": {"devices": [{"id": 40, "volume": 1.5}]}})", "machine.audio.devices[0].volume: must be a number from 0 to 1"},
        {R"({"audio": {"devices": [{"id": 40, "volume": {"value": 0.5, "readFail": true}}]}})",
         "machine.audio.devices[0].volume.readFail: is not a known field"},
        {R"({"audio": {"devices": [{"id": 40, "channelVolumes": {"left": 0.5}}]}})",
         "machine.audio.devices[0].channelVolumes.left"},
        {R"({"audio": {"devices": [{"id": 40, "mute": 1}]}})", "machine.audio.devices[0].mute: must be true or false"},
        {R"({"audio": {"devices": [{"id": 40}], "defaultOutput": 41}})", "machine.audio.defaultOutput: names no described device"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.json);
        QString error;
        EXPECT_EQ(SimMachine::fromJson(QByteArray(c.json), &error), nullptr);
        EXPECT_TRUE(error.startsWith(QLatin1String(c.errorStart))) << "error: " << error.toStdString();
    }
}

// The embedded machine plays through its built-in speakers and has a monitor that plays sound over its cable.
TEST(SimAudioTest, EmbeddedDefaultHasSpeakersAndAMonitorThatPlaysSound)
{
    const auto machine = SimMachine::embeddedDefault();
    const auto& audio = machine->audio();
    // defaultOutput gives a device id, and device looks it up, yielding nothing for an unknown id.
    const auto speakers = audio.device(audio.defaultOutput());
    ASSERT_TRUE(speakers);
    EXPECT_EQ(speakers->transport, platform::audio::transportBuiltIn);
    EXPECT_GT(speakers->outputChannels, 0u);
    const auto devices = audio.devices();
    // Counts output-capable devices on HDMI or DisplayPort; exactly one is expected.
    const auto cable = std::count_if(devices.begin(), devices.end(), [](const auto& d) {
        return d.outputChannels > 0 && (d.transport == platform::audio::transportHDMI || d.transport == platform::audio::transportDisplayPort);
    });
    EXPECT_EQ(cable, 1);

    // A description without audio has no devices.
    const auto quiet = SimMachine::fromJson(R"({"displays": []})");
    ASSERT_TRUE(quiet);
    EXPECT_TRUE(quiet->audio().devices().empty());
    // With no devices the default output is 0, one of the ids a described device may not take.
    EXPECT_EQ(quiet->audio().defaultOutput(), 0u);
}
