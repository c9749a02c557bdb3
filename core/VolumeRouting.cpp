// Which of the Mac and the displays a volume change is for, and the volume of displays whose sound
// goes through the Mac's audio devices.

#include "core/AudioDevice.h"
#include "core/DisplayPreferences.h"
#include "core/DisplayStore.h"
#include "core/Logger.h"
#include "core/SettingsKeys.h"
#include "core/SystemInfo.h"
#include "platform/ConsoleLine.h"

#include <QStringList>

#include <algorithm>
#include <cmath>

namespace {

// The device the Mac plays through now.
std::optional<AudioDevice> defaultOutputDevice()
{
    // Returns the first device, in allDevices order, that is both marked default and an output; a
    // default input device is passed over.
    for (const AudioDevice& device : AudioDevice::allDevices())
        if (device.isDefault && device.type == AudioDevice::AudioDeviceType::output)
            return device;
    // No default output: the Mac has nothing it plays through, and callers treat that as no
    // display audio and no audio target.
    return std::nullopt;
}

// ["A", "B"]
QString quotedList(const QStringList& names)
{
    QStringList quoted;
    for (const QString& name : names) {
        QString escaped = name;
        // Backslashes are escaped before quotes, so the backslash added in front of a quote is not
        // doubled: the name a"b becomes "a\"b".
        escaped.replace(QLatin1Char('\\'), QStringLiteral("\\\\")).replace(QLatin1Char('"'), QStringLiteral("\\\""));
        quoted.append(QLatin1Char('"') + escaped + QLatin1Char('"'));
    }
    return QLatin1Char('[') + quoted.join(QStringLiteral(", ")) + QLatin1Char(']');
}

} // namespace

// A connected display in a Samsung or LG smart control mode keeps volume keys off the Mac whatever
// the setting. Otherwise, with the active-device setting on, the Mac changes only when its default
// output is not display audio. With the setting off, it changes only when no display supports
// volume.
bool DisplayStore::shouldChangeMacVolume() const
{
    for (const DisplayPtr& display : m_connectedDisplays) {
        const DisplayType mode = display->effectiveControlMode();
        if (mode == DisplayType::samsungSmart || mode == DisplayType::lgSmart)
            return false;
    }
    if (SettingsKeys::keyboardVolumeControlEnabledOnlyForActiveDDCDevice().read())
        return !defaultOutputIsDisplayAudio();
    return noDisplaySupportsVolume();
}

bool DisplayStore::noDisplaySupportsVolume() const
{
    return std::none_of(m_connectedDisplays.begin(), m_connectedDisplays.end(),
                        [](const DisplayPtr& display) { return display->supportsVolumeControl(); });
}

bool DisplayStore::defaultOutputIsDisplayAudio() const
{
    // A default output counts as display audio when it is the matched device of a display that
    // supports volume control, or when the device itself reports display audio.
    const auto output = defaultOutputDevice();
    if (!output)
        return false;
    for (const DisplayPtr& display : m_connectedDisplays) {
        const auto device = display->matchingAudioDevice(false);
        if (device && device->id == output->id && display->supportsVolumeControl())
            return true;
    }
    return output->isDisplayAudio();
}

std::set<uint32_t> DisplayStore::audioTargetDisplayIDs() const
{
    // Audio targeting happens only with the active-device setting on and a default output present;
    // otherwise the set is empty.
    if (!SettingsKeys::keyboardVolumeControlEnabledOnlyForActiveDDCDevice().read())
        return {};
    const auto output = defaultOutputDevice();
    if (!output)
        return {};

    struct Eligible {
        DisplayPtr display;
        QString name;
    };
    std::vector<Eligible> eligible;
    for (const DisplayPtr& display : m_connectedDisplays) {
        const auto preference = DisplayPreferencesStore::shared().preference(*display);
        // A display needs a preference that shows volume control and is not set to false for
        // keyboard shortcuts, and the display itself must support volume control.
        if (!preference || !preference->showsVolumeControl || preference->isControlledByKeyboardShortcuts == false)
            continue;
        if (!display->supportsVolumeControl())
            continue;
        eligible.push_back({display, preference->displayName});
    }

    std::set<uint32_t> direct;
    QStringList directNames;
    for (const Eligible& e : eligible) {
        const auto device = e.display->matchingAudioDevice(false);
        if (device && device->id == output->id) {
            direct.insert(e.display->id());
            directNames.append(e.name);
        }
    }
    // Direct device matches win outright, and every display matching the output's id is targeted;
    // name scores are not looked at.
    if (!direct.empty()) {
        Logger::log(platform::consoleLine(u"[DisplayStore] Audio-targeting %1 using direct device match to %2", output->name,
                                          quotedList(directNames)));
        return direct;
    }

    struct Scored {
        const Eligible* entry;
        int score;
    };
    std::vector<Scored> scored;
    for (const Eligible& e : eligible) {
        const int score = audioNameMatchScore(output->name, *e.display);
        if (score > 0)
            scored.push_back({&e, score});
    }
    // Highest score first; ties are ordered by localized, case-insensitive name, and the stable
    // sort keeps store order for names that compare equal.
    std::stable_sort(scored.begin(), scored.end(), [](const Scored& a, const Scored& b) {
        if (a.score != b.score)
            return a.score > b.score;
        return localizedCaseInsensitiveCompare(a.entry->name, b.entry->name) < 0;
    });
    if (scored.empty()) {
        Logger::log(platform::consoleLine(u"[DisplayStore] No audio-target display match found for %1", output->name));
        return {};
    }
    const Scored& best = scored.front();
    // A best score under 60 is too weak to act on, so nothing is targeted rather than a guess.
    if (best.score < 60) {
        Logger::log(platform::consoleLine(u"[DisplayStore] Audio-target match below confidence threshold for %1: %2 score %3", output->name,
                                          best.entry->name, best.score));
        return {};
    }
    std::set<uint32_t> targets;
    QStringList names;
    for (const Scored& s : scored) {
        // Every display within 5 points of the best is targeted. With scores 80, 77 and 74, the
        // first two are kept, since 74 is under 75. Because the list is sorted, the loop stops at
        // the first one that falls short.
        if (s.score < best.score - 5)
            break;
        targets.insert(s.entry->display->id());
        names.append(s.entry->name);
    }
    Logger::log(platform::consoleLine(u"[DisplayStore] Audio-targeting %1 to %2", output->name, quotedList(names)));
    return targets;
}

void DisplayStore::syncDisplayVolumeFromAudioDevice()
{
    for (const DisplayPtr& display : m_connectedDisplays) {
        if (!display->usesMacOSVolumeControl())
            continue;
        const auto device = display->matchingAudioDevice(true);
        if (!device)
            continue;
        // A device whose volume cannot be read leaves the display as it is: unknown is not silence.
        const auto volume = device->readVolume();
        if (!volume || std::isnan(*volume))
            continue;
        // The device volume is on 0...1 and the display level is a percent: 0.456 gives 45.6 and
        // rounds to 46, and an out-of-range 1.3 is clamped to 100.
        const int level = int(std::lround(std::clamp(double(*volume), 0.0, 1.0) * 100.0));
        // The maximum is set to 100 so the display's scale matches the percent level derived
        // above.
        display->maxVolume = 100;
        // The device reported this level itself: publish it without writing it back.
        if (level != display->volume())
            display->storePublished(ControlType::volume, level);
    }
}
