/*
 * Reads the system's audio devices into AudioDevice values, sets the volume and mute of the
 * default output, and picks the output device that most likely plays a given display's sound.
 * AudioDevice::read makes one property query per field, and a failed query leaves that field at
 * its starting value, so a device is never dropped for one unreadable property. The three
 * system-output functions each look up the default output device again on every call and report
 * each failure on the console instead of returning an error. Display::matchingAudioDevice adds a
 * name score, a vendor and model prefix on the UID, the transport and default status into one
 * score, and accepts the best candidate only above a threshold.
 */
#include "core/AudioDevice.h"

#include "core/Display.h"
#include "core/DisplayPreferences.h"
#include "core/SystemInfo.h"
#include "core/TextFolding.h"
#include "platform/Audio.h"
#include "platform/Console.h"
#include "platform/DisplayFacts.h"

#include <QSet>
#include <QStringList>

#include <algorithm>
#include <array>
#include <cmath>

namespace audio = platform::audio;
using audio::Address;
using audio::Property;

namespace {

// readName never asks for more bytes than this, so a longer name is cut short instead of
// overflowing the buffer.
constexpr uint32_t nameBufferSize = 128;
// Volumes below this mute the default output instead of setting a near-silent level: 0.04 mutes,
// while 0.05 sets the volume.
constexpr float muteThreshold = 0.05f;

QString hexID(uint32_t id)
{
    return QString::number(id, 16);
}

// 0 both when the scope has no channels and when the query fails, so callers cannot tell those two
// cases apart.
uint32_t channels(uint32_t id, Property scope)
{
    uint32_t count = 0;
    if (audio::getUInt32(id, Address{scope}, &count) != audio::ok)
        return 0;
    return count;
}

// The property exists and the settable query succeeds and says so.
bool settable(uint32_t id, Address address)
{
    if (!audio::hasProperty(id, address))
        return false;
    bool canSet = false;
    return audio::isPropertySettable(id, address, &canSet) == audio::ok && canSet;
}

// 0 when the property cannot be read, which is the same as the field's starting value.
uint32_t transportType(uint32_t id)
{
    uint32_t code = 0;
    if (audio::getUInt32(id, Address{Property::transportType}, &code) != audio::ok)
        return 0;
    return code;
}

} // namespace

// ---- Devices ------------------------------------------------------------------------------------

QString AudioDevice::readName(uint32_t id)
{
    uint32_t size = 0;
    if (audio::getNameSize(id, &size) != audio::ok)
        return QString();
    std::array<char, nameBufferSize> buffer{};
    // The reported size can exceed the buffer; clamping it keeps the read inside the 128 bytes.
    uint32_t got = std::min(size, nameBufferSize);
    if (audio::getName(id, buffer.data(), &got) != audio::ok)
        return QString();
    // A name without its NUL inside the buffer takes the whole buffer.
    const auto end = std::find(buffer.begin(), buffer.begin() + got, '\0');
    return QString::fromUtf8(buffer.data(), qsizetype(end - buffer.begin()));
}

bool AudioDevice::hasInputStreams(uint32_t id)
{
    return channels(id, Property::inputChannels) > 0;
}

bool AudioDevice::hasOutputStreams(uint32_t id)
{
    return channels(id, Property::outputChannels) > 0;
}

bool AudioDevice::isDefaultDevice(uint32_t id, AudioDeviceType type)
{
    uint32_t device = audio::unknownObject;
    // Only input asks for the default input, so an unknown type is compared against the default
    // output.
    const Property which = type == AudioDeviceType::input ? Property::defaultInputDevice : Property::defaultOutputDevice;
    if (audio::getUInt32(audio::systemObject, Address{which}, &device) != audio::ok)
        return false;
    // An unknown default device never counts, even when `id` itself is the unknown-object value.
    return device != audio::unknownObject && device == id;
}

std::optional<QString> AudioDevice::readUID(uint32_t id)
{
    // Checked first, so a device without a UID gives none instead of a failed read; a failed read
    // also gives none.
    if (!audio::hasProperty(id, Address{Property::uid}))
        return std::nullopt;
    QString uid;
    if (audio::getText(id, Address{Property::uid}, &uid) != audio::ok)
        return std::nullopt;
    return uid;
}

AudioDevice AudioDevice::read(uint32_t id)
{
    AudioDevice device;
    device.id = id;
    device.name = readName(id);
    // A monitor with a microphone has inputs as well: what it plays decides, so it is an output.
    if (hasOutputStreams(id))
        device.type = AudioDeviceType::output;
    else if (hasInputStreams(id))
        device.type = AudioDeviceType::input;
    // Decided after the type, so a device with neither inputs nor outputs is compared against the
    // default output.
    device.isDefault = isDefaultDevice(id, device.type);
    device.transportTypeRawValue = transportType(id);
    device.isBuiltIn = device.transportTypeRawValue == audio::transportBuiltIn;
    device.uid = readUID(id);
    return device;
}

std::vector<uint32_t> AudioDevice::allDeviceIDs()
{
    std::vector<uint32_t> ids;
    if (audio::getDeviceList(&ids) != audio::ok)
        return {};
    return ids;
}

std::vector<AudioDevice> AudioDevice::allDevices()
{
    std::vector<AudioDevice> devices;
    // One full read per identifier in the system's order; an unreadable list gives an empty
    // result.
    for (uint32_t id : allDeviceIDs())
        devices.push_back(read(id));
    return devices;
}

bool AudioDevice::isDisplayAudio() const
{
    switch (transportTypeRawValue) {
    case audio::transportDisplayPort:
    case audio::transportThunderbolt:
        return true;
    case audio::transportHDMI:
        return !isAppleSilicon();
    default:
        return false;
    }
}

bool AudioDevice::setVolume(float level) const
{
    // std::clamp passes NaN through unchanged, because both of its comparisons are false, so NaN
    // is rejected before clamping.
    if (std::isnan(level))
        return false;
    const float v = std::clamp(level, 0.0f, 1.0f);
    // A property counts only when it exists, can be set and the write itself succeeds.
    const auto tryWrite = [&](Address address) {
        return settable(id, address) && audio::setFloat(id, address, v) == audio::ok;
    };
    // Tried in order: the main virtual volume, then the channel volume of element 0, then both
    // stereo elements.
    if (tryWrite(Address{Property::virtualMainVolume, 0}))
        return true;
    if (tryWrite(Address{Property::volume, 0}))
        return true;
    // Both channels are written, even when the left one succeeds, so that they end up at the same
    // level; either success is enough.
    const bool left = tryWrite(Address{Property::volume, 1});
    const bool right = tryWrite(Address{Property::volume, 2});
    return left || right;
}

std::optional<float> AudioDevice::readVolume() const
{
    float value = 0;
    // The value is returned as read, without clamping, unlike systemOutputVolume.
    if (audio::getFloat(id, Address{Property::virtualMainVolume, 0}, &value) == audio::ok)
        return value;
    if (audio::getFloat(id, Address{Property::volume, 0}, &value) == audio::ok)
        return value;
    // For example, a left channel at 0.4 and a right channel at 0.6 give 0.5; when only the right
    // channel can be read, the result is 0.6.
    float sum = 0;
    int count = 0;
    for (uint32_t element : {1u, 2u}) {
        if (audio::getFloat(id, Address{Property::volume, element}, &value) == audio::ok) {
            sum += value;
            ++count;
        }
    }
    if (count == 0)
        return std::nullopt;
    return sum / float(count);
}

bool AudioDevice::hasSettableOutputVolume() const
{
    if (settable(id, Address{Property::virtualMainVolume, 0}))
        return true;
    for (uint32_t element : {0u, 1u, 2u})
        if (settable(id, Address{Property::volume, element}))
            return true;
    return false;
}

QJsonObject AudioDevice::encode() const
{
    // The uid is added only when present; identifiers are widened to qint64 so they fit in a JSON
    // number.
    QJsonObject json{
        {QStringLiteral("id"), qint64(id)},
        {QStringLiteral("name"), name},
        {QStringLiteral("type"), typeText(type)},
        {QStringLiteral("isDefault"), isDefault},
        {QStringLiteral("isBuiltIn"), isBuiltIn},
        {QStringLiteral("transportTypeRawValue"), qint64(transportTypeRawValue)},
    };
    if (uid)
        json.insert(QStringLiteral("uid"), *uid);
    return json;
}

QString AudioDevice::typeText(AudioDeviceType type)
{
    switch (type) {
    case AudioDeviceType::input: return QStringLiteral("input");
    case AudioDeviceType::output: return QStringLiteral("output");
    // Falls through to the shared return below, which also covers any value outside the
    // enumeration.
    case AudioDeviceType::unknown: break;
    }
    return QStringLiteral("unknown");
}

std::optional<AudioDevice::AudioDeviceType> AudioDevice::typeFromText(const QString& text)
{
    // The exact inverse of typeText with a case-sensitive comparison: "unknown" gives unknown, and
    // any other text gives none.
    for (AudioDeviceType type : {AudioDeviceType::input, AudioDeviceType::output, AudioDeviceType::unknown})
        if (typeText(type) == text)
            return type;
    return std::nullopt;
}

// ---- The Mac's output ---------------------------------------------------------------------------

uint32_t defaultOutputDeviceID()
{
    const Address address{Property::defaultOutputDevice};
    // Checked separately, so the log tells a missing property apart from a failed read.
    if (!audio::hasProperty(audio::systemObject, address)) {
        platform::printLine(QStringLiteral("Unable to get default audio device"));
        return 0;
    }
    uint32_t id = 0;
    if (audio::getUInt32(audio::systemObject, address, &id) != audio::ok) {
        platform::printLine(QStringLiteral("Unable to get output audio device"));
        return 0;
    }
    return id;
}

std::optional<float> systemOutputVolume()
{
    const uint32_t id = defaultOutputDeviceID();
    // 0 is how defaultOutputDeviceID reports that there is no device.
    if (id == 0) {
        platform::printLine(QStringLiteral("Audio device not found!"));
        return std::nullopt;
    }
    const Address address{Property::virtualMainVolume, 0};
    if (!audio::hasProperty(id, address)) {
        platform::printLine(QStringLiteral("No volume control for device 0x%1").arg(hexID(id)));
        return std::nullopt;
    }
    float value = 0;
    // NaN is handled like a failed read; any other value is clamped into 0.0...1.0.
    if (audio::getFloat(id, address, &value) != audio::ok || std::isnan(value)) {
        platform::printLine(QStringLiteral("Unable to read volume for device 0x%1").arg(hexID(id)));
        return std::nullopt;
    }
    return std::clamp(value, 0.0f, 1.0f);
}

void setSystemOutputVolume(float volume)
{
    const uint32_t id = defaultOutputDeviceID();
    if (id == 0) {
        platform::printLine(QStringLiteral("Audio Device unknown"));
        return;
    }
    if (std::isnan(volume)) {
        // An unknown volume is not silence: nothing to set.
        platform::printLine(QStringLiteral("Tentative volume is not a number; the device 0x%1 keeps its volume").arg(hexID(id)));
        return;
    }
    const float v = std::clamp(volume, 0.0f, 1.0f);
    // The comparison is exact, so values inside the range log nothing, while 1.3 is logged as
    // reset to 1.00.
    if (v != volume)
        platform::printLine(QStringLiteral("Tentative volume (%1) was out of range; reset to %2")
                                .arg(double(volume), 5, 'f', 2)
                                .arg(double(v), 5, 'f', 2));

    const Address mute{Property::mute, 0};
    const Address mainVolume{Property::virtualMainVolume, 0};
    // For example, 0.03 targets the mute property and leaves the main volume as it was.
    const bool muting = v < muteThreshold;
    const Address target = muting ? mute : mainVolume;
    // This only logs; the settable check on the target below then logs again and stops.
    if (muting && audio::hasProperty(id, mute) && !settable(id, mute))
        platform::printLine(QStringLiteral("Should mute device 0x%1 but did not succeed").arg(hexID(id)));
    if (!audio::hasProperty(id, target)) {
        platform::printLine(QStringLiteral("The device 0x%1 does not have a volume to set").arg(hexID(id)));
        return;
    }
    if (!settable(id, target)) {
        platform::printLine(QStringLiteral("The volume of device 0x%1 cannot be set").arg(hexID(id)));
        return;
    }
    // Muting does not change the volume, so unmuting later returns to the earlier level.
    if (muting) {
        if (audio::setUInt32(id, mute, 1) != audio::ok)
            platform::printLine(QStringLiteral("The device 0x%1 was not muted").arg(hexID(id)));
        return;
    }
    if (audio::setFloat(id, mainVolume, v) != audio::ok) {
        // Unmuting now would play at whatever level the device had: stay as it is.
        platform::printLine(QStringLiteral("The device 0x%1 was unable to set volume").arg(hexID(id)));
        return;
    }
    // Unmuted only after the new level is in place; a failed unmute is only logged, and the new
    // volume stays.
    if (audio::setUInt32(id, mute, 0) != audio::ok)
        platform::printLine(QStringLiteral("Unable to set volume for device 0x%1").arg(hexID(id)));
}

void unmuteSystemOutput()
{
    const uint32_t id = defaultOutputDeviceID();
    if (id == 0) {
        platform::printLine(QStringLiteral("Audio Device unknown"));
        return;
    }
    const Address mute{Property::mute, 0};
    // Short-circuits: when the mute cannot be set, nothing is written and the same message is
    // logged.
    if (!settable(id, mute) || audio::setUInt32(id, mute, 0) != audio::ok)
        platform::printLine(QStringLiteral("Unable to set volume for device 0x%1").arg(hexID(id)));
}

// ---- Matching a display's audio -----------------------------------------------------------------

QString normalizedAudioName(const QString& name)
{
    // For example, "LG HDR-4K (Speakers)" becomes "lg hdr 4k speakers".
    QString folded = caseAndAccentFolded(name);
    for (QChar& c : folded)
        if (!c.isLetterOrNumber())
            c = QLatin1Char(' ');
    return folded.split(QLatin1Char(' '), Qt::SkipEmptyParts).join(QLatin1Char(' ')).trimmed();
}

int audioNameMatchScore(const QString& audioDeviceName, const Display& display)
{
    const QString a = normalizedAudioName(audioDeviceName);
    const QStringList aWords = a.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    if (a.isEmpty() || aWords.isEmpty())
        return 0;
    const QSet<QString> aSet(aWords.begin(), aWords.end());
    // The first two words, which earn a bonus when a display name starts with the same two words.
    const QStringList aLead = aWords.mid(0, 2);

    const auto preference = DisplayPreferencesStore::shared().preference(display);
    // The preference's name is empty when there is no preference and is then skipped; a name that
    // appears twice scores the same both times.
    const QStringList candidates{shownDisplayName(preference, display.name()), display.name(),
                                 preference ? preference->name : QString()};
    int best = 0;
    for (const QString& candidate : candidates) {
        const QString c = normalizedAudioName(candidate);
        if (c.isEmpty())
            continue;
        // An exact match scores 120 and containment 80, plus 20 for each shared word and 15 for
        // the same first two words. For example, audio "Dell U2720Q Speakers" against display
        // "Dell U2720Q" gives 80 + 40 + 15 = 135.
        int score = c == a ? 120 : (a.contains(c) || c.contains(a)) ? 80 : 0;
        const QStringList cWords = c.split(QLatin1Char(' '), Qt::SkipEmptyParts);
        const QSet<QString> shared = QSet<QString>(cWords.begin(), cWords.end()) & aSet;
        score += 20 * int(shared.size());
        if (!shared.isEmpty() && !aLead.isEmpty() && aLead == cWords.mid(0, 2))
            score += 15;
        best = std::max(best, score);
    }
    return best;
}

std::optional<QString> displayVendorModelKey(const Display& display)
{
    const uint32_t vendor = platform::displays::vendorNumber(display.id());
    const uint32_t model = platform::displays::modelNumber(display.id());
    // Either 0 or the platform's no-number value means that the number is missing.
    const auto none = [](uint32_t n) { return n == 0 || n == platform::displays::noNumber; };
    if (none(vendor) || none(model))
        return std::nullopt;
    // Upper-case hex, padded to four digits: vendor 0x6D and model 0xA0C4 give "006DA0C4".
    return QStringLiteral("%1%2")
        .arg(QString::number(vendor, 16).toUpper(), 4, QLatin1Char('0'))
        .arg(QString::number(model, 16).toUpper(), 4, QLatin1Char('0'));
}

std::optional<AudioDevice> Display::matchingAudioDevice(bool requireSettableVolume) const
{
    const std::optional<QString> key = displayVendorModelKey(*this);
    const auto keyMatches = [&](const AudioDevice& device) {
        // The UID is upper-cased before the prefix test; without a key, no device matches.
        return key && device.uid && device.uid->toUpper().startsWith(*key);
    };
    std::vector<std::pair<AudioDevice, int>> candidates;
    for (const AudioDevice& device : AudioDevice::allDevices()) {
        if (device.type != AudioDevice::AudioDeviceType::output)
            continue;
        if (requireSettableVolume && !device.hasSettableOutputVolume())
            continue;
        int score = audioNameMatchScore(device.name, *this);
        if (keyMatches(device))
            score += 240;
        // All three cable transports count here, HDMI included, whatever isDisplayAudio says about
        // Apple silicon.
        switch (device.transportTypeRawValue) {
        case audio::transportDisplayPort:
        case audio::transportThunderbolt:
        case audio::transportHDMI:
            score += 20;
            break;
        default:
            break;
        }
        if (device.isDefault)
            score += 5;
        // Devices that score 0 are dropped; a default output with no other match keeps 5 and fails
        // the threshold later.
        if (score > 0)
            candidates.emplace_back(device, score);
    }
    if (candidates.empty())
        return std::nullopt;
    // Only the front candidate after sorting is tested against the threshold; the next candidate
    // is never tried.
    sortAudioDeviceCandidates(candidates);
    const auto& [best, score] = candidates.front();
    // The key alone adds 240, so a key-matched front candidate always clears 180; without the key
    // it needs 60, which a containment match alone (80) reaches and transport plus default (25)
    // does not.
    if (score >= (keyMatches(best) ? 180 : 60))
        return best;
    return std::nullopt;
}
