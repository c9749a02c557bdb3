#pragma once

#include "presets/Preset.h"

#include <cstdint>
#include <map>

class DisplayStore;

// Puts a preset into effect on the store's connected displays. Main thread only.
namespace PresetApplication {

void applyPreset(DisplayStore& store, const Preset& preset);

// One display state of a preset made by the editor; `matched` is set when its display is connected,
// and a resolution it asks for is gathered into `resolutions`.
void applySavedDisplayState(const SavedDisplayState& state, DisplayStore& store, bool& matched,
                            std::map<uint32_t, uint32_t>& resolutions);
// One display record of a quick preset.
void applyLegacyPresetDisplay(const PresetDisplayRecord& record, DisplayStore& store, const Preset& preset, bool& matched);

} // namespace PresetApplication
