/*
 * Builds and converts the rows of the preset editor. A fixed table of pickable input choices
 * supplies translated titles and the standard and LG-specific lists. Choices are matched to
 * display input sources by their shared raw values. The three all-display toggles are converted
 * between stored state and editor form. Per-display rows are built from a live display or from a
 * saved state, and turned back into a saved record by savedDisplayState, which leaves out excluded
 * displays and "unchanged" values.
 */
#include "editors/PresetEditorRows.h"

#include <QCoreApplication>

#include <algorithm>
#include <array>

namespace PickableDisplayInputSources {

namespace {

using Choice = PickableDisplayInputSource;

// Keeps the untranslated source text; QT_TRANSLATE_NOOP only marks it for extraction, and the
// translation happens in title().
struct Entry {
    Choice choice;
    const char* title;
};

// Order matters: standardCases takes entries 0 to 8, entry 9 is None and belongs to neither list,
// and lgSpecificCases takes 10 to the end, so inserting an entry shifts both lists.
constexpr std::array<Entry, 22> entries{{
    {Choice::displayPort1, QT_TRANSLATE_NOOP("PickableDisplayInputSource", "DisplayPort 1")},
    {Choice::displayPort2, QT_TRANSLATE_NOOP("PickableDisplayInputSource", "DisplayPort 2")},
    {Choice::hdmi1, QT_TRANSLATE_NOOP("PickableDisplayInputSource", "HDMI 1")},
    {Choice::hdmi2, QT_TRANSLATE_NOOP("PickableDisplayInputSource", "HDMI 2")},
    {Choice::hdmi3, QT_TRANSLATE_NOOP("PickableDisplayInputSource", "HDMI 3")},
    {Choice::hdmi4, QT_TRANSLATE_NOOP("PickableDisplayInputSource", "HDMI 4")},
    {Choice::thunderbolt, QT_TRANSLATE_NOOP("PickableDisplayInputSource", "Thunderbolt / USB-C 1")},
    {Choice::usbc, QT_TRANSLATE_NOOP("PickableDisplayInputSource", "Thunderbolt / USB-C 2")},
    {Choice::usbc2, QT_TRANSLATE_NOOP("PickableDisplayInputSource", "Thunderbolt / USB-C 3")},
    {Choice::none, QT_TRANSLATE_NOOP("PickableDisplayInputSource", "None")},
    {Choice::lgDisplayPort1, QT_TRANSLATE_NOOP("PickableDisplayInputSource", "LG Monitor Specific: DisplayPort 1")},
    {Choice::lgDisplayPort2, QT_TRANSLATE_NOOP("PickableDisplayInputSource", "LG Monitor Specific: DisplayPort 2")},
    {Choice::lgDisplayPort3, QT_TRANSLATE_NOOP("PickableDisplayInputSource", "LG Monitor Specific: DisplayPort 3")},
    {Choice::lgDisplayPort4, QT_TRANSLATE_NOOP("PickableDisplayInputSource", "LG Monitor Specific: DisplayPort 4")},
    {Choice::lgHDMI1, QT_TRANSLATE_NOOP("PickableDisplayInputSource", "LG Monitor Specific: HDMI 1")},
    {Choice::lgHDMI2, QT_TRANSLATE_NOOP("PickableDisplayInputSource", "LG Monitor Specific: HDMI 2")},
    {Choice::lgHDMI3, QT_TRANSLATE_NOOP("PickableDisplayInputSource", "LG Monitor Specific: HDMI 3")},
    {Choice::lgHDMI4, QT_TRANSLATE_NOOP("PickableDisplayInputSource", "LG Monitor Specific: HDMI 4")},
    {Choice::lgThunderbolt1, QT_TRANSLATE_NOOP("PickableDisplayInputSource", "LG Monitor Specific: Thunderbolt / USB-C 1")},
    {Choice::lgThunderbolt2, QT_TRANSLATE_NOOP("PickableDisplayInputSource", "LG Monitor Specific: Thunderbolt / USB-C 2")},
    {Choice::lgThunderbolt3, QT_TRANSLATE_NOOP("PickableDisplayInputSource", "LG Monitor Specific: Thunderbolt / USB-C 3")},
    {Choice::lgThunderbolt4, QT_TRANSLATE_NOOP("PickableDisplayInputSource", "LG Monitor Specific: Thunderbolt / USB-C 4")},
}};

// Half-open range: slice(0, 9) yields nine choices, DisplayPort 1 through Thunderbolt / USB-C 3,
// and leaves None at index 9 out.
std::vector<Choice> slice(size_t from, size_t to)
{
    std::vector<Choice> choices;
    for (size_t i = from; i < to; ++i)
        choices.push_back(entries[i].choice);
    return choices;
}

} // namespace

// Searches the table instead of casting, so a raw number with no entry gives nullopt rather than
// an unnamed enum value.
std::optional<PickableDisplayInputSource> fromRawValue(int raw)
{
    for (const Entry& entry : entries)
        if (int(entry.choice) == raw)
            return entry.choice;
    return std::nullopt;
}

const std::vector<PickableDisplayInputSource>& allCases()
{
    // Built once on first call and kept for the life of the program, so callers may hold the
    // returned reference.
    static const std::vector<Choice> all = slice(0, entries.size());
    return all;
}

const std::vector<PickableDisplayInputSource>& standardCases()
{
    static const std::vector<Choice> standard = slice(0, 9);
    return standard;
}

const std::vector<PickableDisplayInputSource>& lgSpecificCases()
{
    // Indices 10 to 21 give the twelve LG-specific choices.
    static const std::vector<Choice> lg = slice(10, entries.size());
    return lg;
}

QString title(PickableDisplayInputSource choice)
{
    for (const Entry& entry : entries)
        if (entry.choice == choice)
            return QCoreApplication::translate("PickableDisplayInputSource", entry.title);
    // Reached only for a choice absent from the table; the caller gets an empty title.
    return QString();
}

// The raw values are the inputs' own, so the same name is the same number.
std::optional<DisplayInputSource> inputSource(PickableDisplayInputSource choice)
{
    // None means "no input to switch to", so it maps to no source; every other choice relies on
    // having the same raw number as its DisplayInputSource.
    if (choice == Choice::none)
        return std::nullopt;
    return DisplayInputSources::fromRawValue(int(choice));
}

PickableDisplayInputSource fromInputSource(const std::optional<DisplayInputSource>& source)
{
    // An absent source, or one whose raw value no pickable entry has, both come back as None.
    if (!source)
        return Choice::none;
    return fromRawValue(DisplayInputSources::rawValue(*source)).value_or(Choice::none);
}

} // namespace PickableDisplayInputSources

AllDisplaySettingsPresetViewModel AllDisplaySettingsPresetViewModel::fromState(const std::optional<AllDisplaySettingsState>& state)
{
    // No stored state shows all three toggles as don't-change.
    if (!state)
        return {};
    const auto choice = [](const std::optional<PresetToggleBehavior>& b) { return b.value_or(PresetToggleBehavior::dontChange); };
    return {choice(state->darkMode), choice(state->nightShift), choice(state->trueTone)};
}

// The inverse of fromState: don't-change is stored as absent, and when all three are absent the
// whole state is absent. For example darkMode on with the other two don't-change gives {on, none,
// none}.
std::optional<AllDisplaySettingsState> AllDisplaySettingsPresetViewModel::state() const
{
    const auto stored = [](PresetToggleBehavior b) -> std::optional<PresetToggleBehavior> {
        if (b == PresetToggleBehavior::dontChange)
            return std::nullopt;
        return b;
    };
    AllDisplaySettingsState result{stored(darkMode), stored(nightShift), stored(trueTone)};
    if (!result.darkMode && !result.nightShift && !result.trueTone)
        return std::nullopt;
    return result;
}

std::optional<int>& DisplayPresetViewModel::level(PresetLevel which)
{
    switch (which) {
    case PresetLevel::brightness:
        return brightness;
    case PresetLevel::contrast:
        return contrast;
    case PresetLevel::volume:
        return volume;
    case PresetLevel::xdrBrightness:
        // Breaks to the shared return below, which also serves any value outside the enum.
        break;
    }
    return xdrBrightness;
}

const std::optional<int>& DisplayPresetViewModel::level(PresetLevel which) const
{
    // Reuses the mutable overload; the reference is handed back as const, so nothing is written
    // through it.
    return const_cast<DisplayPresetViewModel*>(this)->level(which);
}

// The row's own value wins; otherwise the display's live reading is shown, and a row without a
// display shows 0.
int DisplayPresetViewModel::shownLevel(PresetLevel which) const
{
    if (const auto& value = level(which))
        return *value;
    if (!display)
        return 0;
    switch (which) {
    case PresetLevel::brightness:
        return display->brightness();
    case PresetLevel::contrast:
        return display->contrast();
    case PresetLevel::volume:
        return display->volume();
    case PresetLevel::xdrBrightness:
        break;
    }
    return display->xdrBrightness();
}

void DisplayPresetViewModel::setLevel(PresetLevel which, int percent)
{
    // For example 130 is stored as 100 and -5 as 0.
    level(which) = std::clamp(percent, 0, 100);
}

// The display is dereferenced, so it must not be null. A display without a UUID gives an empty
// UUID. XDR brightness is taken without the isKnown check the other levels get.
DisplayPresetViewModel DisplayPresetViewModel::makeRow(const DisplayPtr& display)
{
    DisplayPresetViewModel row;
    row.display = display;
    row.lastKnownDisplayName = display->name();
    row.lastKnownDisplayUUID = display->displayUUID().value_or(QString());
    // A level the display never reported is a placeholder, not a value worth storing.
    const auto known = [&](ControlType control, int value) -> std::optional<int> {
        if (!display->isKnown(control))
            return std::nullopt;
        return value;
    };
    row.brightness = known(ControlType::brightness, display->brightness());
    row.contrast = known(ControlType::contrast, display->contrast());
    row.volume = known(ControlType::volume, display->volume());
    row.xdrBrightness = display->xdrBrightness();
    return row;
}

// The display may be null for a saved display that is not connected. Absent rotation or resolution
// become the unchanged markers.
DisplayPresetViewModel DisplayPresetViewModel::makeRow(const SavedDisplayState& state, const DisplayPtr& display)
{
    DisplayPresetViewModel row;
    row.display = display;
    row.lastKnownDisplayName = state.displayName;
    row.lastKnownDisplayUUID = state.displayUuid;
    row.includedInPreset = state.includedInPreset;
    row.shouldPowerOff = state.shouldPowerOff;
    row.isSyncSource = state.isSyncSource;
    row.brightness = state.brightness;
    row.contrast = state.contrast;
    row.volume = state.volume;
    row.xdrBrightness = state.xdrBrightness;
    row.rotationDegrees = state.rotationDegrees.value_or(unchangedRotation);
    row.resolution = state.resolution.value_or(unchangedResolution);
    row.inputSource = PickableDisplayInputSources::fromInputSource(state.inputSource);
    row.colorProfile = state.colorProfile;
    row.referenceMode = state.referenceMode;
    return row;
}

// For a connected display, a missing UUID or exclusion yields no record, and name and UUID come
// from the display itself. Only one of reference mode and colour profile is kept, chosen by
// hasReferenceModes. A disconnected row keeps its last known name and UUID, its included flag and
// both colour settings unchanged.
std::optional<SavedDisplayState> savedDisplayState(const DisplayPresetViewModel& row, bool hasSyncSource, bool hasReferenceModes)
{
    SavedDisplayState state;
    if (row.display) {
        const auto uuid = row.display->displayUUID();
        if (!uuid || !row.includedInPreset)
            return std::nullopt;
        state.displayName = row.display->name();
        state.displayUuid = *uuid;
        state.includedInPreset = true;
        if (hasReferenceModes)
            state.referenceMode = row.referenceMode;
        else
            state.colorProfile = row.colorProfile;
    } else {
        state.displayName = row.lastKnownDisplayName;
        state.displayUuid = row.lastKnownDisplayUUID;
        state.includedInPreset = row.includedInPreset;
        state.colorProfile = row.colorProfile;
        state.referenceMode = row.referenceMode;
    }
    state.shouldPowerOff = row.shouldPowerOff;
    state.isSyncSource = row.isSyncSource;
    // The sync source's levels reach the other displays through sync.
    if (!hasSyncSource || row.isSyncSource) {
        state.brightness = row.brightness;
        state.contrast = row.contrast;
        state.volume = row.volume;
        state.xdrBrightness = row.xdrBrightness;
    }
    // The unchanged markers are never written; an absent field is how the saved state says "leave
    // as is".
    if (row.rotationDegrees != DisplayPresetViewModel::unchangedRotation)
        state.rotationDegrees = row.rotationDegrees;
    if (row.resolution != DisplayPresetViewModel::unchangedResolution)
        state.resolution = row.resolution;
    // None becomes an absent input source through inputSource().
    state.inputSource = PickableDisplayInputSources::inputSource(row.inputSource);
    return state;
}
