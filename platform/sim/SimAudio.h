#pragma once

#include "platform/Audio.h"

#include <QByteArray>
#include <QJsonValue>
#include <QString>

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

namespace platform::sim {

// One volume or mute property of a device, and how it behaves.
struct SimAudioValue {
    double value = 0;
    bool settable = true;
    bool settableQueryFails = false;
    bool readFails = false;
    bool writeFails = false;
    bool operator==(const SimAudioValue&) const = default;
};

// One audio device of the simulated machine.
struct SimAudioDevice {
    audio::ObjectID id = 0;
    std::optional<QByteArray> name;    // the name property's bytes (no NUL); none: it cannot be read
    std::optional<QString> uid;        // none: the device has no unique identifier
    std::optional<uint32_t> transport; // four-character code; none: it cannot be read
    uint32_t inputChannels = 0;
    uint32_t outputChannels = 0;
    std::optional<SimAudioValue> mainVolume;            // the virtual main volume; none: absent
    std::map<uint32_t, SimAudioValue> channelVolumes;   // per element
    std::optional<SimAudioValue> mute;                  // value 1 muted, 0 not; none: absent
    bool operator==(const SimAudioDevice&) const = default;
};

// A value the application wrote to a device.
struct SimAudioWrite {
    audio::ObjectID device = 0;
    audio::Property property = audio::Property::virtualMainVolume;
    uint32_t element = 0;
    double value = 0;
    bool operator==(const SimAudioWrite&) const = default;
};

// The machine's audio: its devices, the default devices and what was written to them. Thread-safe.
class SimAudio {
public:
    // Parses the description's "audio" object (absent or null: a machine without audio devices). On failure
    // returns nullptr and sets `path` (the field at fault) and `message`.
    static std::shared_ptr<SimAudio> fromJson(const QJsonValue& audio, QString* path, QString* message);

    std::vector<SimAudioDevice> devices() const;
    std::optional<SimAudioDevice> device(audio::ObjectID id) const;
    audio::ObjectID defaultOutput() const;
    audio::ObjectID defaultInput() const;

    // --- what the system or the person at the machine does; each announces itself on the main loop ---

    void setDefaultOutput(audio::ObjectID id);
    void setDefaultInput(audio::ObjectID id);
    // The volume or mute changed outside the application (the system's own volume keys, another program).
    void changeVolume(audio::ObjectID id, double volume);
    void changeMute(audio::ObjectID id, bool muted);
    // A device appears (replacing one with its identifier) or goes away.
    void addDevice(const SimAudioDevice& device);
    void removeDevice(audio::ObjectID id);

    // --- what the platform layer asks ---

    bool hasProperty(audio::ObjectID object, audio::Address address) const;
    audio::Status isPropertySettable(audio::ObjectID object, audio::Address address, bool* settable) const;
    audio::Status getDeviceList(std::vector<audio::ObjectID>* devices) const;
    audio::Status getName(audio::ObjectID device, QByteArray* bytes) const;
    audio::Status getText(audio::ObjectID object, audio::Address address, QString* value) const;
    audio::Status getUInt32(audio::ObjectID object, audio::Address address, uint32_t* value) const;
    audio::Status getFloat(audio::ObjectID object, audio::Address address, float* value) const;
    // Records accepted writes; announces volume and mute changes.
    audio::Status setValue(audio::ObjectID object, audio::Address address, double value);

    // Every accepted write, in order.
    std::vector<SimAudioWrite> writes() const;
    void clearWrites();

private:
    const SimAudioValue* valueLocked(const SimAudioDevice& device, audio::Address address) const;

    mutable std::mutex m_mutex;
    std::vector<SimAudioDevice> m_devices;
    audio::ObjectID m_defaultOutput = audio::unknownObject;
    audio::ObjectID m_defaultInput = audio::unknownObject;
    bool m_deviceListFails = false;
    std::vector<SimAudioWrite> m_writes;
};

// Queues one audio notice for every listener registered when it runs on the main loop.
void postAudioNotice(audio::Notice notice, audio::ObjectID object);

} // namespace platform::sim
