#pragma once

#include <QJsonObject>
#include <QString>

#include <cstdint>
#include <optional>
#include <vector>

class Display;

// One system audio device, read once when made; make a new one for fresh values.
struct AudioDevice {
    enum class AudioDeviceType { input, output, unknown };

    uint32_t id = 0;
    QString name;
    AudioDeviceType type = AudioDeviceType::unknown;
    // The system's default device of its kind (the default output for an output device).
    bool isDefault = false;
    bool isBuiltIn = false;
    std::optional<QString> uid;
    uint32_t transportTypeRawValue = 0; // 0 when it cannot be read

    // Reads every field of one device; fields that cannot be read keep their starting values.
    static AudioDevice read(uint32_t id);
    // The system's device identifiers, in its order; empty when the list cannot be read.
    static std::vector<uint32_t> allDeviceIDs();
    static std::vector<AudioDevice> allDevices();

    // The name property's bytes up to the first NUL, at most 128 of them.
    static QString readName(uint32_t id);
    static bool hasInputStreams(uint32_t id);
    static bool hasOutputStreams(uint32_t id);
    static bool isDefaultDevice(uint32_t id, AudioDeviceType type);
    static std::optional<QString> readUID(uint32_t id);

    // Its sound goes over a display cable: DisplayPort or Thunderbolt, or HDMI except on Apple silicon.
    bool isDisplayAudio() const;
    // Sets the output volume (clamped to 0.0...1.0) through the first settable volume property;
    // false when none was written.
    bool setVolume(float level) const;
    // The output volume: the main volume, else the channel volume of element 0, else the average of
    // elements 1 and 2 that can be read. None when nothing can be read (not the same as a real 0).
    std::optional<float> readVolume() const;
    // A main volume or a channel volume of element 0, 1 or 2 exists and can be set.
    bool hasSettableOutputVolume() const;

    QJsonObject encode() const;

    static QString typeText(AudioDeviceType type);
    static std::optional<AudioDeviceType> typeFromText(const QString& text);
};

// The default output device's identifier; 0 when there is none or it cannot be read.
uint32_t defaultOutputDeviceID();
// The default output device's main volume, 0.0...1.0; none when there is no device or it cannot be read.
std::optional<float> systemOutputVolume();
// Sets the default output device's volume; below 0.05 mutes it instead (the volume stays as it was).
void setSystemOutputVolume(float volume);
// Unmutes the default output device and leaves its volume as it is.
void unmuteSystemOutput();

// Case- and accent-folded, every run of other than letters and digits one space.
QString normalizedAudioName(const QString& name);
// How well an audio device's name fits the display's names; 0 when not at all.
int audioNameMatchScore(const QString& audioDeviceName, const Display& display);
// The display's vendor and model as "%04X%04X"; none when either is missing.
std::optional<QString> displayVendorModelKey(const Display& display);
