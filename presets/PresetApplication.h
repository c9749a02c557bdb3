#pragma once

#include "core/DisplayStore.h"
#include "presets/Preset.h"

#include <cstdint>
#include <map>

// Puts a preset into effect on the store's connected displays. Main thread only.
namespace PresetApplication {

// `origin` says whether someone is there to accept the power-off warning for the preset's power-offs.
void applyPreset(DisplayStore& store, const Preset& preset, PowerOffOrigin origin = PowerOffOrigin::unattended);

// The connected displays the preset would power off while the power-off warning has not been accepted:
// an unattended run declines them.
QList<DisplayPtr> powerOffsAwaitingConsent(const DisplayStore& store, const Preset& preset);

// One display state of a preset made by the editor; `matched` is set when its display is connected,
// and a resolution it asks for is gathered into `resolutions`.
void applySavedDisplayState(const SavedDisplayState& state, DisplayStore& store, bool& matched,
                            std::map<uint32_t, uint32_t>& resolutions,
                            PowerOffOrigin origin = PowerOffOrigin::unattended);
// One display record of a quick preset.
void applyLegacyPresetDisplay(const PresetDisplayRecord& record, DisplayStore& store, const Preset& preset, bool& matched);

} // namespace PresetApplication
