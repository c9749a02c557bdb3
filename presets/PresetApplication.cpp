/*
 * Puts a stored preset into effect on the connected displays of a DisplayStore. applyPreset takes
 * one of two paths. Quick presets send each display record through applyLegacyPresetDisplay, and
 * presets made by the editor send each SavedDisplayState through applySavedDisplayState; both
 * loops run inside withoutSyncCopies. On the editor path, resolutions are gathered per display id
 * and handed to the store together with the saved arrangement in one call. The global switches are
 * set next, and sync is settled last. A shared `matched` flag, set when any saved display is
 * connected, gates the telemetry and every step after the per-display loop.
 */
#include "presets/PresetApplication.h"

#include "core/AppearanceToggles.h"
#include "core/ColorProfileStore.h"
#include "core/DisplayArrangement.h"
#include "core/DisplayStore.h"
#include "core/InternalDisplayTracker.h"
#include "core/ReferenceModeStore.h"
#include "core/SettingsKeys.h"
#include "core/SystemInfo.h"
#include "core/TelemetryStore.h"
#include "core/UltraBrightControl.h"
#include "presets/ScheduleStore.h"

#include <algorithm>

namespace PresetApplication {

namespace {

// Linear search of the connected displays for the one whose own UUID equals `uuid`. A display that
// reports no UUID never matches, and the first match wins.
DisplayPtr displayWithUUID(const DisplayStore& store, const QString& uuid)
{
    for (const DisplayPtr& d : store.connectedDisplays())
        if (const auto own = d->displayUUID(); own && *own == uuid)
            return d;
    return nullptr;
}

DisplayPtr legacyMatch(const DisplayStore& store, const PresetDisplayRecord& record, const Preset& preset)
{
    // The UUID the preset recorded for this record's display id. It is none when the preset has no
    // map or the map has no entry for the id.
    const auto mapped = [&]() -> std::optional<QString> {
        if (!preset.uuidMap)
            return std::nullopt;
        const auto it = preset.uuidMap->find(record.id);
        return it == preset.uuidMap->end() ? std::nullopt : std::optional<QString>(it->second);
    }();
    for (const DisplayPtr& d : store.connectedDisplays()) {
        const auto own = d->displayUUID();
        // When either side lacks a UUID, the numeric display id decides; otherwise only equal
        // UUIDs match. Example: record id 5 is mapped to U. A display with id 7 and UUID U
        // matches, while one with id 5 and UUID V does not.
        if (!mapped || !own) {
            if (d->id() == record.id)
                return d;
        } else if (*own == *mapped) {
            return d;
        }
    }
    return nullptr;
}

// What a switch should become; none when the preset leaves it as it is.
std::optional<bool> wanted(const std::optional<PresetToggleBehavior>& behavior, bool current)
{
    // Only a real change is returned. turnOn while already on, turnOff while already off,
    // dontChange and an absent behavior all give none, so a switch already in the wanted state is
    // not written.
    if (behavior == PresetToggleBehavior::turnOn && !current)
        return true;
    if (behavior == PresetToggleBehavior::turnOff && current)
        return false;
    return std::nullopt;
}

void applySwitches(DisplayStore& store, const AllDisplaySettingsState& settings)
{
    const QString source = QStringLiteral("preset");
    if (const auto dark = wanted(settings.darkMode, isSystemDarkModeEnabled())) {
        // The schedule store is told about the appearance change before the store makes it.
        ScheduleStore::expectOwnAppearanceChange(*dark);
        store.setDarkMode(*dark, source);
    }
    // Night Shift status is read only when the preset asks for on or off, so a preset that leaves
    // it alone makes no status call.
    if (settings.nightShift == PresetToggleBehavior::turnOn || settings.nightShift == PresetToggleBehavior::turnOff) {
        platform::corebrightness::BlueLightStatus status;
        blueLightClient().getBlueLightStatus(&status);
        if (const auto on = wanted(settings.nightShift, status.enabled))
            store.setNightShift(*on, source);
    }
    if (const auto on = wanted(settings.trueTone, trueToneClient().enabled()))
        store.setTrueTone(*on, source);
}

void applySync(DisplayStore& store, const std::vector<SavedDisplayState>& states)
{
    // With fewer than two connected displays there is nothing to sync between, so the sync setting
    // is left untouched.
    if (store.connectedDisplays().size() < 2)
        return;
    // The first state marked as sync source decides, and any later state that is also marked is
    // ignored.
    const auto source = std::find_if(states.begin(), states.end(), [](const SavedDisplayState& s) { return s.isSyncSource; });
    if (source == states.end()) {
        // No state is the source, so sync is cleared, listeners are told, and internal display
        // tracking stops.
        store.setSyncedDisplay(nullptr);
        Q_EMIT store.onChange();
        InternalDisplayTracker::shared().stopTracking();
        return;
    }
    const DisplayPtr display = displayWithUUID(store, source->displayUuid);
    if (!display)
        return; // its display is away: sync stays as it is
    // Whichever display led before: the source leads and the others take its levels, every time.
    store.leadSync(display);
}

} // namespace

void applyLegacyPresetDisplay(const PresetDisplayRecord& record, DisplayStore& store, const Preset& preset, bool& matched)
{
    // If no connected display matches, `matched` keeps its value, so a record for an absent
    // display does not count.
    const DisplayPtr display = legacyMatch(store, record, preset);
    if (!display)
        return;
    // A level the preset does not know (never read when it was saved) is left alone.
    if (record.brightness && display->brightness() != *record.brightness) {
        // Both the display's value and the store's control value are set, then listeners are
        // notified. An equal level causes no write and no signal.
        display->setBrightness(*record.brightness);
        store.setControlValue(ControlType::brightness, *display, *record.brightness, false);
        Q_EMIT store.onChange();
    }
    if (record.contrast && display->contrast() != *record.contrast) {
        display->setContrast(*record.contrast);
        store.setControlValue(ControlType::contrast, *display, *record.contrast, false);
        Q_EMIT store.onChange();
    }
    if (record.volume && display->volume() != *record.volume) {
        display->setVolume(*record.volume);
        store.setControlValue(ControlType::volume, *display, *record.volume, false);
        Q_EMIT store.onChange();
    }
    // This is set even when no level changed, because finding the display is what applyPreset's
    // telemetry depends on.
    matched = true;
}

void applySavedDisplayState(const SavedDisplayState& state, DisplayStore& store, bool& matched,
                            std::map<uint32_t, uint32_t>& resolutions, PowerOffOrigin origin)
{
    const DisplayPtr display = displayWithUUID(store, state.displayUuid);
    if (!display)
        return;
    // This counts as matched before the inclusion check, so a connected display that was left out
    // of the preset still lets the arrangement, switches and sync apply.
    matched = true;
    if (!state.includedInPreset)
        return;
    // Powering off ends this display's state, and none of its other values are applied.
    if (state.shouldPowerOff) {
        store.powerOff(*display, origin);
        return;
    }
    // A display showing reference modes takes no custom profile, so a state never applies both.
    if (state.referenceMode)
        ReferenceModeStore::shared().applyReferenceMode(*state.referenceMode, display);
    else if (state.colorProfile)
        ColorProfileStore::shared().applyProfile(state.colorProfile->name, state.colorProfile->urlString, display);
    // When an input source is set, the method returns here, so brightness, contrast, volume,
    // rotation and resolution saved in the same state are not applied.
    if (state.inputSource) {
        store.setControlValue(ControlType::inputSource, *display, DisplayInputSources::rawValue(*state.inputSource), false);
        return;
    }
    // Unlike the quick-preset path, only the display's own value is set here; no store control
    // value is written.
    if (state.brightness && display->brightness() != *state.brightness) {
        display->setBrightness(*state.brightness);
        Q_EMIT store.onChange();
    }
    // XDR brightness is written only to displays the ultra-bright control accepts, and only when
    // the value differs.
    if (state.xdrBrightness && UltraBrightControl::shared().isEligible(*display)
        && display->xdrBrightness() != *state.xdrBrightness) {
        display->setXdrBrightness(*state.xdrBrightness);
        Q_EMIT store.onChange();
    }
    if (state.contrast && display->contrast() != *state.contrast) {
        display->setContrast(*state.contrast);
        Q_EMIT store.onChange();
    }
    if (state.volume && display->volume() != *state.volume) {
        display->setVolume(*state.volume);
        Q_EMIT store.onChange();
    }
    // Rotation is applied at once by display id. The resolution is only recorded under the display
    // id, for applyPreset to apply together with the arrangement.
    if (state.rotationDegrees)
        store.setRotation(display->id(), *state.rotationDegrees);
    if (state.resolution)
        resolutions[display->id()] = *state.resolution;
}

QList<DisplayPtr> powerOffsAwaitingConsent(const DisplayStore& store, const Preset& preset)
{
    QList<DisplayPtr> displays;
    // Nothing awaits consent for quick presets, for presets without display states, or once the
    // power-off disclaimer has been accepted.
    if (preset.isLegacy() || !preset.displayState || SettingsKeys::powerOffDisclaimerAccepted().read())
        return displays;
    // Only included states that ask for power-off and whose display is connected count. A display
    // named by two states is listed twice.
    for (const SavedDisplayState& state : *preset.displayState)
        if (state.includedInPreset && state.shouldPowerOff)
            if (const DisplayPtr display = displayWithUUID(store, state.displayUuid))
                displays.append(display);
    return displays;
}

void applyPreset(DisplayStore& store, const Preset& preset, PowerOffOrigin origin)
{
    bool matched = false;
    // A preset's levels are its own: while they go out, sync copies none of them onto the other displays.
    if (preset.isLegacy()) {
        store.withoutSyncCopies([&] {
            for (const PresetDisplayRecord& record : preset.data)
                applyLegacyPresetDisplay(record, store, preset, matched);
        });
        // Telemetry is sent only when at least one record found its display.
        if (matched)
            TelemetryStore::shared().send(QStringLiteral("preset_activated"));
        return;
    }
    // An editor preset without display states applies nothing, not even its switches or
    // arrangement.
    if (!preset.displayState || preset.displayState->empty())
        return;
    std::map<uint32_t, uint32_t> resolutions;
    store.withoutSyncCopies([&] {
        for (const SavedDisplayState& state : *preset.displayState)
            applySavedDisplayState(state, store, matched, resolutions, origin);
    });
    // When no saved display is connected, telemetry, arrangement, switches and sync are all
    // skipped.
    if (!matched)
        return;
    TelemetryStore::shared().send(QStringLiteral("preset_v2_activated"));

    // Stays none when the preset saved no arrangement; otherwise each saved item is copied field
    // by field.
    std::optional<std::vector<ArrangementItem>> arrangement;
    if (preset.displayArrangement) {
        arrangement.emplace();
        for (const DisplayArrangementItem& item : preset.displayArrangement->items)
            arrangement->push_back({item.displayUuid, item.origin, item.size, item.isMain});
    }
    // Its failures are reported by the configuration itself; the rest of the preset still applies.
    store.applyResolutionsAndArrangement(resolutions, arrangement);

    if (preset.allDisplaySettings)
        applySwitches(store, *preset.allDisplaySettings);
    // Sync is settled last, after levels, resolutions, arrangement and switches.
    applySync(store, *preset.displayState);
}

} // namespace PresetApplication
