/*
 * Handles brightness, contrast and volume keys for DisplayStore. Volume goes to the system output
 * instead of the monitors when shouldChangeMacVolume says so. Otherwise each connected display is
 * stepped in turn, the sync host first so followers can take sync's copy of its new level. mayStep
 * filters displays by preference, audio target and mouse position, and stepControl then writes the
 * level, sends a remote key to a smart set or raises extra brightness. Mute saves the prior level
 * in mutedDisplayVolumes, keyed per display or by macVolumeKey, with NaN for a level that could
 * not be read.
 */
#include "core/DisplayStore.h"

#include "core/AudioDevice.h"
#include "core/DisplayPreferences.h"
#include "core/Logger.h"
#include "core/SettingsKeys.h"
#include "core/SystemInfo.h"
#include "core/UltraBrightControl.h"
#include "platform/Console.h"
#include "platform/ConsoleLine.h"
#include "platform/DisplayFacts.h"
#include "platform/LevelIndicator.h"
#include "platform/Pointer.h"

#include <QPointer>

#include <cmath>
#include <limits>

namespace {

// Key under which the system output's pre-mute level is saved in mutedDisplayVolumes, next to the
// per-display keys from muteKey.
const QString macVolumeKey = QStringLiteral("macVolume");
// Returned by displayUnderMouse when no display is found; the mouse-only checks then skip any
// display whose ID differs from it.
constexpr uint32_t noDisplay = std::numeric_limits<uint32_t>::max();

// Text for the increment log line only; a value outside the enum gives an empty string.
QString controlTitle(ControlType control)
{
    switch (control) {
    case ControlType::brightness:
        return QStringLiteral("Brightness");
    case ControlType::contrast:
        return QStringLiteral("Contrast");
    case ControlType::volume:
        return QStringLiteral("Volume");
    case ControlType::inputSource:
        return QStringLiteral("Monitor Input");
    case ControlType::power:
        return QStringLiteral("Power");
    }
    return {};
}

// The Mac volume as an indicator level: 0...100, truncated (a hair of rounding noise aside).
int percent(float volume)
{
    if (std::isnan(volume))
        return 0;
    // E.g. 0.35f is stored just below 0.35, so 34.99999... plus 1e-4 truncates to 35 rather than
    // 34. Values outside 0...1 clamp to 0 or 100.
    return int(std::clamp(double(volume) * 100.0 + 1e-4, 0.0, 100.0));
}

// Any control other than brightness and contrast, input and power included, reads the volume.
int levelOf(const Display& display, ControlType control)
{
    return control == ControlType::brightness ? display.brightness()
        : control == ControlType::contrast    ? display.contrast()
                                              : display.volume();
}

} // namespace

// The saved mute level follows the monitor's UUID when it has one, and its name otherwise.
QString DisplayStore::muteKey(const Display& display)
{
    return display.displayUUID().value_or(display.name());
}

// Unknown names are ignored, and mute always acts on volume.
void DisplayStore::handleKeyboardShortcut(const QString& name)
{
    if (name == QLatin1String("decreaseBrightness"))
        decrementControlForAllDisplays(ControlType::brightness);
    else if (name == QLatin1String("increaseBrightness"))
        incrementControlForAllDisplays(ControlType::brightness);
    else if (name == QLatin1String("decreaseContrast"))
        decrementControlForAllDisplays(ControlType::contrast);
    else if (name == QLatin1String("increaseContrast"))
        incrementControlForAllDisplays(ControlType::contrast);
    else if (name == QLatin1String("decreaseVolume"))
        decrementControlForAllDisplays(ControlType::volume);
    else if (name == QLatin1String("increaseVolume"))
        incrementControlForAllDisplays(ControlType::volume);
    else if (name == QLatin1String("mute"))
        toggleMute(ControlType::volume);
}

void DisplayStore::incrementControlForAllDisplays(ControlType control)
{
    Logger::log(QStringLiteral("[DisplayStore] incrementControlForAllDisplays ") + controlTitle(control));
    // Audio targets matter only for volume; an empty set means no display is singled out by audio.
    const std::set<uint32_t> targets = control == ControlType::volume ? audioTargetDisplayIDs() : std::set<uint32_t>{};
    const bool mac = shouldChangeMacVolume();
    Logger::log(QStringLiteral("[DisplayStore] shouldChangeMacVolume: ") + (mac ? QStringLiteral("true") : QStringLiteral("false")));
    // A system output volume step replaces every display's volume step, and the new system level
    // is shown on every connected display.
    if (control == ControlType::volume && mac) {
        showVolumeOSDOnAllDisplays(stepMacVolume(true));
        return;
    }
    stepAllDisplays(control, targets, true);
}

void DisplayStore::decrementControlForAllDisplays(ControlType control)
{
    const std::set<uint32_t> targets = control == ControlType::volume ? audioTargetDisplayIDs() : std::set<uint32_t>{};
    // Same routing as incrementControlForAllDisplays, without its log lines.
    if (control == ControlType::volume && shouldChangeMacVolume()) {
        platform::printLine(QStringLiteral("Changing Mac volume since current active speaker is not controllable via DDC"));
        showVolumeOSDOnAllDisplays(stepMacVolume(false));
        return;
    }
    stepAllDisplays(control, targets, false);
}

void DisplayStore::stepAllDisplays(ControlType control, const std::set<uint32_t>& targets, bool up)
{
    // Iterates a copy, so changes to m_connectedDisplays during a step do not disturb the loop.
    const QList<DisplayPtr> displays = m_connectedDisplays;
    // Under sync the host steps first; a follower then takes what sync maps from the host's new level
    // rather than a step of its own, wherever it stands in the list, and nothing when the host refused it.
    DisplayPtr host;
    // The host is matched by ID against m_syncedDisplay; with no sync it stays null and every
    // display steps on its own.
    for (const DisplayPtr& display : displays)
        if (m_syncedDisplay && display->id() == m_syncedDisplay->id())
            host = display;
    // Stepped first so syncCopyFor maps from the host's new level. The outcome is none also when
    // mayStep rejected the host.
    const StepOutcome hostStep = host ? stepControl(host, control, targets, up) : StepOutcome::none;
    for (const DisplayPtr& display : displays) {
        if (display == host)
            continue;
        // A host outcome of none, or no copy for this follower, sends the follower through its own
        // stepControl.
        const auto copy = hostStep != StepOutcome::none ? syncCopyFor(*display, control, levelOf(*host, control)) : std::nullopt;
        if (!copy) {
            stepControl(display, control, targets, up);
            continue;
        }
        // Its indicator shows where sync took it: the level it reports, or the copy still on its way
        // behind the host's own write.
        if (mayStep(display, control, targets, up))
            showOSD(control, *display, hostStep == StepOutcome::queued ? *copy : levelOf(*display, control));
    }
}

void DisplayStore::incrementControl(const DisplayPtr& display, ControlType control, const std::set<uint32_t>& audioTargets)
{
    stepControl(display, control, audioTargets, true);
}

void DisplayStore::decrementControl(const DisplayPtr& display, ControlType control, const std::set<uint32_t>& audioTargets)
{
    stepControl(display, control, audioTargets, false);
}

// Checks in order: a preference record exists, keyboard control is on for it, it is an audio
// target for volume, and it is under the mouse when that setting is on. E.g. a volume step with
// targets {3} rejects display 5.
bool DisplayStore::mayStep(const DisplayPtr& d, ControlType c, const std::set<uint32_t>& targets, bool up)
{
    // Only the upward step explains itself.
    const auto report = [up](const QString& line) {
        if (up)
            Logger::log(line);
    };
    const QString name = d->name();
    const auto record = DisplayPreferencesStore::shared().preference(*d);
    if (!record) {
        report(platform::consoleLine(u"[DisplayStore] display %1 not controllable by keyboard shortcuts", name));
        return false;
    }
    if (!record->isControlledByKeyboardShortcuts.value_or(true)) {
        // A display opted out of keyboard control still steps when it is the built-in panel and
        // the only connected display.
        const bool onlyBuiltIn = platform::displays::isBuiltIn(d->id()) && m_connectedDisplays.size() == 1;
        if (!onlyBuiltIn) {
            report(platform::consoleLine(u"[DisplayStore] display %1 not controllable by keyboard shortcuts", name));
            return false;
        }
    }
    if (c == ControlType::volume && !targets.empty() && !targets.count(d->id())) {
        report(platform::consoleLine(u"[DisplayStore] display %1 skipped because active audio targets another display", name));
        return false;
    }
    if (SettingsKeys::keyboardControlsOnlyActiveMousedDisplay().read()) {
        // For volume with audio targets, the target set chooses the display and the mouse position
        // is not consulted.
        const bool byAudio = c == ControlType::volume && !targets.empty();
        if (!byAudio && displayUnderMouse() != d->id()) {
            report(platform::consoleLine(u"[DisplayStore] display %1 not active with mouse to control", name));
            return false;
        }
    }
    return true;
}

// The outcome comes only from change(): extra brightness, remote keys, input and power leave it
// none, so under sync the followers then step by themselves.
DisplayStore::StepOutcome DisplayStore::stepControl(const DisplayPtr& d, ControlType c, const std::set<uint32_t>& targets,
                                                    bool up)
{
    if (!mayStep(d, c, targets, up))
        return StepOutcome::none;
    const auto report = [up](const QString& line) {
        if (up)
            Logger::log(line);
    };
    const QString name = d->name();
    // mayStep has just rejected a missing record, so the code below dereferences it unchecked.
    const auto record = DisplayPreferencesStore::shared().preference(*d);
    // What came of the display's own level in the write path (which sync carries on).
    StepOutcome outcome = StepOutcome::none;
    const auto change = [&](int value) {
        const ControlWriteStatus status = d->changeControl(c, value);
        // Any refusal maps to refused, queued to queued, and every other status to taken.
        outcome = isRefusal(status)                   ? StepOutcome::refused
            : status == ControlWriteStatus::queued ? StepOutcome::queued
                                                   : StepOutcome::taken;
    };

    // Clamped to 0...100: 98 up by 5 gives 100, and 3 down by 5 gives 0.
    const auto stepped = [up](int value, int step) { return up ? std::min(value + step, 100) : std::max(value - step, 0); };
    // An unset flag counts as off, so the level path is used.
    const bool samsungRealValues = record->preferredControlMode == DisplayType::samsungSmart
        && record->samsungSmartRealVisualControlEnabled.value_or(false);
    // Through the setter (which writes), then once more as the keyboard's own write: sync copies the
    // first, once. A level the display refused is not written again, and the indicator shows the level
    // the display reports.
    const auto setAndWrite = [&](int value) {
        change(value);
        if (outcome != StepOutcome::refused)
            withoutSyncCopies([&] { setControlValue(c, *d, value, false); });
        showOSD(c, *d, levelOf(*d, c));
    };

    switch (c) {
    // No step for these, yet onChange is still emitted and none returned.
    case ControlType::inputSource:
    case ControlType::power:
        break;
    case ControlType::brightness: {
        // Step sizes default to 5 when the preference holds none.
        const int step = record->keyboardBrightnessChangeIncrement.value_or(5);
        // Extra brightness engages only at normal brightness 100; going down it stays in the extra
        // range while that is at least 1. E.g. at 100 with extra 10, down gives extra 5; at 100
        // with extra 0, down steps normal brightness to 95.
        const bool extra = UltraBrightControl::shared().isEligible(*d) && d->brightness() == 100
            && (up || d->xdrBrightness() >= 1);
        if (extra) {
            // The extra level uses the same step and 0...100 clamp as the normal one.
            d->setXdrBrightness(stepped(d->xdrBrightness(), step));
            // Extra brightness always shows on our own indicator.
            if (hooks().showModernOSD)
                hooks().showModernOSD(d->id(), QStringLiteral("sun.max"), uint32_t(d->xdrBrightness()), true,
                                      record->preferredControlMode == DisplayType::samsungSmart);
        } else if (samsungRealValues) {
            report(platform::consoleLine(u"[DisplayStore] %1 brightness controlled via Samsung Smart", name));
            // No controller means no key is sent, though onChange still fires.
            if (auto samsung = d->samsungController())
                samsung->sendKey(up ? SamsungRemoteKey::KEY_BRIGHTNESSUP : SamsungRemoteKey::KEY_BRIGHTNESSDOWN);
        } else {
            setAndWrite(stepped(d->brightness(), step));
        }
        break;
    }
    case ControlType::contrast: {
        const int step = record->keyboardContrastChangeIncrement.value_or(5);
        if (samsungRealValues) {
            report(platform::consoleLine(u"[DisplayStore] %1 contrast controlled via Samsung Smart", name));
            if (auto samsung = d->samsungController())
                samsung->sendKey(up ? SamsungRemoteKey::KEY_CONTRASTUP : SamsungRemoteKey::KEY_CONTRASTDOWN);
        } else {
            setAndWrite(stepped(d->contrast(), step));
        }
        break;
    }
    case ControlType::volume: {
        const int step = record->keyboardVolumeChangeIncrement.value_or(5);
        report(platform::consoleLine(u"display %1 prefers control mode %2", name, DisplayTypes::rawValue(record->preferredControlMode)));
        switch (record->preferredControlMode) {
        case DisplayType::lgSmart: {
            report(platform::consoleLine(u"[DisplayStore] %1 volume controlled via LG Smart", name));
            const auto lg = d->lgController();
            // Keys are sent only when a controller exists and reports no direct volume; otherwise
            // the level goes through change, even with no controller.
            if (lg && lg->supportsDirectVolume() == false) {
                lg->sendKey(up ? LGRemoteKey::volumeUp : LGRemoteKey::volumeDown);
            } else {
                change(stepped(d->volume(), step));
            }
            showOSD(c, *d, d->volume());
            break;
        }
        case DisplayType::samsungSmart:
            report(platform::consoleLine(u"[DisplayStore] %1 volume controlled via Samsung Smart", name));
            if (auto samsung = d->samsungController())
                samsung->sendKey(up ? SamsungRemoteKey::KEY_VOLUP : SamsungRemoteKey::KEY_VOLDOWN);
            showOSD(c, *d, d->volume());
            break;
        // internal, nativelySupported, external and software all take the written level path.
        default:
            report(platform::consoleLine(u"[DisplayStore] %1 volume controlled via DisplayStore", name));
            setAndWrite(stepped(d->volume(), step));
            break;
        }
        break;
    }
    }
    // Emitted for every display that passed mayStep, whatever path ran.
    Q_EMIT onChange();
    return outcome;
}

void DisplayStore::toggleMute(ControlType control)
{
    const std::set<uint32_t> targets = audioTargetDisplayIDs();
    // Without system output volume, each display toggles its own mute under the same filters.
    if (!shouldChangeMacVolume()) {
        const QList<DisplayPtr> displays = m_connectedDisplays;
        for (const DisplayPtr& display : displays)
            toggleDisplayMute(display, control, targets);
        return;
    }
    platform::printLine(QStringLiteral("Changing Mac volume since current active speaker is not controllable via DDC"));
    int shown = 0;
    // The saved entry decides the direction: present means unmute, absent means mute.
    if (mutedDisplayVolumes.contains(macVolumeKey)) {
        const float saved = mutedDisplayVolumes.take(macVolumeKey);
        platform::printLine(QStringLiteral("++++++++++ Unmuted Mac with ") + QString::number(saved));
        // A level that could not be read when muting cannot be put back, but the mute still goes.
        if (!std::isnan(saved))
            setSystemOutputVolume(saved);
        else
            unmuteSystemOutput();
        // A NaN saved level shows as 0 through percent.
        shown = percent(saved);
    } else {
        // An unreadable level is saved as NaN so unmuting still works; shown stays 0 for the mute.
        mutedDisplayVolumes.insert(macVolumeKey, systemOutputVolume().value_or(std::numeric_limits<float>::quiet_NaN()));
        setSystemOutputVolume(0.0f);
    }
    showVolumeOSDOnAllDisplays(shown);
}

void DisplayStore::toggleDisplayMute(const DisplayPtr& d, ControlType control, const std::set<uint32_t>& targets)
{
    const auto record = DisplayPreferencesStore::shared().preference(*d);
    if (!record)
        return;
    const DisplayType mode = record->preferredControlMode;
    // Only external and the two smart modes have a mute to toggle; other modes are skipped
    // silently.
    if (mode != DisplayType::external && mode != DisplayType::samsungSmart && mode != DisplayType::lgSmart)
        return;
    if (!record->isControlledByKeyboardShortcuts.value_or(true))
        return;
    if (control == ControlType::volume && !targets.empty() && !targets.count(d->id()))
        return;
    // Same filters as mayStep, but without its log lines or its exception for a lone built-in
    // panel.
    if (SettingsKeys::keyboardControlsOnlyActiveMousedDisplay().read()
        && (targets.empty() || control != ControlType::volume) && displayUnderMouse() != d->id())
        return;

    // Smart sets toggle their own mute, and neither path touches mutedDisplayVolumes.
    if (mode == DisplayType::lgSmart) {
        if (auto lg = d->lgController())
            lg->setMute(!lg->isMuted());
        return;
    }
    if (mode == DisplayType::samsungSmart) {
        if (auto samsung = d->samsungController())
            samsung->sendKey(SamsungRemoteKey::KEY_MUTE);
        return;
    }

    const QString key = muteKey(*d);
    // Guarded pointers let the deferred callbacks below do nothing once the store or display is
    // gone.
    QPointer<DisplayStore> self(this);
    QPointer<Display> display(d.get());
    // Writes of the mute key itself keep its entry.
    const auto writeVolume = [self, display](int value, bool throughSetter) {
        if (!self || !display)
            return;
        self->m_writingMute = true;
        if (throughSetter)
            display->setVolume(value);
        else
            self->setControlValue(ControlType::volume, *display, value, false);
        self->m_writingMute = false;
    };
    // No saved entry means this press mutes.
    if (!mutedDisplayVolumes.contains(key)) {
        // A volume nobody read is not one to come back to.
        mutedDisplayVolumes.insert(key, d->isKnown(ControlType::volume) ? float(d->volume())
                                                                        : std::numeric_limits<float>::quiet_NaN());
        // A null outcome means no mute command was queued, so the zero volume is also written
        // through setControlValue at once.
        const WriteOutcomePtr mute = setDDCMuteQueued(*d, true);
        writeVolume(0, true);
        if (!mute) {
            writeVolume(0, false);
        } else {
            // The monitor did not take the mute command: the volume written as 0 stands in for it.
            mute->onSettled([self, key, writeVolume](ControlWriteStatus status) {
                // The key check skips the fallback when the display was unmuted before the command
                // settled.
                if (self && isRefusal(status) && self->mutedDisplayVolumes.contains(key))
                    writeVolume(0, false);
            });
        }
        showOSD(ControlType::volume, *d, 0);
    } else {
        // Unmute restores the saved level; for NaN it writes nothing and shows the volume the
        // display reports.
        const float saved = mutedDisplayVolumes.value(key);
        const WriteOutcomePtr unmute = setDDCMuteQueued(*d, false);
        int shown = d->volume();
        if (!std::isnan(saved)) {
            const int v = int(saved);
            writeVolume(v, true);
            // With a saved level of 0 and an unmute command queued, the second write waits for
            // that command. It happens only on refusal, and only if no new mute has saved an entry
            // since.
            if (v != 0 || !unmute) {
                writeVolume(v, false);
            } else {
                unmute->onSettled([self, key, writeVolume](ControlWriteStatus status) {
                    if (self && isRefusal(status) && !self->mutedDisplayVolumes.contains(key))
                        writeVolume(0, false);
                });
            }
            shown = v;
        }
        showOSD(ControlType::volume, *d, shown);
        // Removed after the writes, which run with m_writingMute set.
        mutedDisplayVolumes.remove(key);
    }
    Q_EMIT onChange();
}

int DisplayStore::stepMacVolume(bool up)
{
    const std::optional<float> volume = systemOutputVolume();
    // An unreadable level is left alone and shown as 0.
    if (!volume || std::isnan(*volume))
        return 0;
    // Steps of 5% within 0...1: 0.98 up gives 1.0, shown as 100.
    const float next = up ? std::min(*volume + 0.05f, 1.0f) : std::max(*volume - 0.05f, 0.0f);
    setSystemOutputVolume(next);
    return percent(next);
}

QString DisplayStore::osdSymbolName(ControlType control, int value)
{
    switch (control) {
    case ControlType::brightness:
        // Brightness switches symbol at 51, and contrast's symbol depends on the OS major version.
        return value >= 51 ? QStringLiteral("sun.max") : QStringLiteral("sun.min");
    case ControlType::contrast:
        return platform::process::osMajorVersion() >= 13 ? QStringLiteral("circle.lefthalf.filled") : QStringLiteral("moon.circle");
    case ControlType::volume:
        return QStringLiteral("speaker.wave.2");
    default:
        return QStringLiteral("sun.min");
    }
}

void DisplayStore::showOSD(ControlType control, const Display& display, int value)
{
    const auto record = DisplayPreferencesStore::shared().preference(display);
    // Without a record, the display's own type picks the indicator style.
    const DisplayType mode = record ? record->preferredControlMode : display.type();
    const uint32_t shown = uint32_t(std::clamp(value, 0, 100));
    // The system indicator serves only when the modern one is off and the display is not a smart
    // set. The value is clamped to 0...100, and the volume image shows muted below 1.
    if (!SettingsKeys::enableModernOSD().read() && mode != DisplayType::samsungSmart && mode != DisplayType::lgSmart) {
        using platform::osd::Image;
        platform::osd::IndicatorRequest request;
        request.image = control == ControlType::volume ? (value >= 1 ? Image::volume : Image::muted) : Image::brightness;
        request.displayID = display.id();
        request.priority = 500;
        request.msecUntilFade = 1000;
        request.filledChiclets = shown;
        request.totalChiclets = 100;
        request.locked = false;
        platform::osd::showImage(request); // nothing shows when the system has no indicator
        return;
    }
    // With no hook set, nothing is shown.
    if (hooks().showModernOSD)
        hooks().showModernOSD(display.id(), osdSymbolName(control, value), shown, false,
                              record && record->preferredControlMode == DisplayType::samsungSmart);
}

void DisplayStore::showVolumeOSDOnAllDisplays(int value)
{
    const QList<DisplayPtr> displays = m_connectedDisplays;
    for (const DisplayPtr& display : displays)
        showOSD(ControlType::volume, *display, value);
}

uint32_t DisplayStore::displayUnderMouse() const
{
    // With no screen there is no height to flip the pointer by, and no display under it.
    const auto screens = platform::screens::screens();
    std::optional<uint32_t> found;
    if (!screens.empty()) {
        const QPointF location = platform::pointer::mouseLocation();
        // The y coordinate is flipped by the first screen's height: with height 1080, a pointer at
        // y 100 is looked up at 980.
        found = platform::pointer::displayWithPoint(QPointF(location.x(), screens.front().frame.height() - location.y()));
    }
    if (!found) {
        platform::printLine(QStringLiteral("No display found under mouse"));
        return noDisplay;
    }
    return *found;
}

WriteOutcomePtr DisplayStore::setDDCMuteQueued(Display& display, bool mute)
{
    const auto record = DisplayPreferencesStore::shared().preference(display);
    // Only an external display with a record, a non-native volume mode and an isAppleSilicon host
    // gets a queued mute. Otherwise it returns null, which sends callers to the zero-volume write.
    if (display.effectiveControlMode() != DisplayType::external || !record
        || record->volumeControlMode == DisplayVolumeControlMode::macOSNative || !isAppleSilicon())
        return nullptr;
    const auto service = avService(display.id(), false);
    if (!service)
        return nullptr;
    // The mute command keeps a slot of its own on the port's queue: a volume write must not replace it.
    constexpr uint8_t muteCode = 0x8D;
    // The cast yields a control value outside the five declared ones, 0 to 4.
    return enqueueAppleSiliconWrite(service, display.id(), static_cast<ControlType>(muteCode), muteCode, mute ? 1 : 2, false,
                                    display.ddcNeverAnswered ? 1 : 0);
}
