#pragma once

#include "core/ColorProfileTypes.h"
#include "core/Display.h"
#include "core/DisplayTypes.h"
#include "core/ReferenceModeTypes.h"
#include "presets/Preset.h"

#include <QString>

#include <cstdint>
#include <limits>
#include <optional>
#include <vector>

// The input a preset switches a display to, or `none` to leave the input as it is. The raw values are the
// inputs' own; `none` stands between the standard and the LG-specific inputs.
enum class PickableDisplayInputSource : int {
    displayPort1 = 0x0F,
    displayPort2 = 0x10,
    hdmi1 = 0x11,
    hdmi2 = 0x12,
    hdmi3 = 0x13,
    hdmi4 = 0x14,
    thunderbolt = 0x19,
    usbc = 0x1B,
    usbc2 = 0x1C,
    none = -1,
    lgDisplayPort1 = 0xD0,
    lgDisplayPort2 = 0xD1,
    lgDisplayPort3 = 0xC0,
    lgDisplayPort4 = 0xC1,
    lgHDMI1 = 0x90,
    lgHDMI2 = 0x91,
    lgHDMI3 = 0x92,
    lgHDMI4 = 0x93,
    lgThunderbolt1 = 0xD2,
    lgThunderbolt2 = 0xD3,
    lgThunderbolt3 = 0xE0,
    lgThunderbolt4 = 0xE1,
};

namespace PickableDisplayInputSources {
std::optional<PickableDisplayInputSource> fromRawValue(int raw);
inline int rawValue(PickableDisplayInputSource choice) { return int(choice); }
// All 22 choices in declaration order.
const std::vector<PickableDisplayInputSource>& allCases();
// displayPort1 to usbc2; `none` is not among them.
const std::vector<PickableDisplayInputSource>& standardCases();
// lgDisplayPort1 to lgThunderbolt4.
const std::vector<PickableDisplayInputSource>& lgSpecificCases();
// The localized title, also the choice's identity in lists.
QString title(PickableDisplayInputSource choice);
// The input of the same name; none for `none`.
std::optional<DisplayInputSource> inputSource(PickableDisplayInputSource choice);
// The choice of the same name; `none` for no input.
PickableDisplayInputSource fromInputSource(const std::optional<DisplayInputSource>& source);
} // namespace PickableDisplayInputSources

// The Dark Mode, Night Shift and True Tone choices of the editor: each always holds a choice.
struct AllDisplaySettingsPresetViewModel {
    PresetToggleBehavior darkMode = PresetToggleBehavior::dontChange;
    PresetToggleBehavior nightShift = PresetToggleBehavior::dontChange;
    PresetToggleBehavior trueTone = PresetToggleBehavior::dontChange;

    bool operator==(const AllDisplaySettingsPresetViewModel&) const = default;

    // An absent record or field reads as dontChange.
    static AllDisplaySettingsPresetViewModel fromState(const std::optional<AllDisplaySettingsState>& state);
    // dontChange leaves its key out; all three dontChange leave the record out.
    std::optional<AllDisplaySettingsState> state() const;
};

// The four levels a preset may set on a display.
enum class PresetLevel { brightness, contrast, volume, xdrBrightness };

// One display's row in the preset editor. A plain value: a change reaches the editor only when the row is
// written back into the editor's list.
struct DisplayPresetViewModel {
    // Markers for "leave unchanged", never stored.
    static constexpr int32_t unchangedRotation = std::numeric_limits<int32_t>::max();
    static constexpr uint32_t unchangedResolution = std::numeric_limits<uint32_t>::max();

    // The connected display the row stands for; none when the display a stored preset names is not
    // connected. Held shared, so a display unplugged while the editor is open leaves a working row.
    DisplayPtr display;
    QString lastKnownDisplayName;
    QString lastKnownDisplayUUID;
    bool includedInPreset = true;
    bool shouldPowerOff = false;
    bool isSyncSource = false;
    // Levels in percent. None when the preset leaves the level alone: the stored preset did not set it, or
    // the display never reported it. Such a level stays out of the saved preset until the user sets it;
    // meanwhile the row shows the display's current value (shownLevel).
    std::optional<int> brightness;
    std::optional<int> contrast;
    std::optional<int> volume;
    std::optional<int> xdrBrightness;
    int32_t rotationDegrees = unchangedRotation;
    uint32_t resolution = unchangedResolution;
    PickableDisplayInputSource inputSource = PickableDisplayInputSource::none;
    std::optional<SavedColorProfile> colorProfile;
    std::optional<SavedDisplayReferenceMode> referenceMode;
    bool expanded = true; // editor state only, never stored

    bool operator==(const DisplayPresetViewModel&) const = default;

    std::optional<int>& level(PresetLevel which);
    const std::optional<int>& level(PresetLevel which) const;
    // What a slider shows: the row's level, else the display's current value, else 0.
    int shownLevel(PresetLevel which) const;
    // The user set the level: from now on the preset sets it.
    void setLevel(PresetLevel which, int percent);

    // A row for a new preset from a connected display that has a UUID.
    static DisplayPresetViewModel makeRow(const DisplayPtr& display);
    // A row for a stored display state; `display` is the connected display with the state's UUID, if any.
    static DisplayPresetViewModel makeRow(const SavedDisplayState& state, const DisplayPtr& display);
};

// The state to store for a row. None for a connected row that is excluded, or whose display has no UUID.
// When some row of the preset is a sync source and this one is not, the row stores no levels.
std::optional<SavedDisplayState> savedDisplayState(const DisplayPresetViewModel& row, bool hasSyncSource,
                                                   bool hasReferenceModes);
