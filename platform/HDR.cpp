/*
 * Lists HDR display objects and sets a display's preferred mode on the simulated machine. The list
 * is none when the machine's HDR side is unavailable. Otherwise it holds one object per display
 * that is online and that the HDR side describes, in the machine's display order.
 */
#include "platform/HDR.h"

#include "platform/sim/SimMachine.h"

namespace platform::hdr {

std::optional<std::vector<DisplayObject>> displays()
{
    const auto machine = sim::SimMachine::currentShared();
    const sim::SimHDR& hdr = machine->hdr();
    if (hdr.unavailable())
        return std::nullopt;
    std::vector<DisplayObject> objects;
    for (const sim::SimDisplay& d : machine->displays()) {
        // An offline display, or one with no HDR description, is left out.
        const auto described = hdr.display(d.id);
        if (!d.online || !described)
            continue;
        DisplayObject o;
        o.displayID = d.id;
        o.supportedHDRModes = described->supported;
        o.allowedHDRModes = described->allowed;
        o.preferredHDRModes = described->preferred;
        // Preferences are filled only when the description has them, so a preferred mode stored
        // without preferences is not reported.
        if (described->hasPreferences)
            o.preferences = Preferences{described->preferredMode};
        objects.push_back(std::move(o));
    }
    return objects;
}

bool setPreferredMode(uint32_t displayID, const QString& mode)
{
    const auto machine = sim::SimMachine::currentShared();
    const auto d = machine->display(displayID);
    if (!d || !d->online)
        return false;
    return machine->hdr().writePreferredMode(displayID, mode);
}

} // namespace platform::hdr
