/*
 * Presents the simulated machine's reference-mode presets as the preset manager's view of the
 * displays. Manager::make and each later call check at that moment whether the monitor panel is
 * unavailable, so a manager made earlier can still answer none or false later. displays builds one
 * PanelDisplay per online display, copying each preset through presetOf and picking the active one
 * by index. setActivePreset passes only the preset's index to the machine.
 */
#include "platform/DisplayPresets.h"

#include "platform/DisplayFacts.h"
#include "platform/sim/SimMachine.h"
#include "platform/sim/SimReferenceModes.h"

#include <algorithm>

namespace platform::displaypresets {

namespace {

Preset presetOf(const sim::SimPreset& p)
{
    // The dictionary stays none unless the preset has one; it then holds only the unique ID key,
    // and only when an ID is set, so a preset with a dictionary but no ID gets an empty map.
    Preset preset{p.valid, p.index, p.name, p.description, std::nullopt};
    if (p.hasDictionary) {
        QVariantMap dictionary;
        if (p.uniqueID)
            dictionary.insert(uniqueIDKey, *p.uniqueID);
        preset.presetDictionary = dictionary;
    }
    return preset;
}

} // namespace

std::unique_ptr<Manager> Manager::make()
{
    if (sim::SimMachine::currentShared()->monitorPanelUnavailable())
        return nullptr;
    return std::make_unique<Manager>();
}

std::optional<std::vector<PanelDisplay>> Manager::displays() const
{
    const auto machine = sim::SimMachine::currentShared();
    if (machine->monitorPanelUnavailable())
        return std::nullopt;
    std::vector<PanelDisplay> result;
    for (const sim::SimDisplay& d : machine->displays()) {
        if (!d.online)
            continue;
        // Starts with a present, empty preset list; a display the reference modes do not describe
        // keeps hasPresets false and this empty list.
        PanelDisplay display{d.id, false, std::vector<Preset>{}, std::nullopt};
        if (const auto described = machine->referenceModes().display(d.id)) {
            display.hasPresets = described->hasPresets;
            if (described->presets) {
                display.presets->clear();
                for (const sim::SimPreset& p : *described->presets) {
                    display.presets->push_back(presetOf(p));
                    // Matched by index only: when several presets share the active index the last
                    // one wins, and when none matches, activePreset stays none.
                    if (described->active == p.index)
                        display.activePreset = presetOf(p);
                }
            } else {
                // A described display without a preset list reports none, unlike an undescribed
                // display, which reports an empty list.
                display.presets.reset();
            }
        }
        result.push_back(display);
    }
    return result;
}

bool Manager::setActivePreset(uint32_t displayID, const Preset& preset)
{
    const auto machine = sim::SimMachine::currentShared();
    // Offline or unknown displays are refused here before the machine sees the request.
    if (machine->monitorPanelUnavailable() || !platform::displays::isOnline(displayID))
        return false;
    // Only presetIndex is used; the preset's name, validity and dictionary play no part.
    return machine->referenceModes().setActivePreset(displayID, preset.presetIndex);
}

} // namespace platform::displaypresets
